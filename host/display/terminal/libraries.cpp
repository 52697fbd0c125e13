/*
 * Fills the one table `api` from two libraries found at run time. Each loader adds its own
 * library's functions, and the table changes only once the lookup is complete.
 */
#include "host/display/terminal/libraries.h"

namespace host::terminal_libraries {

Functions api;

bool load_chafa(std::string& error) {
    static void* library = nullptr;
    return open_runtime_library(library, "libchafa.so.0", "libchafa", "libchafa is not installed", [](Symbols& symbols) {
        // Begins with the present table, so that the other library's pointers survive the
        // assignment.
        Functions found = api;
        HOST_CHAFA_FUNCTIONS(HOST_FIND_FUNCTION)
        if (symbols.complete) api = found;
    }, error);
}

bool load_sixel(std::string& error) {
    static void* library = nullptr;
    return open_runtime_library(library, "libsixel.so.1", "libsixel", "libsixel is not installed", [](Symbols& symbols) {
        Functions found = api;
        HOST_SIXEL_FUNCTIONS(HOST_FIND_FUNCTION)
        if (symbols.complete) api = found;
    }, error);
}

}  // namespace host::terminal_libraries
