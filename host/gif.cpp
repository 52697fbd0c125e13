#include "host/gif.h"

#include <dlfcn.h>

namespace host::gif {

Functions api;

bool load(std::string& error) {
    static void* library = nullptr;
    if (library) return true;
    void* opened = dlopen("libgif.so.7", RTLD_NOW | RTLD_LOCAL);
    if (!opened) {
        const char* why = dlerror();
        error = std::string("recording needs giflib, which is not installed (") +
                (why ? why : "libgif.so.7 not found") + ")";
        return false;
    }
    Functions found;
    bool complete = true;
#define HOST_GIF_LOOK_UP(name)                                                      \
    found.name = reinterpret_cast<decltype(found.name)>(dlsym(opened, #name));   \
    if (!found.name) {                                                            \
        error = "the installed giflib lacks " #name;                             \
        complete = false;                                                         \
    }
    HOST_GIF_FUNCTIONS(HOST_GIF_LOOK_UP)
#undef HOST_GIF_LOOK_UP
    if (!complete) {
        dlclose(opened);
        return false;
    }
    api = found;
    library = opened;
    return true;
}

}  // namespace host::gif
