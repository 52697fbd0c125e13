// Image blocks: a rectangle of the active page captured into a numeric array's
// bytes, and placed back anywhere with one of five actions.
//
// A block in the array: width and height as 16-bit little-endian words, then for
// each pixel row from the top four plane rows, plane 3 first, each ceil(width / 8)
// bytes with the rectangle's leftmost pixel in the top bit of the first byte and
// the unused low bits of the last byte 0.
#pragma once

#include "frame/frame.h"
#include "screen/screen.h"

namespace screen {

using frame::RealArray;

// Block actions of place_block: the new colour number of each pixel of the rectangle.
constexpr int exclusive_or = 0;       // old XOR block
constexpr int or_action = 1;          // old OR block
constexpr int and_action = 2;         // old AND block
constexpr int replace = 3;            // block
constexpr int inverted_replace = 4;   // 15 − block

// Whether whole screen rows move in 32-byte lanes, where the processor has them
// (its AVX2): asked as the program starts; tests set it to try both ways.
extern bool whole_rows_in_wide_lanes;

// The two statements convert their points inline and leave the rest to these,
// with the points as pixels: a page reveal runs them every row, and a point
// handed over in memory costs more than its conversion.
void capture_rectangle(int x1, int y1, int x2, int y2, RealArray& array, Where where);
void place_at(int x, int y, const RealArray& array, int action, Where where);

// The rectangle with corners `first` and `second` (in any order) of the active
// page into `array`. The second corner is converted first, so the last point ends
// at the first. Error 5 (or the pending 6) outside the graphics mode, for a corner
// off the screen, or for a block larger than the array or than 65 535 bytes; then
// nothing is stored.
inline void capture_block(PointArg first, PointArg second, RealArray& array, Where where = Where::current()) {
    if (state.mode != graphics_mode) frame::error_stop(frame::error::argument_out_of_range, where);
    // The corners' overflows recorded once both are converted (the same error 6
    // either way; nothing between the two conversions sees it), and only when
    // one is outside, as an overflow is: the usual way then has no call in it.
    const Converted b = locate_point(second);
    const Converted a = locate_point(first);
    if (!a.inside || !b.inside) [[unlikely]] {
        if (a.overflow || b.overflow) frame::record_fault(frame::error::overflow);
        frame::error_stop(frame::error::argument_out_of_range, where);
    }
    capture_rectangle(a.point.x, a.point.y, b.point.x, b.point.y, array, where);
}

// The block held in `array` onto the active page with its top-left pixel at
// `point`, by `action`. Error 5 (or the pending 6) outside the graphics mode, for
// a point off the screen, an array without elements, a block that reaches past the
// right or bottom edge of the screen (no clipping), an unknown action, or a header
// of width or height 0 or one whose rows run past the end of the array; then
// nothing is drawn.
inline void place_block(PointArg point, const RealArray& array, int action, Where where = Where::current()) {
    if (state.mode != graphics_mode) frame::error_stop(frame::error::argument_out_of_range, where);
    const Converted at = locate_point(point);
    if (!at.inside) [[unlikely]] {
        if (at.overflow) frame::record_fault(frame::error::overflow);
        frame::error_stop(frame::error::argument_out_of_range, where);
    }
    place_at(at.point.x, at.point.y, array, action, where);
}

}  // namespace screen
