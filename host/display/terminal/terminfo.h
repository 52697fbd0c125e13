// What the terminal's terminfo entry says of its colours, read through libtinfo,
// opened at run time as the other libraries are.
#pragma once

namespace host::term {

struct TerminfoColours {
    bool known = false;          // false: no libtinfo, or no entry for TERM
    int colours = 0;             // the entry's `colors`; 0 where it names none
    bool bright_codes = false;   // whether its `setaf` sends colours 8–15 as codes of their own
};

// The entry of the terminal named `term`, read without a word to the terminal.
TerminfoColours read_terminfo_colours(const char* term);

}  // namespace host::term
