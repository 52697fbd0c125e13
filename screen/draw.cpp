#include "screen/draw.h"

#include "host/costs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>

namespace screen {

const float default_aspect = std::bit_cast<float>(std::uint32_t{0x3F3AE147});

namespace {

bool inside(const Rect& clip, int x, int y) { return clip.x1 <= x && x <= clip.x2 && clip.y1 <= y && y <= clip.y2; }

void plot_if_inside(int x, int y, int colour) {
    if (inside(state.clip, x, y)) plot(x, y, colour);
}

// ---- Segments --------------------------------------------------------------

// Pixels x1…x2 (x1 ≤ x2, all on the page) of row y, a byte at a time in each plane.
void fill_row(int y, int x1, int x2, int colour) {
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

struct IntPoint {
    int x = 0, y = 0;
};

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

// ---- Ellipses --------------------------------------------------------------

int radius_pixels(double value) {
    const long long rounded = std::fabs(value) < 1e9 ? round_to_even(value) : LLONG_MAX;
    if (rounded < INT16_MIN || rounded > INT16_MAX) {
        frame::record_fault(6);
        return INT16_MIN;
    }
    return static_cast<int>(rounded);
}

// A radius of 0 is drawn as 1; a negative one fails the size tests.
int drawn_radius(int r) { return r == 0 ? 1 : r; }

// The generator; the working values would fit 32 bits for the radii a screen
// needs, and 64 bits keep lopsided ellipses in the thousands exact rather than wrapped.
void generate_quarter_path(int rx, int ry, std::vector<PathPoint>& path) {
    path.clear();
    rx = drawn_radius(rx);
    ry = drawn_radius(ry);
    const auto weights = ellipse_weights(rx, ry);
    if (!weights) return;
    const std::int64_t bx = weights->bx, by = weights->by;
    std::int64_t f = by * ry * ry - weights->k, u = 2 * by * ry, t = 0;
    int x = 0, y = ry;
    do {
        path.push_back({x, y});
        if (2 * f + 2 * (t + bx) >= u - by) {
            --y;
            f -= u - by;
            u -= 2 * by;
        }
        ++x;
        f += t + bx;
        t += 2 * bx;
    } while (t < u);
    do {
        path.push_back({x, y});
        if (f + (t + bx) / 2 <= u - by) {
            ++x;
            f += t + bx;
            t += 2 * bx;
        }
        --y;
        f -= u - by;
        u -= 2 * by;
    } while (y >= 0);
}

// The pixels of an arc: angle codes from start to end, or through angle 0 when wrapping.
struct ArcCodes {
    int start = 0, end = 0;
    bool wraps = false;
    bool contains(int code) const { return wraps ? code >= start || code <= end : start <= code && code <= end; }
};

// The four mirror images of a path point (x, y) as screen offsets, and the angle
// code each has off the axes: base + sign × (x − y).
struct Mirror {
    int sx, sy, base, sign;
};
constexpr Mirror mirrors[4] = {{1, -1, 0, -1}, {-1, -1, 2000, 1}, {-1, 1, 4000, -1}, {1, 1, 6000, 1}};

struct AxisPixel {
    int dx, dy, code;   // offset from the centre, v counted downwards
};

// A quarter path kept for reuse, with what the arc search needs: the run of
// points off both axes, where d = x − y grows strictly (by 1 or 2) from point to
// point, the index of the first point of that run at each d, and how far the
// path reaches (it can end a pixel beyond rx).
struct CachedPath {
    int rx = 0, ry = 0;   // 0: unused
    std::vector<PathPoint> points;
    std::vector<AxisPixel> on_axis;           // the mirror images of the points outside the run
    int off_axis_first = 0, off_axis_end = 0;
    int d_first = 0, d_last = -1;             // d of the run's first and last point
    std::vector<int> first_at_d;              // [d − d_first]: first run index with x − y ≥ d
    int reach_x = 0, reach_y = 0;
};

void index_path(CachedPath& entry) {
    const auto& points = entry.points;
    const auto off_axis = [](const PathPoint& p) { return p.x > 0 && p.y > 0; };
    const auto first = std::find_if(points.begin(), points.end(), off_axis);
    const auto end = std::find_if_not(first, points.end(), off_axis);
    entry.off_axis_first = static_cast<int>(first - points.begin());
    entry.off_axis_end = static_cast<int>(end - points.begin());
    entry.first_at_d.clear();
    if (first != end) {
        entry.d_first = first->x - first->y;
        entry.d_last = (end - 1)->x - (end - 1)->y;
        for (int i = entry.off_axis_first; i < entry.off_axis_end; ++i) {
            const int d = points[i].x - points[i].y;
            while (entry.d_first + static_cast<int>(entry.first_at_d.size()) <= d) entry.first_at_d.push_back(i);
        }
        entry.first_at_d.push_back(entry.off_axis_end);   // for d_last + 1
    } else {
        entry.d_first = 0;
        entry.d_last = -1;
    }
    entry.on_axis.clear();
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
        if (i == entry.off_axis_first) i = entry.off_axis_end;
        if (i >= static_cast<int>(points.size())) break;
        for (const Mirror& m : mirrors) {
            const int dx = m.sx * points[i].x, dy = m.sy * points[i].y;
            const auto same = [&](const AxisPixel& q) { return q.dx == dx && q.dy == dy; };
            // On an axis two mirror images are one pixel.
            if (std::none_of(entry.on_axis.begin(), entry.on_axis.end(), same))
                entry.on_axis.push_back({dx, dy, angle_code(dx, -dy)});
        }
    }
    entry.reach_x = entry.reach_y = 0;
    for (const PathPoint& p : points) {
        entry.reach_x = std::max(entry.reach_x, std::abs(p.x));
        entry.reach_y = std::max(entry.reach_y, std::abs(p.y));
    }
}

// Two ways per set, the set chosen by rx: the recorder's traces use some 45
// pairs of radii with distinct rx, so after the first sweep every arc finds its path.
constexpr int cache_sets = 64;
struct CacheSet {
    CachedPath way[2];
    int older = 0;   // the way to replace next
};
std::array<CacheSet, cache_sets> path_cache;

const CachedPath& cached_path(int rx, int ry) {
    CacheSet& set = path_cache[static_cast<unsigned>(rx) % cache_sets];
    for (int w = 0; w < 2; ++w) {
        if (set.way[w].rx == rx && set.way[w].ry == ry) {
            set.older = 1 - w;
            return set.way[w];
        }
    }
    CachedPath& entry = set.way[set.older];
    set.older = 1 - set.older;
    entry.rx = rx;
    entry.ry = ry;
    generate_quarter_path(rx, ry, entry.points);
    index_path(entry);
    return entry;
}

// Puts pixels of one colour about a centre.
struct Plotter {
    Point centre;
    bool checked;   // some pixel may lie outside the clip rectangle
    std::uint8_t* page[host::plane_count];   // the active page in each plane
    std::uint8_t fill[host::plane_count];

    Plotter(Point centre, int colour, bool checked) : centre(centre), checked(checked) {
        for (int plane = 0; plane < host::plane_count; ++plane) {
            page[plane] = host::display.planes[plane] + page_offset(state.active_page);
            fill[plane] = (colour >> plane & 1) ? 0xFF : 0x00;
        }
    }
    void operator()(int dx, int dy) const {
        const int x = centre.x + dx, y = centre.y + dy;
        if (checked && !inside(state.clip, x, y)) return;
        const int offset = pixel_offset(0, x, y);
        const std::uint8_t bit = pixel_bit(x);
        // The four bytes lie 64 KiB apart, which the processor takes for a clash
        // between a write and the next read: read them all before writing any.
        std::uint8_t* const p0 = page[0] + offset;
        std::uint8_t* const p1 = page[1] + offset;
        std::uint8_t* const p2 = page[2] + offset;
        std::uint8_t* const p3 = page[3] + offset;
        const int b0 = *p0, b1 = *p1, b2 = *p2, b3 = *p3;
        *p0 = static_cast<std::uint8_t>((b0 & ~bit) | (fill[0] & bit));
        *p1 = static_cast<std::uint8_t>((b1 & ~bit) | (fill[1] & bit));
        *p2 = static_cast<std::uint8_t>((b2 & ~bit) | (fill[2] & bit));
        *p3 = static_cast<std::uint8_t>((b3 & ~bit) | (fill[3] & bit));
    }
};

void plot_whole(const CachedPath& path, const Plotter& put) {
    for (const PathPoint& p : path.points)
        for (const Mirror& m : mirrors) put(m.sx * p.x, m.sy * p.y);
}

// Off the axes each mirror's codes run monotonically along the path, so the arc's
// points there are looked up by d and only they are visited.
void plot_arc(const CachedPath& path, ArcCodes arc, const Plotter& put) {
    for (const AxisPixel& pixel : path.on_axis)
        if (arc.contains(pixel.code)) put(pixel.dx, pixel.dy);
    const auto& points = path.points;
    auto plot_codes = [&](const Mirror& m, int low, int high) {
        const int d_low = std::max(m.sign > 0 ? low - m.base : m.base - high, path.d_first);
        const int d_high = std::min(m.sign > 0 ? high - m.base : m.base - low, path.d_last);
        if (d_low > d_high) return;
        const int from = path.first_at_d[d_low - path.d_first], to = path.first_at_d[d_high + 1 - path.d_first];
        for (int i = from; i < to; ++i) put(m.sx * points[i].x, m.sy * points[i].y);
    };
    constexpr int lowest = INT_MIN / 4, highest = INT_MAX / 4;
    for (const Mirror& m : mirrors) {
        if (arc.wraps) {
            plot_codes(m, arc.start, highest);
            plot_codes(m, lowest, arc.end);
        } else {
            plot_codes(m, arc.start, arc.end);
        }
    }
}

// The whole ellipse, or the pixels of an arc on it.
void draw_ellipse(Point centre, Radii radii, int colour, std::optional<ArcCodes> arc) {
    const CachedPath& path = cached_path(drawn_radius(radii.rx), drawn_radius(radii.ry));
    if (path.points.empty()) return;
    host::charge(host::cost::path_point * path.points.size());
    const Rect& clip = state.clip;
    const bool all_inside = inside(clip, centre.x - path.reach_x, centre.y - path.reach_y) &&
                            inside(clip, centre.x + path.reach_x, centre.y + path.reach_y);
    const Plotter put{centre, colour, !all_inside};
    // Codes the same at both ends and wrapping: the arc is the whole way round.
    if (!arc || (arc->wraps && arc->start == arc->end)) plot_whole(path, put);
    else plot_arc(path, *arc, put);
    note_drawn();
}

// round(v), or 0 for a value no offset of a 16-bit radius can have (a NaN angle).
int offset_pixels(double v) { return std::fabs(v) < 65536 ? static_cast<int>(round_to_even(v)) : 0; }

// The offset of an arc's end point from the centre, v counted downwards. A negative
// angle is used by its size and draws the radius to that point as well.
IntPoint arc_end(Point centre, Radii radii, double angle, int colour) {
    double sine = 0, cosine = 0;
    ::sincos(std::fabs(angle), &sine, &cosine);   // the same values as sin and cos, in one call
    const IntPoint offset{offset_pixels(radii.rx * cosine), -offset_pixels(radii.ry * sine)};
    if (angle < 0) draw_segment(centre.x + offset.x, centre.y + offset.y, centre.x, centre.y, colour);
    return offset;
}

// The way from start to end counter-clockwise is at most half a turn.
bool arc_is_short(double start, double end) {
    return start < end ? end - start <= std::numbers::pi : start - end > std::numbers::pi;
}

int colour_of(const std::optional<int>& colour) { return colour ? (*colour & 15) : state.drawing_colour; }

}  // namespace

// ---- The operations --------------------------------------------------------

void draw_segment(int x1, int y1, int x2, int y2, int colour, std::uint16_t style) {
    const Rect& clip = state.clip;
    if (!inside(clip, x1, y1) || !inside(clip, x2, y2)) {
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

void draw_circle(const CircleArgs& args) {
    const Point centre = convert_point(args.centre).point;
    const int colour = colour_of(args.colour);
    const Radii radii = ellipse_radii(args.radius, args.aspect.value_or(default_aspect));
    if (!args.start_angle || !args.end_angle) {
        draw_ellipse(centre, radii, colour, std::nullopt);
        return;
    }
    const IntPoint from = arc_end(centre, radii, *args.start_angle, colour);
    const IntPoint to = arc_end(centre, radii, *args.end_angle, colour);
    const double start = std::fabs(*args.start_angle), end = std::fabs(*args.end_angle);
    if (from.x == to.x && from.y == to.y && (start == end || arc_is_short(start, end))) {
        plot_if_inside(centre.x + from.x, centre.y + from.y, colour);
        host::charge(host::cost::line_pixel);
        note_drawn();
        return;
    }
    ArcCodes arc{angle_code(from.x, -from.y), angle_code(to.x, -to.y)};
    arc.wraps = arc.end <= arc.start;
    draw_ellipse(centre, radii, colour, arc);
}

Radii ellipse_radii(double radius, double aspect) {
    if (aspect < 1) return {radius_pixels(radius), radius_pixels(radius * aspect)};
    return {radius_pixels(radius * (1.0 / aspect)), radius_pixels(radius)};
}

std::optional<EllipseWeights> ellipse_weights(int rx, int ry) {
    constexpr std::int64_t limit = UINT32_MAX;
    // Radii are 16-bit counts: a negative one is beyond every limit.
    const std::int64_t h = static_cast<std::uint16_t>(rx), v = static_cast<std::uint16_t>(ry);
    if (h == 0 || v == 0) return std::nullopt;
    const std::int64_t larger = std::max(h, v);
    const std::int64_t k = 100 * larger * larger;
    if (k > limit) return std::nullopt;
    const std::int64_t bx = k / h / h, by = k / v / v;
    if (by * v > limit || by * v * v > limit) return std::nullopt;
    return EllipseWeights{k, bx, by};
}

std::vector<PathPoint> quarter_path(int rx, int ry) {
    std::vector<PathPoint> path;
    generate_quarter_path(rx, ry, path);
    return path;
}

int angle_code(int u, int w) {
    if (u >= 0 && w >= 0) return w - u;
    if (u < 0 && w >= 0) return 2000 - u - w;
    if (u < 0) return 4000 + u - w;
    return 6000 + u + w;
}

}  // namespace screen
