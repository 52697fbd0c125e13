// A program of the tests' own. `probe` with EGA_PROBE=keys prints every key text it
// polls (in hex, one per line) until ESC; EGA_PROBE=picture does the same over a
// known picture (four quarters in colours 1, 12, 14 and 9, border green) and sets
// palette entry 1 to red on "p"; EGA_PROBE=work switches pages for ever without
// polling, as a long reveal does; EGA_PROBE=steps polls once per 11.4 ms of work
// that changes the picture, as the recorder's sweep does, until ESC, printing
// the step on "c"; EGA_PROBE=memory asks for more memory than there is, as a
// program's statements may; with EGA_PROBE=locate it sets the screen and stops
// at a refused locate.
#include "frame/frame.h"
#include "screen/screen.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

using namespace frame;
using namespace screen;

namespace {

void fill(int colour, int x_byte, int y, int bytes, int rows) {
    for (int plane = 0; plane < host::plane_count; ++plane)
        for (int row = y; row < y + rows; ++row)
            std::memset(host::display.planes[plane] + row * host::row_bytes + x_byte, colour >> plane & 1 ? 0xFF : 0,
                        bytes);
}

void draw_picture() {
    fill(1, 0, 0, 40, 175);
    fill(12, 40, 0, 40, 175);
    fill(14, 0, 175, 40, 175);
    fill(9, 40, 175, 40, 175);
    host::display.border = 0x02;
    host::on_view_changed();
}

void keys(bool picture) {
    set_screen(9, 0, 0);
    if (picture) draw_picture();
    else print_text("probe: keys");
    for (;;) {
        const Text key = poll_key();
        if (key.empty()) continue;
        for (std::size_t i = 0; i < key.length(); ++i) std::printf("%s%02X", i ? " " : "", key[i]);
        std::printf("\n");
        std::fflush(stdout);
        if (texts_equal(key, char_text(27))) end_program();
        if (picture && texts_equal(key, "p")) {
            host::display.palette[1] = 0x04;
            host::on_view_changed();
        }
    }
}

void work() {
    set_screen(9, 0, 0);
    print_text("probe: work");
    for (;;) {
        set_screen(9, 1, 0);
        set_screen(9, 0, 0);
        check_pending_error();
    }
}

void steps() {
    set_screen(9, 0, 0);
    print_text("probe: steps");
    for (int step = 0;; ++step) {
        const Text key = poll_key();
        if (texts_equal(key, char_text(27))) end_program();
        if (texts_equal(key, "c")) {
            std::printf("%d\n", step);
            std::fflush(stdout);
        }
        host::display.planes[step % 4][step / 4 % 28000] ^= 0xFF;
        host::on_view_changed();
        host::charge(11'400'000);
    }
}

char* volatile kept = nullptr;   // where the memory would go, so that asking for it is not left out

void run_out_of_memory() {
    set_screen(9, 0, 0);
    print_text("probe: memory");
    volatile std::size_t terabyte = std::size_t{1} << 40;
    kept = new char[terabyte];
}

void refused_locate() {
    set_screen(9, 0, 0);
    locate(26, 1);
}

void statements() {
    const char* mode = std::getenv("EGA_PROBE");
    const std::string_view probe = mode ? mode : "";
    if (probe == "keys" || probe == "picture") keys(probe == "picture");
    if (probe == "work") work();
    if (probe == "steps") steps();
    if (probe == "memory") run_out_of_memory();
    refused_locate();
}

}  // namespace

int main() { run_program("probe", statements); }
