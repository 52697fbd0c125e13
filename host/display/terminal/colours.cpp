// The colours a cell is sent in, at the terminal's depth: packed RGB as it is,
// the nearest of the 256-colour cube and grey ramp (16–255, the same in every
// terminal), or the ANSI colour that means the page colour it shows.
#include "host/display/terminal/terminal.h"

#include <climits>
#include <cstdlib>
#include <cstdio>

namespace host::term {

namespace {

// The sixteen colours of the PC's text modes, as 6-bit display values, in the
// page's order: what a terminal's sixteen ANSI colours stand for.
constexpr std::uint8_t text_mode_colours[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                                0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

constexpr int cube_levels[6] = {0, 95, 135, 175, 215, 255};

int distance(int r, int g, int b, int r2, int g2, int b2) {
    return (r - r2) * (r - r2) + (g - g2) * (g - g2) + (b - b2) * (b - b2);
}

int nearest_cube_level(int value) {
    int best = 0;
    for (int i = 1; i < 6; ++i)
        if (std::abs(cube_levels[i] - value) < std::abs(cube_levels[best] - value)) best = i;
    return best;
}

}  // namespace

int index_256(int rgb) {
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    const int cr = nearest_cube_level(r), cg = nearest_cube_level(g), cb = nearest_cube_level(b);
    int best = 16 + 36 * cr + 6 * cg + cb;
    int best_distance = distance(r, g, b, cube_levels[cr], cube_levels[cg], cube_levels[cb]);
    for (int step = 0; step < 24; ++step) {
        const int level = 8 + 10 * step;
        if (const int d = distance(r, g, b, level, level, level); d < best_distance) best = 232 + step, best_distance = d;
    }
    return best;
}

int ansi_of_colour_number(int number) {
    // The page's order has blue in bit 0 and red in bit 2, ANSI the other way round.
    return (number & 0b1010) | (number & 1) << 2 | (number & 4) >> 2;
}

int ansi_16(int rgb, const std::uint8_t (&palette)[16]) {
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    // The page colour the cell shows, and then which of the sixteen usual colours that is.
    auto nearest = [](int r0, int g0, int b0, auto&& colour_of) {
        int best = 0, best_distance = INT_MAX;
        for (int i = 0; i < 16; ++i) {
            const Rgb c = colour_of(i);
            if (const int d = distance(r0, g0, b0, c.r, c.g, c.b); d < best_distance) best = i, best_distance = d;
        }
        return best;
    };
    const Rgb shown = rgb_of(palette[nearest(r, g, b, [&](int i) { return rgb_of(palette[i]); })]);
    return ansi_of_colour_number(
        nearest(shown.r, shown.g, shown.b, [](int i) { return rgb_of(text_mode_colours[i]); }));
}

int colour_to_send(int rgb) {
    switch (terminal.colours) {
    case Colours::truecolour: return rgb;
    case Colours::indexed_256: return index_256(rgb);
    case Colours::indexed_16: return ansi_16(rgb, terminal.palette);
    }
    return rgb;
}

void add_colour(int value, bool background) {
    char sequence[40];
    switch (terminal.colours) {
    case Colours::truecolour:
        std::snprintf(sequence, sizeof sequence, "\x1b[%d;2;%d;%d;%dm", background ? 48 : 38, (value >> 16) & 0xFF,
                      (value >> 8) & 0xFF, value & 0xFF);
        break;
    case Colours::indexed_256: std::snprintf(sequence, sizeof sequence, "\x1b[%d;5;%dm", background ? 48 : 38, value); break;
    case Colours::indexed_16:
        // A terminal without bright codes shows a bright foreground by bold, and
        // has no bright background: the dark one of the same colour stands in,
        // but light grey for dark grey, as near to it as black and not lost on it.
        if (terminal.bold_for_bright) {
            if (background) std::snprintf(sequence, sizeof sequence, "\x1b[%dm", 40 + (value == 8 ? 7 : value & 7));
            else std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dm", value >= 8 ? 1 : 22, 30 + (value & 7));
            break;
        }
        // Bright colours by their own codes, 90–97 and 100–107.
        std::snprintf(sequence, sizeof sequence, "\x1b[%dm", (background ? 40 : 30) + (value & 7) + (value >= 8 ? 60 : 0));
        break;
    }
    terminal.out += sequence;
}

}  // namespace host::term
