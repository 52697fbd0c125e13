// The chart recorder's statements and its named pieces, so that the program, the
// tests and the benchmarks all run the one copy of them.
#pragma once

#include "frame/frame.h"

namespace recorder {

// The whole program, from its first statement; its variables start at 0 and empty
// each time, as a freshly started program's do.
void statements();

// The program's variables to 0 and empty, as at its start; statements() does this first.
void start_variables();

// The chart face on the active page: background, frames, rings, legends, title, spokes.
void draw_face();

// Page 1 onto page 0, one pixel row at a time from the top.
void page_reveal();

// One sweep of both pens, 618 steps; ESC at any step's poll ends the program.
void sweep_traces();

// The sweep's two variables as the program left them.
frame::real current_sweep_angle();
frame::real current_trace_offset();

}  // namespace recorder
