// What the segment and the ellipse drawing share.
#pragma once

#include "screen/screen.h"

#include <optional>

namespace screen {

// A point the drawing works with before it is on the screen (a segment's ends
// before clipping, an arc's end offsets): beyond Point's 16 bits.
struct IntPoint {
    int x = 0, y = 0;
};

// Forgets the paths and arcs the ellipse drawing keeps.
void forget_kept_ellipses();

inline int colour_of(const std::optional<int>& colour) { return colour ? (*colour & 15) : state.drawing_colour; }

}  // namespace screen
