// What the segment and the ellipse drawing share.
#pragma once

#include "screen/screen.h"

#include <optional>

namespace screen {

inline bool inside(const Rect& clip, int x, int y) {
    return clip.x1 <= x && x <= clip.x2 && clip.y1 <= y && y <= clip.y2;
}

struct IntPoint {
    int x = 0, y = 0;
};

inline int colour_of(const std::optional<int>& colour) { return colour ? (*colour & 15) : state.drawing_colour; }

}  // namespace screen
