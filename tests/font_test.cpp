#include "screen/font.h"
#include "screen/screen.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

namespace {

using Rows = std::array<std::uint8_t, 14>;

Rows rows_of(int code) {
    Rows rows;
    std::copy(std::begin(screen::font_8x14[code]), std::end(screen::font_8x14[code]), rows.begin());
    return rows;
}

}  // namespace

TEST(Font, GlyphRowsAreTheEgaFaceTopRowFirst) {
    struct Case {
        int code;
        Rows rows;
    };
    const Case cases[] = {
        {0x00, {}},
        {' ', {}},
        {0xFF, {}},
        {0xDB, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {'H', {0x00, 0x00, 0xC6, 0xC6, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00}},
        {'A', {0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00}},
        {'g', {0x00, 0x00, 0x00, 0x00, 0x00, 0x76, 0xCC, 0xCC, 0xCC, 0x7C, 0x0C, 0xCC, 0x78, 0x00}},
        {0xB0, {0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44}},
        {0xC9, {0x00, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x30, 0x37, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36}},
    };
    for (const Case& c : cases) EXPECT_EQ(rows_of(c.code), c.rows) << "code " << c.code;
}

// Box lines run to the cell's edges, so that boxes drawn from them join up.
TEST(Font, BoxDrawingLinesReachTheCellEdges) {
    EXPECT_EQ(screen::font_8x14[0xB3][0], 0x18);    // │
    EXPECT_EQ(screen::font_8x14[0xB3][13], 0x18);
    EXPECT_EQ(screen::font_8x14[0xC4][7], 0xFF);    // ─
    EXPECT_EQ(rows_of(0xC5), (Rows{0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0xFF, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18}));
}

TEST(Font, EveryVisibleAsciiCharacterHasPixels) {
    for (int code = '!'; code <= '~'; ++code) EXPECT_NE(rows_of(code), Rows{}) << "code " << code;
}

TEST(Font, PrintedLegendHoldsTheGlyphsInTheTextColourOverOldDrawing) {
    test::fresh_machine();
    screen::set_screen(9, 0, 0);
    // Old drawing under and around the legend's cells.
    for (int y = 10; y < 32; ++y)
        for (int x = 464; x < 624; ++x) screen::plot(x, y, (x + y) % 16);
    screen::set_colour(14, 0);
    screen::locate(2, 60);
    const std::string legend = " Humidity    - 32 ";
    screen::print_text(frame::Text(legend));

    for (int y = 10; y < 32; ++y)
        for (int x = 464; x < 624; ++x) {
            int expected = (x + y) % 16;
            if (x >= 472 && x <= 615 && y >= 14 && y <= 27) {
                const auto code = static_cast<std::uint8_t>(legend[(x - 472) / 8]);
                expected = screen::font_8x14[code][y - 14] & (0x80 >> (x % 8)) ? 14 : 0;
            }
            ASSERT_EQ(screen::pixel(0, x, y), expected) << "at (" << x << ", " << y << ")";
        }
    EXPECT_EQ(screen::state.row, 2);
    EXPECT_EQ(screen::state.column, 78);
}
