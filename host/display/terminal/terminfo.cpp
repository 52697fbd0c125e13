// Kept apart from the rest of the terminal display: <term.h> defines a macro for
// each capability (`columns`, `lines`, …) that would clash with its names.
#include "host/display/terminal/terminfo.h"

#include "host/runtime_library.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <term.h>

namespace host::term {

namespace {

#define HOST_TINFO_FUNCTIONS(X) X(setupterm) X(tigetnum) X(tigetstr) X(tiparm) X(set_curterm) X(del_curterm)

struct Tinfo {
    HOST_TINFO_FUNCTIONS(HOST_FUNCTION_POINTER)
};
Tinfo tinfo;

bool load_tinfo() {
    static void* library = nullptr;
    std::string error;
    return open_runtime_library(library, "libtinfo.so.6", "libtinfo", "libtinfo is not installed", [](Symbols& symbols) {
        Tinfo found;
        HOST_TINFO_FUNCTIONS(HOST_FIND_FUNCTION)
        if (symbols.complete) tinfo = found;
    }, error);
}

}  // namespace

TerminfoColours read_terminfo_colours(const char* term) {
    if (!term || !*term || !load_tinfo()) return {};
    // With somewhere to put the outcome, setupterm reports a missing entry there
    // instead of printing it; -1 for the file: nothing is asked of the terminal.
    int outcome = 0;
    if (tinfo.setupterm(term, -1, &outcome) != 0 || outcome != 1) return {};
    TerminfoColours found{.known = true};
    found.colours = std::max(tinfo.tigetnum("colors"), 0);
    char* setaf = tinfo.tigetstr("setaf");
    if (setaf && setaf != reinterpret_cast<char*>(-1) && found.colours >= 8) {
        // Colour 8 by its own code (90, or 38;5;8), not "3" and the number as it is.
        const char* code = tinfo.tiparm(setaf, 8);
        found.bright_codes = code && (std::strcmp(code, "\x1b[90m") == 0 || std::strcmp(code, "\x1b[38;5;8m") == 0);
    }
    tinfo.del_curterm(tinfo.set_curterm(nullptr));
    return found;
}

}  // namespace host::term
