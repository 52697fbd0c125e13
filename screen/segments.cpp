// Segments: lines, box outlines and filled boxes, clipped to the clip rectangle.
#include "screen/draw.h"
#include "screen/draw_parts.h"

#include "host/costs.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdlib>
#include <cstring>

namespace screen {

namespace {

// Pixels x1…x2 (x1 ≤ x2, all on the page) of row y, a byte at a time in each plane.
void fill_row(int y, int x1, int x2, int colour) {
    assert(0 <= x1 && x1 <= x2 && x2 < host::screen_width && 0 <= y && y < host::screen_height);
    const int first = x1 / 8, last = x2 / 8;
    const auto left = static_cast<std::uint8_t>(0xFF >> (x1 % 8));
    const auto right = static_cast<std::uint8_t>(0xFF << (7 - x2 % 8));
    for (int plane = 0; plane < host::plane_count; ++plane) {
        std::uint8_t* row = host::display.planes[plane] + pixel_offset(state.active_page, 0, y);
        const std::uint8_t fill = (colour >> plane & 1) ? 0xFF : 0x00;
        auto merge = [fill](std::uint8_t& byte, std::uint8_t mask) {
            byte = static_cast<std::uint8_t>((byte & ~mask) | (fill & mask));
        };
        if (first == last) {
            merge(row[first], left & right);
        } else {
            merge(row[first], left);
            std::memset(row + first + 1, fill, last - first - 1);
            merge(row[last], right);
        }
    }
    host::charge(host::cost::row_byte * static_cast<std::uint64_t>((last - first + 1) * host::plane_count));
}

// Bit 15 decides the first pixel, bit 14 the next, round and round.
bool next_style_bit(std::uint16_t& style) {
    const bool on = style & 0x8000;
    style = static_cast<std::uint16_t>(style << 1 | (on ? 1 : 0));
    return on;
}

// Bresenham from the left end; a tie takes the diagonal step. Both ends lie inside the clip.
void step_segment(int x1, int y1, int x2, int y2, int colour, std::uint16_t style) {
    assert(state.clip.contains(x1, y1) && state.clip.contains(x2, y2));
    if (x1 >= x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const int dx = x2 - x1;
    const int dy = std::abs(y2 - y1);
    const int y_step = y1 < y2 ? 1 : -1;
    if (dy == 0 && style == solid_style) {
        fill_row(y1, x1, x2, colour);
        return;
    }
    int x = x1, y = y1;
    auto draw = [&] {
        if (next_style_bit(style)) plot(x, y, colour);
    };
    draw();
    if (dx >= dy) {
        int d = 2 * dy - dx;
        for (int i = 0; i < dx; ++i) {
            if (d >= 0) {
                y += y_step;
                d += 2 * dy - 2 * dx;
            } else {
                d += 2 * dy;
            }
            ++x;
            draw();
        }
    } else {
        int d = 2 * dx - dy;
        for (int i = 0; i < dy; ++i) {
            if (d >= 0) {
                ++x;
                d += 2 * dx - 2 * dy;
            } else {
                d += 2 * dx;
            }
            y += y_step;
            draw();
        }
    }
    host::charge(host::cost::line_pixel * static_cast<std::uint64_t>(std::max(dx, dy) + 1));
}

// Which sides of the clip rectangle a point lies beyond.
enum Side : int { left_side = 1, right_side = 2, above = 4, below = 8 };

int outside_code(float x, float y, const Rect& clip) {
    int code = 0;
    if (x < clip.x1) code |= left_side;
    if (x > clip.x2) code |= right_side;
    if (y < clip.y1) code |= above;
    if (y > clip.y2) code |= below;
    return code;
}

// n / q rounded to the nearest integer, halves to even (q > 0).
std::int64_t round_ratio(std::int64_t n, std::int64_t q) {
    std::int64_t f = n / q;
    if (n % q != 0 && n < 0) --f;
    const std::int64_t r2 = 2 * (n - f * q);
    if (r2 > q || (r2 == q && (f & 1))) ++f;
    return f;
}

// A parameter t = num / den (den > 0) along a segment.
struct Ratio {
    std::int64_t num = 0, den = 1;
};
bool less(Ratio a, Ratio b) { return a.num * b.den < b.num * a.den; }

// The exact end of a clipped at a's side (or b's side), rounded to pixels; nothing
// when the segment misses the rectangle. For the corner cases where single
// precision cannot settle on a point.
std::optional<IntPoint> exact_clipped_end(IntPoint a, IntPoint b, bool a_side, const Rect& clip) {
    const std::int64_t d[2] = {b.x - a.x, b.y - a.y};
    const std::int64_t from[2] = {a.x, a.y};
    const std::int64_t low[2] = {clip.x1, clip.y1}, high[2] = {clip.x2, clip.y2};
    Ratio enter{0, 1}, leave{1, 1};
    for (int axis = 0; axis < 2; ++axis) {
        if (d[axis] == 0) {
            if (from[axis] < low[axis] || from[axis] > high[axis]) return std::nullopt;
            continue;
        }
        Ratio at_low{low[axis] - from[axis], d[axis]}, at_high{high[axis] - from[axis], d[axis]};
        if (d[axis] < 0) {
            at_low = {-at_low.num, -at_low.den};
            at_high = {-at_high.num, -at_high.den};
            std::swap(at_low, at_high);
        }
        if (less(enter, at_low)) enter = at_low;
        if (less(at_high, leave)) leave = at_high;
    }
    if (less(leave, enter)) return std::nullopt;
    const Ratio t = a_side ? enter : leave;
    return IntPoint{static_cast<int>(round_ratio(from[0] * t.den + t.num * d[0], t.den)),
                    static_cast<int>(round_ratio(from[1] * t.den + t.num * d[1], t.den))};
}

// Cohen–Sutherland in single precision, the slope and intercept worked out once
// from the unclipped ends. Rounding can make an end swing for ever between two
// sides near a corner; an end sent back to a side it was already moved onto is
// settled exactly instead.
std::optional<std::array<IntPoint, 2>> clip_segment(IntPoint a, IntPoint b, const Rect& clip) {
    const bool vertical = a.x == b.x;
    float slope = 0, intercept = 0;
    if (!vertical) {
        slope = static_cast<float>(static_cast<double>(b.y - a.y) / (b.x - a.x));
        intercept = static_cast<float>(a.y - static_cast<double>(slope) * a.x);
    }
    float x[2] = {static_cast<float>(a.x), static_cast<float>(b.x)};
    float y[2] = {static_cast<float>(a.y), static_cast<float>(b.y)};
    int sides_moved_onto[2] = {0, 0};
    for (;;) {
        const int code[2] = {outside_code(x[0], y[0], clip), outside_code(x[1], y[1], clip)};
        if ((code[0] | code[1]) == 0) break;
        if (code[0] & code[1]) return std::nullopt;
        const int end = code[0] ? 0 : 1;
        int side = 0;
        if (vertical) side = code[end] & above ? above : below;
        else if (code[end] & left_side) side = left_side;
        else if (code[end] & right_side) side = right_side;
        else if (code[end] & above) side = above;
        else side = below;
        if (sides_moved_onto[end] & side) {
            const auto settled = exact_clipped_end(a, b, end == 0, clip);
            if (!settled) return std::nullopt;
            x[end] = static_cast<float>(settled->x);
            y[end] = static_cast<float>(settled->y);
            continue;
        }
        sides_moved_onto[end] |= side;
        const int edge = side == left_side ? clip.x1 : side == right_side ? clip.x2 : side == above ? clip.y1 : clip.y2;
        if (side == left_side || side == right_side) {
            x[end] = static_cast<float>(edge);
            y[end] = static_cast<float>(static_cast<double>(slope) * edge + intercept);
        } else {
            y[end] = static_cast<float>(edge);
            if (!vertical) x[end] = static_cast<float>((edge - static_cast<double>(intercept)) / slope);
        }
    }
    auto pixel_of = [](float v) { return static_cast<int>(round_to_even(v)); };
    return std::array{IntPoint{pixel_of(x[0]), pixel_of(y[0])}, IntPoint{pixel_of(x[1]), pixel_of(y[1])}};
}

// ---- Boxes -----------------------------------------------------------------

void draw_box_outline(Point start, Point end, int colour, std::uint16_t style) {
    auto ordered = [&](int xa, int ya, int xb, int yb) {
        draw_segment(std::min(xa, xb), std::min(ya, yb), std::max(xa, xb), std::max(ya, yb), colour, style);
    };
    ordered(start.x, start.y, end.x, start.y);   // top
    ordered(end.x, start.y, end.x, end.y);       // right
    ordered(start.x, end.y, end.x, end.y);       // bottom
    ordered(start.x, start.y, start.x, end.y);   // left
}

void fill_box(Point start, Point end, int colour, std::uint16_t style) {
    const Rect& clip = state.clip;
    const int left = std::max<int>(std::min(start.x, end.x), clip.x1);
    const int right = std::min<int>(std::max(start.x, end.x), clip.x2);
    const int top = std::max<int>(std::min(start.y, end.y), clip.y1);
    const int bottom = std::min<int>(std::max(start.y, end.y), clip.y2);
    for (int y = top; y <= bottom && left <= right; ++y) draw_segment(left, y, right, y, colour, style);
}

}  // namespace

void draw_segment(int x1, int y1, int x2, int y2, int colour, std::uint16_t style) {
    const Rect& clip = state.clip;
    if (!clip.contains(x1, y1) || !clip.contains(x2, y2)) {
        const auto clipped = clip_segment({x1, y1}, {x2, y2}, clip);
        if (!clipped) return;
        x1 = (*clipped)[0].x, y1 = (*clipped)[0].y;
        x2 = (*clipped)[1].x, y2 = (*clipped)[1].y;
    }
    step_segment(x1, y1, x2, y2, colour, style);
    note_drawn();
}

void draw_line(const LineArgs& args) {
    const Point start = args.start ? convert_point(*args.start).point : state.last_point;
    const Point end = convert_point(args.end).point;
    const int colour = colour_of(args.colour);
    const std::uint16_t style = args.style.value_or(solid_style);
    switch (args.form) {
    case Form::line: draw_segment(start.x, start.y, end.x, end.y, colour, style); break;
    case Form::box: draw_box_outline(start, end, colour, style); break;
    case Form::filled_box: fill_box(start, end, colour, style); break;
    }
}

}  // namespace screen
