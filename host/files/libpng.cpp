/*
 * Fills api from the shared libpng, copying the lookups in only when complete, so load must
 * succeed before any use.
 */
#include "host/files/libpng.h"

namespace host::libpng {

Functions api;

bool load(std::string& error) {
    static void* library = nullptr;
    return open_runtime_library(library, "libpng16.so.16", "libpng", "libpng is not installed", [](Symbols& symbols) {
        Functions found;
        HOST_PNG_FUNCTIONS(HOST_FIND_FUNCTION)
        if (symbols.complete) api = found;
    }, error);
}

}  // namespace host::libpng
