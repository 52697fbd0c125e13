/*
 * Checks the 8x14 glyph table in two ways: directly, byte by byte, and through the pixels that
 * printing a text leaves on the screen. The expected shapes are drawn as text, and one helper
 * turns a drawn character into the same 14-byte form that another helper copies out of the font
 * table, so whole glyphs compare with one equality. Sampled codes, box lines and the visible ASCII
 * range are tested against bytes written in place. The last test draws old pixels first, then sets
 * colour and cursor, then prints, because the result depends on that order.
 */
#include "screen/font.h"
#include "screen/screen.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

using Rows = std::array<std::uint8_t, 14>;

// Copies one glyph out of the table into a std::array, since built-in arrays do not compare by
// content. The code indexes the table unchecked, so it must not be negative: a plain char has to
// pass through an unsigned type first.
Rows rows_of(int code) {
    Rows rows;
    std::copy(std::begin(screen::font_8x14[code]), std::end(screen::font_8x14[code]), rows.begin());
    return rows;
}

// Every character the programs print, drawn out row by row from the top: '#' a
// pixel in the text colour, '.' one in the background. Each entry is a run of
// characters and their 14 rows, one glyph of 8 pixels after another.
struct GlyphSheet {
    // The position of a character in this string selects its columns in each row: character n
    // takes columns 9n to 9n+7, and column 9n+8 is the space before the next glyph.
    const char* characters;
    std::array<const char*, 14> rows;
};
// The sheets may differ in width but each must agree with its own string: nine characters need
// rows of 9 * 9 - 1 = 80 columns, the eight of the last sheet need 71. A new character has to be
// added to the string and to all 14 rows at the same place.
const GlyphSheet printed_glyphs[] = {
    {" '-2389CD",
     {
         "........ ........ ........ ........ ........ ........ ........ ........ ........",
         "........ ..##.... ........ ........ ........ ........ ........ ........ ........",
         "........ ..##.... ........ .#####.. .#####.. .#####.. .#####.. ..####.. #####...",
         "........ ..##.... ........ ##...##. ##...##. ##...##. ##...##. .##..##. .##.##..",
         "........ .##..... ........ .....##. .....##. ##...##. ##...##. ##....#. .##..##.",
         "........ ........ ........ ....##.. .....##. ##...##. ##...##. ##...... .##..##.",
         "........ ........ #######. ...##... ..####.. .#####.. .######. ##...... .##..##.",
         "........ ........ ........ ..##.... .....##. ##...##. .....##. ##...... .##..##.",
         "........ ........ ........ .##..... .....##. ##...##. .....##. ##....#. .##..##.",
         "........ ........ ........ ##...##. ##...##. ##...##. ....##.. .##..##. .##.##..",
         "........ ........ ........ #######. .#####.. .#####.. .####... ..####.. #####...",
         "........ ........ ........ ........ ........ ........ ........ ........ ........",
         "........ ........ ........ ........ ........ ........ ........ ........ ........",
         "........ ........ ........ ........ ........ ........ ........ ........ ........",
     }},
    {"EGHOPRSTa",
     {
         "........ ........ ........ ........ ........ ........ ........ ........ ........",
         "........ ........ ........ ........ ........ ........ ........ ........ ........",
         "#######. ..####.. ##...##. ..###... ######.. ######.. .#####.. .######. ........",
         ".##..##. .##..##. ##...##. .##.##.. .##..##. .##..##. ##...##. .######. ........",
         ".##...#. ##....#. ##...##. ##...##. .##..##. .##..##. ##...##. .#.##.#. ........",
         ".##.#... ##...... ##...##. ##...##. .##..##. .##..##. .##..... ...##... .####...",
         ".####... ##...... #######. ##...##. .#####.. .#####.. ..###... ...##... ....##..",
         ".##.#... ##.####. ##...##. ##...##. .##..... .##.##.. ....##.. ...##... .#####..",
         ".##...#. ##...##. ##...##. ##...##. .##..... .##..##. ##...##. ...##... ##..##..",
         ".##..##. .##..##. ##...##. .##.##.. .##..... .##..##. ##...##. ...##... ##..##..",
         "#######. ..###.#. ##...##. ..###... ####.... ###..##. .#####.. ..####.. .###.##.",
         "........ ........ ........ ........ ........ ........ ........ ........ ........",
         "........ ........ ........ ........ ........ ........ ........ ........ ........",
         "........ ........ ........ ........ ........ ........ ........ ........ ........",
     }},
    {"cdeghilmn",
     {
         "........ ........ ........ ........ ........ ........ ........ ........ ........",
         "........ ........ ........ ........ ........ ........ ........ ........ ........",
         "........ ...###.. ........ ........ ###..... ...##... ..###... ........ ........",
         "........ ....##.. ........ ........ .##..... ...##... ...##... ........ ........",
         "........ ....##.. ........ ........ .##..... ........ ...##... ........ ........",
         ".#####.. ..####.. .#####.. .###.##. .##.##.. ..###... ...##... ###.##.. ##.###..",
         "##...##. .##.##.. ##...##. ##..##.. .###.##. ...##... ...##... #######. .##..##.",
         "##...... ##..##.. #######. ##..##.. .##..##. ...##... ...##... ##.#.##. .##..##.",
         "##...... ##..##.. ##...... ##..##.. .##..##. ...##... ...##... ##.#.##. .##..##.",
         "##...##. ##..##.. ##...##. .#####.. .##..##. ...##... ...##... ##.#.##. .##..##.",
         ".#####.. .###.##. .#####.. ....##.. ###..##. ..####.. ..####.. ##...##. .##..##.",
         "........ ........ ........ ##..##.. ........ ........ ........ ........ ........",
         "........ ........ ........ .####... ........ ........ ........ ........ ........",
         "........ ........ ........ ........ ........ ........ ........ ........ ........",
     }},
    {"oprstuxy",
     {
         "........ ........ ........ ........ ........ ........ ........ ........",
         "........ ........ ........ ........ ........ ........ ........ ........",
         "........ ........ ........ ........ ...#.... ........ ........ ........",
         "........ ........ ........ ........ ..##.... ........ ........ ........",
         "........ ........ ........ ........ ..##.... ........ ........ ........",
         ".#####.. ##.###.. ##.###.. .#####.. ######.. ##..##.. ##...##. ##...##.",
         "##...##. .##..##. .###.##. ##...##. ..##.... ##..##.. .##.##.. ##...##.",
         "##...##. .##..##. .##..##. .###.... ..##.... ##..##.. ..###... ##...##.",
         "##...##. .##..##. .##..... ...###.. ..##.... ##..##.. ..###... ##...##.",
         "##...##. .#####.. .##..... ##...##. ..##.##. ##..##.. .##.##.. .######.",
         ".#####.. .##..... ####.... .#####.. ...###.. .###.##. ##...##. .....##.",
         "........ .##..... ........ ........ ........ ........ ........ ....##..",
         "........ ####.... ........ ........ ........ ........ ........ #####...",
         "........ ........ ........ ........ ........ ........ ........ ........",
     }},
};

// The texts the recorder and the viewer print.
const char* const printed_texts[] = {" Humidity    - 32 ",        " Temperature - 89 ",       " 8 Day Recording Chart ",
                                     "Press 'G' to start",        "Press 'E' to Clear Screen", "Press ESC to exit to DOS"};

// The rows of `character` as the sheet draws them; none if it is not there.
std::optional<Rows> drawn_rows(char character) {
    // The first sheet that holds the character supplies the glyph, so a second drawing of it in a
    // later sheet would not be looked at.
    for (const GlyphSheet& sheet : printed_glyphs) {
        const char* found = std::strchr(sheet.characters, character);
        // strchr also finds the terminating zero of a string, so code 0 needs its own test.
        // Without it the index would be one past the last glyph and at() below would throw.
        if (!found || character == 0) continue;
        const std::size_t index = static_cast<std::size_t>(found - sheet.characters);
        Rows rows{};
        for (int y = 0; y < 14; ++y) {
            const std::string line = sheet.rows[y];
            // The leftmost column becomes the highest bit. For 'H', index 2 in its sheet, columns
            // 18 to 25 of the third row read "##...##.", which sets 0x80, 0x40, 0x04 and 0x02 and
            // gives 0xC6.
            for (int x = 0; x < 8; ++x)
                if (line.at(index * 9 + x) == '#') rows[y] |= static_cast<std::uint8_t>(0x80 >> x);
        }
        return rows;
    }
    return std::nullopt;
}

}  // namespace

TEST(Font, EachGlyphTheProgramsPrintIsAsDrawn) {
    // The row widths are checked before any glyph is looked up. A row too short would otherwise
    // show up as an exception from at(), and a row too long would pass unnoticed.
    for (const GlyphSheet& sheet : printed_glyphs)
        for (const char* row : sheet.rows) ASSERT_EQ(std::strlen(row), std::strlen(sheet.characters) * 9 - 1) << row;
    for (const char* text : printed_texts)
        for (const char* c = text; *c; ++c) {
            // Characters that occur in several texts are simply compared again. A character
            // missing from the sheets ends the test at the assertion, which also keeps the
            // dereference of the optional below it valid.
            const auto rows = drawn_rows(*c);
            ASSERT_TRUE(rows) << "'" << *c << "' of \"" << text << "\" is not drawn out here";
            // The cast keeps codes above 127 from becoming negative indexes where char is signed.
            EXPECT_EQ(rows_of(static_cast<std::uint8_t>(*c)), *rows) << "'" << *c << "'";
        }
}

TEST(Font, GlyphRowsAreTheEgaFaceTopRowFirst) {
    struct Case {
        int code;
        Rows rows;
    };
    // The bytes are given here independently of the drawn sheets, so a mistake in decoding the
    // drawings cannot hide here. Empty braces mean 14 zero rows, a blank cell. The 'g' fixes the
    // vertical placement too: its tail goes on to row 12, below row 10 where 'H' and 'A' end.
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
    // 0x18 sets the two middle pixels, columns 3 and 4. They must be present in row 0 and in row
    // 13 for lines in cells stacked above each other to meet without a gap.
    EXPECT_EQ(screen::font_8x14[0xB3][0], 0x18);    // │
    EXPECT_EQ(screen::font_8x14[0xB3][13], 0x18);
    EXPECT_EQ(screen::font_8x14[0xC4][7], 0xFF);    // ─
    // The crossing has the vertical line's two pixels in each row except row 7, which is full
    // width like the horizontal line, so it meets neighbours on all four sides.
    EXPECT_EQ(rows_of(0xC5), (Rows{0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0xFF, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18}));
}

TEST(Font, EveryVisibleAsciiCharacterHasPixels) {
    // The range starts after the space, whose glyph is blank, as the sampled codes above require.
    // This only asks for at least one set pixel, not for the right shape.
    for (int code = '!'; code <= '~'; ++code) EXPECT_NE(rows_of(code), Rows{}) << "code " << code;
}

TEST(Font, PrintedLegendHoldsTheGlyphsInTheTextColourOverOldDrawing) {
    // Starts from a fresh machine so that cursor, colours and pixels left by an earlier test
    // cannot affect the result.
    test::fresh_machine();
    screen::set_screen(9, 0, 0);
    // Old drawing under and around the legend's cells.
    for (int y = 10; y < 32; ++y)
        for (int x = 464; x < 624; ++x) screen::plot(x, y, (x + y) % 16);
    screen::set_colour(14, 0);
    // Rows and columns count from 1, so the text starts at x = 59 * 8 = 472 and y = 1 * 14 = 14.
    screen::locate(2, 60);
    const std::string legend = " Humidity    - 32 ";
    screen::print_text(frame::Text(legend));

    for (int y = 10; y < 32; ++y)
        for (int x = 464; x < 624; ++x) {
            int expected = (x + y) % 16;
            // The 18 characters take 144 pixels across, 472 to 615, and one row of cells takes 14
            // down, 14 to 27. Outside this rectangle the old pattern must survive.
            if (x >= 472 && x <= 615 && y >= 14 && y <= 27) {
                const Rows rows = drawn_rows(legend[(x - 472) / 8]).value();
                // 472 is a multiple of 8, so x % 8 is the pixel's column within its cell. Clear
                // bits are expected to be 0 and not the old colour, since printing fills the whole
                // cell.
                expected = rows[y - 14] & (0x80 >> (x % 8)) ? 14 : 0;
            }
            // Stops at the first wrong pixel, as a shifted text would otherwise report a large
            // part of the 3520 pixels compared.
            ASSERT_EQ(screen::pixel(0, x, y), expected) << "at (" << x << ", " << y << ")";
        }
    EXPECT_EQ(screen::state.row, 2);
    // The cursor ends just past the text, 60 + 18 = 78, still on the same row.
    EXPECT_EQ(screen::state.column, 78);
}
