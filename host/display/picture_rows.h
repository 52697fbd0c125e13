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

// A page row's light after the crt look's glow, 0…4095 in linear light, for
// red, green and blue; then the last pixel once more, as a tap may read it.
// Room after it for a 16-byte read from any pixel.
struct LinearRow {
    std::uint16_t channel[3][screen_width + 8];
};

struct RowWay {
    // Row `y` of the visible page as colour numbers, its 640 pixels only.
    void (*expand_numbers)(int y, RowNumbers& out);
    // The window columns of one page row into each of the `count` picture rows `rows`.
    void (*scale_row)(const Shown& shown, const RowNumbers& numbers, Span columns, std::uint32_t* const* rows,
                      int count);
    // Page row `row` (with the rows `above` and `below` it, as colour numbers)
    // through the glow, from the palette's light in `linear`.
    void (*glow_row)(const std::uint16_t (&linear)[3][16], const RowNumbers& above, const RowNumbers& row,
                     const RowNumbers& below, LinearRow& out);
    // The light of the picture columns `columns` of a glowed page row, red then
    // green then blue, each channel `stride` values long, from column
    // `columns.first` rounded down to a multiple of 4 (the vector way may make
    // up to 3 more on each side).
    void (*blend_columns)(const Shown& shown, const LinearRow& row, Span columns, std::uint16_t* light, int stride);
};

extern const RowWay plain_rows;

void glow_row(const std::uint16_t (&linear)[3][16], const RowNumbers& above, const RowNumbers& row,
              const RowNumbers& below, LinearRow& out);
void blend_columns(const Shown& shown, const LinearRow& row, Span columns, std::uint16_t* light, int stride);

// The crt look (picture_crt.cpp): the row taps, scanlines and light of a new
// view, and the picture columns × rows drawn from the visible page.
void take_crt_view(Shown& shown);
void draw_crt_picture(const Shown& shown, std::uint32_t* pixels, int pitch, Span columns, Span rows);

// The SSSE3 way, or null when the processor has no SSSE3; asked once.
const RowWay* ssse3_rows();

}  // namespace host
