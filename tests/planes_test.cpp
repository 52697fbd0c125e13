/*
 * Runs the planes tool as a separate process on small made-up pictures and compares its output
 * files, messages and exit status with exact expectations. Most tests write a PNG or raw plane
 * files into a fresh temporary directory, run make, check or show there, and read the result back
 * as palette numbers through a snapshot. The picture tests go through made_and_shown, which ties
 * make and show together, so a wrong pixel there can come from either command. Tests of the file
 * format look at the bytes of the four plane files instead, and the tests of check build damaged
 * ones by hand. The shown picture lacks row 0 and column 0, which the pixel comparisons have to
 * allow for.
 */
#include "host/files/screen_png.h"
#include "screen/screen.h"
#include "tests/support.h"
#include "viewer/memory_image.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

using test::slurp;

// One bit a pixel in each plane makes 640 / 8 = 80 bytes a row and 80 × 350 = 28000 bytes a plane;
// the file sizes and row numbers expected below rest on these.
constexpr int width = 640;
constexpr int height = 350;



// build/bin/planes with these arguments, in `directory`.
test::RunResult planes(const fs::path& directory, const std::vector<std::string>& arguments) {
    return test::run_tool("planes", arguments, directory.string());
}

// The names in a directory, sorted.
std::vector<std::string> listing(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    // A directory iterator gives names in no specified order, so without sorting the comparisons
    // with fixed lists could fail by chance.
    std::sort(names.begin(), names.end());
    return names;
}

host::Rgb palette_colour(int colour) { return host::rgb_of(screen::default_palette[colour]); }

// Expects width × height palette numbers from 0 to 15, one byte each. An ASSERT leaves only this
// helper, not the test that called it, so after a failed write the test still goes on.
void write_indexed(const fs::path& path, const Bytes& colours) {
    host::Rgb palette[16];
    for (int i = 0; i < 16; ++i) palette[i] = palette_colour(i);
    std::string error;
    ASSERT_TRUE(host::write_screen_png(path.string(), colours.data(), palette, error)) << error;
}

// An RGB image without pHYs (square pixels).
void write_rgb(const fs::path& path, int w, int h, const std::function<host::Rgb(int, int)>& colour) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes pixels(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const host::Rgb c = colour(x, y);
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * w + x) * 3];
            p[0] = c.r, p[1] = c.g, p[2] = c.b;
        }
    // libpng is handed pointers to the rows, not the pixels themselves, so both vectors have to
    // stay alive and unresized until png_write_png returns.
    std::vector<png_bytep> rows(h);
    for (int y = 0; y < h; ++y) rows[y] = &pixels[static_cast<std::size_t>(y) * w * 3];
    png_init_io(png, file);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// The standard fixes the output of mt19937 for a given seed, so a seed names the same picture on
// each run, and two seeds serve as two different pictures.
Bytes random_picture(unsigned seed) {
    std::mt19937 random(seed);
    Bytes colours(width * height);
    for (auto& c : colours) c = static_cast<std::uint8_t>(random() % 16);
    return colours;
}

// What show should give for a full-size picture: the same pixels, but with row 0 and column 0 left
// at colour 0. Both loops start at 1 for that reason.
Bytes revealed(const Bytes& picture) {
    Bytes shown(width * height, 0);
    for (int y = 1; y < height; ++y)
        for (int x = 1; x < width; ++x) shown[y * width + x] = picture[y * width + x];
    return shown;
}

// make, then show: the picture the set holds.
Bytes made_and_shown(const fs::path& directory, const std::vector<std::string>& make_arguments) {
    std::vector<std::string> arguments{"make"};
    arguments.insert(arguments.end(), make_arguments.begin(), make_arguments.end());
    const test::RunResult made = planes(directory, arguments);
    EXPECT_EQ(made.status, 0) << made.err;
    const test::RunResult shown = planes(directory, {"show", "set", "shown.png"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    const test::Snapshot snapshot = test::read_snapshot((directory / "shown.png").string());
    EXPECT_EQ(snapshot.width, width);
    EXPECT_EQ(snapshot.height, height);
    EXPECT_EQ(snapshot.palette.size(), 16u);
    // 48 by 35 pixels per unit gives the 640×350 picture its 4:3 shape: 640 / 48 is 13.33 and 350
    // / 35 is 10.
    EXPECT_EQ(snapshot.phys_x, 48u);
    EXPECT_EQ(snapshot.phys_y, 35u);
    return snapshot.pixels;
}

TEST(Planes, SixteenColourPictureRoundTripsExactly) {
    const fs::path directory = test::temporary_directory("planes");
    const Bytes picture = random_picture(42);
    write_indexed(directory / "in.png", picture);
    EXPECT_EQ(made_and_shown(directory, {"in.png", "set"}), revealed(picture));
    // The whole listing is compared, so a temporary file left behind by either command fails the
    // test too.
    EXPECT_EQ(listing(directory), (std::vector<std::string>{"in.png", "set.BLU", "set.GRN", "set.INT", "set.RED", "shown.png"}));

    // The same colours as plain RGB, square pixels: still taken exactly, not fitted.
    const fs::path rgb = test::temporary_directory("planes");
    // Taken by its shape, a 640×350 picture with square pixels would be fitted to about 255 rows
    // with bands above and below. Equality with the first result shows that this size in palette
    // colours bypasses the fitting.
    write_rgb(rgb / "in.png", width, height, [&](int x, int y) { return palette_colour(picture[y * width + x]); });
    EXPECT_EQ(made_and_shown(rgb, {"in.png", "set"}), revealed(picture));
}

TEST(Planes, WrittenFilesAreTheMemoryImageFormat) {
    const fs::path directory = test::temporary_directory("planes");
    Bytes picture(width * height, 0);
    // 9 is 1001 in binary, so only planes 0 and 3 have this pixel's bit set; the 6 below is 0110,
    // planes 1 and 2. The two pixels sit at the very ends of the data, so a shift by a bit or a
    // byte shows up.
    picture[0] = 9;                          // blue and intensity bits of pixel (0, 0)
    picture[349 * width + 639] = 6;          // green and red bits of the last pixel
    write_indexed(directory / "in.png", picture);
    ASSERT_EQ(planes(directory, {"make", "in.png", "set"}).status, 0);
    for (const viewer::PlaneFile& file : viewer::plane_files) {
        const std::string bytes = slurp(directory / ("set" + std::string(file.extension)));
        ASSERT_EQ(bytes.size(), 7u + 28000u + 1u);
        // Kind FDh, then three little-endian words: segment A000h, offset 8000h and length 6D60h,
        // which is 28000. The explicit count of 7 is needed because the literal holds zero bytes,
        // at which a plain C string would end.
        EXPECT_EQ(bytes.substr(0, 7), std::string("\xFD\x00\xA0\x00\x80\x60\x6D", 7));
        // The leftmost pixel is the top bit of its byte and the rightmost the bottom bit. Pixel
        // (0, 0) is stored in the files even though show leaves it out.
        EXPECT_EQ(static_cast<std::uint8_t>(bytes[7]), (9 >> file.plane & 1) ? 0x80 : 0x00);
        EXPECT_EQ(static_cast<std::uint8_t>(bytes[7 + 27999]), (6 >> file.plane & 1) ? 0x01 : 0x00);
        EXPECT_EQ(bytes.back(), '\x1A');
    }
}

// The sRGB curve from a stored level to an amount of light between 0 and 1. Averages have to be
// taken in light, not in levels: level 128 is only about 0.216 of full light.
double linear(std::uint8_t level) {
    const double v = level / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The inverse of linear, for values from 0 to 1, rounded to the nearest level. Half of full light
// gives 1.055 × 0.5^(1/2.4) − 0.055 = 0.735, which is level 188.
std::uint8_t level(double linear_value) {
    const double v = linear_value <= 0.0031308 ? 12.92 * linear_value : 1.055 * std::pow(linear_value, 1 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::lround(255 * v));
}

// A colour the palette can make: `share` of colour `a` and the rest of `b`, mixed as light mixes.
host::Rgb mixture(int a, int b, double share) {
    const host::Rgb x = palette_colour(a), y = palette_colour(b);
    auto channel = [&](std::uint8_t p, std::uint8_t q) { return level(share * linear(p) + (1 - share) * linear(q)); };
    return {channel(x.r, y.r), channel(x.g, y.g), channel(x.b, y.b)};
}

TEST(Planes, DitheringKeepsTheMeanColourOfAFlatArea) {
    for (const host::Rgb flat : {mixture(4, 14, 0.5), mixture(1, 11, 0.3), mixture(8, 0, 0.25), mixture(6, 7, 0.6)}) {
        SCOPED_TRACE(std::to_string(flat.r) + "," + std::to_string(flat.g) + "," + std::to_string(flat.b));
        const fs::path directory = test::temporary_directory("planes");
        write_rgb(directory / "in.png", 800, 600, [&](int, int) { return flat; });   // 4:3: the whole screen
        const Bytes shown = made_and_shown(directory, {"in.png", "set"});
        double r = 0, g = 0, b = 0;
        int count = 0;
        std::set<int> used;
        // The 20-pixel margin keeps the blank row 0 and column 0, and whatever dithering does at
        // the edges, out of the mean. That leaves 600 × 310 pixels.
        for (int y = 20; y < height - 20; ++y)
            for (int x = 20; x < width - 20; ++x) {
                const host::Rgb c = palette_colour(shown[y * width + x]);
                r += linear(c.r), g += linear(c.g), b += linear(c.b);
                used.insert(shown[y * width + x]);
                ++count;
            }
        // The tolerance is half a percent of full light, not of the colour's own value, so it is
        // looser in proportion for dark mixtures.
        EXPECT_NEAR(r / count, linear(flat.r), 0.005);
        EXPECT_NEAR(g / count, linear(flat.g), 0.005);
        EXPECT_NEAR(b / count, linear(flat.b), 0.005);
        EXPECT_GT(used.size(), 1u) << "no dithering happened";

        // Without dithering the area is one colour.
        const Bytes plain = made_and_shown(directory, {"--no-dither", "--force", "in.png", "set"});
        // Starting at width + 1 skips row 0 and the first pixel of row 1, but column 0 of the
        // later rows is still in the range, so colour 0 is erased as well. If the flat colour
        // itself came out as 0 the set would be empty, hence "at most one".
        std::set<int> plain_colours(plain.begin() + width + 1, plain.end());
        plain_colours.erase(0);
        EXPECT_LE(plain_colours.size(), 1u);
    }
}

TEST(Planes, OtherShapesAreFittedKeepingTheirLook) {
    // The screen is 4:3 whatever its pixel counts. A square takes 3/4 of the width, 480 columns,
    // leaving 80 on each side: 80 to 559. An 8:3 picture takes half the height, 175 rows, and half
    // of the other 175 rounds down to 87: rows 87 to 261.
    const struct {
        int w, h;
        int left, top, right, bottom;   // the part of the screen the picture covers
    } cases[] = {
        {350, 350, 80, 0, 559, 349},     // square: 480 columns wide, centred
        {1600, 600, 0, 87, 639, 261},    // 8:3: 175 rows high, centred
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const fs::path directory = test::temporary_directory("planes");
        write_rgb(directory / "in.png", c.w, c.h, [](int, int) { return host::Rgb{255, 255, 255}; });
        const Bytes shown = made_and_shown(directory, {"in.png", "set"});
        for (int y = 1; y < height; ++y)
            for (int x = 1; x < width; ++x) {
                const bool covered = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
                // White is palette colour 15 exactly, so each covered pixel can be demanded to be
                // 15 with dithering on. ASSERT stops at the first wrong pixel instead of reporting
                // thousands.
                ASSERT_EQ(shown[y * width + x], covered ? 15 : 0) << "at " << x << "," << y;
            }
    }
}

TEST(Planes, InputItCannotUse) {
    const fs::path directory = test::temporary_directory("planes");
    std::ofstream(directory / "notes.png") << "not a picture at all";
    Bytes truncated;
    {
        // The cut file begins as a valid PNG, so it gets past the test for the file type and fails
        // only while being read, unlike notes.png.
        write_indexed(directory / "whole.png", random_picture(1));
        const std::string bytes = slurp(directory / "whole.png");
        std::ofstream(directory / "cut.png", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
        fs::remove(directory / "whole.png");
    }
    fs::create_directory(directory / "folder.png");
    fs::create_directory(directory / "folder.BLU");
    write_indexed(directory / "good.png", random_picture(3));
    // Taken once all the inputs exist; each case below must leave exactly these names, so the
    // cases do not depend on their order.
    const auto before = listing(directory);
    // Status 1 goes with files that cannot be used, 2 with a faulty command line. The messages are
    // compared as beginnings only: the one for cut.png stops where the reason starts, and an empty
    // one matches whatever is printed.
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    } cases[] = {
        {{"make", "notes.png", "set"}, 1, "planes: notes.png: not a PNG or JPEG file\n"},
        {{"make", "missing.png", "set"}, 1, "planes: missing.png: No such file or directory\n"},
        {{"make", "folder.png", "set"}, 1, "planes: folder.png: Is a directory\n"},
        {{"make", "cut.png", "set"}, 1, "planes: cut.png: unreadable PNG: "},
        {{"make", "good.png", "nowhere/set"}, 1, "planes: nowhere/set.BLU: No such file or directory; no file of the set was written\n"},
        {{"show", "folder", "out.png"}, 1, "planes: folder.BLU: not a regular file (the viewer stops with error 75)\n"},
        {{"check", "folder"}, 1, ""},
        {{"show", "set", "out.png"}, 1, "planes: set.BLU: no such file (the viewer stops with error 53)\n"},
        {{"make", "notes.png"}, 2, "planes: make needs IMAGE and BASE\n"},
        {{"make", "--sharpen", "notes.png", "set"}, 2, "planes: make: unknown option --sharpen\n"},
        {{"paint"}, 2, "planes: unknown command paint\n"},
        {{}, 2, "planes: no command given\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const test::RunResult run = planes(directory, c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err.substr(0, c.message.size()), c.message);
        // check is left out because it reports on standard output even when it finds faults; the
        // other commands must print nothing there when they fail.
        if (c.arguments.empty() || c.arguments[0] != "check") {
            EXPECT_EQ(run.out, "");
        }
        EXPECT_EQ(listing(directory), before) << "something was left behind";
    }
    const test::RunResult help = planes(directory, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("planes make [--force] [--no-dither] IMAGE BASE"), std::string::npos);
}

TEST(Planes, ExistingSetIsReplacedOnlyWithForce) {
    const fs::path directory = test::temporary_directory("planes");
    write_indexed(directory / "first.png", random_picture(1));
    write_indexed(directory / "second.png", random_picture(2));
    ASSERT_EQ(planes(directory, {"make", "first.png", "set"}).status, 0);
    const std::string blue = slurp(directory / "set.BLU");
    const test::RunResult refused = planes(directory, {"make", "second.png", "set"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "planes: set.BLU: already exists; --force replaces the set\n");
    EXPECT_EQ(slurp(directory / "set.BLU"), blue);
    EXPECT_EQ(planes(directory, {"make", "--force", "second.png", "set"}).status, 0);
    EXPECT_NE(slurp(directory / "set.BLU"), blue);
    EXPECT_EQ(listing(directory).size(), 6u);   // two inputs, four files, nothing temporary

    // A directory takes the place of the last file of the set. That set.GRN keeps its bytes
    // afterwards shows the obstacle was noticed before the earlier files were replaced; the
    // directory also counts as a name, so the total stays six.
    fs::remove(directory / "set.INT");
    fs::create_directory(directory / "set.INT");
    const std::string green = slurp(directory / "set.GRN");
    const test::RunResult blocked = planes(directory, {"make", "--force", "first.png", "set"});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.err, "planes: set.INT: not a regular file, so it is not replaced\n");
    EXPECT_EQ(slurp(directory / "set.GRN"), green);
    EXPECT_EQ(listing(directory).size(), 6u);
}

void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A well-formed plane file whose header length matches its data; the tests break it afterwards by
// changing, cutting or adding bytes.
Bytes plane_file(std::size_t length, std::uint16_t offset = 0x8000) {
    return viewer::image_file_bytes(0xA000, offset, Bytes(length, 0x3C));
}

TEST(Planes, CheckReportsEachFault) {
    const fs::path directory = test::temporary_directory("planes");
    Bytes wrong_kind = plane_file(28000);
    wrong_kind[0] = 0xFE;
    Bytes short_data = plane_file(28000);
    // Keeps the header, which still promises 28000 bytes, and the first 1000 data bytes; the end
    // byte goes with the rest. 1000 / 80 is 12.5, so row 12 is the first incomplete one.
    short_data.resize(7 + 1000);
    Bytes junk_after = plane_file(28000);
    junk_after.push_back('x');
    write_file(directory / "bad.BLU", wrong_kind);
    write_file(directory / "bad.GRN", short_data);
    write_file(directory / "bad.RED", plane_file(40000));
    write_file(directory / "bad.INT", junk_after);
    const test::RunResult bad = planes(directory, {"check", "bad"});
    EXPECT_EQ(bad.status, 1);
    // Faults are counted per finding, not per file: one for BLU, two for GRN, one each for RED and
    // INT make five. The missing end byte is only a note and does not count.
    EXPECT_EQ(bad.out,
              "bad.BLU: kind FEh, segment A000h, offset 8000h, length 28000\n"
              "  fault: refused: kind FEh, not FDh: not a memory-image file (the viewer stops with error 54)\n"
              "bad.GRN: kind FDh, segment A000h, offset 8000h, length 28000; 1000 data bytes\n"
              "  fault: the data ends after 1000 of its 28000 bytes: the viewer stores those and no more\n"
              "  fault: only 1000 of the page's 28000 bytes are loaded: this plane is missing from row 12 on\n"
              "  note: no end byte 1Ah after the data (the viewer does not need it)\n"
              "bad.RED: kind FDh, segment A000h, offset 8000h, length 40000; 40000 data bytes\n"
              "  fault: length 40000 runs past the page-1 area (32768 bytes from 8000h): the viewer stores the first "
              "32768 and ignores the rest\n"
              "bad.INT: kind FDh, segment A000h, offset 8000h, length 28000; 28000 data bytes\n"
              "  fault: 2 bytes after the data, not just the end byte 1Ah: the viewer ignores them\n"
              "bad: 5 faults; the viewer would not show the picture whole\n");

    // Covers a lower-case name and a header cut off after two bytes. odd.INT is deliberately never
    // written, and odd.GRN has only oddities that earn notes, so the total is three faults. The
    // 20000 bytes of odd.RED end exactly after row 249.
    write_file(directory / "odd.blu", {0xFD, 0x00});
    write_file(directory / "odd.GRN", plane_file(30000, 0x0000));
    write_file(directory / "odd.RED", plane_file(20000));
    const test::RunResult odd = planes(directory, {"check", "odd"});
    EXPECT_EQ(odd.status, 1);
    EXPECT_EQ(odd.out,
              "odd.BLU (found as odd.blu):\n"
              "  fault: refused: only 2 of the 7 header bytes (the viewer stops with error 54)\n"
              "odd.GRN: kind FDh, segment A000h, offset 0000h, length 30000; 30000 data bytes\n"
              "  note: bytes 28000 to 29999 lie below the page's last row and are never shown\n"
              "  note: the header's offset 0000h is ignored: the viewer loads at 8000h\n"
              "odd.RED: kind FDh, segment A000h, offset 8000h, length 20000; 20000 data bytes\n"
              "  fault: only 20000 of the page's 28000 bytes are loaded: this plane is missing from row 250 on\n"
              "odd.INT:\n"
              "  fault: refused: no such file (the viewer stops with error 53)\n"
              "odd: 3 faults; the viewer would not show the picture whole\n");

    for (const char* extension : {".BLU", ".GRN", ".RED", ".INT"}) write_file(directory / (std::string("good") + extension), plane_file(28000));
    const test::RunResult good = planes(directory, {"check", "good"});
    EXPECT_EQ(good.status, 0) << good.out;
    EXPECT_NE(good.out.find("good: the viewer shows the picture whole\n"), std::string::npos);
}

TEST(Planes, ShowsWhatTheViewerWouldOfAShortSet) {
    const fs::path directory = test::temporary_directory("planes");
    // Plane 0 gets 160 bytes, two rows of 80, and the other three a header and end byte with no
    // data at all. Pixels that no file supplies must come out as colour 0, and show must still
    // succeed.
    for (const viewer::PlaneFile& file : viewer::plane_files)
        write_file(directory / ("set" + std::string(file.extension)), plane_file(file.plane == 0 ? 160 : 0));
    ASSERT_EQ(planes(directory, {"show", "set", "shown.png"}).status, 0);
    const test::Snapshot shown = test::read_snapshot((directory / "shown.png").string());
    // 3Ch = 0011 1100: blue at columns 2–5 of each byte, in rows 0 and 1, of which row 0 is not revealed.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool blue = y == 1 && x % 8 >= 2 && x % 8 <= 5;
            ASSERT_EQ(shown.at(x, y), blue ? 1 : 0) << x << "," << y;
        }
}

}  // namespace
