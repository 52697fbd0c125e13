// A program of the tests' own. `probe` with EGA_PROBE=keys prints every key text it
// polls (in hex, one per line) until ESC; with EGA_PROBE=locate it sets the screen and
// stops at a refused locate.
#include "frame/frame.h"
#include "screen/screen.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

using namespace frame;
using namespace screen;

namespace {

void keys() {
    set_screen(9, 0, 0);
    print_text("probe: keys");
    for (;;) {
        const Text key = poll_key();
        if (key.empty()) continue;
        for (std::size_t i = 0; i < key.length(); ++i) std::printf("%s%02X", i ? " " : "", key[i]);
        std::printf("\n");
        std::fflush(stdout);
        if (texts_equal(key, char_text(27))) end_program();
    }
}

void refused_locate() {
    set_screen(9, 0, 0);
    locate(26, 1);
}

void statements() {
    const char* mode = std::getenv("EGA_PROBE");
    if (mode && std::string_view(mode) == "keys") keys();
    refused_locate();
}

}  // namespace

int main() { return run_program("probe", statements); }
