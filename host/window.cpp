#include "host/window.h"

namespace host {

bool window_open(const char*, std::string& error) {
    error = "the window display is not built yet";
    return false;
}
void window_present() {}
bool window_pump() { return false; }
void window_close() {}

}  // namespace host
