// The quarter paths of ellipses: made by the midpoint generator, indexed for the
// arc search, kept in a small cache; and the whole ellipse, mirrored four ways.
#include "screen/ellipse.h"

#include "frame/errors.h"
#include "host/costs.h"

#include <array>
#include <cmath>

namespace screen {

namespace ellipse {

namespace {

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
std::array<CacheSet, cache_sets> kept_paths;

}  // namespace

const CachedPath& cached_path(int rx, int ry) {
    CacheSet& set = kept_paths[static_cast<unsigned>(rx) % cache_sets];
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

void forget_paths() { kept_paths = {}; }

void draw_whole_ellipse(Point centre, Radii radii, int colour) {
    const CachedPath& path = cached_path(drawn_radius(radii.rx), drawn_radius(radii.ry));
    if (path.points.empty()) return;
    host::charge(host::cost::path_point * path.points.size());
    plot_whole(path, Plotter{centre, colour, !path_inside_clip(path, centre)});
    note_drawn();
}

}  // namespace ellipse

using namespace ellipse;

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
