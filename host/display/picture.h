// The window's picture, worked out without a display: where it lies, how each
// window pixel comes from the page's pixels, and which window pixels a new
// frame changes, so that a frame costs what changed on view.
#pragma once

#include "host/host.h"
#include "host/page_changes.h"
#include "host/settings.h"

#include <cstdint>
#include <vector>

namespace host {

// Where the 4:3 picture lies in a window's drawing area, and the whole-number
// scale (across, down) of the sharp picture that is then scaled smoothly onto it.
// `fit`: the largest 4:3 picture that fits; `integer`: the largest whole multiple
// of 350 lines (a smaller 4:3 fit when not even 350 lines do).
struct PictureLayout {
    int x = 0, y = 0, width = 0, height = 0;
    int across = 1, down = 1;
};
PictureLayout picture_layout(int area_width, int area_height, Scale scale);

struct WindowSize {
    int width = 0, height = 0;
};
// The first window: the picture at the largest whole multiple of 350 lines that
// fits the desktop's usable area less the window's `decoration` (its title bar);
// when that is 350 lines, at least 80 % of the desktop's height, as far as it fits
// (a smaller 4:3 fit when not even 350 lines do).
WindowSize default_window_size(int usable_width, int usable_height, int decoration);

// The visible page through the palette as 0xAARRGGBB pixels, 640 per row, rows
// `pitch` bytes apart.
void expand_visible_page(std::uint32_t* pixels, int pitch);

// How finely neighbouring page pixels are blended: a 1/128 error in a blend is
// under 2 of 255 in any channel.
constexpr int blend_steps = 64;

// How one window column (or row) of the picture is made: page pixel `from`,
// blended with `blend`/`blend_steps` of page pixel `from + 1`.
struct Tap {
    int from = 0;
    int blend = 0;
    friend bool operator==(const Tap&, const Tap&) = default;
};

// The taps of `output` pixels made from `source` ones the way the picture is
// shown: each source pixel repeated `multiple` times, that sharp line then
// scaled linearly to `output` pixels (no more than the sharp line has). Only
// where two source pixels meet is anything blended, at most one pixel there.
std::vector<Tap> scale_taps(int source, int multiple, int output);

struct Area {
    int x = 0, y = 0, width = 0, height = 0;
};

// Sixteen neighbouring window columns in the form the vector instructions
// make them together: for each column, which two of the 16 page pixels from
// `base` on it reads, and how much of each, as (blend_steps − blend, blend).
struct ColumnGroup {
    std::uint8_t reads[32];
    std::int8_t weights[32];
    int base = 0;
};

// Whether picture rows are made with the processor's vector instructions where
// it has them and the picture is wide enough (the default); the plain way makes
// the same pixels. Read at each whole frame.
extern bool vector_scaling;

// What the window shows, as last drawn: a new frame is compared with it.
struct Shown {
    Scale scale = Scale::fit;    // how the picture fills the drawing area; set before drawing
    Look look = Look::sharp;     // how the picture looks; set before drawing
    bool valid = false;
    Look drawn_look = Look::sharp;   // the look the taps and the picture were made for
    int width = 0, height = 0;   // the drawing area
    PictureLayout layout;
    std::vector<Tap> columns, rows;
    int page = 0;
    std::uint8_t palette[16] = {};
    std::uint8_t border = 0;
    PageCopy copy;                // the visible page as drawn
    // The columns in groups of 16, when the vector instructions can make them,
    // and whether they do.
    std::vector<ColumnGroup> groups;
    bool vector_rows = false;
    // The palette's blue, green and red, 16 of each, for the vector instructions.
    std::uint8_t channels[3][16] = {};
    // The colour of each pair of colour numbers a, b (index a + 16·b) at each
    // blend (index ×256), from the palette, for the plain way.
    std::vector<std::uint32_t> blends;
    // The crt look: each picture row's scanline level (see picture_crt.cpp),
    // the palette in linear light (red, green, blue), and whether the glow is
    // worked with the vector instructions.
    std::vector<std::int8_t> scanlines;
    std::uint16_t linear[3][16] = {};
    bool vector_glow = false;
    // The columns in groups of 4 for the vector instructions: from 16 bytes of
    // a row's light from `base` on, which two pixels each column reads (as
    // bytes), and how much of each, as (blend_steps − blend, blend). Empty when
    // a group would read more than 8 pixels (a picture narrower than the page).
    struct LightGroup {
        std::uint8_t reads[16];
        std::int16_t weights[8];
        int base = 0;
    };
    std::vector<LightGroup> light_groups;
};

// The crt look's reach: a page pixel's light spreads this many page pixels
// across and down, and no further.
constexpr int glow_across = 2, glow_down = 1;

// Draws the visible page, with the border round it, into a drawing area of
// `width` × `height` 0xAARRGGBB pixels, rows `pitch` bytes apart, which holds
// what `shown` describes: only what differs is drawn (all of it when `shown` is
// not valid, or the size, palette, border or page on view changed). `shown` then
// describes the new frame. Returns the areas drawn, none when nothing changed.
std::vector<Area> draw_changes(Shown& shown, std::uint32_t* pixels, int pitch, int width, int height);

}  // namespace host
