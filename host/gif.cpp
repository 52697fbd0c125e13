/*
 * Loads giflib at run time and fills the function table that callers use through api.
 */
#include "host/gif.h"

#include "host/runtime_library.h"

namespace host::gif {

Functions api;

bool load(std::string& error) {
    static void* library = nullptr;
    return open_runtime_library(library, "libgif.so.7", "giflib", "recording needs giflib, which is not installed",
                                [](Symbols& symbols) {
                                    // Filled aside and copied only when complete, so a failed
                                    // lookup leaves api as it was.
                                    Functions found;
#define HOST_GIF_FIND(name) symbols.find(#name, found.name);
                                    HOST_GIF_FUNCTIONS(HOST_GIF_FIND)
#undef HOST_GIF_FIND
                                    if (symbols.complete) api = found;
                                },
                                error);
}

}  // namespace host::gif
