// What the ellipse drawing's two parts share: the quarter paths, kept for reuse,
// and the plotting of their mirror images. Only screen/ellipse_paths.cpp and screen/arcs.cpp include this.
#pragma once

#include "screen/draw.h"
#include "screen/draw_parts.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <vector>

namespace screen::ellipse {

inline void plot_if_inside(int x, int y, int colour) {
    if (state.clip.contains(x, y)) plot(x, y, colour);
}

// A radius of 0 is drawn as 1; a negative one fails the size tests.
inline int drawn_radius(int r) { return r == 0 ? 1 : r; }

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
inline constexpr Mirror mirrors[4] = {{1, -1, 0, -1}, {-1, -1, 2000, 1}, {-1, 1, 4000, -1}, {1, 1, 6000, 1}};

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

// The path of radii (rx, ry) with its index, kept among the paths drawn lately.
const CachedPath& cached_path(int rx, int ry);

// Forgets the paths kept.
void forget_paths();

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

inline void plot_whole(const CachedPath& path, const Plotter& put) {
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

inline bool path_inside_clip(const CachedPath& path, Point centre) {
    const Rect& clip = state.clip;
    return clip.contains(centre.x - path.reach_x, centre.y - path.reach_y) &&
           clip.contains(centre.x + path.reach_x, centre.y + path.reach_y);
}

// The whole ellipse, pixel by pixel.
void draw_whole_ellipse(Point centre, Radii radii, int colour);

}  // namespace screen::ellipse
