/*
 * Fills api from the shared giflib; callers must see load succeed before calling through the
 * table.
 */
#include "host/files/gif.h"

namespace host::gif {

Functions api;

bool load(std::string& error) {
    static void* library = nullptr;
    return open_runtime_library(library, "libgif.so.7", "giflib", "recording needs giflib, which is not installed",
                                [](Symbols& symbols) {
                                    // Filled apart from api, so an incomplete lookup leaves the
                                    // table untouched.
                                    Functions found;
                                    HOST_GIF_FUNCTIONS(HOST_FIND_FUNCTION)
                                    if (symbols.complete) api = found;
                                },
                                error);
}

}  // namespace host::gif
