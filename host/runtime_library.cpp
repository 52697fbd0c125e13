/*
 * Opens a shared library and fills the caller's function table from it, keeping the library open
 * only when each lookup succeeded.
 */
#include "host/runtime_library.h"

#include <dlfcn.h>

namespace host {

void* Symbols::look_up(const char* name) {
    void* found = dlsym(library, name);
    // Only the first missing name is reported: once complete is false, later failures leave the
    // message alone.
    if (!found && complete) {
        error = std::string("the installed ") + what + " lacks " + name;
        complete = false;
    }
    return found;
}

bool open_runtime_library(void*& library, const char* file, const char* what, const std::string& missing,
                          const std::function<void(Symbols&)>& find_all, std::string& error) {
    if (library) return true;
    void* opened = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!opened) {
        const char* why = dlerror();
        error = missing + " (" + (why ? why : std::string(file) + " not found") + ")";
        return false;
    }
    Symbols symbols{opened, what, error};
    find_all(symbols);
    if (!symbols.complete) {
        dlclose(opened);
        return false;
    }
    // Stored last, so that a failed attempt can be made again.
    library = opened;
    return true;
}

}  // namespace host
