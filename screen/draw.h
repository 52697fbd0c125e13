// Lines, box outlines, filled boxes, ellipses and arcs on the active page.
#pragma once

#include "screen/screen.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace screen {

enum class Form { line, box, filled_box };

struct LineArgs {
    std::optional<PointArg> start = {};   // none: from the last point, as it stands
    PointArg end = {};                    // relative: an offset from the start
    std::optional<int> colour = {};       // none: the drawing colour
    Form form = Form::line;
    std::optional<std::uint16_t> style = {};   // none: FFFFh, every pixel
};

struct CircleArgs {
    PointArg centre = {};
    double radius = 0;
    std::optional<int> colour = {};
    std::optional<double> start_angle = {};   // an arc only when both angles are given
    std::optional<double> end_angle = {};
    std::optional<double> aspect = {};        // none: the default aspect
};

// The default aspect: the single-precision value with bit pattern 3F3AE147h.
extern const float default_aspect;

constexpr std::uint16_t solid_style = 0xFFFF;

void draw_line(const LineArgs& args);
void draw_circle(const CircleArgs& args);

// ---- The steps of the two operations, for the tests ------------------------

// One segment between two pixels, clipped, in a colour (0–15) with a line style.
// Its end points may lie anywhere, even beyond the 16-bit range of a point.
void draw_segment(int x1, int y1, int x2, int y2, int colour, std::uint16_t style = solid_style);

// An ellipse's horizontal and vertical radius in pixels, from a radius and an
// aspect. A radius that rounds out of −32768…32767 records error 6 and counts as −32768.
struct Radii {
    int rx = 0, ry = 0;
    friend bool operator==(const Radii&, const Radii&) = default;
};

// A radius in pixels, or INT16_MIN with error 6 recorded.
inline int radius_pixels(double value) {
    const long long rounded = std::fabs(value) < 1e9 ? round_to_even(value) : LLONG_MAX;
    if (rounded < INT16_MIN || rounded > INT16_MAX) {
        frame::record_fault(frame::error::overflow);
        return INT16_MIN;
    }
    return static_cast<int>(rounded);
}

// Inline: every arc works its radii out.
inline Radii ellipse_radii(double radius, double aspect) {
    if (aspect < 1) return {radius_pixels(radius), radius_pixels(radius * aspect)};
    return {radius_pixels(radius * (1.0 / aspect)), radius_pixels(radius)};
}

// The scale and the two weights of the ellipse generator, or nothing when the
// radii are too large (or negative) to draw.
struct EllipseWeights {
    std::int64_t k = 0, bx = 0, by = 0;
};
std::optional<EllipseWeights> ellipse_weights(int rx, int ry);

// One quarter of the ellipse, from (0, ry) to about (rx, 0), each point once.
// Radii of 0 count as 1; empty when the weights refuse the radii.
struct PathPoint {
    int x = 0, y = 0;
    friend bool operator==(const PathPoint&, const PathPoint&) = default;
};
std::vector<PathPoint> quarter_path(int rx, int ry);

// The order of a pixel about the centre: offset u to the right, w upwards.
int angle_code(int u, int w);

}  // namespace screen
