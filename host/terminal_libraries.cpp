#include "host/terminal_libraries.h"

#include <dlfcn.h>

namespace host::terminal_libraries {

Functions api;

namespace {

// Opens `file` and looks up each name `look_up` gives it; false with the reason when anything is missing.
template <typename LookUp>
bool open_library(void*& library, const char* file, const char* package, LookUp look_up, std::string& error) {
    if (library) return true;
    void* opened = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!opened) {
        const char* why = dlerror();
        error = std::string(package) + " is not installed (" + (why ? why : file) + ")";
        return false;
    }
    if (!look_up(opened)) {
        dlclose(opened);
        return false;
    }
    library = opened;
    return true;
}

#define HOST_TERMINAL_LOOK_UP(name)                                                  \
    found.name = reinterpret_cast<decltype(found.name)>(dlsym(opened, #name));   \
    if (!found.name) {                                                            \
        error = "the installed library lacks " #name;                            \
        return false;                                                             \
    }

}  // namespace

bool load_chafa(std::string& error) {
    static void* library = nullptr;
    return open_library(library, "libchafa.so.0", "libchafa", [&](void* opened) {
        Functions found = api;
        HOST_CHAFA_FUNCTIONS(HOST_TERMINAL_LOOK_UP)
#define HOST_TERMINAL_KEEP(name) api.name = found.name;
        HOST_CHAFA_FUNCTIONS(HOST_TERMINAL_KEEP)
        return true;
    }, error);
}

bool load_sixel(std::string& error) {
    static void* library = nullptr;
    return open_library(library, "libsixel.so.1", "libsixel", [&](void* opened) {
        Functions found = api;
        HOST_SIXEL_FUNCTIONS(HOST_TERMINAL_LOOK_UP)
        HOST_SIXEL_FUNCTIONS(HOST_TERMINAL_KEEP)
        return true;
    }, error);
}

#undef HOST_TERMINAL_KEEP
#undef HOST_TERMINAL_LOOK_UP

}  // namespace host::terminal_libraries
