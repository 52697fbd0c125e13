// The crt look without a display: its light kept over flat areas, its
// scanlines' period, the glow's reach, the vector and plain ways alike, a frame
// that redraws only what changed alike with one drawn whole, and the pictures
// of the recorder's chart pinned in both looks.
#include "host/display/picture.h"
#include "host/display/picture_rows.h"
#include "tests/support.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The EGA's own palette at start: colours 0–5, brown (20), 7, then 56–63.
constexpr std::uint8_t default_palette[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

// Pixels lie row by row with no gap between rows, so a row is width × 4 bytes long, the stride
// that draw() passes on. at() checks nothing: x and y must be inside the picture.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Colour numbers, one a pixel, are split over the planes: bit n of a number goes to plane n, and a
// byte's leftmost pixel is its highest bit. The pixel at x = 10 is in byte 1 under the mask 0x80
// >> 2 = 0x20. The planes are cleared first because bits are only ORed in. `numbers` must hold a
// whole page, as no index is checked.
void set_page(const std::vector<std::uint8_t>& numbers) {
    test::fresh_machine();
    std::memcpy(host::display.palette, default_palette, sizeof default_palette);
    host::display.visible_page = 0;
    for (auto& plane : host::display.planes) std::memset(plane, 0, sizeof plane);
    for (int y = 0; y < host::screen_height; ++y)
        for (int x = 0; x < host::screen_width; ++x)
            for (int plane = 0; plane < host::plane_count; ++plane)
                if (numbers[static_cast<std::size_t>(y) * host::screen_width + x] >> plane & 1)
                    host::display.planes[plane][y * host::row_bytes + x / 8] |= static_cast<std::uint8_t>(0x80 >> x % 8);
}

void flat_page(int colour) {
    set_page(std::vector<std::uint8_t>(static_cast<std::size_t>(host::screen_width) * host::screen_height,
                                       static_cast<std::uint8_t>(colour)));
}

// The engine's raw output is cut to 0–15 without a distribution: the standard fixes mt19937's
// sequence but not how a distribution uses it, so a seed gives the same page with any library.
void random_page(unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> numbers(static_cast<std::size_t>(host::screen_width) * host::screen_height);
    for (auto& number : numbers) number = static_cast<std::uint8_t>(random() % 16);
    set_page(numbers);
}

// A drawing area of `width` × `height` drawn whole in `look`, the vector way or not.
Picture draw(host::Look look, int width, int height, bool vector, host::Shown* kept = nullptr) {
    Picture picture{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
    host::Shown local;
    // Without `kept` the picture is drawn against a new Shown, so nothing counts as already on
    // screen and all of it is made. With `kept` the caller holds the state afterwards and can go
    // on drawing changes into the same pixels.
    host::Shown& shown = kept ? *kept : local;
    shown.look = look;
    host::vector_scaling = vector;
    host::draw_changes(shown, picture.pixels.data(), width * 4, width, height);
    // The switch is global and goes back to on, not to its former value: a caller that goes on
    // drawing the plain way by itself must set it again after each draw().
    host::vector_scaling = true;
    return picture;
}

bool has_vector_way() { return host::ssse3_rows() != nullptr; }

// A level in linear light, as the monitor's gamma of 2.2 makes it.
double linear(int level) { return std::pow(level / 255.0, 2.2); }

struct Size {
    int width, height;
};
const Size look_sizes[] = {{1400, 1050}, {933, 700}, {1440, 1080}};

TEST(CrtLook, FlatAreasKeepTheirLightAndWhiteStaysWhite) {
    for (const Size size : look_sizes)
        for (const bool vector : {false, true}) {
            if (vector && !has_vector_way()) continue;
            for (int colour = 0; colour < 16; ++colour) {
                SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " colour " +
                             std::to_string(colour) + (vector ? " vector" : " plain"));
                flat_page(colour);
                const Picture picture = draw(host::Look::crt, size.width, size.height, vector);
                const host::Rgb sharp = host::rgb_of(default_palette[colour]);
                const int sharp_levels[3] = {sharp.r, sharp.g, sharp.b};
                // An area well inside, many scanlines and mask columns across.
                double sums[3] = {};
                int count = 0;
                for (int y = size.height / 4; y < size.height * 3 / 4; ++y)
                    for (int x = size.width / 4; x < size.width * 3 / 4; ++x, ++count) {
                        const std::uint32_t pixel = picture.at(x, y);
                        // Light adds up linearly but levels do not, so each level is converted
                        // before it is summed: half the pixels at 255 and half at 0 give the light
                        // of level 186, not of 127.
                        for (int channel = 0; channel < 3; ++channel)
                            sums[channel] += linear(static_cast<int>(pixel >> (16 - 8 * channel) & 0xFF));
                    }
                for (int channel = 0; channel < 3; ++channel) {
                    // The tolerance is 3 % of the light wanted. For a channel the colour lacks it
                    // is 0, so there the crt picture has to be exactly black.
                    const double want = linear(sharp_levels[channel]), mean = sums[channel] / count;
                    EXPECT_NEAR(mean, want, 0.03 * want) << "channel " << channel;
                }
                if (colour == 15) {
                    int not_white = 0;
                    // White is held to more than its mean: each pixel of the picture, the edges
                    // included, must be full white, so neither scanlines nor mask may show on it.
                    for (const std::uint32_t pixel : picture.pixels) not_white += pixel != 0xFFFFFFFFu;
                    EXPECT_EQ(not_white, 0);
                }
            }
        }
}

// The rows where a column's light is lower than above and no higher than
// below: one in each page row's height, between the page rows.
std::vector<int> darkest_rows(const Picture& picture, int x) {
    std::vector<int> rows;
    for (int y = 1; y + 1 < picture.height; ++y) {
        const int here = picture.at(x, y) >> 8 & 0xFF, above = picture.at(x, y - 1) >> 8 & 0xFF,
                  below = picture.at(x, y + 1) >> 8 & 0xFF;
        // Strict against the row above, loose against the row below: a dip several rows deep
        // counts once, at its first row. Levels 170, 120, 120, 170 give only the first 120.
        if (here < above && here <= below) rows.push_back(y);
    }
    return rows;
}

TEST(CrtLook, ScanlinePeriodIsThePageRowsHeightOnScreen) {
    struct Case {
        Size size;
        double period;   // picture rows a page row: the height / 350
    };
    const Case cases[] = {{{1400, 1050}, 3.0}, {{933, 700}, 2.0}, {{1440, 1080}, 1080.0 / 350}, {{1867, 1400}, 4.0}};
    // White would show no dips to measure, as the test above demands; a grey does.
    flat_page(7);   // light grey, AAh in each channel
    for (const Case test : cases)
        for (const bool vector : {false, true}) {
            if (vector && !has_vector_way()) continue;
            SCOPED_TRACE(std::to_string(test.size.width) + "x" + std::to_string(test.size.height) +
                         (vector ? " vector" : " plain"));
            const Picture picture = draw(host::Look::crt, test.size.width, test.size.height, vector);
            const std::vector<int> rows = darkest_rows(picture, test.size.width / 2);
            // 350 page rows leave 349 gaps between them. The lower bound allows for some that are
            // not found, and also keeps front(), back() and the division below from meeting an
            // empty list.
            ASSERT_GE(rows.size(), 300u);
            // The mean over the whole height evens out whole-row positions: with 1080 rows the
            // period is 3.086, though each gap is a whole number of rows. One row of error over
            // some 348 gaps moves the mean by 0.003, well within 0.01.
            const double period = static_cast<double>(rows.back() - rows.front()) / (rows.size() - 1);
            EXPECT_NEAR(period, test.period, 0.01);
        }
}

TEST(CrtLook, NoScanlinesBelowTwoPictureRowsAPageRow) {
    flat_page(7);
    // 933 × 699 is one row short of the two picture rows a page row (700) that scanlines need; the
    // others lie further down, at about 1.4 and 1.7.
    for (const Size size : {Size{933, 699}, Size{640, 480}, Size{800, 600}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const Picture picture = draw(host::Look::crt, size.width, size.height, has_vector_way());
        const host::PictureLayout layout = host::picture_layout(size.width, size.height, host::Scale::fit);
        int differing = 0;
        for (int y = layout.y + 1; y < layout.y + layout.height; ++y)
            differing += picture.at(layout.x + layout.width / 2, y) != picture.at(layout.x + layout.width / 2, layout.y);
        EXPECT_EQ(differing, 0);
    }
}

TEST(CrtLook, GlowReachesItsRadiusAndNoFurther) {
    // One white pixel on black at (320, 175): its light reaches 2 page pixels
    // across and 1 down, each picture pixel made from those lit, all else black.
    std::vector<std::uint8_t> numbers(static_cast<std::size_t>(host::screen_width) * host::screen_height, 0);
    numbers[175 * host::screen_width + 320] = 15;
    for (const Size size : {Size{1400, 1050}, Size{933, 700}})
        for (const bool vector : {false, true}) {
            if (vector && !has_vector_way()) continue;
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) +
                         (vector ? " vector" : " plain"));
            set_page(numbers);
            const Picture picture = draw(host::Look::crt, size.width, size.height, vector);
            const int scale = size.height / host::screen_height;   // whole at these sizes
            // One tap a picture column: the page column it is read from and, when blend is set,
            // the next one mixed in. At 1400 across 640 a page column is 2.19 picture columns
            // wide, so some straddle two.
            const std::vector<host::Tap> columns = host::scale_taps(host::screen_width, scale, size.width);
            // The page columns a picture column reads.
            auto reads = [&](int x, int page_column) {
                const host::Tap tap = columns[x];
                return tap.from == page_column || (tap.blend && tap.from + 1 == page_column);
            };
            auto reads_within = [&](int x, int first, int last) {
                for (int column = first; column <= last; ++column)
                    if (reads(x, column)) return true;
                return false;
            };
            int lit_outside = 0;
            for (int y = 0; y < size.height; ++y)
                for (int x = 0; x < size.width; ++x) {
                    // Dividing by the scale gives the page row: 174 to 176 are picture rows 522 to
                    // 530 at scale 3. A column that blends counts as inside if either page column
                    // it reads is within reach, since that one alone can light it.
                    const bool inside = y / scale >= 174 && y / scale <= 176 && reads_within(x, 318, 322);
                    if (!inside && picture.at(x, y) != 0xFF000000u) ++lit_outside;
                }
            EXPECT_EQ(lit_outside, 0);
            // It does reach the radius: some of each farthest page pixel's picture pixels are lit.
            struct Reached {
                int column, row;
            };
            for (const Reached farthest : {Reached{318, 175}, Reached{322, 175}, Reached{320, 174}, Reached{320, 176}}) {
                int lit = 0;
                // Only columns read from the farthest page column alone are counted. A blended one
                // could owe its light to a neighbour nearer the centre and would hide a glow that
                // stops short.
                for (int y = farthest.row * scale; y < (farthest.row + 1) * scale; ++y)
                    for (int x = 0; x < size.width; ++x)
                        if (columns[x].from == farthest.column && !columns[x].blend)
                            lit += picture.at(x, y) != 0xFF000000u;
                EXPECT_GT(lit, 0) << "page pixel (" << farthest.column << ", " << farthest.row << ")";
            }
        }
}

TEST(CrtLook, VectorAndPlainWaysMakeTheSameBytes) {
    if (!has_vector_way()) GTEST_SKIP() << "no SSSE3 here";
    random_page(7);
    for (const Size size : {Size{1400, 1050}, Size{933, 700}, Size{1440, 1080}, Size{1920, 1080}, Size{1001, 803},
                            Size{640, 480}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const Picture plain = draw(host::Look::crt, size.width, size.height, false);
        const Picture vector = draw(host::Look::crt, size.width, size.height, true);
        EXPECT_TRUE(plain.pixels == vector.pixels);
    }
}

TEST(CrtLook, AFrameOfChangesIsTheWholeFrame) {
    // Changes at the page's edges and inside, then the look switched both ways.
    struct Change {
        int plane, offset;
    };
    // An offset is row × 80 + byte: the four corners of the page come first, then two bytes inside
    // it.
    const Change changes[] = {{0, 0}, {3, 79}, {1, 349 * 80}, {2, 349 * 80 + 79}, {0, 175 * 80 + 40}, {3, 100 * 80 + 7}};
    for (const Size size : {Size{1400, 1050}, Size{933, 700}, Size{1001, 803}})
        for (const bool vector : {false, true}) {
            if (vector && !has_vector_way()) continue;
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) +
                         (vector ? " vector" : " plain"));
            random_page(3);
            host::Shown shown;
            Picture picture = draw(host::Look::sharp, size.width, size.height, vector, &shown);
            host::vector_scaling = vector;
            shown.look = host::Look::crt;
            host::draw_changes(shown, picture.pixels.data(), size.width * 4, size.width, size.height);
            for (const Change change : changes) {
                // 0x81 flips the first and last pixel of the byte, whose glow falls into the bytes
                // on either side: a redraw limited to the changed byte would fail here. XOR alters
                // the plane whatever was there, so some area must be reported.
                host::display.planes[change.plane][change.offset] ^= 0x81;
                const std::vector<host::Area> areas =
                    host::draw_changes(shown, picture.pixels.data(), size.width * 4, size.width, size.height);
                EXPECT_FALSE(areas.empty());
                EXPECT_TRUE(picture.pixels == draw(host::Look::crt, size.width, size.height, vector).pixels)
                    << "after the change of plane " << change.plane << " byte " << change.offset;
                // The draw() just above turned the vector way back on.
                host::vector_scaling = vector;
            }
            shown.look = host::Look::sharp;
            host::draw_changes(shown, picture.pixels.data(), size.width * 4, size.width, size.height);
            host::vector_scaling = true;
            EXPECT_TRUE(picture.pixels == draw(host::Look::sharp, size.width, size.height, vector).pixels)
                << "back to sharp";
        }
}

// ---- The pictures pinned ------------------------------------------------------

// The recorder's chart after a whole sweep, from its golden snapshot.
void chart_page() {
    const test::Snapshot chart = test::read_snapshot(test::golden_path("recorder-620-esc"));
    ASSERT_EQ(chart.width, host::screen_width);
    ASSERT_EQ(chart.height, host::screen_height);
    set_page(chart.pixels);
    // The snapshot keeps palette entries as RGB while the display wants the palette value, so it
    // is searched for among all 64. If two values gave one RGB the higher would win; an entry that
    // matches none keeps what set_page() put there.
    for (int i = 0; i < 16 && i < static_cast<int>(chart.palette.size()); ++i)
        for (int value = 0; value < 64; ++value) {
            const host::Rgb rgb = host::rgb_of(static_cast<std::uint8_t>(value));
            if (rgb.r == chart.palette[i].r && rgb.g == chart.palette[i].g && rgb.b == chart.palette[i].b)
                host::display.palette[i] = static_cast<std::uint8_t>(value);
        }
}

bool write_rgb(const std::string& path, const Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    // A pixel is a 32-bit number with red at bits 16–23; on a little-endian machine its bytes lie
    // in memory as blue, green, red, alpha. The stride of 0 below tells libpng that the rows are
    // packed.
    image.format = PNG_FORMAT_BGRA;
    return png_image_write_to_file(&image, path.c_str(), 0, picture.pixels.data(), 0, nullptr) != 0;
}

bool read_rgb(const std::string& path, Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // The order matters: the first call fills in the size, which the pixel buffer needs, and the
    // format set after it is what the second call converts the file to. On false the picture may
    // already be changed.
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_BGRA;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.pixels.assign(static_cast<std::size_t>(picture.width) * picture.height, 0);
    return png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr) != 0;
}

// The picture against tests/golden/<name>.png; REMAKE_GOLDEN=1 makes that file anew.
::testing::AssertionResult matches_golden_picture(const std::string& name, const Picture& actual) {
    const std::string golden = test::golden_path(name);
    const char* remake = std::getenv("REMAKE_GOLDEN");
    if (remake && std::string(remake) == "1") {
        if (!write_rgb(golden, actual)) return ::testing::AssertionFailure() << "could not write " << golden;
        std::printf("remade %s\n", golden.c_str());
        return ::testing::AssertionSuccess();
    }
    Picture expected;
    if (!read_rgb(golden, expected))
        return ::testing::AssertionFailure() << "no golden picture " << golden << ": run ./dev golden to make it";
    if (expected.width != actual.width || expected.height != actual.height)
        return ::testing::AssertionFailure() << name << " is " << actual.width << "x" << actual.height
                                             << ", expected " << expected.width << "x" << expected.height;
    int differing = 0, first_x = -1, first_y = -1;
    // The && keeps differing++ to pixels that differ, and its old value is 0 once only, so first_x
    // and first_y hold the first in reading order.
    for (int y = 0; y < actual.height; ++y)
        for (int x = 0; x < actual.width; ++x)
            if (actual.at(x, y) != expected.at(x, y) && differing++ == 0) first_x = x, first_y = y;
    if (differing == 0) return ::testing::AssertionSuccess();
    const std::string kept = test::temporary_directory("mismatch-" + name) + "/actual.png";
    write_rgb(kept, actual);
    return ::testing::AssertionFailure() << name << ": " << differing << " pixels differ, the first at (" << first_x
                                         << ", " << first_y << "); the actual picture: " << kept;
}

TEST(CrtLook, TheChartMatchesItsPinnedPicturesBothWays) {
    struct Case {
        const char* golden;
        host::Look look;
        Size size;
    };
    const Case cases[] = {{"chart-crt-1400x1050", host::Look::crt, {1400, 1050}},
                          {"chart-crt-933x700", host::Look::crt, {933, 700}},
                          {"chart-sharp-1400x1050", host::Look::sharp, {1400, 1050}}};
    // Both ways are held to one file, so they must agree with each other too. When the files are
    // being remade the plain way comes last and its picture is the one that stays.
    for (const Case test : cases)
        for (const bool vector : {true, false}) {
            if (vector && !has_vector_way()) continue;
            SCOPED_TRACE(std::string(test.golden) + (vector ? " vector" : " plain"));
            chart_page();
            EXPECT_TRUE(matches_golden_picture(test.golden, draw(test.look, test.size.width, test.size.height, vector)));
        }
}

}  // namespace
