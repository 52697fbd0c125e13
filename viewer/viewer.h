// The picture viewer's statements and its reveal, so that the program, the tests
// and the benchmarks all run the one copy of them.
#pragma once

namespace viewer {

// The whole program, from its first statement; its variables start empty each
// time, as a freshly started program's do.
void statements();

// The program's variables to empty, as at its start; statements() does this first.
void start_variables();

// Page 0 cleared, then page 1's rows 1 to 349, columns 1 to 639 placed onto it by
// exclusive-or, one row at a time.
void page_reveal();

}  // namespace viewer
