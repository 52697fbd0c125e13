// recorder: the face of an 8 day recording chart, drawn on the hidden page and
// wiped into view, then humidity and temperature pen traces swept round it as
// chains of short arcs, again and again, until ESC.
#include "recorder/recorder.h"

#include "frame/frame.h"
#include "screen/blocks.h"
#include "screen/draw.h"
#include "screen/screen.h"

#include <cmath>

using namespace frame;
using namespace screen;

namespace recorder {

namespace {

// The chart centre: rings, spokes and traces are drawn about it.
constexpr real centre_x = 180;
constexpr real centre_y = 174;

// The program's variables, 0 and empty at its start.
struct Variables {
    real sweep_angle = 0;
    real trace_offset = 0;
    Text key_text;
    RealArray chart_row{1, 5000};
    real dx = 0, dy = 0;
};
Variables variables;

// These names refer into the record above, so start_variables() resets them all by assigning the
// record whole.
real& sweep_angle = variables.sweep_angle;
real& trace_offset = variables.trace_offset;
Text& key_text = variables.key_text;
RealArray& chart_row = variables.chart_row;
real& dx = variables.dx;
real& dy = variables.dy;

bool is_escape(const Text& key) {
    const real escape = texts_equal(key, char_text(27));
    check_pending_error();
    return escape != 0;
}

}  // namespace

void page_reveal() {
    Subroutine call;
    // Row 0 and column 0 are not copied.
    const real last_row = 349;
    for (real r = 1; r <= last_row; r = store(r + real(1))) {
        check_pending_error();
        // Capture and placing both use the active page, so each needs its own page set first.
        set_screen(9, 1, 0);
        capture_block(at(1, r), at(639, r), chart_row);
        check_pending_error();
        set_screen(9, 0, 0);
        // Replacing also wipes the last sweep's traces; the same x as in the capture lets the row
        // go back unshifted.
        place_block(at(1, r), chart_row, replace);
        check_pending_error();
    }
}

void draw_face() {
    draw_line({.start = at(0, 0), .end = at(639, 349), .colour = 8, .form = Form::filled_box});
    check_pending_error();
    draw_line({.start = at(0, 0), .end = at(639, 349), .colour = 7, .form = Form::box});
    check_pending_error();
    draw_line({.start = at(1, 1), .end = at(638, 348), .colour = 7, .form = Form::box});
    check_pending_error();
    draw_line({.start = at(2, 2), .end = at(637, 347), .colour = 7, .form = Form::box});
    check_pending_error();
    draw_line({.start = at(1, 1), .end = at(348, 348), .colour = 7, .form = Form::box});
    check_pending_error();
    draw_line({.start = at(2, 2), .end = at(347, 347), .colour = 7, .form = Form::box});
    check_pending_error();

    real ring_radius = 10;
    check_pending_error();
    // Radii run 10, 30, 50 and so on to 150; the last addition leaves 170, which is not drawn.
    for (real ring = 1; ring <= 8; ring = store(ring + real(1))) {
        check_pending_error();
        draw_circle({.centre = at(centre_x, centre_y), .radius = ring_radius, .colour = 12});
        check_pending_error();
        ring_radius = store(20 + double(ring_radius));
        check_pending_error();
    }

    // Colours 14 and 13 must match the pens in sweep_traces().
    set_colour(14, 0);
    locate(2, 60);
    print_text(" Humidity    - 32 ");
    set_colour(13, 0);
    locate(3, 60);
    print_text(" Temperature - 89 ");
    set_colour(15, 0);
    locate(2, 12);
    print_text(" 8 Day Recording Chart ");

    // Each spoke is a full diameter, so half a turn is enough: steps of 0.174 from 0 to about
    // 3.132.
    const real spoke_step = 0.174f;
    const real spoke_end = 3.14f;
    for (real a = 0; a <= spoke_end; a = store(double(a) + spoke_step)) {
        check_pending_error();
        // At the second spoke, a = 0.174, 20.8 and 118.2 floor to 20 and 118, giving a line from
        // (160, 56) to (200, 292).
        dx = store(std::floor(120 * std::sin(double(a))));
        check_pending_error();
        dy = store(std::floor(120 * std::cos(double(a))));
        check_pending_error();
        draw_line({.start = at(centre_x - dx, centre_y - dy), .end = at(centre_x + dx, centre_y + dy), .colour = 12});
        check_pending_error();
        for (real pause = 1; pause <= 300; pause = store(pause + real(1))) check_pending_error();
    }
}

// Each step draws with the offset from the step before; the caller sets the first one, and the
// active page.
void sweep_traces() {
    const real sweep_step = 0.01f;
    // A humidity arc starting at 6.18 ends at 6.28, just short of the full turn.
    const real sweep_limit = 6.18f;
    const real humidity_length = 0.1f;
    const real temperature_length = 0.05f;
    for (sweep_angle = 0;; sweep_angle = store(double(sweep_angle) + sweep_step)) {
        check_pending_error();
        key_text = poll_key();
        if (is_escape(key_text)) end_program();
        const real sweep_over = sweep_angle > sweep_limit ? -1 : 0;
        check_pending_error();
        if (sweep_over != 0) return;
        // Each arc is longer than the 0.01 step, so neighbours overlap. A negative angle would
        // make draw_circle add a line to the centre.
        draw_circle({.centre = at(centre_x, centre_y),
                     .radius = 100 + double(trace_offset),
                     .colour = 14,
                     .start_angle = sweep_angle,
                     .end_angle = store(double(humidity_length) + sweep_angle)});
        check_pending_error();
        draw_circle({.centre = at(centre_x, centre_y),
                     .radius = 120 + double(trace_offset),
                     .colour = 13,
                     .start_angle = sweep_angle,
                     .end_angle = store(double(temperature_length) + sweep_angle)});
        check_pending_error();
        // Floor gives whole offsets from -12 to 11: near the peak 11.99 becomes 11, near the
        // trough -11.99 becomes -12.
        trace_offset = store(std::floor(12 * sine(double(sweep_angle))));
        check_pending_error();
    }
}

void start_variables() { variables = {}; }

void statements() {
    start_variables();
    set_screen(9, 1, 0);
    draw_face();
    check_stack_room(1092);
    page_reveal();
    // The pens draw on page 0, so page 1 keeps the face without traces for the next reveal.
    set_screen(9, 0, 0);

    for (;;) {
        key_text = poll_key();
        if (is_escape(key_text)) end_program();
        sweep_traces();
        // Without this the next sweep would start at the last offset, -2, rather than at radii 100
        // and 120.
        trace_offset = 0;
        check_pending_error();
        check_stack_room(1092);
        page_reveal();
    }
}

// After a full sweep this is the first angle past 6.18, until the next sweep starts again from 0.
real current_sweep_angle() { return variables.sweep_angle; }
real current_trace_offset() { return variables.trace_offset; }

}  // namespace recorder
