// Image blocks: a rectangle of the active page captured into a numeric array's
// bytes, and placed back anywhere with one of five actions.
#pragma once

#include "frame/frame.h"
#include "screen/screen.h"

namespace screen {

using frame::RealArray;

// Block actions of place_block.
constexpr int exclusive_or = 0;
constexpr int or_action = 1;
constexpr int and_action = 2;
constexpr int replace = 3;
constexpr int inverted_replace = 4;

// The rectangle with corners `first` and `second` (in any order) of the active
// page into `array`. Error 5 (or the pending 6) on failure, with nothing stored.
void capture_block(PointArg first, PointArg second, RealArray& array, Where where = Where::current());

// The block held in `array` onto the active page with its top-left pixel at `point`.
// Error 5 (or the pending 6) on failure, with nothing drawn.
void place_block(PointArg point, const RealArray& array, int action, Where where = Where::current());

}  // namespace screen
