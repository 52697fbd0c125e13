/*
 * Loads SDL2 on demand into the table of functions that its callers use; api is assigned only from
 * a complete lookup, so a failed load leaves it unchanged.
 */
#include "host/sdl.h"

#include "host/runtime_library.h"

namespace host::sdl {

Functions api;

bool load(std::string& error) {
    static void* library = nullptr;
    return open_runtime_library(library, "libSDL2-2.0.so.0", "SDL2", "SDL2 is not installed", [](Symbols& symbols) {
        Functions found;
#define HOST_SDL_FIND(name) symbols.find(#name, found.name);
        HOST_SDL_FUNCTIONS(HOST_SDL_FIND)
#undef HOST_SDL_FIND
        if (symbols.complete) api = found;
    }, error);
}

}  // namespace host::sdl
