// The picture viewer: loads the plane picture set "demo" into page 1, prints its
// menu on page 0 and waits for keys. G reveals the picture row by row, E clears
// the screen, ESC ends.
#include "viewer/viewer.h"

#include "frame/frame.h"
#include "screen/blocks.h"
#include "screen/screen.h"
#include "viewer/loader.h"
#include "viewer/upper_case.h"

using namespace frame;
using namespace screen;

namespace viewer {

namespace {

// The program's variables, empty at its start.
struct Variables {
    Text key_text;
    Text prefix;   // never assigned: the set is read from the current directory
    Text base;
    RealArray picture_row{0, 5000};
};
Variables variables;

Text& key_text = variables.key_text;
const Text& prefix = variables.prefix;
Text& base = variables.base;
RealArray& picture_row = variables.picture_row;

}  // namespace

// Page 0 is cleared first, so the exclusive-or leaves exactly page 1's pixels.
void page_reveal() {
    clear_screen();
    const real last_row = 349;
    const real step = 1;
    real y = store(1);
    check_pending_error();
    while (y <= last_row) {
        set_screen(9, 1, 0);
        capture_block(at(1, y), at(639, y), picture_row);
        check_pending_error();
        set_screen(9, 0, 0);
        place_block(at(1, y), picture_row, exclusive_or);
        check_pending_error();
        y = store(static_cast<double>(y) + step);
        check_pending_error();
    }
}

void start_variables() { variables = {}; }

void statements() {
    start_variables();
    set_screen(9, 0, 0);
    base = "demo";
    check_stack_room(1260);
    load_plane_picture(prefix, base);
    locate(10, 10);
    print_text("Press 'G' to start");
    locate(11, 10);
    print_text("Press 'E' to Clear Screen");
    locate(13, 10);
    print_text("Press ESC to exit to DOS");

    for (;;) {
        key_text = upper_case_text(poll_key());

        const real is_escape = texts_equal(key_text, char_text(27));
        check_pending_error();
        if (is_escape != 0) end_program();

        const real is_start = texts_equal(key_text, "G");
        check_pending_error();
        if (is_start != 0) {
            check_stack_room(1092);
            Subroutine call;
            page_reveal();
        }

        const real is_clear = texts_equal(key_text, "E");
        check_pending_error();
        if (is_clear != 0) {
            set_screen(9, 0, 0);
            clear_screen();
        }
    }
}

}  // namespace viewer
