#include "screen/blocks.h"

#include "tests/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

using namespace screen;

namespace {

using Picture = std::vector<std::uint8_t>;   // colour numbers, row by row

Picture page_colours(int page) {
    Picture colours(host::screen_width * host::screen_height);
    for (int y = 0; y < host::screen_height; ++y)
        for (int x = 0; x < host::screen_width; ++x) colours[y * host::screen_width + x] = pixel(page, x, y);
    return colours;
}

int colour_at(const Picture& picture, int x, int y) { return picture[y * host::screen_width + x]; }

void fill_page_randomly(int page, std::mt19937& random) {
    for (auto& plane : host::display.planes)
        for (int i = 0; i < host::screen_height * host::row_bytes; ++i)
            plane[page_offset(page) + i] = static_cast<std::uint8_t>(random());
}

void fill_page(int page, int colour) {
    const int active = state.active_page;
    state.active_page = page;
    for (int y = 0; y < host::screen_height; ++y)
        for (int x = 0; x < host::screen_width; ++x) plot(x, y, colour);
    state.active_page = active;
}

// The block of a rectangle of a picture, built pixel by pixel from the layout.
std::vector<std::uint8_t> block_of(const Picture& picture, int left, int top, int width, int height) {
    const int length = (width + 7) / 8;
    std::vector<std::uint8_t> block{static_cast<std::uint8_t>(width & 0xFF), static_cast<std::uint8_t>(width >> 8),
                                    static_cast<std::uint8_t>(height & 0xFF), static_cast<std::uint8_t>(height >> 8)};
    for (int y = top; y < top + height; ++y)
        for (int plane = 3; plane >= 0; --plane) {
            std::vector<std::uint8_t> row(length, 0);
            for (int i = 0; i < width; ++i)
                if (colour_at(picture, left + i, y) >> plane & 1) row[i / 8] |= 0x80 >> (i % 8);
            block.insert(block.end(), row.begin(), row.end());
        }
    return block;
}

std::vector<std::uint8_t> stored(const RealArray& array, std::size_t length) {
    return {array.bytes(), array.bytes() + length};
}

int acted(int action, int old, int block) {
    switch (action) {
        case exclusive_or: return old ^ block;
        case or_action: return old | block;
        case and_action: return old & block;
        case replace: return block;
        default: return 15 - block;
    }
}

// The picture placing `block_picture`'s rectangle at (x, y) of `old` should give.
Picture placed(const Picture& old, const Picture& block_picture, Rect source, Point at, int action) {
    Picture result = old;
    for (int y = source.y1; y <= source.y2; ++y)
        for (int x = source.x1; x <= source.x2; ++x) {
            const int tx = at.x + x - source.x1, ty = at.y + y - source.y1;
            result[ty * host::screen_width + tx] =
                static_cast<std::uint8_t>(acted(action, colour_at(old, tx, ty), colour_at(block_picture, x, y)));
        }
    return result;
}

// The programs' arrays: the recorder's chart_row and the viewer's picture_row.
RealArray chart_row() { return RealArray(1, 5000); }
RealArray picture_row() { return RealArray(0, 5000); }

// Captures the block between two corners of page 1 and places it on page 0 by an
// action: the run's status.
int copy_to_page_0(PointArg corner, PointArg other_corner, Point target, int action, RealArray& array) {
    return test::run([&] {
               set_screen(9, 1, 0);
               capture_block(corner, other_corner, array);
               set_screen(9, 0, 0);
               place_block(at(target.x, target.y), array, action);
           }).status;
}

class Blocks : public ::testing::Test {
protected:
    void SetUp() override {
        test::fresh_machine();
        ASSERT_EQ(test::run([] { set_screen(9, 1, 0); }).status, 0);
    }
    std::mt19937 random{20261222};
};

TEST_F(Blocks, CornersInAnyOrderCaptureTheSameBlock) {
    fill_page_randomly(1, random);
    const Picture picture = page_colours(1);
    const auto expected = block_of(picture, 3, 10, 21, 5);
    const Point corners[][2] = {{{3, 10}, {23, 14}}, {{23, 14}, {3, 10}}, {{23, 10}, {3, 14}}, {{3, 14}, {23, 10}}};
    for (const auto& [first, second] : corners) {
        RealArray array = chart_row();
        ASSERT_EQ(test::run([&] { capture_block(at(first.x, first.y), at(second.x, second.y), array); }).status, 0);
        EXPECT_EQ(stored(array, expected.size()), expected) << first.x << "," << first.y;
        EXPECT_EQ(state.last_point, first);
    }
}

TEST_F(Blocks, OnePixelBlockTakesEightBytes) {
    state.active_page = 1;
    plot(5, 7, 0b1010);
    RealArray array = chart_row();
    std::fill(array.bytes(), array.bytes() + array.capacity(), 0xEE);
    ASSERT_EQ(test::run([&] { capture_block(at(5, 7), at(5, 7), array); }).status, 0);
    const std::vector<std::uint8_t> expected = {1, 0, 1, 0, 0x80, 0x00, 0x80, 0x00, 0xEE};
    EXPECT_EQ(stored(array, 9), expected);
}

TEST_F(Blocks, ProgramRowTakes324BytesAndPlacesOnPixels1To639) {
    fill_page(1, 15);
    fill_page(0, 0);
    RealArray array = chart_row();
    ASSERT_EQ(test::run([&] { capture_block(at(1, 200), at(639, 200), array); }).status, 0);
    std::vector<std::uint8_t> expected = {0x7F, 0x02, 0x01, 0x00};
    for (int plane = 0; plane < 4; ++plane) {
        expected.insert(expected.end(), 79, 0xFF);
        expected.push_back(0xFE);   // pixels 633–639, and 0 in the lowest bit
    }
    EXPECT_EQ(stored(array, 324), expected);

    host::display.changed = false;
    ASSERT_EQ(test::run([&] {
                  set_screen(9, 0, 0);
                  place_block(at(1, 200), array, replace);
              }).status,
              0);
    EXPECT_TRUE(host::display.changed);   // placed on the page on view
    for (int y = 199; y <= 201; ++y)
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(pixel(0, x, y), y == 200 && x >= 1 ? 15 : 0) << x << "," << y;

    const Picture before = page_colours(0);
    const auto refused = test::run([&] { place_block(at(2, 100), array, replace); });
    EXPECT_EQ(refused.report.rfind("Error 5 ", 0), 0u) << refused.report;
    EXPECT_EQ(page_colours(0), before);
}

TEST_F(Blocks, ActionsOnKnownPictures) {
    fill_page_randomly(0, random);
    fill_page_randomly(1, random);
    const Picture original = page_colours(0);
    const Rect area{17, 30, 300, 40};
    auto capture_from = [&](int page, RealArray& array) {
        ASSERT_EQ(test::run([&] {
                      set_screen(9, page, 0);
                      capture_block(at(area.x1, area.y1), at(area.x2, area.y2), array);
                  }).status,
                  0);
    };
    auto place_on_0 = [&](Point point, const RealArray& array, int action) {
        ASSERT_EQ(test::run([&] {
                      set_screen(9, 0, 0);
                      place_block(at(point.x, point.y), array, action);
                  }).status,
                  0);
    };

    // Exclusive-or twice restores.
    RealArray block = picture_row();
    capture_from(1, block);
    place_on_0({101, 200}, block, exclusive_or);
    EXPECT_NE(page_colours(0), original);
    place_on_0({101, 200}, block, exclusive_or);
    EXPECT_EQ(page_colours(0), original);

    // Onto colour 0, replace and exclusive-or agree.
    fill_page(0, 0);
    place_on_0({5, 5}, block, replace);
    const Picture replaced = page_colours(0);
    fill_page(0, 0);
    place_on_0({5, 5}, block, exclusive_or);
    EXPECT_EQ(page_colours(0), replaced);

    // Inverted replace of a colour-0 block paints 15.
    RealArray blank = picture_row();
    capture_from(0, blank);   // rows 30 to 40 of page 0 lie outside what was placed at y 5
    fill_page_randomly(0, random);
    place_on_0({0, 0}, blank, inverted_replace);
    for (int y = 0; y <= area.y2 - area.y1; ++y)
        for (int x = 0; x <= area.x2 - area.x1; ++x) ASSERT_EQ(pixel(0, x, y), 15) << x << "," << y;
}

TEST_F(Blocks, RoundTripAppliesEachActionToTheColourNumbers) {
    for (int trial = 0; trial < 40; ++trial) {
        fill_page_randomly(0, random);
        fill_page_randomly(1, random);
        const Picture source = page_colours(1);
        const Picture old = page_colours(0);
        // Odd and even left edges, widths across byte boundaries, one pixel to a whole row.
        const int left = trial % 2 ? static_cast<int>(random() % 640) | 1 : static_cast<int>(random() % 640) & ~1;
        const int width = 1 + static_cast<int>(random() % (640 - left));
        const int top = static_cast<int>(random() % 350);
        const int height = 1 + static_cast<int>(random() % std::min(350 - top, 30));
        const Rect area{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                        static_cast<std::int16_t>(left + width - 1), static_cast<std::int16_t>(top + height - 1)};
        // Half the trials place at the same position within a byte as the capture,
        // where the block is combined with the page as it was captured.
        int x = static_cast<int>(random() % (640 - width + 1));
        if (trial / 5 % 2 == 0) {
            x += left % 8 - x % 8;
            if (x > 640 - width) x -= 8;
        }
        const Point target{static_cast<std::int16_t>(x), static_cast<std::int16_t>(random() % (350 - height + 1))};
        const int action = trial % 5;

        RealArray array = picture_row();
        ASSERT_EQ(copy_to_page_0(at(area.x2, area.y2), at(area.x1, area.y1), target, action, array), 0);
        const auto block = block_of(source, left, top, width, height);
        ASSERT_EQ(stored(array, block.size()), block) << "trial " << trial;
        const Picture expected = placed(old, source, area, target, action);
        const Picture actual = page_colours(0);
        ASSERT_EQ(actual, expected) << "trial " << trial << ": " << width << "x" << height << " from (" << left
                                    << "," << top << ") to (" << target.x << "," << target.y << ") action "
                                    << action;
        ASSERT_EQ(page_colours(1), source);
    }
}

// Blocks that fill their array to the last byte, across word and byte boundaries:
// nothing is read or written outside the block (the sanitizer build checks the reads).
TEST_F(Blocks, BlocksFillingTheirArrayExactly) {
    fill_page_randomly(1, random);
    const Picture source = page_colours(1);
    for (int width : {1, 7, 8, 9, 63, 64, 65, 100, 633, 639, 640})
        for (int left : {0, 1, 7})
            for (int height : {1, 3}) {
                if (left + width > 640) continue;
                const auto block = block_of(source, left, 10, width, height);
                RealArray exact(1, static_cast<int>(block.size() / 4));
                RealArray large = picture_row();
                std::fill(large.bytes(), large.bytes() + large.capacity(), 0xEE);
                fill_page_randomly(0, random);
                const Picture old = page_colours(0);
                const Rect area{static_cast<std::int16_t>(left), 10, static_cast<std::int16_t>(left + width - 1),
                                static_cast<std::int16_t>(10 + height - 1)};
                const Point placed_at{static_cast<std::int16_t>(640 - width), static_cast<std::int16_t>(350 - height)};
                ASSERT_EQ(test::run([&] {
                              set_screen(9, 1, 0);
                              capture_block(at(area.x1, area.y1), at(area.x2, area.y2), exact);
                              capture_block(at(area.x1, area.y1), at(area.x2, area.y2), large);
                              set_screen(9, 0, 0);
                              place_block(at(placed_at.x, placed_at.y), exact, exclusive_or);
                          }).status,
                          0);
                const std::string name = std::to_string(width) + " from " + std::to_string(left) + ", " +
                                         std::to_string(height) + " rows";
                EXPECT_EQ(stored(exact, block.size()), block) << name;
                EXPECT_EQ(stored(large, block.size()), block) << name;
                EXPECT_TRUE(std::all_of(large.bytes() + block.size(), large.bytes() + large.capacity(),
                                        [](std::uint8_t b) { return b == 0xEE; }))
                    << name;
                EXPECT_EQ(page_colours(0), placed(old, source, area, placed_at, exclusive_or)) << name;
            }
}

// Rectangles at every position within a byte, of widths on each side of a byte's
// edge and of the edges of 16-byte stretches of a row, down to one pixel and up
// to the whole row: captured, then placed at their own position within a byte
// and at another, each into a fresh array and into one array used for every
// case in turn (so that blocks follow larger and smaller ones). The bytes against
// the layout, the page pixel by pixel against the per-pixel model.
TEST_F(Blocks, EveryPositionWithinAByteAndWidthsAcrossByteEdges) {
    fill_page_randomly(1, random);
    const Picture source = page_colours(1);
    RealArray reused = picture_row();
    const int widths[] = {1,   2,   6,   7,   8,   9,   15,  16,  17,  120, 121, 127, 128, 129, 135, 136, 137,
                          255, 256, 257, 263, 264, 383, 384, 385, 504, 505, 511, 512, 513, 520, 521, 631, 632,
                          633, 638, 639, 640};
    struct Case {
        int left, width, position;
        bool fresh;
    };
    std::vector<Case> cases;
    for (int left = 0; left < 8; ++left)
        for (int width : widths)
            for (int position : {left, (left + 3) % 8})
                for (bool fresh : {true, false})
                    if (left + width <= 640 && position + width <= 640) cases.push_back({left, width, position, fresh});

    int action = 0;
    for (const auto& [left, width, position, fresh] : cases) {
        action = (action + 1) % 5;
        const int top = 20 + left, height = 2;
        const Rect area{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                        static_cast<std::int16_t>(left + width - 1), static_cast<std::int16_t>(top + height - 1)};
        const int x = position + 8 * ((640 - width - position) / 8 / 2);
        const Point target{static_cast<std::int16_t>(x), static_cast<std::int16_t>(300 - 7 * left)};
        fill_page_randomly(0, random);
        const Picture old = page_colours(0);
        RealArray fresh_array = picture_row();
        RealArray& array = fresh ? fresh_array : reused;
        ASSERT_EQ(copy_to_page_0(at(area.x1, area.y1), at(area.x2, area.y2), target, action, array), 0);
        const std::string name = std::to_string(width) + " wide from " + std::to_string(left) + " to " +
                                 std::to_string(x) + ", action " + std::to_string(action) +
                                 (fresh ? "" : ", reused array");
        ASSERT_EQ(page_colours(0), placed(old, source, area, target, action)) << name;
        const auto block = block_of(source, left, top, width, height);
        ASSERT_EQ(stored(array, block.size()), block) << name;
        ASSERT_EQ(page_colours(1), source) << name;
    }
}

// The tests of whole screen rows, in the processor's wide lanes where it has them
// and in the narrow ones everywhere.
class BlocksBothLanes : public Blocks, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        Blocks::SetUp();
        if (GetParam() && !found) GTEST_SKIP() << "the processor has no wide lanes";
        whole_rows_in_wide_lanes = GetParam();
    }
    void TearDown() override { whole_rows_in_wide_lanes = found; }
    const bool found = whole_rows_in_wide_lanes;
};
INSTANTIATE_TEST_SUITE_P(Lanes, BlocksBothLanes, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& lanes) { return lanes.param ? "Wide" : "Narrow"; });

// Rows out to the screen's right edge, as the reveals place them, whose last lane
// is whole: every action from every position within the first byte, at the same
// position and at another.
TEST_P(BlocksBothLanes, RowsOutToTheRightEdgeByEveryAction) {
    fill_page_randomly(1, random);
    const Picture source = page_colours(1);
    for (int left = 0; left < 8; ++left)
        for (int shift : {0, 3})
            for (int action = 0; action < 5; ++action) {
                const int x = (left + shift) % 8;
                const int width = 640 - std::max(left, x);
                const Rect area{static_cast<std::int16_t>(left), 30, static_cast<std::int16_t>(left + width - 1), 32};
                const Point target{static_cast<std::int16_t>(x), 200};
                fill_page_randomly(0, random);
                const Picture old = page_colours(0);
                RealArray array = picture_row();
                ASSERT_EQ(copy_to_page_0(at(area.x1, area.y1), at(area.x2, area.y2), target, action, array), 0);
                ASSERT_EQ(page_colours(0), placed(old, source, area, target, action))
                    << "from " << left << " to " << x << ", action " << action;
            }
}

// Rectangles whose rows cover all 80 bytes of a screen row, as the reveals
// capture them, down to the page's last row: every position within the first
// byte, out to the right edge or short of it, placed at the same position within
// a byte and at another by every action, and the block's bytes as the layout
// has them.
TEST_P(BlocksBothLanes, RowsCoveringEightyBytesDownToThePagesLastRow) {
    fill_page_randomly(1, random);
    const Picture source = page_colours(1);
    for (int left = 0; left < 8; ++left)
        for (int right : {632, 638, 639})
            for (int action = 0; action < 5; ++action) {
                const int width = right - left + 1;
                // Another position within a byte where the block still fits, else the same.
                const int shift = (left + action) % 2 == 0 ? 0 : 639 - right;
                const int x = left + std::min(shift, 7 - left);
                const Rect area{static_cast<std::int16_t>(left), 346, static_cast<std::int16_t>(right), 349};
                const Point target{static_cast<std::int16_t>(x), static_cast<std::int16_t>(100 + left)};
                fill_page_randomly(0, random);
                const Picture old = page_colours(0);
                RealArray array = picture_row();
                ASSERT_EQ(copy_to_page_0(at(area.x1, area.y1), at(area.x2, area.y2), target, action, array), 0);
                const std::string name = "from " + std::to_string(left) + " to " + std::to_string(right) + " onto " +
                                         std::to_string(x) + ", action " + std::to_string(action);
                ASSERT_EQ(page_colours(0), placed(old, source, area, target, action)) << name;
                const auto block = block_of(source, left, 346, width, 4);
                ASSERT_EQ(stored(array, block.size()), block) << name;
                ASSERT_EQ(page_colours(1), source) << name;
            }
}

// Whole rows captured and placed back one block after another through the same
// array, as the reveals go (a row at a time), and a few rows at a time: every
// action, from positions within the first byte, the page and each block's bytes
// as the layout has them.
TEST_P(BlocksBothLanes, WholeRowsOneBlockAfterAnotherThroughOneArray) {
    fill_page_randomly(1, random);
    const Picture source = page_colours(1);
    RealArray array = picture_row();
    for (int left : {0, 1, 6})
        for (int height : {1, 3})
            for (int action = 0; action < 5; ++action) {
                fill_page_randomly(0, random);
                Picture expected = page_colours(0);
                const std::string name = "from " + std::to_string(left) + ", " + std::to_string(height) + " rows, action " +
                                         std::to_string(action);
                for (int top = 350 - 4 * height; top < 350; top += height) {
                    const Rect area{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top), 639,
                                    static_cast<std::int16_t>(top + height - 1)};
                    const Point target{area.x1, area.y1};
                    ASSERT_EQ(copy_to_page_0(at(area.x1, area.y1), at(area.x2, area.y2), target, action, array), 0) << name;
                    expected = placed(expected, source, area, target, action);
                    const auto block = block_of(source, left, top, 640 - left, height);
                    ASSERT_EQ(stored(array, block.size()), block) << name << ", row " << top;
                }
                ASSERT_EQ(page_colours(0), expected) << name;
            }
    ASSERT_EQ(page_colours(1), source);
}

// A captured block is the same whichever way it is used next: placed at once,
// read first, copied, or captured over by a smaller block, whose bytes end
// before the larger one's.
TEST_F(Blocks, CapturedBlocksAreTheSameHoweverTheyAreUsed) {
    fill_page_randomly(1, random);
    const Picture source = page_colours(1);
    const Rect large{9, 40, 300, 49}, small{3, 60, 20, 61};
    const auto large_block = block_of(source, 9, 40, 292, 10);
    const auto small_block = block_of(source, 3, 60, 18, 2);
    auto capture = [](Rect area, RealArray& array) {
        ASSERT_EQ(test::run([&] {
                      set_screen(9, 1, 0);
                      capture_block(at(area.x1, area.y1), at(area.x2, area.y2), array);
                  }).status,
                  0);
    };
    struct Case {
        const char* name;
        void (*before_placing)(RealArray& array);
    };
    static const Case cases[] = {
        {"placed at once", [](RealArray&) {}},
        {"read first", [](RealArray& array) { (void)array.bytes(); }},
        {"copied", [](RealArray& array) { array = RealArray(array); }},
    };
    for (const Case& c : cases) {
        RealArray array = picture_row();
        capture(large, array);
        c.before_placing(array);
        fill_page_randomly(0, random);
        const Picture old = page_colours(0);
        const Point target{17, 100};   // 17 mod 8 = 9 mod 8
        ASSERT_EQ(test::run([&] {
                      set_screen(9, 0, 0);
                      place_block(at(target.x, target.y), array, exclusive_or);
                  }).status,
                  0);
        EXPECT_EQ(page_colours(0), placed(old, source, large, target, exclusive_or)) << c.name;
        EXPECT_EQ(stored(array, large_block.size()), large_block) << c.name;
    }

    RealArray array = picture_row();
    capture(large, array);
    capture(small, array);
    auto expected = large_block;
    std::copy(small_block.begin(), small_block.end(), expected.begin());
    EXPECT_EQ(stored(array, expected.size()), expected);
}

TEST_F(Blocks, LastPointEndsAtTheFirstCornerAndAtThePlacedPoint) {
    RealArray array = chart_row();
    ASSERT_EQ(test::run([&] { capture_block(at(10.5, 20), at(30, 40), array); }).status, 0);
    EXPECT_EQ(state.last_point, (Point{10, 20}));
    // The second corner is converted first, so a relative first corner is taken from it.
    ASSERT_EQ(test::run([&] { capture_block(relative(2, 0), at(10, 11), array); }).status, 0);
    EXPECT_EQ(state.last_point, (Point{12, 11}));
    EXPECT_EQ(stored(array, 4), (std::vector<std::uint8_t>{3, 0, 1, 0}));
    ASSERT_EQ(test::run([&] { place_block(at(7, 8), array, replace); }).status, 0);
    EXPECT_EQ(state.last_point, (Point{7, 8}));
    EXPECT_NE(test::run([&] { capture_block(at(700, 5), at(1, 1), array); }).status, 0);
    EXPECT_EQ(state.last_point, (Point{700, 5}));
}

TEST_F(Blocks, CapacityOfTheProgramsArrays) {
    RealArray chart = chart_row(), picture = picture_row();
    EXPECT_EQ(chart.capacity(), 20'000u);
    EXPECT_EQ(picture.capacity(), 20'004u);
    // 400 × 100 takes 4 + 4 × 50 × 100 = 20 004 bytes; 392 × 102 takes 19 996.
    EXPECT_EQ(test::run([&] { capture_block(at(0, 0), at(399, 99), picture); }).status, 0);
    EXPECT_EQ(test::run([&] { capture_block(at(0, 0), at(391, 101), chart); }).status, 0);
    EXPECT_EQ(test::run([&] { capture_block(at(0, 0), at(399, 99), chart); }).report.rfind("Error 5 ", 0), 0u);
}

TEST_F(Blocks, FailureReportsWhereTheStatementStands) {
    RealArray array = chart_row();
    int line = 0;
    const auto exit = test::run([&] {
        line = __LINE__ + 1;
        place_block(at(0, 0), array, replace);
    });
    EXPECT_EQ(exit.report, frame::error_report(5, line));
}

// Every refusal stops with its error and leaves both pages and the array as they were.
TEST_F(Blocks, RefusalsStoreNothingAndDrawNothing) {
    struct Case {
        const char* name;
        int error;
        void (*statement)(RealArray& block);
    };
    static const Case cases[] = {
        {"capture in the text mode", 5, [](RealArray& b) { state.mode = text_mode; capture_block(at(0, 0), at(9, 0), b); }},
        {"place in the text mode", 5, [](RealArray& b) { state.mode = text_mode; place_block(at(0, 0), b, replace); }},
        {"corner right of the screen", 5, [](RealArray& b) { capture_block(at(0, 0), at(640, 0), b); }},
        {"corner above the screen", 5, [](RealArray& b) { capture_block(at(0, -1), at(5, 5), b); }},
        {"corner rounds off the screen", 5, [](RealArray& b) { capture_block(at(639.5, 0), at(5, 5), b); }},
        {"more than the array holds", 5, [](RealArray& b) { capture_block(at(0, 0), at(399, 99), b); }},
        {"the whole screen", 5, [](RealArray&) {
             RealArray large(1, 30'000);   // room enough: only the 65 535-byte limit refuses
             capture_block(at(0, 0), at(639, 349), large);
         }},
        {"corner overflows", 6, [](RealArray& b) { capture_block(at(1e6, 0), at(1, 1), b); }},
        {"second corner overflows", 6, [](RealArray& b) { capture_block(at(1, 1), at(0, -40'000), b); }},
        {"both corners overflow", 6, [](RealArray& b) { capture_block(at(-1e9, 0), at(1e9, 1e9), b); }},
        {"point left of the screen", 5, [](RealArray& b) { place_block(at(-1, 0), b, replace); }},
        {"point overflows", 6, [](RealArray& b) { place_block(at(0, 40'000), b, exclusive_or); }},
        {"block past the right edge", 5, [](RealArray& b) { place_block(at(2, 0), b, replace); }},
        {"block past the bottom edge", 5, [](RealArray& b) {
             RealArray two_rows = b;   // and room for them
             two_rows.bytes()[2] = 2;
             place_block(at(0, 349), two_rows, replace);
         }},
        {"array without elements", 5, [](RealArray&) { place_block(at(0, 0), RealArray(1, 0), replace); }},
        {"never captured into", 5, [](RealArray&) { place_block(at(0, 0), RealArray(1, 5000), replace); }},
        {"height 0", 5, [](RealArray& b) {
             RealArray no_rows = b;
             no_rows.bytes()[2] = 0;
             place_block(at(0, 0), no_rows, replace);
         }},
        {"rows past the end of the array", 5, [](RealArray& b) {
             RealArray small(1, 81);   // 324 bytes: one 639-pixel row, not two
             std::copy(b.bytes(), b.bytes() + 324, small.bytes());
             small.bytes()[2] = 2;
             place_block(at(1, 0), small, replace);
         }},
        {"unknown action", 5, [](RealArray& b) { place_block(at(1, 0), b, 5); }},
    };
    for (const Case& c : cases) {
        test::fresh_machine();
        ASSERT_EQ(test::run([] { set_screen(9, 0, 0); }).status, 0);
        fill_page_randomly(0, random);
        fill_page_randomly(1, random);
        RealArray block = chart_row();
        ASSERT_EQ(test::run([&] { capture_block(at(1, 3), at(639, 3), block); }).status, 0);
        const RealArray before = block;
        const Picture page_0 = page_colours(0), page_1 = page_colours(1);
        host::display.changed = false;

        const auto exit = test::run([&] { c.statement(block); });
        EXPECT_EQ(exit.report.rfind("Error " + std::to_string(c.error) + " ", 0), 0u) << c.name << ": " << exit.report;
        EXPECT_TRUE(std::equal(block.bytes(), block.bytes() + block.capacity(), before.bytes())) << c.name;
        EXPECT_EQ(page_colours(0), page_0) << c.name;
        EXPECT_EQ(page_colours(1), page_1) << c.name;
        EXPECT_FALSE(host::display.changed) << c.name;
    }
}

}  // namespace
