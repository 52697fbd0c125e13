/*
 * Checks the drawing of lines, boxes, ellipses and arcs by reading back the pixels left in the
 * display's planes. Each test starts from a fresh machine in screen mode 9 with a known filling in
 * the plane bytes outside the pages, and ends by checking that filling and that no error is
 * pending. Small shapes are compared with pixel sets written out by hand. Ellipses and arcs are
 * also drawn a second time, from the same memory, by a plain reference routine, and the whole
 * planes are compared. The last tests look at the work charged and at the flag for a changed page
 * on view.
 */
#include "screen/draw.h"

#include "frame/frame.h"
#include "host/costs.h"
#include "screen/screen.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <random>
#include <set>
#include <utility>
#include <vector>

using namespace screen;

namespace {

using test::Pixels;

constexpr std::uint8_t off_page_fill = 0xA5;

// Bytes of a plane that belong to no page.
bool off_page(int offset) { return offset % host::page_size >= host::screen_height * host::row_bytes; }

void fill_off_page() {
    for (auto& plane : host::display.planes)
        for (int offset = 0; offset < host::plane_size; ++offset)
            if (off_page(offset)) plane[offset] = off_page_fill;
}

bool off_page_untouched() {
    for (auto& plane : host::display.planes)
        for (int offset = 0; offset < host::plane_size; ++offset)
            if (off_page(offset) && plane[offset] != off_page_fill) return false;
    return true;
}

// Every pixel of a page that is not colour 0.
Pixels lit(int page = 0) {
    Pixels pixels;
    for (int y = 0; y < host::screen_height; ++y)
        for (int x = 0; x < host::screen_width; ++x)
            if (pixel(page, x, y) != 0) pixels.insert({x, y});
    return pixels;
}

Pixels column(int x, int y1, int y2) {
    Pixels pixels;
    for (int y = y1; y <= y2; ++y) pixels.insert({x, y});
    return pixels;
}

Pixels row(int y, int x1, int x2) {
    Pixels pixels;
    for (int x = x1; x <= x2; ++x) pixels.insert({x, y});
    return pixels;
}

// Only the 350 × 80 bytes of a page that show are cleared. The rest of it holds the off-page
// filling, and wiping that would make TearDown() report a stray write.
void blank_page(int page) {
    for (auto& plane : host::display.planes) std::memset(plane + page_offset(page), 0, host::screen_height * host::row_bytes);
}

class Draw : public ::testing::Test {
protected:
    void SetUp() override {
        test::fresh_machine();
        set_screen(9, 0, 0);
        // The filling goes in last, so that nothing the two calls before it do to the planes can
        // pass for a stray write.
        fill_off_page();
    }
    void TearDown() override {
        EXPECT_TRUE(off_page_untouched()) << "a write outside the pages";
        EXPECT_EQ(frame::pending_error(), 0);
    }
};

void line(PointArg start, PointArg end, std::optional<int> colour = 15, Form form = Form::line,
          std::optional<std::uint16_t> style = std::nullopt) {
    draw_line({start, end, colour, form, style});
}

// ---- Segments and boxes ----------------------------------------------------

struct SegmentCase {
    const char* name;
    int x1, y1, x2, y2;
    Pixels expected;
};

TEST_F(Draw, SegmentsLightExactlyTheSteppedPixels) {
    // The shallow segment gives the same pixels from either end. Where the true line passes
    // halfway between two rows, as at x = 1 from (0, 0) to (2, 1), the pixel takes the right end's
    // row: (1, 1), and (1, 0) for the rising line.
    const SegmentCase cases[] = {
        {"one point", 5, 5, 5, 5, {{5, 5}}},
        {"shallow", 0, 0, 2, 1, {{0, 0}, {1, 1}, {2, 1}}},
        {"shallow reversed", 2, 1, 0, 0, {{0, 0}, {1, 1}, {2, 1}}},
        {"shallow rising", 0, 1, 2, 0, {{0, 1}, {1, 0}, {2, 0}}},
        {"diagonal", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"steep", 0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {"left of the screen", -20, 5, -3, 100, {}},
        {"entering from the left", -10, 100, 10, 100, row(100, 0, 10)},
        {"off the bottom right corner", 700, 300, 600, 400, {}},
        // Single precision alone would swing these ends for ever near the corner.
        {"through the corner", -14, 32, 0, 0, {{0, 0}}},
        {"through the corner, reversed", 0, 0, -14, 32, {{0, 0}}},
        {"steeply through the corner", -20, 316, 0, 0, {{0, 0}}},
        {"across the page", -100, 175, 800, 175, row(175, 0, 639)},
        {"down the right edge", 639, -5, 639, 400, column(639, 0, 349)},
    };
    for (const SegmentCase& c : cases) {
        blank_page(0);
        line(at(c.x1, c.y1), at(c.x2, c.y2));
        EXPECT_TRUE(test::same_pixels(lit(), c.expected)) << c.name;
    }
}

TEST_F(Draw, ClippedSegmentsEndAndStayOnThePage) {
    // Lines through the corners of the page from far away, where rounding is worst.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> far(-32768, 32767), near(-3, 3);
    const int corners[4][2] = {{0, 0}, {639, 0}, {0, 349}, {639, 349}};
    for (int i = 0; i < 20000; ++i) {
        const auto& corner = corners[i % 4];
        const int x1 = far(random) / (1 << (i % 12)), y1 = far(random) / (1 << (i % 12));
        const int x2 = corner[0] + near(random), y2 = corner[1] + near(random);
        draw_segment(x1, y1, x2, y2, 1 + i % 15);
        // The first end is mirrored through the second, so this line passes by the corner and goes
        // on beyond it: both ends may need cutting. The colour is never 0. What is checked is that
        // all the calls return and, in TearDown(), that no byte outside the pages was hit.
        draw_segment(x2 + (x2 - x1), y2 + (y2 - y1), x1, y1, 1 + i % 15);
    }
    EXPECT_EQ(pixel(1, 0, 0), 0);   // the other page untouched
}

TEST_F(Draw, FilledBoxIsCutToTheScreen) {
    line(at(-10, -10), at(5, 5), 15, Form::filled_box);
    Pixels expected;
    for (int y = 0; y <= 5; ++y) expected.merge(row(y, 0, 5));
    EXPECT_TRUE(test::same_pixels(lit(), expected));
}

TEST_F(Draw, WholeScreenFilledBoxMakesEveryPixelColour8) {
    line(at(0, 0), at(639, 349), 8, Form::filled_box);
    for (int y = 0; y < host::screen_height; ++y)
        for (int x = 0; x < host::screen_width; ++x) ASSERT_EQ(pixel(0, x, y), 8) << x << "," << y;
    EXPECT_TRUE(lit(1).empty());
}

TEST_F(Draw, FilledBoxRowsAreExactAtByteEdges) {
    // x 3 to 9 takes the low five bits of byte 0 and the high two of byte 1 (masks 0x1F and 0xC0);
    // 17 to 18 lies inside byte 2 (0x60).
    line(at(3, 10), at(9, 12), 6, Form::filled_box);   // within and across byte boundaries
    line(at(17, 20), at(18, 20), 9, Form::filled_box);
    Pixels expected = row(10, 3, 9);
    expected.merge(row(11, 3, 9));
    expected.merge(row(12, 3, 9));
    expected.merge(row(20, 17, 18));
    EXPECT_TRUE(test::same_pixels(lit(), expected));
    EXPECT_EQ(pixel(0, 3, 11), 6);
    EXPECT_EQ(pixel(0, 18, 20), 9);
}

TEST_F(Draw, BoxOutlineDrawsTheFourSidesOnly) {
    line(at(348, 348), at(1, 1), 12, Form::box);
    Pixels expected = row(1, 1, 348);
    expected.merge(row(348, 1, 348));
    expected.merge(column(1, 1, 348));
    expected.merge(column(348, 1, 348));
    EXPECT_TRUE(test::same_pixels(lit(), expected));
    EXPECT_EQ(pixel(0, 1, 1), 12);
}

TEST_F(Draw, StyleIsRotatedBeforeEachPixelAndStartsAfreshPerSegment) {
    // The pattern is used from its highest bit down, one bit a pixel: 0xF0F0 lights four, skips
    // four and, after 16 pixels, begins again, hence 16 to 19.
    line(at(0, 0), at(19, 0), 15, Form::line, 0xF0F0);
    Pixels expected = row(0, 0, 3);
    expected.merge(row(0, 8, 11));
    expected.merge(row(0, 16, 19));
    EXPECT_TRUE(test::same_pixels(lit(), expected));

    // A vertical segment is drawn from its second point, upwards.
    blank_page(0);
    // 0xC000 lights only the first two pixels drawn, which shows where the segment began.
    line(at(5, 0), at(5, 9), 15, Form::line, 0xC000);
    EXPECT_TRUE(test::same_pixels(lit(), Pixels{{5, 9}, {5, 8}}));

    // Each row of a styled filled box starts the pattern again.
    blank_page(0);
    line(at(0, 0), at(3, 1), 15, Form::filled_box, 0x8000);
    EXPECT_TRUE(test::same_pixels(lit(), Pixels{{0, 0}, {0, 1}}));
}

TEST_F(Draw, LineColourIsCutToFourBitsAndDefaultsToTheDrawingColour) {
    line(at(0, 0), at(0, 0), 0x1E);
    EXPECT_EQ(pixel(0, 0, 0), 14);
    set_colour(13, 0);
    line(at(1, 0), at(1, 0), std::nullopt);
    EXPECT_EQ(pixel(0, 1, 0), 13);
}

// ---- The last point --------------------------------------------------------

TEST_F(Draw, LastPointFollowsEachOperation) {
    line(at(10, 20), at(700, 20));
    EXPECT_EQ(state.last_point, (Point{700, 20}));   // as given, not as clipped

    draw_circle({at(100, 100), 5, 4});
    EXPECT_EQ(state.last_point, (Point{100, 100}));
    draw_line({std::nullopt, at(120, 100), 2});
    for (int x = 100; x <= 120; ++x) EXPECT_EQ(pixel(0, x, 100), 2) << x;   // from the centre
    EXPECT_EQ(state.last_point, (Point{120, 100}));

    // A relative start counts from the last point, a relative end from the start.
    line(relative(5, 5), relative(10, 0));
    // The start is (120 + 5, 100 + 5) = (125, 105), and the end counts from there, not from the
    // old last point: (135, 105).
    EXPECT_EQ(state.last_point, (Point{135, 105}));
    for (int x = 125; x <= 135; ++x) EXPECT_EQ(pixel(0, x, 105), 15) << x;

    draw_circle({relative(-35, 0), 20, 3});
    EXPECT_EQ(state.last_point, (Point{100, 105}));

    // Setting the screen puts the last point at the middle, (320, 175), so a line without a start
    // begins there.
    set_screen(9, 0, 0);
    blank_page(0);
    draw_line({std::nullopt, at(330, 175), 15});
    EXPECT_TRUE(test::same_pixels(lit(), row(175, 320, 330)));
}

// ---- Ellipses --------------------------------------------------------------

struct RadiusCase {
    double radius;
    int rx, ry;
    std::int64_t k, bx, by;
    int top, bottom, left, right;
};

TEST_F(Draw, RecorderRadiiGiveTheWorkedValues) {
    // The outline is bx·x² + by·y² = k, with k = 100·rx² in these cases and both weights cut to
    // whole numbers: for radius 10, rx = 10 and ry = 7 give bx = 10000 / 100 = 100 and by = 10000
    // / 49 = 204. The extremes are the centre (180, 174) less or plus the radii.
    const RadiusCase cases[] = {
        {10, 10, 7, 10'000, 100, 204, 167, 181, 170, 190},
        {100, 100, 73, 1'000'000, 100, 187, 101, 247, 80, 280},
        {120, 120, 88, 1'440'000, 100, 185, 86, 262, 60, 300},
        {150, 150, 109, 2'250'000, 100, 189, 65, 283, 30, 330},
    };
    for (const RadiusCase& c : cases) {
        const Radii radii = ellipse_radii(c.radius, default_aspect);
        EXPECT_EQ(radii, (Radii{c.rx, c.ry})) << c.radius;
        const auto weights = ellipse_weights(radii.rx, radii.ry);
        ASSERT_TRUE(weights);
        EXPECT_EQ(weights->k, c.k);
        EXPECT_EQ(weights->bx, c.bx);
        EXPECT_EQ(weights->by, c.by);

        blank_page(0);
        draw_circle({at(180, 174), c.radius, 12});
        int top = 999, bottom = -1, left = 999, right = -1;
        for (const auto& [x, y] : lit()) {
            top = std::min(top, y), bottom = std::max(bottom, y);
            left = std::min(left, x), right = std::max(right, x);
        }
        EXPECT_EQ(top, c.top) << c.radius;
        EXPECT_EQ(bottom, c.bottom) << c.radius;
        EXPECT_EQ(left, c.left) << c.radius;
        EXPECT_EQ(right, c.right) << c.radius;
        EXPECT_EQ(pixel(0, 180, c.top), 12);
    }
}

TEST_F(Draw, DefaultAspectIsTheStoredValueNotTheNearestTo073) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &default_aspect, sizeof bits);
    // One step below 0.73f, and it matters when rounding: 150 × this value is just under 109.5 and
    // gives 109, while 150 × 0.73f is just over and gives 110.
    EXPECT_EQ(bits, 0x3F3AE147u);
    EXPECT_EQ(ellipse_radii(150, default_aspect).ry, 109);
    EXPECT_EQ(ellipse_radii(150, 0.73f).ry, 110);
    std::vector<int> ring_ry;
    for (int r = 10; r <= 150; r += 20) ring_ry.push_back(ellipse_radii(r, default_aspect).ry);
    EXPECT_EQ(ring_ry, (std::vector<int>{7, 22, 36, 51, 66, 80, 95, 109}));
    EXPECT_EQ(ellipse_radii(100, 2), (Radii{50, 100}));   // an aspect of 1 or more keeps ry
}

TEST_F(Draw, QuarterPathOfRadius10) {
    const std::vector<PathPoint> expected = {{0, 7}, {1, 7}, {2, 7}, {3, 7}, {4, 6}, {5, 6}, {6, 6},
                                             {7, 5}, {8, 4}, {9, 3}, {10, 2}, {10, 1}, {10, 0}};
    EXPECT_EQ(quarter_path(10, 7), expected);
    draw_circle({at(180, 174), 10, 12});
    // The 13 points are mirrored into four quadrants. The 11 off the axes light four pixels each,
    // the first and last only two: 44 + 4 = 48.
    EXPECT_EQ(lit().size(), 48u);
}

TEST_F(Draw, RadiusZeroLightsFourPixelsAroundTheCentre) {
    // A radius of 0 is drawn as 1 both ways: the path is (0, 1), (1, 0), and the centre itself
    // stays dark.
    draw_circle({at(50, 60), 0, 15});
    EXPECT_TRUE(test::same_pixels(lit(), Pixels{{50, 59}, {50, 61}, {49, 60}, {51, 60}}));
}

TEST_F(Draw, SizeTestsRefuseHugeAndNegativeRadii) {
    EXPECT_TRUE(ellipse_weights(6553, 6553));
    EXPECT_FALSE(ellipse_weights(6554, 100));
    EXPECT_FALSE(ellipse_weights(100, -3));
    draw_circle({at(320, 175), 7000, 15, std::nullopt, std::nullopt, 1.0});
    draw_circle({at(320, 175), -20, 15});
    EXPECT_TRUE(lit().empty());
}

TEST_F(Draw, LopsidedEllipsesInTheThousandsKeepTheirTruePath) {
    // Bx here is 100 × 6553², beyond 32 bits: the path must not wrap.
    const std::vector<PathPoint> tall = quarter_path(1, 6553);
    ASSERT_EQ(tall.size(), 6554u);
    EXPECT_EQ(tall.front(), (PathPoint{0, 6553}));
    EXPECT_EQ(tall.back(), (PathPoint{1, 0}));
    const std::vector<PathPoint> round = quarter_path(6553, 6553);
    ASSERT_FALSE(round.empty());
    EXPECT_EQ(round.back(), (PathPoint{6553, 0}));
    // rx 1: near the centre the path runs at x = 1, two columns either side of it.
    draw_circle({at(320, 175), 6553, 15, std::nullopt, std::nullopt, 6553.0});
    Pixels expected = column(319, 0, 349);
    expected.merge(column(321, 0, 349));
    EXPECT_TRUE(test::same_pixels(lit(), expected));
}

TEST_F(Draw, RadiusOutOf16BitsIsAnOverflow) {
    draw_circle({at(320, 175), 40000, 15});
    EXPECT_EQ(frame::pending_error(), 6);
    EXPECT_TRUE(lit().empty());
    frame::record.pending_error = 0;   // taken as seen
}

// ---- Arcs ------------------------------------------------------------------

void arc(double radius, int colour, double start, double end, Point centre = {180, 174}) {
    draw_circle({at(centre.x, centre.y), radius, colour, start, end});
}

TEST_F(Draw, RecorderFirstArcs) {
    // Angles run anticlockwise from the right, in radians, while y grows downwards. With ry = 73
    // the arc ends 73 sin 0.1 = 7.3 rows up, at row 167; with radius 120 and ry = 88 it ends 88
    // sin 0.05 = 4.4 rows up, at row 170.
    arc(100, 14, 0, 0.1f);
    EXPECT_TRUE(test::same_pixels(lit(), column(280, 167, 174)));
    EXPECT_EQ(pixel(0, 280, 167), 14);

    blank_page(0);
    arc(120, 13, 0, 0.05f);
    EXPECT_TRUE(test::same_pixels(lit(), column(300, 170, 174)));
    EXPECT_EQ(pixel(0, 300, 170), 13);
}

TEST_F(Draw, LastArcOfASweepStopsShortOfAngle0) {
    float angle = 0;
    // Adding 0.01f over and over gathers rounding errors, so the angle is built up step by step
    // instead of being written as 6.17. The end stays below 2π = 6.2832 and rounds to one row
    // under the centre, which is why (278, 174) is not lit.
    for (int step = 0; step < 617; ++step) angle += 0.01f;
    ASSERT_NEAR(angle, 6.17004633, 1e-6);
    const float end = 0.1f + angle;
    ASSERT_NEAR(end, 6.27004623, 1e-6);
    arc(98, 14, angle, end);
    Pixels expected = column(278, 175, 181);
    expected.insert({277, 182});
    EXPECT_TRUE(test::same_pixels(lit(), expected));
}

// Blanks the page before and after, so what a test has drawn is gone: it must take its lit()
// first.
Pixels whole_ellipse(double radius, Point centre = {180, 174}) {
    blank_page(0);
    draw_circle({at(centre.x, centre.y), radius, 15});
    Pixels pixels = lit();
    blank_page(0);
    return pixels;
}

TEST_F(Draw, ArcsWhoseEndsMeet) {
    arc(100, 15, 1, 1);   // equal angles: one pixel at (round(100 cos 1), −round(73 sin 1))
    EXPECT_TRUE(test::same_pixels(lit(), Pixels{{234, 113}}));

    blank_page(0);
    arc(10, 15, 1, 1.01);   // short, both ends round to (5, −6)
    EXPECT_TRUE(test::same_pixels(lit(), Pixels{{185, 168}}));

    const Pixels whole = whole_ellipse(10);
    // From 1.01 on to 1 goes almost all the way round. Its ends fall on one pixel, as in the short
    // arc before, yet here the whole ellipse must appear.
    arc(10, 15, 1.01, 1);   // nearly the whole way round
    EXPECT_TRUE(test::same_pixels(lit(), whole));

    blank_page(0);
    draw_circle({at(180, 174), 10, 15, 1.0, std::nullopt});   // one angle alone
    EXPECT_TRUE(test::same_pixels(lit(), whole));
    blank_page(0);
    draw_circle({at(180, 174), 10, 15, std::nullopt, 2.0});
    EXPECT_TRUE(test::same_pixels(lit(), whole));
}

TEST_F(Draw, ArcThroughAngle0) {
    // A start greater than the end means that the arc passes through angle 0. Its ends lie 73 sin
    // 0.083 = 6.1 rows below the centre and 7.3 above.
    arc(100, 15, 6.2, 0.1);
    const Pixels pixels = lit();
    EXPECT_TRUE(pixels.count({280, 174}));   // angle 0
    EXPECT_TRUE(pixels.count({280, 167}));   // just below 0.1
    EXPECT_TRUE(pixels.count({280, 180}));   // just above 6.2
    for (const auto& [x, y] : pixels) {
        EXPECT_GE(x, 278);
        EXPECT_LE(std::abs(y - 174), 7);
    }
    // From 6.2 round to 0.1 the other way lights everything else on the ellipse.
    blank_page(0);
    arc(100, 15, 0.1, 6.2);
    Pixels rest = lit();
    rest.merge(Pixels(pixels));
    EXPECT_TRUE(test::same_pixels(rest, whole_ellipse(100)));
}

TEST_F(Draw, NegativeAngleAddsTheRadiusLine) {
    arc(100, 15, 1, 1.5);
    const Pixels arc_only = lit();
    EXPECT_FALSE(arc_only.count({180, 174}));
    // The point at angle 1 is (180 + 54, 174 − 61). A minus sign only asks for the line to the
    // centre; the arc is that of the angle's absolute value.
    line(at(234, 113), at(180, 174));
    const Pixels expected = lit();

    blank_page(0);
    arc(100, 15, -1, 1.5);
    EXPECT_TRUE(test::same_pixels(lit(), expected));
    EXPECT_TRUE(lit().count({180, 174}));
    EXPECT_EQ(state.last_point, (Point{180, 174}));
}

// ---- Clipping of ellipses --------------------------------------------------

// The straightforward method, kept here to check the one in use: walk the whole
// quarter path for every ellipse and test each of its four mirrored pixels.
int reference_code(int u, int w) {
    // The result grows along the ellipse anticlockwise from angle 0, so an arc is a range of
    // numbers and no angle is worked out per pixel. u is to the right, w upwards; within a
    // quadrant |u| and |w| change in opposite directions. With radii up to 400 the quadrants take
    // about −400 to 400, 1600 to 2400, 3600 to 4400 and 5600 to 6400 and do not overlap; much
    // larger radii would mix them.
    if (u >= 0 && w >= 0) return w - u;
    if (u < 0 && w >= 0) return 2000 - u - w;
    if (u < 0 && w < 0) return 4000 + u - w;
    return 6000 + u + w;
}

int reference_round(double v) { return std::fabs(v) < 65536 ? static_cast<int>(std::nearbyint(v)) : 0; }

void reference_circle(const CircleArgs& args) {
    const Point centre = convert_point(args.centre).point;
    const int colour = args.colour ? *args.colour & 15 : state.drawing_colour;
    const Radii radii = ellipse_radii(args.radius, args.aspect.value_or(default_aspect));
    auto put = [&](int x, int y) {
        if (state.clip.x1 <= x && x <= state.clip.x2 && state.clip.y1 <= y && y <= state.clip.y2) plot(x, y, colour);
    };
    bool is_arc = args.start_angle && args.end_angle;
    int s = 0, e = 0;
    if (is_arc) {
        int ends[2][2];
        for (int i = 0; i < 2; ++i) {
            const double angle = i == 0 ? *args.start_angle : *args.end_angle;
            ends[i][0] = reference_round(radii.rx * std::cos(std::fabs(angle)));
            ends[i][1] = -reference_round(radii.ry * std::sin(std::fabs(angle)));
            // The radius line comes before the early returns below, so it is drawn even when the
            // arc is a single pixel or the radii are refused.
            if (angle < 0) draw_segment(centre.x + ends[i][0], centre.y + ends[i][1], centre.x, centre.y, colour);
        }
        const double a = std::fabs(*args.start_angle), b = std::fabs(*args.end_angle);
        // Whether the way anticlockwise from a to b is at most half a turn. From 1 to 1.01 it is;
        // from 1.01 to 1, a − b = 0.01 is not over π, so the way is long and the meeting ends
        // stand for nearly a whole ellipse.
        const bool short_way = a < b ? b - a <= std::numbers::pi : a - b > std::numbers::pi;
        if (ends[0][0] == ends[1][0] && ends[0][1] == ends[1][1] && (a == b || short_way)) {
            put(centre.x + ends[0][0], centre.y + ends[0][1]);
            return;
        }
        s = reference_code(ends[0][0], -ends[0][1]);
        e = reference_code(ends[1][0], -ends[1][1]);
    }
    // This follows the ends, which use the radii as given: a radius of 0 is raised to 1 only for
    // the walk.
    const int rx = radii.rx == 0 ? 1 : radii.rx, ry = radii.ry == 0 ? 1 : radii.ry;
    const auto weights = ellipse_weights(rx, ry);
    if (!weights) return;
    auto plot4 = [&](int x, int y) {
        const int offsets[4][2] = {{x, y}, {-x, y}, {x, -y}, {-x, -y}};
        for (const auto& o : offsets) {
            const int c = reference_code(o[0], -o[1]);
            // If e is not above s the arc wraps through angle 0 and takes both tails of the range.
            // With e equal to s, the long way round, any number passes one of the two tests and
            // the whole ellipse is drawn.
            if (!is_arc || (e > s ? s <= c && c <= e : c >= s || c <= e)) put(centre.x + o[0], centre.y + o[1]);
        }
    };
    const std::int64_t bx = weights->bx, by = weights->by;
    // f is bx·x² + by·y² − k at the current point, t is 2·bx·x and u is 2·by·y. So raising x by
    // one adds t + bx to f, and lowering y by one takes off u − by, with no multiplication on the
    // way.
    std::int64_t f = by * ry * ry - weights->k, u = 2 * by * ry, t = 0;
    int x = 0, y = ry;
    // Where the curve is flatter than 45° (t < u) x moves each time and y only sometimes; in the
    // second loop the roles change. Both loops test at the end, so the top point is plotted and
    // the walk runs down to y = 0, whatever x has reached.
    do {
        plot4(x, y);
        if (2 * f + 2 * (t + bx) >= u - by) y--, f -= u - by, u -= 2 * by;
        x++, f += t + bx, t += 2 * bx;
    } while (t < u);
    do {
        plot4(x, y);
        if (f + (t + bx) / 2 <= u - by) x++, f += t + bx, t += 2 * bx;
        y--, f -= u - by, u -= 2 * by;
    } while (y >= 0);
}

// Holds all plane bytes, the off-page ones included, so that a comparison also finds writes
// outside the pages.
struct Memory {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(host::plane_count * host::plane_size);
    void save() {
        for (int p = 0; p < host::plane_count; ++p)
            std::memcpy(bytes.data() + p * host::plane_size, host::display.planes[p], host::plane_size);
    }
    void restore() const {
        for (int p = 0; p < host::plane_count; ++p)
            std::memcpy(host::display.planes[p], bytes.data() + p * host::plane_size, host::plane_size);
    }
    bool matches_display() const {
        for (int p = 0; p < host::plane_count; ++p)
            if (std::memcmp(bytes.data() + p * host::plane_size, host::display.planes[p], host::plane_size)) return false;
        return true;
    }
};

// Draws with both methods from the same display and state; true when every byte agrees.
bool same_as_reference(const CircleArgs& args, const Memory& before, Memory& scratch) {
    // The last point is put back before the second run, because a circle moves it and a relative
    // centre would count from it. Afterwards the display holds the reference's drawing: callers
    // blank or restore it before looking at pixels.
    const Point last = state.last_point;
    before.restore();
    draw_circle(args);
    scratch.save();
    const Point after = state.last_point;
    before.restore();
    state.last_point = last;
    reference_circle(args);
    return scratch.matches_display() && state.last_point == after;
}

TEST_F(Draw, EllipsePartlyOffTheScreenDrawsOnlyItsVisiblePixels) {
    Memory before, scratch;
    before.save();
    for (const Point centre : {Point{-50, 100}, Point{700, 400}, Point{320, -100}, Point{630, 175}}) {
        EXPECT_TRUE(same_as_reference({at(centre.x, centre.y), 120, 14}, before, scratch)) << centre.x;
        EXPECT_TRUE(same_as_reference({at(centre.x, centre.y), 150, 13, 0.5, 4.0}, before, scratch)) << centre.x;
    }
    blank_page(0);
    draw_circle({at(-50, 100), 120, 14});   // rx 120, ry 88: the right part shows
    EXPECT_EQ(pixel(0, 70, 100), 14);
    const Pixels pixels = lit();
    EXPECT_EQ(std::count_if(pixels.begin(), pixels.end(), [](auto p) { return p.first == 0; }), 2);
    for (const auto& [x, y] : pixels) EXPECT_LE(x, 70);
}

TEST_F(Draw, EllipseReachingPastRxWritesNothingBeyondTheEdge) {
    const double aspect = 1.044;
    // 119 / 1.044 rounds to 114, but the walk ends at x = 115. The centre at 525 puts 114 on the
    // last column, 639, and 115 one past it.
    ASSERT_EQ(ellipse_radii(119, aspect), (Radii{114, 119}));
    const std::vector<PathPoint> path = quarter_path(114, 119);
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(path.back(), (PathPoint{115, 0}));
    // The rightmost of the four extreme pixels, (639, 174), is on the screen, the
    // path's last points are not.
    draw_circle({at(525, 174), 119, 15, std::nullopt, std::nullopt, aspect});
    Pixels expected;
    for (const PathPoint& p : path)
        for (const int x : {525 - p.x, 525 + p.x})
            for (const int y : {174 - p.y, 174 + p.y})
                if (x <= 639) expected.insert({x, y});
    EXPECT_TRUE(test::same_pixels(lit(), expected));
    EXPECT_EQ(pixel(0, 0, 175), 0);   // where x 640 of row 174 would land

    Memory before, scratch;
    blank_page(0);
    before.save();
    EXPECT_TRUE(same_as_reference({at(525, 174), 119, 15, std::nullopt, std::nullopt, aspect}, before, scratch));
    EXPECT_TRUE(same_as_reference({at(525, 174), 119, 15, 6.0, 0.3, aspect}, before, scratch));
}

TEST_F(Draw, RandomEllipsesAndArcsMatchTheStraightforwardMethod) {
    std::mt19937 random(20261222);
    auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    auto chance = [&](double p) { return std::bernoulli_distribution(p)(random); };
    // Random bytes go into all planes: over a blank page, a plane bit that should have been
    // cleared and was not would go unseen.
    for (auto& plane : host::display.planes)
        for (int i = 0; i < host::plane_size; ++i)
            if (!off_page(i)) plane[i] = static_cast<std::uint8_t>(random());
    Memory before, scratch;
    before.save();
    int failures = 0;
    for (int i = 0; i < 6000 && failures < 5; ++i) {
        CircleArgs args;
        args.centre = at(std::round(uniform(-450, 1090)), std::round(uniform(-450, 800)));
        args.radius = chance(0.3) ? std::round(uniform(0, 400)) : uniform(0, 400);
        if (chance(0.02)) args.radius = 0;
        args.colour = static_cast<int>(random() % 16);
        if (chance(0.5)) args.aspect = chance(0.8) ? uniform(0.3, 3) : uniform(0.01, 40);
        // 0 leaves out the start, 1 the end, and 2 to 7 give both. When the start is missing, the
        // line below that copies it to the end removes both, which gives a plain ellipse.
        const int angles = static_cast<int>(random() % 8);   // mostly arcs
        auto angle = [&] { return chance(0.1) ? std::round(uniform(-7, 7)) : uniform(-8, 14); };
        if (angles != 0) args.start_angle = static_cast<float>(angle());
        if (angles != 1) args.end_angle = static_cast<float>(angle());
        if (chance(0.05)) args.end_angle = args.start_angle;
        if (chance(0.1) && args.start_angle) args.end_angle = static_cast<float>(*args.start_angle + uniform(-0.05, 0.05));
        if (!same_as_reference(args, before, scratch)) {
            ++failures;
            ADD_FAILURE() << "centre " << args.centre.x << "," << args.centre.y << " radius " << args.radius
                          << " aspect " << args.aspect.value_or(-1) << " angles " << args.start_angle.value_or(-99)
                          << " " << args.end_angle.value_or(-99);
        }
    }
    before.restore();
}

// An arc in each colour over pixels of every colour, on either page, drawn twice
// (worked out, then kept): each of its pixels takes the colour, in all four planes,
// and every other pixel of both pages keeps its own.
TEST_F(Draw, ArcSetsEachPlaneToItsColourAndLeavesTheOtherPixels) {
    reference_circle({at(180, 174), 100, 15, 0.5, 1.2});
    const Pixels arc_pixels = lit();
    ASSERT_EQ(arc_pixels.size(), 54u);
    // Any 16 pixels side by side have 16 different colours, and the two pages differ at each
    // place, so an arc passes over many colours and a pixel that lands on the wrong page can be
    // told.
    const auto background = [](int page, int x, int y) { return (x + 3 * y + 5 * page) % 16; };
    const auto paint = [](int page, int x, int y, int colour) {
        for (int plane = 0; plane < host::plane_count; ++plane) {
            std::uint8_t& byte = host::display.planes[plane][pixel_offset(page, x, y)];
            byte = (colour >> plane & 1) ? (byte | pixel_bit(x)) : (byte & ~pixel_bit(x));
        }
    };
    for (int page = 0; page < 2; ++page)
        for (int colour = 0; colour < 16; ++colour)
            for (int time = 0; time < 2; ++time) {
                for (int p = 0; p < 2; ++p)
                    for (int y = 0; y < host::screen_height; ++y)
                        for (int x = 0; x < host::screen_width; ++x) paint(p, x, y, background(p, x, y));
                set_screen(9, page, 0);
                arc(100, colour, 0.5, 1.2);
                int wrong = 0;
                for (int p = 0; p < 2; ++p)
                    for (int y = 0; y < host::screen_height; ++y)
                        for (int x = 0; x < host::screen_width; ++x) {
                            const bool on_arc = p == page && arc_pixels.count({x, y});
                            if (pixel(p, x, y) != (on_arc ? colour : background(p, x, y)) && ++wrong <= 3)
                                ADD_FAILURE() << "page " << page << " colour " << colour << " time " << time << ": pixel "
                                              << x << "," << y << " of page " << p << " is " << pixel(p, x, y);
                        }
            }
}

// ---- Pace ------------------------------------------------------------------

TEST_F(Draw, WorkIsChargedAsTheMachineWouldDoIt) {
    host::machine.pending_work = 0;
    draw_circle({at(180, 174), 10, 15});   // 13 points on the quarter path
    EXPECT_EQ(host::machine.pending_work, 13 * host::cost::path_point);
    host::machine.pending_work = 0;
    // The walk along the quarter path is charged whole: an arc, though it lights fewer pixels,
    // costs the same 13 points as the ellipse.
    arc(10, 15, 0, 0.5);
    EXPECT_EQ(host::machine.pending_work, 13 * host::cost::path_point);
    host::machine.pending_work = 0;
    line(at(0, 0), at(3, 3));
    EXPECT_EQ(host::machine.pending_work, 4 * host::cost::line_pixel);
    host::machine.pending_work = 0;
    line(at(4, 5), at(15, 5));   // two bytes of a row, in four planes
    EXPECT_EQ(host::machine.pending_work, 2 * 4 * host::cost::row_byte);
}

TEST_F(Draw, DrawingOnThePageOnViewMarksItChanged) {
    set_screen(9, 1, 0);
    // Cleared after set_screen(), so that only the circle can set it. Drawing goes to page 1 here
    // while page 0 is on view.
    host::display.changed = false;
    draw_circle({at(180, 174), 50, 15});
    EXPECT_FALSE(host::display.changed);
    set_screen(9, 0, 0);
    host::display.changed = false;
    draw_circle({at(180, 174), 50, 15});
    EXPECT_TRUE(host::display.changed);
}

}  // namespace
