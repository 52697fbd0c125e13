// giflib on a page: built into the program (from Debian's source package, see
// web/fetch-giflib.sh) rather than opened at run time, so it is always there.
#include "host/files/gif.h"

namespace host::gif {

#define HOST_LINKED_FUNCTION(name) .name = &::name,
Functions api;

bool load(std::string&) {
    api = {HOST_GIF_FUNCTIONS(HOST_LINKED_FUNCTION)};
    return true;
}

}  // namespace host::gif
