// The two ways a picture row is made from a page row: the plain one and the
// SSSE3 one, which must give the same pixels.
#pragma once

#include "host/display/picture.h"

#include <cstdint>

namespace host {

// A page row as colour numbers, one byte a pixel; then the last pixel once more,
// as a tap may read the pixel after its own, blended by nothing; then room for
// a 16-byte read from any pixel.
using RowNumbers = std::uint8_t[screen_width + 16];

// A half-open range of pixels or bytes.
struct Span {
    int first = 0, end = 0;
};

struct RowWay {
    // Row `y` of the visible page as colour numbers, its 640 pixels only.
    void (*expand_numbers)(int y, RowNumbers& out);
    // The window columns of one page row into each of the `count` picture rows `rows`.
    void (*scale_row)(const Shown& shown, const RowNumbers& numbers, Span columns, std::uint32_t* const* rows,
                      int count);
};

extern const RowWay plain_rows;

// The SSSE3 way, or null when the processor has no SSSE3; asked once.
const RowWay* ssse3_rows();

}  // namespace host
