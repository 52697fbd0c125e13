/*
 * Fills one shared table of function pointers, `api`, from libchafa and libsixel at run time, each
 * loader storing its share only when every symbol was found.
 */
#include "host/terminal_libraries.h"

#include "host/runtime_library.h"

namespace host::terminal_libraries {

Functions api;

bool load_chafa(std::string& error) {
    static void* library = nullptr;
    return open_runtime_library(library, "libchafa.so.0", "libchafa", "libchafa is not installed", [](Symbols& symbols) {
        // Starts from the current table, so that storing it does not wipe what the other loader
        // found.
        Functions found = api;
#define HOST_TERMINAL_FIND(name) symbols.find(#name, found.name);
        HOST_CHAFA_FUNCTIONS(HOST_TERMINAL_FIND)
        if (symbols.complete) api = found;
    }, error);
}

bool load_sixel(std::string& error) {
    static void* library = nullptr;
    return open_runtime_library(library, "libsixel.so.1", "libsixel", "libsixel is not installed", [](Symbols& symbols) {
        Functions found = api;
        HOST_SIXEL_FUNCTIONS(HOST_TERMINAL_FIND)
#undef HOST_TERMINAL_FIND
        if (symbols.complete) api = found;
    }, error);
}

}  // namespace host::terminal_libraries
