/*
 * Looks up SDL2's functions into a local table and copies it to the shared one only when the
 * lookup is complete.
 */
#include "host/display/window/sdl.h"

namespace host::sdl {

Functions api;

bool load(std::string& error) {
    static void* library = nullptr;
    return open_runtime_library(library, "libSDL2-2.0.so.0", "SDL2", "SDL2 is not installed", [](Symbols& symbols) {
        Functions found;
        HOST_SDL_FUNCTIONS(HOST_FIND_FUNCTION)
        if (symbols.complete) api = found;
    }, error);
}

}  // namespace host::sdl
