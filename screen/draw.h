// Lines, box outlines, filled boxes, ellipses and arcs on the active page.
#pragma once

#include "screen/screen.h"

#include <cstdint>
#include <optional>

namespace screen {

enum class Form { line, box, filled_box };

struct LineArgs {
    std::optional<PointArg> start;   // none: from the last point, as it stands
    PointArg end;                    // relative: an offset from the start
    std::optional<int> colour;       // none: the drawing colour
    Form form = Form::line;
    std::optional<std::uint16_t> style;   // none: FFFFh, every pixel
};

struct CircleArgs {
    PointArg centre;
    double radius = 0;
    std::optional<int> colour;
    std::optional<double> start_angle;   // an arc only when both angles are given
    std::optional<double> end_angle;
    std::optional<double> aspect;        // none: the default aspect
};

// The default aspect: the single-precision value with bit pattern 3F3AE147h.
extern const float default_aspect;

void draw_line(const LineArgs& args);
void draw_circle(const CircleArgs& args);

}  // namespace screen
