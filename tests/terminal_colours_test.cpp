// The terminal display's colours at 256 and 16: indices worked out by hand.
#include "host/display/terminal/colours.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalColours, RgbToThe256ColourCubeAndGreyRamp) {
    const struct {
        int rgb, index;
    } cases[] = {
        {0x000000, 16},   // the cube's black, not 0 (which terminals vary)
        {0xFFFFFF, 231},  // the cube's white, not 15
        {0x555555, 240},  // grey ramp 88 lies nearer than the cube's 95
        {0xAAAAAA, 248},  // ramp 168
        {0xFF5555, 203},  // 255, 95, 95
        {0xAA5500, 130},  // 175, 95, 0
        {0x808080, 244},  // ramp 128
        {0x0A0A0A, 232},  // ramp 8
    };
    for (const auto& c : cases) EXPECT_EQ(host::term::index_256(c.rgb), c.index) << std::hex << c.rgb;
}

TEST(TerminalColours, PageColoursToTheAnsiColoursByMeaning) {
    std::uint8_t palette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    const struct {
        int rgb, ansi;
    } defaults[] = {
        {0x000000, 0}, {0x0000AA, 4}, {0x00AA00, 2}, {0xAA5500, 3},  {0xAAAAAA, 7},
        {0x555555, 8}, {0xFF5555, 9}, {0xFFFF55, 11}, {0x5555FF, 12}, {0xFFFFFF, 15},
        {0x604040, 8},   // a blend: the page colour nearest it, dark grey
    };
    for (const auto& c : defaults) EXPECT_EQ(host::term::ansi_16(c.rgb, palette), c.ansi) << std::hex << c.rgb;
    // A changed palette: colour 1 made light red, colour 2 a green of no usual colour.
    palette[1] = 0x3C;
    palette[2] = 0x12;   // 00 FF 00: nearest the usual green
    EXPECT_EQ(host::term::ansi_16(0xFF5555, palette), 9);
    EXPECT_EQ(host::term::ansi_16(0x00FF00, palette), 2);
}

}  // namespace
