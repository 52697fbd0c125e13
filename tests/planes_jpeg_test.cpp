// planes make on JPEG photos: their EXIF orientation honoured, and what it tells
// and accepts as the set's name.
#include "host/files/screen_png.h"
#include "screen/screen.h"
#include "tests/support.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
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

// Upright: a 4:3 grid of flat areas in eight of the sixteen colours, no two
// neighbours alike, so that a turned or mirrored picture gives another set.
Rgb8 flat_areas() {
    Rgb8 image{160, 120, Bytes(160 * 120 * 3)};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const int colour = (x / 40 + 3 * (y / 30)) % 8 + 8;
            const host::Rgb c = host::rgb_of(screen::default_palette[colour]);
            std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
            p[0] = c.r, p[1] = c.g, p[2] = c.b;
        }
    return image;
}

// The pixels a camera stores for `upright` when it tags them with this EXIF
// orientation: stored pixel (x, y) is shown where the orientation puts it.
Rgb8 stored_for(const Rgb8& upright, int orientation) {
    const bool swapped = orientation == 6 || orientation == 8;
    Rgb8 stored{swapped ? upright.height : upright.width, swapped ? upright.width : upright.height, {}};
    stored.pixels.resize(upright.pixels.size());
    for (int y = 0; y < stored.height; ++y)
        for (int x = 0; x < stored.width; ++x) {
            int shown_x = x, shown_y = y;
            if (orientation == 3) shown_x = stored.width - 1 - x, shown_y = stored.height - 1 - y;
            if (orientation == 6) shown_x = stored.height - 1 - y, shown_y = x;   // turned a quarter clockwise
            if (orientation == 8) shown_x = y, shown_y = stored.width - 1 - x;    // a quarter anticlockwise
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

void write_jpeg(const fs::path& path, const Rgb8& image, int orientation) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    for (int c = 0; c < 3; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;   // 4:4:4
    jpeg_start_compress(&info, TRUE);
    if (orientation) {
        const Bytes exif = exif_orientation(orientation);
        jpeg_write_marker(&info, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
    }
    for (int y = 0; y < image.height; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(&image.pixels[static_cast<std::size_t>(y) * image.width * 3]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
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

    for (int orientation : {1, 3, 6, 8}) {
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
