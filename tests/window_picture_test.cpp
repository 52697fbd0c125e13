// The window's picture without a display: the taps that scale the page, the
// pixels drawn against a plain two-step scale worked out here, and a frame that
// redraws only what changed coming out the same as one drawn whole.
#include "host/files/screenshot.h"
#include "host/display/picture.h"
#include "screen/draw.h"
#include "screen/screen.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// A tap names a source pixel and how far to blend towards the next one. At a whole multiple no
// output pixel lies across an edge: with 350 tripled, outputs 0, 1 and 2 all take pixel 0,
// unblended.
TEST(ScaleTaps, WholeMultiplesRepeatEachPixelAndBlendNothing) {
    struct Case {
        int source, multiple;
    };
    for (const Case test : {Case{350, 1}, {350, 2}, {350, 3}, {640, 2}, {7, 5}}) {
        const std::vector<host::Tap> taps = host::scale_taps(test.source, test.multiple, test.source * test.multiple);
        int wrong = 0;
        // Mismatches are counted and checked once per case, so a wrong scale gives one failure and
        // not hundreds.
        for (int j = 0; j < static_cast<int>(taps.size()); ++j) wrong += !(taps[j] == host::Tap{j / test.multiple, 0});
        EXPECT_EQ(wrong, 0) << test.source << " x" << test.multiple;
    }
}

// Output j has its centre at (j + 0.5) * enlarged / output - 0.5. For 4 pixels tripled to 12 and
// shown on 10, j = 2 gives 2.5, halfway between enlarged pixels 2 and 3, which belong to source
// pixels 0 and 1: tap {0, 32}, a half being 32 of 64 steps. For j = 1 the centre is 1.3, and both
// neighbours belong to pixel 0, so nothing is blended.
TEST(ScaleTaps, SmallFractionalScalesByHand) {
    // 2 pixels doubled to 4, then 3: the middle one sits half on each.
    EXPECT_EQ(host::scale_taps(2, 2, 3), (std::vector<host::Tap>{{0, 0}, {0, 32}, {1, 0}}));
    // 3 to 2 at no whole scale: centres at 0.25 and 1.75 source pixels.
    EXPECT_EQ(host::scale_taps(3, 1, 2), (std::vector<host::Tap>{{0, 16}, {1, 48}}));
    // 4 pixels tripled to 12, then 10: two edges fall between window pixels.
    EXPECT_EQ(host::scale_taps(4, 3, 10),
              (std::vector<host::Tap>{{0, 0}, {0, 0}, {0, 32}, {1, 0}, {1, 0}, {2, 0}, {2, 0}, {2, 32}, {3, 0}, {3, 0}}));
}

TEST(ScaleTaps, FractionalScalesBlendAtMostOnePixelAtEachSourceEdge) {
    struct Case {
        int source, multiple, output;
    };
    // The widths of the pictures of 700, 1050 and 1400 lines, and a short window's height.
    for (const Case test : {Case{640, 2, 933}, {640, 2, 1000}, {640, 3, 1400}, {640, 3, 1867}, {350, 1, 300}}) {
        SCOPED_TRACE(std::to_string(test.source) + " x" + std::to_string(test.multiple) + " to " +
                     std::to_string(test.output));
        const std::vector<host::Tap> taps = host::scale_taps(test.source, test.multiple, test.output);
        ASSERT_EQ(static_cast<int>(taps.size()), test.output);
        // Counted under the left pixel of each edge: entry 5 is the number of outputs that mix
        // source pixels 5 and 6.
        std::vector<int> blends_at_edge(test.source, 0);
        for (int j = 0; j < test.output; ++j) {
            const host::Tap tap = taps[j];
            ASSERT_GE(tap.from, 0);
            ASSERT_GE(tap.blend, 0);
            ASSERT_LT(tap.blend, host::blend_steps);
            // A blended tap also reads the pixel after `from`, so that one has to exist as well;
            // an unblended tap may name the last pixel.
            ASSERT_LT(tap.from + (tap.blend ? 1 : 0), test.source);
            if (j > 0) {
                // Taps never step back: after a tap that blends pixels 0 and 1, the next must
                // start at 1 or later.
                ASSERT_GE(tap.from, taps[j - 1].from + (taps[j - 1].blend ? 1 : 0));
            }
            if (tap.blend) ++blends_at_edge[tap.from];
        }
        EXPECT_LE(*std::max_element(blends_at_edge.begin(), blends_at_edge.end()), 1);
        // The 350 to 300 case has no enlargement and has more source pixels than outputs, so some
        // cannot be the start of a tap. It is left out here.
        if (test.multiple > 1) {
            // Enlarged first, so no source pixel is lost.
            std::vector<bool> seen(test.source, false);
            for (const host::Tap tap : taps) seen[tap.from] = true;
            EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0);
        }
    }
}

// ---- Drawing ---------------------------------------------------------------

void random_page(std::mt19937& random) {
    // Fills the global display that the drawing code reads, including the pages that are not
    // visible, and sets border and visible page to known values. Tests call it first, so what an
    // earlier test left there does not matter.
    for (auto& plane : host::display.planes)
        for (auto& byte : plane) byte = static_cast<std::uint8_t>(random());
    // Palette entries are colour values of six bits, 0 to 63.
    for (int i = 0; i < 16; ++i) host::display.palette[i] = static_cast<std::uint8_t>(random() & 63);
    host::display.border = 2;
    host::display.visible_page = 0;
}

// The form drawn pixels have: opaque, with red in bits 16 to 23, green in 8 to 15 and blue in 0 to
// 7.
std::uint32_t colour(std::uint8_t value) {
    const host::Rgb rgb = host::rgb_of(value);
    return 0xFF000000u | rgb.r << 16 | rgb.g << 8 | rgb.b;
}

int channel(std::uint32_t pixel, int shift) { return static_cast<int>(pixel >> shift & 0xFF); }

// A drawing area with rows longer than its width, as a surface may have.
struct Canvas {
    // The order of these members matters: pitch_pixels is initialised before pixels, whose size is
    // computed from it. The filler value has 0x12 in its top byte while drawn pixels have 0xFF
    // there, so an untouched pixel can be recognised.
    int width, height, pitch_pixels;
    std::vector<std::uint32_t> pixels;
    Canvas(int across, int down)
        : width(across), height(down), pitch_pixels(across + 3), pixels(static_cast<std::size_t>(pitch_pixels) * down,
                                                                          0x12345678) {}
    std::uint32_t* data() { return pixels.data(); }
    // The drawing code takes the distance between rows in bytes, four to a pixel.
    int pitch() const { return pitch_pixels * 4; }
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * pitch_pixels + x]; }
    // Compares the visible width of each row and ignores the spare pixels at its end. Both
    // canvases must have the same size.
    bool operator==(const Canvas& other) const {
        for (int y = 0; y < height; ++y)
            if (!std::equal(&pixels[y * pitch_pixels], &pixels[y * pitch_pixels + width],
                            &other.pixels[y * other.pitch_pixels]))
                return false;
        return true;
    }
};

// `shown` remembers what the canvas already holds, so the pair has to be kept together from frame
// to frame; a new Shown makes the next call draw the whole canvas.
std::vector<host::Area> draw(host::Shown& shown, Canvas& canvas) {
    return host::draw_changes(shown, canvas.data(), canvas.pitch(), canvas.width, canvas.height);
}

// The page pixel at sharp-picture position k along one axis of `source`, and
// the tent filter's sample at window pixel j of `output`: (pixel, next, weight).
struct Sample {
    int pixel, next;
    double weight;
};
// Computes in floating point what the taps hold in whole steps. With 2 pixels doubled and shown on
// 3, j = 1 gives u = 1.5 and k = 1, so pixel 0, next 1 and weight 0.5. Where k and k + 1 fall in
// the same source pixel the weight has no effect. The clamp keeps the outermost outputs from
// reaching outside the picture.
Sample sample(int j, int source, int multiple, int output) {
    const int sharp = source * multiple;
    const double u = std::clamp((j + 0.5) * sharp / output - 0.5, 0.0, sharp - 1.0);
    const int k = std::min(static_cast<int>(std::floor(u)), sharp - 1);
    return {k / multiple, std::min(k + 1, sharp - 1) / multiple, u - k};
}

// The picture as the sharp enlargement, then a linear scale, would show it.
::testing::AssertionResult matches_two_step_scale(const Canvas& canvas, host::Scale scale) {
    const host::PictureLayout layout = host::picture_layout(canvas.width, canvas.height, scale);
    const std::uint32_t border = colour(host::display.border);
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x) {
            const int px = x - layout.x, py = y - layout.y;
            const std::uint32_t pixel = canvas.at(x, y);
            // Outside the picture the colour has to be exact, since nothing is blended into the
            // border.
            if (px < 0 || py < 0 || px >= layout.width || py >= layout.height) {
                if (pixel != border)
                    return ::testing::AssertionFailure() << "border (" << x << ", " << y << ") is " << std::hex << pixel;
                continue;
            }
            const Sample across = sample(px, 640, layout.across, layout.width);
            const Sample down = sample(py, 350, layout.down, layout.height);
            // Reads page 0 whichever page is visible, so a test that shows another page must first
            // give it the same contents.
            auto page = [](int sx, int sy) { return colour(host::display.palette[host::pixel_colour(0, sx, sy)]); };
            for (int shift : {0, 8, 16}) {
                auto lerp = [](double a, double b, double t) { return a + (b - a) * t; };
                // The two rows are blended across first and their results are then blended down,
                // one colour channel at a time.
                const double top = lerp(channel(page(across.pixel, down.pixel), shift),
                                        channel(page(across.next, down.pixel), shift), across.weight);
                const double bottom = lerp(channel(page(across.pixel, down.next), shift),
                                           channel(page(across.next, down.next), shift), across.weight);
                const double expected = lerp(top, bottom, down.weight);
                // Each blend is within half a step of its weight (2 of 255) and rounded.
                const double allowed = down.weight == 0 ? 2.5 : 5;
                if (std::abs(channel(pixel, shift) - expected) > allowed)
                    return ::testing::AssertionFailure() << "picture pixel (" << px << ", " << py << ") is "
                                                         << std::hex << pixel << ", channel " << std::dec << shift
                                                         << " should be " << expected;
            }
        }
    return ::testing::AssertionSuccess();
}

TEST(DrawChanges, AFullFrameIsTheSharpPictureScaledLinearlyWithTheBorderRound) {
    std::mt19937 random(3);
    random_page(random);
    // 700 lines at 933 columns in a larger area; the same 700 exactly; too short for 350 lines.
    for (const host::Scale scale : {host::Scale::integer, host::Scale::fit})
        for (auto [width, height] : {std::pair{1000, 800}, {933, 700}, {400, 600}, {1920, 1080}, {1280, 690}}) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) +
                         (scale == host::Scale::fit ? " fit" : " integer"));
            Canvas canvas(width, height);
            host::Shown shown;
            // The scale is part of Shown and has to be set before the first draw; the check is
            // given the same value so that both work out the same layout.
            shown.scale = scale;
            const std::vector<host::Area> areas = draw(shown, canvas);
            // Nothing has been drawn for this Shown before, so the one area reported must be the
            // whole canvas, border included.
            ASSERT_EQ(areas.size(), 1u);
            EXPECT_EQ(areas[0].width, width);
            EXPECT_EQ(areas[0].height, height);
            EXPECT_TRUE(matches_two_step_scale(canvas, scale));
            // The first spare pixel after the top row must still hold the filler; code that took
            // the width for the pitch, or wrote too far, would change it.
            EXPECT_EQ(canvas.pixels[width], 0x12345678u) << "past the row's end";
        }
}

TEST(DrawChanges, AtWholeMultiplesEveryPageRowIsThatManyIdenticalRows) {
    std::mt19937 random(4);
    random_page(random);
    Canvas canvas(1867, 1400);   // 4 × 350 lines
    host::Shown shown;
    draw(shown, canvas);
    // Each row is compared with the first of its group of four: row 7 with row 4, since 7 / 4 * 4
    // = 4. Every seventh column is enough of a sample.
    for (int y = 0; y < 1400; ++y) {
        for (int x = 0; x < 1867; x += 7) {
            // Pure colours only, except in the one column at a page pixel's edge.
            const std::uint32_t pixel = canvas.at(x, y);
            ASSERT_EQ(pixel, canvas.at(x, y / 4 * 4)) << x << ", " << y;
        }
    }
    // Columns: each page pixel's colour, or a blend of two neighbours in one column between them.
    const std::vector<host::Tap> columns = host::scale_taps(640, 3, 1867);
    for (int x = 0; x < 1867; ++x) {
        const std::uint32_t expected = colour(host::display.palette[host::pixel_colour(0, columns[x].from, 0)]);
        if (!columns[x].blend) {
            ASSERT_EQ(canvas.at(x, 0), expected) << x;
        }
    }
}

// Changes like a program's: a pen's short stroke, a word of text, the page's corners.
void scribble(std::mt19937& random, int strokes) {
    // A row of the page is 80 bytes for each plane. A stroke covers up to 12 rows and 3 bytes, cut
    // off at the page's right and bottom edges. In each byte one bit of one plane is flipped, and
    // a flip always changes that pixel's colour number.
    for (int i = 0; i < strokes; ++i) {
        const int y = static_cast<int>(random() % 350), column = static_cast<int>(random() % 80);
        const int rows = 1 + static_cast<int>(random() % 12), bytes = 1 + static_cast<int>(random() % 3);
        for (int row = y; row < std::min(350, y + rows); ++row)
            for (int byte = column; byte < std::min(80, column + bytes); ++byte)
                host::display.planes[random() % 4][row * 80 + byte] ^= static_cast<std::uint8_t>(1u << random() % 8);
    }
}

TEST(DrawChanges, ALaterFrameDrawsOnlyWhatChangedAndComesOutAsAWholeRedraw) {
    for (auto [width, height] : {std::pair{1000, 800}, {933, 700}, {400, 600}, {1920, 1080}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        std::mt19937 random(5);
        random_page(random);
        Canvas partly(width, height);
        host::Shown shown;
        draw(shown, partly);
        // The second call sees the same display and the same canvas, so it must report no area at
        // all.
        EXPECT_TRUE(draw(shown, partly).empty()) << "nothing changed, nothing drawn";
        for (int frame = 0; frame < 20; ++frame) {
            scribble(random, frame % 4 + 1);
            if (frame == 7) host::display.planes[0][0] ^= 0x80;            // the top left pixel
            // 349 * 80 + 79 = 27999 is the last byte of the page's 28000, and its lowest bit is
            // the rightmost pixel. Together with the top left one this tests both ends of the
            // search for changes.
            if (frame == 8) host::display.planes[3][349 * 80 + 79] ^= 1;   // the bottom right one
            const Canvas before = partly;
            const std::vector<host::Area> areas = draw(shown, partly);
            ASSERT_FALSE(areas.empty());
            long drawn = 0;
            for (const host::Area& area : areas) drawn += static_cast<long>(area.width) * area.height;
            // Without this limit a frame that redrew everything would pass the remaining checks
            // too. A few strokes must stay below a quarter of the canvas.
            EXPECT_LT(drawn, static_cast<long>(width) * height / 4) << "frame " << frame;
            // What the window is told to show covers every pixel that changed.
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    if (partly.at(x, y) != before.at(x, y)) {
                        // An area includes its left and top edge but not x + width or y + height.
                        const bool inside = std::any_of(areas.begin(), areas.end(), [&](const host::Area& a) {
                            return x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height;
                        });
                        ASSERT_TRUE(inside) << "frame " << frame << ": (" << x << ", " << y << ") outside the areas";
                    }
            // The same display drawn from nothing is the reference. Because `partly` is carried
            // through all the frames, a pixel missed once stays wrong until something draws over
            // it.
            Canvas whole(width, height);
            host::Shown fresh;
            draw(fresh, whole);
            ASSERT_TRUE(partly == whole) << "frame " << frame;
        }
    }
}

TEST(DrawChanges, VectorInstructionsMakeTheSamePixelsAsThePlainWay) {
    for (auto [width, height] : {std::pair{933, 700}, {1000, 800}, {1867, 1400}, {1920, 1080}, {2560, 1440}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        std::mt19937 random(7);
        random_page(random);
        Canvas vector(width, height), plain(width, height);
        // Each way has its own Shown and its own canvas, so nothing remembered from one can be
        // used by the other.
        host::Shown vector_shown, plain_shown;
        auto draw_both = [&] {
            // The switch is global, so it is set before each draw and left on at the end, for the
            // tests that come after.
            host::vector_scaling = true;
            draw(vector_shown, vector);
            host::vector_scaling = false;
            draw(plain_shown, plain);
            host::vector_scaling = true;
        };
        draw_both();
#if defined(__x86_64__)
        // Equal pictures would prove little if the plain way had been used for both, so the vector
        // run has to report that it was not.
        EXPECT_TRUE(vector_shown.vector_rows) << "made with the vector instructions";
#endif
        ASSERT_TRUE(vector == plain) << "whole frame";
        // The later frames are partial redraws, so the two ways must also agree when only some
        // rows are made again.
        for (int frame = 0; frame < 10; ++frame) {
            scribble(random, 3);
            draw_both();
            ASSERT_TRUE(vector == plain) << "frame " << frame;
        }
    }
}

TEST(DrawChanges, PaletteBorderPageOrSizeRedrawEverything) {
    std::mt19937 random(6);
    random_page(random);
    Canvas canvas(1000, 800);
    host::Shown shown;
    draw(shown, canvas);
    // A full redraw is one area of the target's size with the right picture in it. `shown` keeps
    // its default scale, which the comparison takes to be fit.
    auto redraws_all = [&](Canvas& target) {
        const std::vector<host::Area> areas = draw(shown, target);
        return areas.size() == 1 && areas[0].width == target.width && areas[0].height == target.height &&
               matches_two_step_scale(target, host::Scale::fit);
    };
    // Flipping all six bits is certain to change the entry and keeps it within 0 to 63.
    host::display.palette[5] ^= 0x3F;
    EXPECT_TRUE(redraws_all(canvas)) << "palette";
    host::display.border = 9;
    EXPECT_TRUE(redraws_all(canvas)) << "border";
    host::display.visible_page = 1;
    // 28000 bytes are 80 for each of 350 rows. The copy is made before the draw because the
    // comparison reads page 0 while page 1 is visible.
    std::memcpy(host::display.planes[0] + host::page_size, host::display.planes[0], 28000);   // page 1 as page 0
    for (int plane = 1; plane < 4; ++plane)
        std::memcpy(host::display.planes[plane] + host::page_size, host::display.planes[plane], 28000);
    EXPECT_TRUE(redraws_all(canvas)) << "page";
    host::display.visible_page = 0;
    Canvas larger(1280, 1024);
    EXPECT_TRUE(redraws_all(larger)) << "size";
    // Neither the display nor the canvas changes here, so this flag alone has to bring about the
    // full redraw.
    shown.valid = false;   // the window's surface lost
    EXPECT_TRUE(redraws_all(larger)) << "not valid";
}

}  // namespace

namespace {

// The screenshot as shown is what every image viewer shows as it is: a circle of
// the screen (at the default aspect) is round in it, as on the monitor of the day.
TEST(ShownScreenshot, CirclesAreRound) {
    // The circle is drawn through the screen routines on a machine in its starting state, so
    // palette and pages left by the drawing tests cannot reach this picture.
    test::fresh_machine();
    test::run([] {
        screen::set_screen(9, 0, 0);
        screen::draw_circle({screen::at(320, 175), 150, 15});
    });
    const std::vector<std::uint32_t> pixels = host::shown_picture(host::Look::sharp);
    // The limits start outside the picture on the wrong sides, so the first white pixel sets all
    // four. If none is found, `right` stays -1 and the assertion below stops the test.
    int left = host::screenshot_width, right = -1, top = host::screenshot_height, bottom = -1;
    for (int y = 0; y < host::screenshot_height; ++y)
        for (int x = 0; x < host::screenshot_width; ++x)
            if ((pixels[static_cast<std::size_t>(y) * host::screenshot_width + x] & 0xFFFFFF) == 0xFFFFFF) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, 0) << "no ring drawn";
    // Both edges belong to the ring, hence the + 1: columns 10 to 19 are 10 wide. One pixel of
    // difference is allowed for rounding in the scaling.
    EXPECT_NEAR(right - left + 1, bottom - top + 1, 1) << "ring " << right - left + 1 << " wide, "
                                                       << bottom - top + 1 << " tall";
}

}  // namespace
