// Ellipses: whole ones and arcs, from one quarter path mirrored four ways, the
// paths kept in a small cache.
#include "screen/draw.h"
#include "screen/draw_parts.h"

#include "frame/errors.h"
#include "host/costs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <climits>
#include <cmath>
#include <numbers>
#include <span>
#include <utility>

namespace screen {

const float default_aspect = 0x1.75c28ep-1f;   // bit pattern 3F3AE147h

namespace {

void plot_if_inside(int x, int y, int colour) {
    if (state.clip.contains(x, y)) plot(x, y, colour);
}


int radius_pixels(double value) {
    const long long rounded = std::fabs(value) < 1e9 ? round_to_even(value) : LLONG_MAX;
    if (rounded < INT16_MIN || rounded > INT16_MAX) {
        frame::record_fault(frame::error::overflow);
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
using PathCache = std::array<CacheSet, cache_sets>;

PathCache& kept_paths();   // in the caches below

const CachedPath& cached_path(int rx, int ry) {
    CacheSet& set = kept_paths()[static_cast<unsigned>(rx) % cache_sets];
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

    Plotter(Point at, int colour, bool clip_checked) : centre(at), checked(clip_checked) {
        for (int plane = 0; plane < host::plane_count; ++plane) {
            page[plane] = host::display.planes[plane] + page_offset(state.active_page);
            fill[plane] = (colour >> plane & 1) ? 0xFF : 0x00;
        }
    }
    void operator()(int dx, int dy) const {
        const int x = centre.x + dx, y = centre.y + dy;
        if (checked && !state.clip.contains(x, y)) return;
        assert(state.clip.contains(x, y));   // unchecked only when the whole path lies inside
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
template <typename Put>
void plot_arc(const CachedPath& path, ArcCodes arc, const Put& put) {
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

bool path_inside_clip(const CachedPath& path, Point centre) {
    const Rect& clip = state.clip;
    return clip.contains(centre.x - path.reach_x, centre.y - path.reach_y) &&
           clip.contains(centre.x + path.reach_x, centre.y + path.reach_y);
}

// The whole ellipse, pixel by pixel.
void draw_whole_ellipse(Point centre, Radii radii, int colour) {
    const CachedPath& path = cached_path(drawn_radius(radii.rx), drawn_radius(radii.ry));
    if (path.points.empty()) return;
    host::charge(host::cost::path_point * path.points.size());
    plot_whole(path, Plotter{centre, colour, !path_inside_clip(path, centre)});
    note_drawn();
}

// round(v), or 0 for a value no offset of a 16-bit radius can have (a NaN angle).
int offset_pixels(double v) { return std::fabs(v) < 65536 ? static_cast<int>(round_to_even(v)) : 0; }

// The offset of an arc's end point from the centre, v counted downwards. A negative
// angle is used by its size.
IntPoint arc_end(Radii radii, double angle) {
    double sine = 0, cosine = 0;
    ::sincos(std::fabs(angle), &sine, &cosine);   // the same values as sin and cos, in one call
    return {offset_pixels(radii.rx * cosine), -offset_pixels(radii.ry * sine)};
}

// The way from start to end counter-clockwise is at most half a turn.
bool arc_is_short(double start, double end) {
    return start < end ? end - start <= std::numbers::pi : start - end > std::numbers::pi;
}

// An arc comes down to the bytes of a page it changes, each with the bits of its
// pixels there: one write per byte however many of its pixels the arc lights.
struct ByteBits {
    std::uint16_t offset;   // within the page
    std::uint8_t bits;
};

// What an arc's pixels depend on: its centre, ellipse and angles (by their bits),
// and the clip rectangle. Colour and page are applied as its bytes are written.
struct ArcKey {
    Point centre;
    Radii radii;
    std::uint64_t start_bits = 0, end_bits = 0;
    Rect clip;
    friend bool operator==(const ArcKey&, const ArcKey&) = default;
};

// An arc worked out: its end points, and what it draws: the one pixel where both
// ends meet on a short way round, the whole ellipse, or its bytes.
struct Arc {
    enum class Kind : std::uint8_t { point, whole, bytes };
    ArcKey key;
    Kind kind = Kind::bytes;
    IntPoint from, to;
    std::uint32_t path_points = 0;   // what drawing the bytes is charged by
    std::uint32_t first_byte = 0, byte_count = 0;   // its bytes in the pool they are kept in
};

void work_out(const ArcKey& key, Arc& arc, std::vector<ByteBits>& bytes) {
    const double start_angle = std::bit_cast<double>(key.start_bits);
    const double end_angle = std::bit_cast<double>(key.end_bits);
    arc.key = key;
    arc.first_byte = static_cast<std::uint32_t>(bytes.size());
    arc.byte_count = 0;
    arc.path_points = 0;
    arc.from = arc_end(key.radii, start_angle);
    arc.to = arc_end(key.radii, end_angle);
    const double start = std::fabs(start_angle), end = std::fabs(end_angle);
    if (arc.from.x == arc.to.x && arc.from.y == arc.to.y && (start == end || arc_is_short(start, end))) {
        arc.kind = Arc::Kind::point;
        return;
    }
    ArcCodes codes{angle_code(arc.from.x, -arc.from.y), angle_code(arc.to.x, -arc.to.y)};
    codes.wraps = codes.end <= codes.start;
    // Codes the same at both ends and wrapping: the arc is the whole way round.
    if (codes.wraps && codes.start == codes.end) {
        arc.kind = Arc::Kind::whole;
        return;
    }
    arc.kind = Arc::Kind::bytes;
    const CachedPath& path = cached_path(drawn_radius(key.radii.rx), drawn_radius(key.radii.ry));
    arc.path_points = static_cast<std::uint32_t>(path.points.size());
    if (path.points.empty()) return;
    const bool checked = !path_inside_clip(path, key.centre);
    plot_arc(path, codes, [&](int dx, int dy) {
        const int x = key.centre.x + dx, y = key.centre.y + dy;
        if (checked && !key.clip.contains(x, y)) return;
        assert(key.clip.contains(x, y));
        bytes.push_back({static_cast<std::uint16_t>(pixel_offset(0, x, y)), pixel_bit(x)});
    });
    const auto first = bytes.begin() + arc.first_byte;
    std::sort(first, bytes.end(), [](ByteBits a, ByteBits b) { return a.offset < b.offset; });
    auto kept = first;
    for (auto b = first; b != bytes.end(); ++b) {
        if (kept != first && (kept - 1)->offset == b->offset) (kept - 1)->bits |= b->bits;
        else *kept++ = *b;
    }
    bytes.erase(kept, bytes.end());
    arc.byte_count = static_cast<std::uint32_t>(kept - first);
}

// The arcs drawn lately: a program that draws the same arcs again (a sweep
// repeated) writes their bytes straight away. Kept close together in the order
// they were first drawn, their bytes too, so that drawing them again reads memory
// in order; found through a table of their numbers. Bounded: when the arcs or
// their bytes reach a limit, all are forgotten and kept anew. An arc of more bytes
// than a short one has is worked out each time. A program that repeats itself
// asks for the arcs in the order they were kept, so the arc after the last one
// found is tried before the table.
constexpr std::size_t most_kept_arcs = 4096;
constexpr std::size_t most_kept_bytes = 16 * most_kept_arcs;
constexpr std::size_t largest_kept_arc = 64;
constexpr int arc_table_bits = 13;   // twice the arcs: short probes
struct ArcCache {
    std::vector<Arc> arcs;
    std::vector<ByteBits> bytes;
    std::array<std::uint16_t, 1 << arc_table_bits> table{};   // 1 + the arc's number; 0: empty
    std::size_t next = 0;   // the number of the arc after the last one found
};
// What the drawing of ellipses keeps between calls, in one record.
struct Caches {
    PathCache paths;
    ArcCache arcs;
    Arc uncached_arc;                     // an arc worked out, not kept
    std::vector<ByteBits> uncached_bytes;
};
Caches caches;
PathCache& kept_paths() { return caches.paths; }

std::size_t arc_slot(const ArcKey& key) {
    std::uint64_t h = static_cast<std::uint16_t>(key.centre.x) | std::uint64_t{static_cast<std::uint16_t>(key.centre.y)} << 16 |
                      std::uint64_t{static_cast<std::uint32_t>(key.radii.rx)} << 32;
    h = (h ^ static_cast<std::uint32_t>(key.radii.ry)) * 0x9E3779B97F4A7C15u;
    h = (h ^ key.start_bits) * 0xC2B2AE3D27D4EB4Fu;
    h = (h ^ key.end_bits) * 0x9E3779B97F4A7C15u;
    return static_cast<std::size_t>(h >> (64 - arc_table_bits));
}

// The arc and the pool its bytes lie in.
std::pair<const Arc&, const std::vector<ByteBits>&> find_arc(const ArcKey& key) {
    ArcCache& cache = caches.arcs;
    if (cache.next < cache.arcs.size() && cache.arcs[cache.next].key == key) return {cache.arcs[cache.next++], cache.bytes};
    constexpr std::size_t mask = (1 << arc_table_bits) - 1;
    std::size_t slot = arc_slot(key);
    for (; cache.table[slot] != 0; slot = (slot + 1) & mask) {
        const std::size_t number = cache.table[slot] - 1u;
        if (cache.arcs[number].key == key) {
            cache.next = number + 1;
            return {cache.arcs[number], cache.bytes};
        }
    }
    caches.uncached_bytes.clear();
    work_out(key, caches.uncached_arc, caches.uncached_bytes);
    if (caches.uncached_arc.byte_count > largest_kept_arc) return {caches.uncached_arc, caches.uncached_bytes};
    if (cache.arcs.size() == most_kept_arcs || cache.bytes.size() + caches.uncached_arc.byte_count > most_kept_bytes) {
        cache.arcs.clear();
        cache.bytes.clear();
        cache.table.fill(0);
        slot = arc_slot(key);
    }
    Arc& arc = cache.arcs.emplace_back(caches.uncached_arc);
    arc.first_byte = static_cast<std::uint32_t>(cache.bytes.size());
    cache.bytes.insert(cache.bytes.end(), caches.uncached_bytes.begin(), caches.uncached_bytes.end());
    cache.table[slot] = static_cast<std::uint16_t>(cache.arcs.size());
    cache.next = cache.arcs.size();
    return {arc, cache.bytes};
}

// Sets the bits of each byte in all four planes of the active page to a colour.
void put_bytes(const ByteBits* bytes, std::size_t count, int colour) {
    const int page = page_offset(state.active_page);
    std::uint8_t* const p0 = host::display.planes[0] + page;
    std::uint8_t* const p1 = host::display.planes[1] + page;
    std::uint8_t* const p2 = host::display.planes[2] + page;
    std::uint8_t* const p3 = host::display.planes[3] + page;
    // Each plane's byte filled with the colour's bit there.
    const int f0 = colour & 1 ? 0xFF : 0, f1 = colour & 2 ? 0xFF : 0, f2 = colour & 4 ? 0xFF : 0,
              f3 = colour & 8 ? 0xFF : 0;
    for (const ByteBits& b : std::span(bytes, count)) {
        // The four bytes lie 64 KiB apart, which the processor takes for a clash
        // between a write and the next read: read them all before writing any.
        const int o = b.offset, bits = b.bits;
        const int b0 = p0[o], b1 = p1[o], b2 = p2[o], b3 = p3[o];
        p0[o] = static_cast<std::uint8_t>(b0 ^ ((b0 ^ f0) & bits));
        p1[o] = static_cast<std::uint8_t>(b1 ^ ((b1 ^ f1) & bits));
        p2[o] = static_cast<std::uint8_t>(b2 ^ ((b2 ^ f2) & bits));
        p3[o] = static_cast<std::uint8_t>(b3 ^ ((b3 ^ f3) & bits));
    }
}

}  // namespace

void forget_kept_ellipses() { caches = {}; }

void draw_circle(const CircleArgs& args) {
    const Point centre = convert_point(args.centre).point;
    const int colour = colour_of(args.colour);
    const Radii radii = ellipse_radii(args.radius, args.aspect.value_or(default_aspect));
    if (!args.start_angle || !args.end_angle) {
        draw_whole_ellipse(centre, radii, colour);
        return;
    }
    const double start_angle = *args.start_angle, end_angle = *args.end_angle;
    const auto [arc, pool] = find_arc({centre, radii, std::bit_cast<std::uint64_t>(start_angle),
                                       std::bit_cast<std::uint64_t>(end_angle), state.clip});
    // A negative angle draws the radius to its end point as well.
    if (start_angle < 0) draw_segment(centre.x + arc.from.x, centre.y + arc.from.y, centre.x, centre.y, colour);
    if (end_angle < 0) draw_segment(centre.x + arc.to.x, centre.y + arc.to.y, centre.x, centre.y, colour);
    switch (arc.kind) {
        case Arc::Kind::point:
            plot_if_inside(centre.x + arc.from.x, centre.y + arc.from.y, colour);
            host::charge(host::cost::line_pixel);
            note_drawn();
            return;
        case Arc::Kind::whole:
            draw_whole_ellipse(centre, radii, colour);
            return;
        case Arc::Kind::bytes:
            if (arc.path_points == 0) return;
            host::charge(host::cost::path_point * arc.path_points);
            put_bytes(pool.data() + arc.first_byte, arc.byte_count, colour);
            note_drawn();
            return;
    }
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
