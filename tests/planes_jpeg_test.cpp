// planes make on JPEG photos: their EXIF orientation honoured, and what it tells
// and accepts as the set's name.
#include "host/files/screen_png.h"
#include "screen/screen.h"
#include "tests/support.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

using test::slurp;



// build/bin/planes with these arguments, in `directory`.
test::RunResult planes(const fs::path& directory, const std::vector<std::string>& arguments) {
    return test::run_tool("planes", arguments, directory.string());
}

// RGB rows, 3 bytes a pixel.
struct Rgb8 {
    int width = 0, height = 0;
    Bytes pixels;
};

// Upright: a 4:3 grid of 4×4 flat areas in eight of the sixteen colours, no two
// neighbours alike, so that a turned or mirrored picture gives another set.
int area_colour(int column, int row) { return (column + 3 * row) % 8 + 8; }

void put_area_colour(int width, int height, int x, int y, std::uint8_t* pixel) {
    const host::Rgb c = host::rgb_of(screen::default_palette[area_colour(x * 4 / width, y * 4 / height)]);
    pixel[0] = c.r, pixel[1] = c.g, pixel[2] = c.b;
}

Rgb8 flat_areas() {
    Rgb8 image{160, 120, Bytes(160 * 120 * 3)};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            put_area_colour(image.width, image.height, x, y, &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3]);
    return image;
}

// planes show's picture of the set: every area's colour at its middle, on a
// 4:3 picture that fills the screen (areas 160 pixels wide and 87.5 high).
void expect_flat_areas(const fs::path& directory, const std::string& base) {
    ASSERT_EQ(planes(directory, {"show", base, base + ".png"}).status, 0);
    const test::Snapshot shown = test::read_snapshot((directory / (base + ".png")).string());
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(shown.at(80 + 160 * column, 44 + 87 * row), area_colour(column, row)) << column << "," << row;
}

// Where a camera that tags its pixels with this EXIF orientation means stored
// pixel (x, y) of a stored_width×stored_height picture to be shown.
void shown_at(int orientation, int stored_width, int stored_height, int x, int y, int& shown_x, int& shown_y) {
    shown_x = x, shown_y = y;
    if (orientation == 2) shown_x = stored_width - 1 - x;                                      // mirrored
    if (orientation == 3) shown_x = stored_width - 1 - x, shown_y = stored_height - 1 - y;    // turned round
    if (orientation == 4) shown_y = stored_height - 1 - y;                                     // upside down
    if (orientation == 5) shown_x = y, shown_y = x;                                            // transposed
    if (orientation == 6) shown_x = stored_height - 1 - y, shown_y = x;   // turned a quarter clockwise
    if (orientation == 7) shown_x = stored_height - 1 - y, shown_y = stored_width - 1 - x;    // transversed
    if (orientation == 8) shown_x = y, shown_y = stored_width - 1 - x;    // a quarter anticlockwise
}

// The pixels a camera stores for `upright` when it tags them with this EXIF
// orientation: stored pixel (x, y) is shown where the orientation puts it.
Rgb8 stored_for(const Rgb8& upright, int orientation) {
    const bool swapped = orientation >= 5;
    Rgb8 stored{swapped ? upright.height : upright.width, swapped ? upright.width : upright.height, {}};
    stored.pixels.resize(upright.pixels.size());
    for (int y = 0; y < stored.height; ++y)
        for (int x = 0; x < stored.width; ++x) {
            int shown_x = 0, shown_y = 0;
            shown_at(orientation, stored.width, stored.height, x, y, shown_x, shown_y);
            std::copy_n(&upright.pixels[(static_cast<std::size_t>(shown_y) * upright.width + shown_x) * 3], 3,
                        &stored.pixels[(static_cast<std::size_t>(y) * stored.width + x) * 3]);
        }
    return stored;
}

// An EXIF block holding only the orientation, little-endian.
Bytes exif_orientation(int orientation) {
    Bytes exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,   // TIFF header, first IFD at 8
                  1, 0,                                                  // one entry
                  0x12, 0x01, 3, 0, 1, 0, 0, 0,                          // Orientation, SHORT, one of them
                  static_cast<std::uint8_t>(orientation), 0, 0, 0,
                  0, 0, 0, 0};                                           // no next IFD
    return exif;
}

// A 4:4:4 JPEG made row by row: `row(y, pixels)` fills stored row y, 3 bytes a pixel.
void write_jpeg_rows(const fs::path& path, int width, int height, int orientation, int quality,
                     const std::function<void(int, std::uint8_t*)>& row) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    for (int c = 0; c < 3; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;   // 4:4:4
    jpeg_start_compress(&info, TRUE);
    if (orientation) {
        const Bytes exif = exif_orientation(orientation);
        jpeg_write_marker(&info, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
    }
    Bytes pixels(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        row(y, pixels.data());
        JSAMPROW rows = pixels.data();
        jpeg_write_scanlines(&info, &rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

void write_jpeg(const fs::path& path, const Rgb8& image, int orientation) {
    write_jpeg_rows(path, image.width, image.height, orientation, 100, [&](int y, std::uint8_t* pixels) {
        std::copy_n(&image.pixels[static_cast<std::size_t>(y) * image.width * 3], image.width * 3, pixels);
    });
}

void write_png(const fs::path& path, const Rgb8& image) {
    png_image out{};
    out.version = PNG_IMAGE_VERSION;
    out.width = static_cast<png_uint_32>(image.width);
    out.height = static_cast<png_uint_32>(image.height);
    out.format = PNG_FORMAT_RGB;
    ASSERT_TRUE(png_image_write_to_file(&out, path.c_str(), 0, image.pixels.data(), 0, nullptr));
}

std::string set_bytes(const fs::path& directory, const std::string& base) {
    std::string all;
    for (const char* plane : {".BLU", ".GRN", ".RED", ".INT"}) all += slurp(directory / (base + plane));
    return all;
}

}  // namespace

TEST(PlanesJpeg, TurnedPhotoGivesTheSetOfTheUprightPicture) {
    const fs::path directory = test::temporary_directory("planes_jpeg");
    const Rgb8 upright = flat_areas();
    write_png(directory / "upright.png", upright);
    ASSERT_EQ(planes(directory, {"make", "--no-dither", "upright.png", "want"}).status, 0);
    const std::string wanted = set_bytes(directory, "want");
    ASSERT_GT(wanted.size(), 4u * 28000);   // four files of a whole plane each

    write_jpeg(directory / "mirrored.jpg", stored_for(upright, 3), 0);   // untagged: taken as stored
    ASSERT_EQ(planes(directory, {"make", "--no-dither", "mirrored.jpg", "stored"}).status, 0);
    EXPECT_NE(set_bytes(directory, "stored"), wanted) << "the test's picture looks the same turned round";

    for (int orientation : {1, 2, 3, 4, 5, 6, 7, 8}) {
        SCOPED_TRACE("EXIF orientation " + std::to_string(orientation));
        const std::string name = "photo" + std::to_string(orientation);
        write_jpeg(directory / (name + ".jpg"), stored_for(upright, orientation), orientation);
        const test::RunResult made = planes(directory, {"make", "--no-dither", name + ".jpg", name});
        ASSERT_EQ(made.status, 0) << made.err;
        EXPECT_EQ(set_bytes(directory, name), wanted);
    }
}

TEST(PlanesJpeg, NamesTheFourFilesAndTakesAPlaneFileAsTheBase) {
    const fs::path directory = test::temporary_directory("planes_jpeg");
    write_jpeg(directory / "photo.jpg", flat_areas(), 0);
    for (const std::string base : {"set", "set.BLU", "set.grn", "set.Red", "set.INT"}) {
        SCOPED_TRACE(base);
        const test::RunResult made = planes(directory, {"make", "--force", "photo.jpg", base});
        EXPECT_EQ(made.status, 0) << made.err;
        EXPECT_EQ(made.out, "planes: wrote set.BLU, set.GRN, set.RED and set.INT\n");
        if (base != "set") {
            EXPECT_FALSE(fs::exists(directory / (base + ".BLU"))) << "the suffix was kept";
        }
    }
    write_jpeg(directory / "broken.jpg", flat_areas(), 0);
    fs::resize_file(directory / "broken.jpg", 100);
    const test::RunResult broken = planes(directory, {"make", "broken.jpg", "other"});
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.err.rfind("planes: broken.jpg: unreadable JPEG: ", 0), 0u) << broken.err;
    EXPECT_FALSE(fs::exists(directory / "other.BLU"));
}

// A 48-megapixel phone photo, stored on its side: read by libjpeg at a smaller
// scale, turned upright in place, all within 256 MB of address space.
TEST(PlanesJpeg, PhonePhotoIsReadWithin256MB) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
    const fs::path directory = test::temporary_directory("planes_jpeg");
    // 8000×6000 as seen; stored 6000 wide and 8000 high, to be turned a quarter clockwise.
    write_jpeg_rows(directory / "phone.jpg", 6000, 8000, 6, 90, [](int y, std::uint8_t* pixels) {
        for (int x = 0; x < 6000; ++x) {
            int shown_x = 0, shown_y = 0;
            shown_at(6, 6000, 8000, x, y, shown_x, shown_y);
            put_area_colour(8000, 6000, shown_x, shown_y, pixels + x * 3);
        }
    });
    const std::string command = "cd " + test::quoted(directory.string()) + " && ulimit -v 262144 && timeout 120 " +
                                test::quoted(std::string(BIN_DIR) + "/planes") +
                                " make --no-dither phone.jpg set >out 2>err";
    const int raw = std::system(("sh -c " + test::quoted(command)).c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << slurp(directory / "err");
    EXPECT_EQ(slurp(directory / "err"), "");
    EXPECT_EQ(slurp(directory / "out"), "planes: wrote set.BLU, set.GRN, set.RED and set.INT\n");
    expect_flat_areas(directory, "set");
}

// From a pipe, as it comes: the same set as from the file.
TEST(PlanesJpeg, PhotoFromAPipe) {
    const fs::path directory = test::temporary_directory("planes_jpeg");
    write_jpeg(directory / "photo.jpg", stored_for(flat_areas(), 8), 8);
    ASSERT_EQ(planes(directory, {"make", "photo.jpg", "file"}).status, 0);
    const std::string command = "cd " + test::quoted(directory.string()) + " && cat photo.jpg | timeout 60 " +
                                test::quoted(std::string(BIN_DIR) + "/planes") + " make /dev/stdin piped >out 2>err";
    EXPECT_EQ(std::system(command.c_str()), 0) << slurp(directory / "err");
    EXPECT_EQ(slurp(directory / "err"), "");
    EXPECT_TRUE(set_bytes(directory, "piped") == set_bytes(directory, "file")) << "the piped set differs";
}

// A photo cut short is still made into a set, with a warning that names it.
TEST(PlanesJpeg, PhotoCutShortIsTakenWithAWarning) {
    const fs::path directory = test::temporary_directory("planes_jpeg");
    write_jpeg_rows(directory / "cut.jpg", 640, 480, 0, 90, [](int y, std::uint8_t* pixels) {
        for (int x = 0; x < 640; ++x) put_area_colour(640, 480, x, y, pixels + x * 3);
    });
    fs::resize_file(directory / "cut.jpg", fs::file_size(directory / "cut.jpg") / 2);
    const test::RunResult made = planes(directory, {"make", "--no-dither", "cut.jpg", "set"});
    EXPECT_EQ(made.status, 0);
    EXPECT_EQ(made.err, "planes: cut.jpg: warning: Premature end of JPEG file; the set is made of what could be read\n");
    EXPECT_EQ(made.out, "planes: wrote set.BLU, set.GRN, set.RED and set.INT\n");
    // What was there, the top row of areas, is as it was.
    ASSERT_EQ(planes(directory, {"show", "set", "set.png"}).status, 0);
    const test::Snapshot shown = test::read_snapshot((directory / "set.png").string());
    for (int column = 0; column < 4; ++column) EXPECT_EQ(shown.at(80 + 160 * column, 44), area_colour(column, 0)) << column;

    // The viewer takes it too, with the same warning, and shows what planes make made of it.
    ASSERT_EQ(planes(directory, {"make", "cut.jpg", "demo"}).status, 0);
    const std::map<std::string, std::string> environment = {
        {"EGA_DISPLAY", "headless"}, {"EGA_SPEED", "max"}, {"EGA_KEYS", "G Esc"}, {"EGA_SNAPSHOT", "shown.png"}};
    const test::RunResult in_folder = test::run_program("viewer", {}, environment, directory.string());
    ASSERT_EQ(in_folder.status, 0) << in_folder.err;
    const std::string expected = slurp(directory / "shown.png");
    const fs::path elsewhere = test::temporary_directory("elsewhere");
    const test::RunResult given = test::run_program("viewer", {(directory / "cut.jpg").string()}, environment, elsewhere.string());
    EXPECT_EQ(given.status, 0);
    EXPECT_EQ(given.err, "viewer: " + (directory / "cut.jpg").string() +
                             ": warning: Premature end of JPEG file; the picture is made of what could be read\n");
    EXPECT_EQ(slurp(elsewhere / "shown.png"), expected);
}

// A photo whose EXIF block lies among a thousand other APP1 markers of 64 KB:
// its orientation is honoured, and the markers are skipped, not kept (65 MB of
// them, read under a 40 MB address-space limit).
TEST(PlanesJpeg, ManyMarkersAreSkippedNotKept) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
    const fs::path directory = test::temporary_directory("planes_jpeg");
    const Rgb8 upright = flat_areas();
    write_png(directory / "upright.png", upright);
    ASSERT_EQ(planes(directory, {"make", "--no-dither", "upright.png", "want"}).status, 0);
    write_jpeg(directory / "plain.jpg", stored_for(upright, 6), 0);
    const std::string plain = slurp(directory / "plain.jpg");
    ASSERT_EQ(plain.substr(0, 2), "\xFF\xD8");
    // APP1, its length (65535, itself included), and data that is not EXIF.
    std::string other = "\xFF\xE1\xFF\xFF" "http://ns.adobe.com/xap/1.0/";
    other.resize(2 + 0xFFFF, 'x');
    const Bytes exif = exif_orientation(6);
    std::string tagged = "\xFF\xE1";
    tagged += static_cast<char>((exif.size() + 2) >> 8);
    tagged += static_cast<char>((exif.size() + 2) & 0xFF);
    tagged.append(exif.begin(), exif.end());
    {
        std::ofstream out(directory / "photo.jpg", std::ios::binary);
        out << plain.substr(0, 2);
        for (int i = 0; i < 500; ++i) out << other;
        out << tagged;
        for (int i = 0; i < 500; ++i) out << other;
        out << plain.substr(2);
    }
    const std::string command = "cd " + test::quoted(directory.string()) + " && ulimit -v 40000 && timeout 60 " +
                                test::quoted(std::string(BIN_DIR) + "/planes") +
                                " make --no-dither photo.jpg set >out 2>err";
    const int raw = std::system(("sh -c " + test::quoted(command)).c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << slurp(directory / "err");
    EXPECT_EQ(slurp(directory / "err"), "");
    EXPECT_TRUE(set_bytes(directory, "set") == set_bytes(directory, "want")) << "not the upright picture";
    fs::remove(directory / "photo.jpg");
}

// `viewer photo.jpg` converts as planes make does, the EXIF orientation honoured.
TEST(ViewerJpeg, TurnedPhotoShowsAsPlanesMakeThenTheViewerShowIt) {
    const fs::path directory = test::temporary_directory("viewer_jpeg");
    const Rgb8 upright = flat_areas();
    write_jpeg(directory / "turned.jpg", stored_for(upright, 6), 6);
    write_jpeg(directory / "untagged.jpg", stored_for(upright, 6), 0);
    const std::map<std::string, std::string> environment = {
        {"EGA_DISPLAY", "headless"}, {"EGA_SPEED", "max"}, {"EGA_KEYS", "G Esc"}, {"EGA_SNAPSHOT", "shown.png"}};
    auto shown = [&](const fs::path& folder, const std::vector<std::string>& arguments) {
        fs::remove(folder / "shown.png");
        const test::RunResult run = test::run_program("viewer", arguments, environment, folder.string());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        return slurp(folder / "shown.png");
    };
    const fs::path made = test::temporary_directory("made");
    ASSERT_EQ(planes(made, {"make", (directory / "turned.jpg").string(), "demo"}).status, 0);
    const std::string expected = shown(made, {});
    ASSERT_GT(expected.size(), 100u);
    const fs::path elsewhere = test::temporary_directory("elsewhere");
    EXPECT_EQ(shown(elsewhere, {(directory / "turned.jpg").string()}), expected);
    EXPECT_NE(shown(elsewhere, {(directory / "untagged.jpg").string()}), expected) << "the orientation was not used";
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1) << "more than the snapshot";
    // And the libraries were loaded for it, as they are not without a JPEG.
    auto traced = environment;
    traced["LD_DEBUG"] = "files";
    const test::RunResult run = test::run_program("viewer", {(directory / "turned.jpg").string()}, traced, elsewhere.string());
    EXPECT_NE(run.err.find("file=libjpeg.so.62"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("file=libexif.so.12"), std::string::npos) << run.err;

    write_jpeg(directory / "broken.jpg", upright, 0);
    fs::resize_file(directory / "broken.jpg", 100);
    const test::RunResult broken = test::run_program("viewer", {"broken.jpg"}, environment, directory.string());
    EXPECT_EQ(broken.status, 2);
    EXPECT_EQ(broken.err.rfind("viewer: broken.jpg: unreadable JPEG: ", 0), 0u) << broken.err;
    EXPECT_EQ(std::count(broken.err.begin(), broken.err.end(), '\n'), 1) << broken.err;
    EXPECT_FALSE(fs::exists(directory / "shown.png"));
}
