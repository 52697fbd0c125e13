// The 640×350 16-colour screen with two pages: the screen state, the pages in
// display memory, palette and border, the two colours, and text in 8×14 cells.
#pragma once

#include "frame/frame.h"
#include "frame/errors.h"
#include "host/host.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace screen {

using frame::real;
using frame::Text;
using frame::Where;

struct Point {
    std::int16_t x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    std::int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool contains(int x, int y) const { return x1 <= x && x <= x2 && y1 <= y && y <= y2; }
    bool contains(Point p) const { return contains(p.x, p.y); }
    friend bool operator==(const Rect&, const Rect&) = default;
};

constexpr int text_mode = 3;   // the mode the display is in when a program starts

constexpr int graphics_mode = 9;
constexpr int text_rows = 25;
constexpr int text_columns = 80;
constexpr int cell_width = 8;
constexpr int cell_height = 14;

// The screen services' record: mode, pages, colours, text cursor, last point and
// clip rectangle. (Palette, border and the page on view are the adapter's.)
struct State {
    int mode = text_mode;
    int active_page = 0;
    int text_colour = 15;
    int drawing_colour = 15;
    int row = 1, column = 1;   // the text cursor, counted from 1
    bool scroll_pending = false;
    Point last_point{320, 175};
    Rect clip{0, 0, 639, 349};
};

// The screen state: one record for the whole program.
inline State state;

// The screen as at power-on: its record fresh, what the drawing keeps forgotten.
void reset_screen();

// A wholly fresh machine for a program's run (a test's, a benchmark's): the
// host's, the frame's and the screen's records as at power-on, with keys from
// `script` to come.
void fresh_machine(const std::vector<host::ScriptKey>& script = {});

// The 6-bit display value of each colour number when the mode is set.
inline constexpr std::uint8_t default_palette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                                     0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// ---- Operations ------------------------------------------------------------

// set_screen's part that sets the mode anew, and its error: out of line. `mode`
// is the one asked for, or the current one when none is. Returns only in the
// graphics mode.
void enter_graphics_mode(int mode, Where where);

// Shows `page`, which is 0 or 1 (else error 5).
inline void show_page(int page, Where where) {
    if (page != 0 && page != 1) frame::error_stop(frame::error::argument_out_of_range, where);
    if (host::display.visible_page == page) return;
    host::display.visible_page = page;
    host::on_view_changed();
}

// Inline: a reveal switches pages twice a row.
inline void set_screen(std::optional<int> mode, std::optional<int> active_page = std::nullopt,
                       std::optional<int> visible_page = std::nullopt, Where where = Where::current()) {
    host::charge(host::cost::mode_call);
    const int asked_mode = mode.value_or(state.mode);
    if (asked_mode != graphics_mode || state.mode != graphics_mode) {
        enter_graphics_mode(asked_mode, where);
        // Said, so that the statements after this one know the mode they test.
        if (state.mode != graphics_mode) __builtin_unreachable();
    }
    state.clip = {0, 0, 639, 349};
    state.last_point = {320, 175};
    state.text_colour = state.drawing_colour = 15;
    if (active_page) {
        show_page(*active_page, where);
        state.active_page = *active_page;
    }
    if (visible_page) show_page(*visible_page, where);
}
void set_colour(std::optional<int> foreground, std::optional<int> background = std::nullopt);
void clear_screen();
void locate(std::optional<int> row, std::optional<int> column = std::nullopt, Where where = Where::current());
void print_text(const Text& text);

// A point as the drawing operations take it: reals, or an offset from the last point.
struct PointArg {
    double x = 0, y = 0;
    bool relative = false;
};
constexpr PointArg at(double x, double y) { return {x, y, false}; }
constexpr PointArg relative(double x, double y) { return {x, y, true}; }

struct Converted {
    Point point;
    bool inside = false;   // in the clip rectangle, which an overflow never is
    bool overflow = false;
};

// Rounds to the nearest integer, halves to even, as every conversion here does
// (the processor's rounding mode, never changed here). Inline and without a call:
// drawing rounds several values per arc and per point. A value beyond the range
// gives LLONG_MIN, as llrint does.
inline long long round_to_even(double value) {
#if defined(__x86_64__)
    return _mm_cvtsd_si64(_mm_set_sd(value));
#else
    return std::llrint(value);
#endif
}

#if defined(__x86_64__)
// A coordinate rounded as round_to_even rounds it, to 32 bits (INT_MIN beyond
// them): by one instruction, or as the program is compiled when it is a constant.
inline std::int32_t round_coordinate(double value) {
    if (__builtin_constant_p(value) && value > -2147483648.0 && value < 2147483647.0)
        return static_cast<std::int32_t>(std::rint(value));
    return _mm_cvtsd_si32(_mm_set_sd(value));
}
#endif

// Rounds to the nearest pixel (halves to even), adds the last point when relative,
// makes the result the last point and tests it against the clip rectangle. A value
// outside −32768…32767 makes the point (−32768, −32768), an overflow, never inside
// (the clip rectangle lies on the screen): its error 6 is the caller's to record
// (convert_point's).
// Inline: the page reveal converts three points per row.
inline Converted locate_point(PointArg point) {
#if defined(__x86_64__)
    // Each rounded by one instruction, straight into a register (and one y
    // rounded once for points that share it). A value beyond the 32-bit range,
    // or NaN, gives INT_MIN, which is an overflow here too, the last point added
    // or not: worked out modulo 2^32, no sum of it and a 16-bit value falls in the
    // 16-bit range, nor does one of a value near either end of the 32-bit range.
    std::uint32_t x = static_cast<std::uint32_t>(round_coordinate(point.x));
    std::uint32_t y = static_cast<std::uint32_t>(round_coordinate(point.y));
    if (point.relative) {
        x += static_cast<std::uint32_t>(state.last_point.x);
        y += static_cast<std::uint32_t>(state.last_point.y);
    }
    // In −32768…32767 when moved up by 32768 into 0…65535.
    const bool overflow = x + 0x8000 > 0xFFFF || y + 0x8000 > 0xFFFF;
#else
    // Far outside the 16-bit range is an overflow too; it also keeps the rounding defined.
    const bool finite = std::fabs(point.x) < 1e9 && std::fabs(point.y) < 1e9;
    long long x = finite ? round_to_even(point.x) : 0;
    long long y = finite ? round_to_even(point.y) : 0;
    if (point.relative && finite) {
        x += state.last_point.x;
        y += state.last_point.y;
    }
    const bool overflow = !finite || x < -32768 || x > 32767 || y < -32768 || y > 32767;
#endif
    const Point converted = overflow ? Point{-32768, -32768} : Point{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    state.last_point = converted;
    return {converted, !overflow && state.clip.contains(converted), overflow};
}

// locate_point with the overflow's error 6 recorded. The fault recorded last, when
// all else is worked out: nothing after the call waits for it, and the usual way
// has no call in it.
inline Converted convert_point(PointArg point) {
    const Converted converted = locate_point(point);
    if (converted.overflow) [[unlikely]] frame::record_fault(frame::error::overflow);
    return converted;
}

// ---- Pixels of the active page, for the drawing services -------------------

inline int page_offset(int page) { return page * host::page_size; }

// Byte offset within a plane of pixel (x, y) on a page, and the pixel's bit there.
inline int pixel_offset(int page, int x, int y) { return page_offset(page) + y * host::row_bytes + x / 8; }
inline std::uint8_t pixel_bit(int x) { return static_cast<std::uint8_t>(0x80 >> (x % 8)); }

// Sets pixel (x, y) of the active page to a colour (0–15), no clipping: the
// pixel must lie on the page.
inline void plot(int x, int y, int colour) {
    assert(0 <= x && x < host::screen_width && 0 <= y && y < host::screen_height);
    const int offset = pixel_offset(state.active_page, x, y);
    const std::uint8_t bit = pixel_bit(x);
    for (int plane = 0; plane < host::plane_count; ++plane) {
        std::uint8_t& byte = host::display.planes[plane][offset];
        byte = (colour >> plane & 1) ? (byte | bit) : (byte & ~bit);
    }
}

// The colour number of pixel (x, y) of a page.
inline int pixel(int page, int x, int y) { return host::pixel_colour(page, x, y); }

// Drawing on the page on view shows.
inline void note_drawn() {
    if (state.active_page == host::display.visible_page) host::on_view_changed();
}

}  // namespace screen
