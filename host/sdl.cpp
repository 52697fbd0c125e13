#include "host/sdl.h"

#include <dlfcn.h>

namespace host::sdl {

Functions api;

bool load(std::string& error) {
    static void* library = nullptr;
    if (library) return true;
    void* opened = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!opened) {
        const char* why = dlerror();
        error = std::string("SDL2 is not installed (") + (why ? why : "libSDL2-2.0.so.0 not found") + ")";
        return false;
    }
    Functions found;
    bool complete = true;
#define HOST_SDL_LOOK_UP(name)                                                      \
    found.name = reinterpret_cast<decltype(found.name)>(dlsym(opened, #name));   \
    if (!found.name) {                                                            \
        error = "the installed SDL2 lacks " #name;                               \
        complete = false;                                                         \
    }
    HOST_SDL_FUNCTIONS(HOST_SDL_LOOK_UP)
#undef HOST_SDL_LOOK_UP
    if (!complete) {
        dlclose(opened);
        return false;
    }
    api = found;
    library = opened;
    return true;
}

}  // namespace host::sdl
