/*
 * Checks the 640×350 screen of mode 9: mode setting, colours, text cells and scrolling, point
 * conversion, and how pixels lie in display memory. Tests that draw begin with fresh_machine and
 * then set_screen, since the module keeps its pages, cursor, colours and last point in the global
 * state and host::display, which outlive a single test. Pages are filled with a colour that the
 * tested call does not produce, so touched and untouched areas can be told apart by reading pixels
 * back. Refused calls go through test::run, which hands back the report and status of the stop
 * instead of ending the test program.
 */
#include "screen/screen.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace screen;

namespace {

// Every pixel of a page has this colour.
bool page_is(int page, int colour) {
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x)
            if (pixel(page, x, y) != colour) return false;
    return true;
}

// plot takes no page and draws on the active one, so the page is switched in state and put back
// afterwards. Going through set_screen instead would reset the last point and the colours that a
// test may have set up.
void fill_page(int page, int colour) {
    const int active = state.active_page;
    state.active_page = page;
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x) plot(x, y, colour);
    state.active_page = active;
}

// The colour of every pixel of text cell (row, column) of a page, or −1 if mixed.
int cell_colour(int page, int row, int column) {
    // Rows and columns count from 1 and a cell is 8 by 14 pixels: cell (2, 60) has its top left
    // pixel at x = 59 * 8 = 472, y = 14.
    const int colour = pixel(page, (column - 1) * 8, (row - 1) * 14);
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 8; ++x)
            if (pixel(page, (column - 1) * 8 + x, (row - 1) * 14 + y) != colour) return -1;
    return colour;
}

// Blanks have no pixels in the text colour, so a printed cell is colour 0 throughout and
// cell_colour can name it; a visible character would make the cell mixed and give −1.
std::string blanks(int n) { return std::string(n, ' '); }

}  // namespace

TEST(SetScreen, FirstModeSetClearsBothPages) {
    test::fresh_machine();   // display memory full of stale bytes
    set_screen(9, 1, 0);
    EXPECT_TRUE(page_is(0, 0));
    EXPECT_TRUE(page_is(1, 0));
    EXPECT_EQ(state.active_page, 1);
    EXPECT_EQ(host::display.visible_page, 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(host::display.palette[i], default_palette[i]);
    EXPECT_EQ(host::display.border, 0);
    EXPECT_EQ(host::display.map_mask, 0x0F);
}

TEST(SetScreen, ModeInForceClearsNothingAndResetsPointAndColours) {
    test::fresh_machine();
    set_screen(9, 1, 0);
    fill_page(0, 4);
    fill_page(1, 9);
    set_colour(3, 0);
    // Neither the point nor colour 3 is a default, so the resets by the second set_screen show.
    state.last_point = {5, 6};
    set_screen(9, 0, 0);
    EXPECT_TRUE(page_is(0, 4));
    EXPECT_TRUE(page_is(1, 9));
    EXPECT_EQ(state.last_point, (Point{320, 175}));
    EXPECT_EQ(state.text_colour, 15);
    EXPECT_EQ(state.drawing_colour, 15);
}

TEST(SetScreen, PagesAndRefusals) {
    test::fresh_machine();
    set_screen(9, 0, 0);
    set_screen(9, 1);   // an active page alone is also shown
    EXPECT_EQ(state.active_page, 1);
    EXPECT_EQ(host::display.visible_page, 1);
    set_screen(9, 0, 1);
    EXPECT_EQ(state.active_page, 0);
    EXPECT_EQ(host::display.visible_page, 1);

    // Values unlike the defaults again, to show that a refused call has still done its resets.
    state.last_point = {1, 2};
    set_colour(4, 0);
    const auto stop = test::run([] { set_screen(9, 2, 0); });
    // rfind with position 0 can match only at the start, so this tests for a prefix and leaves the
    // rest of the report open.
    EXPECT_EQ(stop.report.rfind("Error 5 at pgm-ctr: ", 0), 0u) << stop.report;
    EXPECT_EQ(state.last_point, (Point{320, 175}));   // the resets came first
    EXPECT_EQ(state.text_colour, 15);
    EXPECT_EQ(state.active_page, 0);   // neither page changed
    EXPECT_EQ(host::display.visible_page, 1);
    EXPECT_EQ(test::run([] { set_screen(9, 0, -1); }).status, 1);
    EXPECT_EQ(test::run([] { set_screen(12, 0, 0); }).status, 1);   // only mode 9 exists here
}

TEST(SetColour, ForegroundIsCutToFourBitsBackgroundSetsPaletteEntry0) {
    test::fresh_machine();
    set_screen(9, 0, 0);
    struct Case {
        int foreground;
        int colour;
    };
    // The low four bits remain: 16 is 10000b and gives 0, 31 is 11111b and gives 15, and −1, all
    // ones, gives 15.
    for (const Case c : {Case{16, 0}, Case{31, 15}, Case{14, 14}, Case{-1, 15}}) {
        set_colour(c.foreground, 0);
        EXPECT_EQ(state.text_colour, c.colour) << c.foreground;
        EXPECT_EQ(state.drawing_colour, c.colour) << c.foreground;
    }
    // A stale border, so that the 0 expected below must come from set_colour.
    host::display.border = 0x15;
    set_colour(14, 1);
    EXPECT_EQ(host::display.palette[0], 0x01);   // the display value, blue AAh
    EXPECT_EQ(host::rgb_of(host::display.palette[0]).b, 0xAA);
    EXPECT_EQ(host::rgb_of(host::display.palette[0]).r, 0x00);
    for (int i = 1; i < 16; ++i) EXPECT_EQ(host::display.palette[i], default_palette[i]);
    EXPECT_EQ(host::display.border, 0);
    // The background is cut to six bits: 64 + 3Eh is 7Eh, and without bit 6 that is 3Eh.
    set_colour(14, 64 + 0x3E);
    EXPECT_EQ(host::display.palette[0], 0x3E);
    // Arguments left out keep what is in force, here text colour 14 from the call before.
    set_colour(std::nullopt, std::nullopt);
    EXPECT_EQ(state.text_colour, 14);
}

TEST(Palette, SixBitValuesGiveThePaletteTableLevels) {
    struct Case {
        int colour;
        std::uint8_t r, g, b;
    };
    // Colour 6 breaks the pattern of the others: its green is 55h, not the AAh that colour 7 has,
    // which makes it brown rather than dark yellow.
    const Case table[] = {{0, 0, 0, 0},          {1, 0, 0, 0xAA},       {6, 0xAA, 0x55, 0},
                          {7, 0xAA, 0xAA, 0xAA}, {8, 0x55, 0x55, 0x55}, {9, 0x55, 0x55, 0xFF},
                          {12, 0xFF, 0x55, 0x55}, {13, 0xFF, 0x55, 0xFF}, {14, 0xFF, 0xFF, 0x55},
                          {15, 0xFF, 0xFF, 0xFF}};
    for (const Case& c : table) {
        const auto rgb = host::rgb_of(default_palette[c.colour]);
        EXPECT_EQ(rgb.r, c.r) << c.colour;
        EXPECT_EQ(rgb.g, c.g) << c.colour;
        EXPECT_EQ(rgb.b, c.b) << c.colour;
    }
}

TEST(Locate, BoundsAndRefusals) {
    test::fresh_machine();
    set_screen(9, 0, 0);
    locate(25, 80);
    EXPECT_EQ(state.row, 25);
    EXPECT_EQ(state.column, 80);
    locate(3);
    EXPECT_EQ(state.row, 3);
    EXPECT_EQ(state.column, 80);
    // Each pair is one step past a single bound with its other value valid, so a missing check on
    // any of the four bounds shows up. The cursor must stay at (3, 80) in both coordinates, the
    // valid one included.
    const std::pair<int, int> refused[] = {{26, 1}, {0, 1}, {1, 81}, {1, 0}};
    for (const auto& [row, column] : refused) {
        const auto stop = test::run([row, column] { locate(row, column); });
        EXPECT_EQ(stop.report.rfind("Error 5 at pgm-ctr: ", 0), 0u) << row << "," << column;
        EXPECT_EQ(state.row, 3);
        EXPECT_EQ(state.column, 80);
    }
}

TEST(PrintText, CellsTakeTextColourOnColour0AndCursorMoves) {
    test::fresh_machine();
    set_screen(9, 0, 0);
    fill_page(0, 8);
    set_colour(14, 0);
    locate(2, 60);
    // 18 characters from column 60 take columns 60 to 77 and leave the cursor at 78; the cells on
    // either side keep the fill colour 8.
    print_text(Text(blanks(18)));
    for (int column = 60; column < 78; ++column) EXPECT_EQ(cell_colour(0, 2, column), 0) << column;
    EXPECT_EQ(cell_colour(0, 2, 59), 8);
    EXPECT_EQ(cell_colour(0, 2, 78), 8);
    EXPECT_EQ(state.row, 2);
    EXPECT_EQ(state.column, 78);
    print_text(Text());   // the empty text prints nothing
    EXPECT_EQ(state.column, 78);
    EXPECT_EQ(cell_colour(0, 2, 78), 8);
}

TEST(PrintText, WrapsAndLineEnds) {
    test::fresh_machine();
    set_screen(9, 0, 0);
    fill_page(0, 8);
    // Columns 75 to 80 hold only six characters. The text is not split there: it moves whole to
    // row 6, columns 1 to 10.
    locate(5, 75);   // ten characters do not fit: they start on the next row
    print_text(Text(blanks(10)));
    EXPECT_EQ(cell_colour(0, 5, 75), 8);
    EXPECT_EQ(cell_colour(0, 6, 1), 0);
    EXPECT_EQ(cell_colour(0, 6, 10), 0);
    EXPECT_EQ(cell_colour(0, 6, 11), 8);
    EXPECT_EQ(state.row, 6);
    EXPECT_EQ(state.column, 11);

    locate(8, 1);   // 81 characters fill the row; the last goes to the next one
    print_text(Text(blanks(81)));
    EXPECT_EQ(cell_colour(0, 8, 80), 0);
    EXPECT_EQ(cell_colour(0, 9, 1), 0);
    EXPECT_EQ(cell_colour(0, 9, 2), 8);
    EXPECT_EQ(state.row, 9);
    EXPECT_EQ(state.column, 2);
}

TEST(PrintText, LastCellOfRow24SetsScrollPendingAndTheNextCharacterScrolls) {
    test::fresh_machine();
    set_screen(9, 0, 0);
    fill_page(0, 8);
    set_colour(0, 0);
    locate(1, 1);
    print_text(Text(blanks(1)));   // a blank cell at row 1: row 2 scrolls over it
    locate(3, 5);
    print_text(Text(blanks(1)));   // this cell moves up to row 2
    locate(24, 80);
    print_text(Text(blanks(1)));
    EXPECT_TRUE(state.scroll_pending);
    EXPECT_EQ(state.row, 24);
    EXPECT_EQ(cell_colour(0, 3, 5), 0) << "no scroll yet";
    // The pending scroll is carried out first, moving rows 2 to 24 up by one, and only then is the
    // character put at (24, 1).
    print_text(Text(blanks(1)));
    EXPECT_FALSE(state.scroll_pending);
    EXPECT_EQ(cell_colour(0, 2, 5), 0);
    EXPECT_EQ(cell_colour(0, 3, 5), 8);
    EXPECT_EQ(cell_colour(0, 23, 80), 0);   // the row-24 cell moved up
    EXPECT_EQ(cell_colour(0, 24, 1), 0);    // the new character on the blanked row 24
    EXPECT_EQ(cell_colour(0, 24, 2), 0);
    EXPECT_EQ(cell_colour(0, 25, 1), 8);    // row 25 is not touched
    EXPECT_EQ(cell_colour(0, 1, 1), 8);
    EXPECT_EQ(state.row, 24);
    EXPECT_EQ(state.column, 2);
}

TEST(ClearScreen, ActivePageOnlyAndCursorAndLastPoint) {
    test::fresh_machine();
    set_screen(9, 1, 0);
    fill_page(0, 5);
    fill_page(1, 6);
    locate(7, 7);
    state.last_point = {1, 1};
    clear_screen();   // page 1 is hidden: nothing on view changes
    EXPECT_TRUE(page_is(1, 0));
    EXPECT_TRUE(page_is(0, 5));
    EXPECT_EQ(state.row, 1);
    EXPECT_EQ(state.column, 1);
    EXPECT_EQ(state.last_point, (Point{320, 175}));
    // The mode is already in force, so this switches the active page without clearing it; page 0
    // is still colour 5 until the clear_screen below.
    set_screen(9, 0, 0);
    clear_screen();
    EXPECT_TRUE(page_is(0, 0));
}

TEST(ConvertPoint, RoundsHalvesToEvenAndSetsTheLastPoint) {
    test::fresh_machine();
    set_screen(9, 0, 0);
    struct Case {
        double x, y;
        Point expected;
        bool inside;
    };
    // A half goes to the even neighbour: 100.5 to 100, 101.5 to 102, and 639.5 to 640, just past
    // the last column 639. The last case rounds to the 16-bit limits, which is outside the page
    // but no overflow.
    const Case cases[] = {{100.5, 101.5, {100, 102}, true}, {2.5, 3.5, {2, 4}, true},
                          {-0.5, 0.49, {0, 0}, true},       {639.5, 349.5, {640, 350}, false},
                          {-1, 10, {-1, 10}, false},        {32767.4, -32768.4, {32767, -32768}, false}};
    for (const Case& c : cases) {
        const auto converted = convert_point(at(c.x, c.y));
        EXPECT_EQ(converted.point, c.expected) << c.x << "," << c.y;
        EXPECT_EQ(converted.inside, c.inside) << c.x << "," << c.y;
        // The last point moves even when the point is outside the page.
        EXPECT_EQ(state.last_point, c.expected);
    }
    EXPECT_EQ(frame::pending_error(), 0);
    state.last_point = {10, 20};
    EXPECT_EQ(convert_point(relative(5, -5)).point, (Point{15, 15}));
    // Offsets beyond 16 bits whose sums with the last point are within them.
    state.last_point = {500, -100};
    // The range is checked on the sums, not the offsets: 500 − 33000 = −32500 and −100 + 32800 =
    // 32700 both fit in 16 bits.
    const auto back_inside = convert_point(relative(-33000, 32800));
    EXPECT_EQ(back_inside.point, (Point{-32500, 32700}));
    EXPECT_FALSE(back_inside.overflow);
    EXPECT_EQ(frame::pending_error(), 0);
}

#if defined(__x86_64__)
// A constant coordinate is rounded as the program is compiled: as the processor
// rounds one worked out at run time, halves to even, at the 32-bit limits and beyond.
TEST(ConvertPoint, ConstantsRoundAsTheProcessorRounds) {
    struct Case {
        std::int32_t constant;
        double value;
    };
    const Case cases[] = {{round_coordinate(2.5), 2.5},
                          {round_coordinate(-0.5), -0.5},
                          {round_coordinate(349.5), 349.5},
                          {round_coordinate(639.5), 639.5},
                          {round_coordinate(-32768.5), -32768.5},
                          {round_coordinate(2147483646.5), 2147483646.5},
                          {round_coordinate(2147483647.0), 2147483647.0},
                          {round_coordinate(-2147483648.0), -2147483648.0},
                          {round_coordinate(-2147483648.5), -2147483648.5},
                          {round_coordinate(3e9), 3e9}};
    for (const Case& c : cases) {
        // volatile keeps the compiler from working the value out beforehand, so this call rounds
        // at run time.
        volatile double worked_out = c.value;
        EXPECT_EQ(c.constant, round_coordinate(worked_out)) << c.value;
    }
    EXPECT_EQ(cases[0].constant, 2);
    EXPECT_EQ(cases[3].constant, 640);
    // 3e9 does not fit in 32 bits, and the processor's conversion then yields 80000000h, the
    // lowest integer.
    EXPECT_EQ(cases[9].constant, INT32_MIN);
}
#endif

TEST(ConvertPoint, OutOfRangeIsAnOverflow) {
    // Relative points add the last point, (320, 175) after the mode is set, to values
    // that may be beyond any integer range.
    for (const PointArg arg : {at(32767.5, 0), at(0, -32768.6), at(1e40, 0), at(std::nan(""), 0), relative(32500, 0),
                               relative(0, -33000), relative(-3e9, 0), relative(2.2e9, 0), relative(1.5e9, 0), relative(2147483500, 0),
                               relative(0, -2147483600),
                               relative(-1e40, 0), relative(0, std::nan(""))}) {
        // Setting the mode anew puts the last point back to (320, 175), from which the relative
        // cases count: 32500 + 320 = 32820 is past 32767, and 2147483500 + 320 would even wrap in
        // 32 bits. Without it they would start from the point the case before left.
        test::fresh_machine();
        set_screen(9, 0, 0);
        const auto converted = convert_point(arg);
        EXPECT_TRUE(converted.overflow);
        EXPECT_FALSE(converted.inside);
        // Both coordinates become −32768 even if only one is out of range, as in at(32767.5, 0).
        EXPECT_EQ(converted.point, (Point{-32768, -32768}));
        EXPECT_EQ(frame::pending_error(), 6);
    }
    test::fresh_machine();
}

TEST(DisplayMemory, PixelLayoutAcrossPlanesAndPages) {
    test::fresh_machine();
    set_screen(9, 0, 0);
    struct Case {
        int page, x, y, colour;
    };
    for (const Case c : {Case{0, 0, 0, 15}, Case{0, 7, 0, 1}, Case{1, 8, 1, 10}, Case{1, 639, 349, 6},
                         Case{0, 333, 123, 9}}) {
        state.active_page = c.page;
        plot(c.x, c.y, c.colour);
        // A page takes 8000h bytes per plane, a row 80 bytes, and a byte 8 pixels with the
        // leftmost in the top bit. Pixel (333, 123) of page 0 is at 80 * 123 + 41 = 9881, bit 7 −
        // 5 = 2; its colour 9, 1001b, sets that bit in planes 0 and 3 only.
        const int offset = c.page * 0x8000 + 80 * c.y + c.x / 8;
        for (int plane = 0; plane < 4; ++plane) {
            const int bit = host::display.planes[plane][offset] >> (7 - c.x % 8) & 1;
            EXPECT_EQ(bit, c.colour >> plane & 1) << c.x << "," << c.y << " plane " << plane;
        }
        EXPECT_EQ(pixel(c.page, c.x, c.y), c.colour);
    }
}

TEST(DisplayMemory, SequencerPortsSetTheMapMask) {
    test::fresh_machine();
    // Port 3C4h selects a sequencer register and 3C5h writes to the one selected; register 2 is
    // the map mask, so the order of the two writes matters.
    host::out_port(0x3C4, 0x02);
    host::out_port(0x3C5, 0x04);
    EXPECT_EQ(host::display.map_mask, 0x04);
    host::out_port(0x3C4, 0x01);   // another sequencer register: the mask stays
    host::out_port(0x3C5, 0x0F);
    EXPECT_EQ(host::display.map_mask, 0x04);
    host::out_port(0x3C4, 0x02);
    host::out_port(0x3C5, 0x0F);
    EXPECT_EQ(host::display.map_mask, 0x0F);
}
