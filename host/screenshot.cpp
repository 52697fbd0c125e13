/*
 * Saves a screenshot as a pair of PNG files: the picture as the window shows it, and the raw
 * screen from the snapshot writer. Both are written in full as temporaries before either is
 * completed under its final name. A failure on the way abandons what has been begun, so that the
 * pair is not left half made.
 */
#include "host/screenshot.h"

#include "host/captures.h"
#include "host/snapshot.h"
#include "host/window_picture.h"

#include <png.h>

#include <unistd.h>

namespace host {

namespace {

bool write_rgb_png(std::FILE* file, const std::vector<std::uint32_t>& pixels, std::string& error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        error = "out of memory";
        return false;
    }
    // Filled before setjmp, as the row pointers are, so that an error's jump skips no destructor.
    // It has room for screenshot_width by screenshot_height pixels, which pixels must not exceed.
    std::vector<png_byte> rows(static_cast<std::size_t>(screenshot_width) * 3 * screenshot_height);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // The casts keep the low eight bits: 0x112233 gives the bytes 11, 22, 33, and whatever is
        // above bit 23 is dropped.
        rows[3 * i] = static_cast<png_byte>(pixels[i] >> 16);
        rows[3 * i + 1] = static_cast<png_byte>(pixels[i] >> 8);
        rows[3 * i + 2] = static_cast<png_byte>(pixels[i]);
    }
    std::vector<png_bytep> row_pointers(screenshot_height);
    for (int y = 0; y < screenshot_height; ++y) row_pointers[y] = &rows[static_cast<std::size_t>(y) * screenshot_width * 3];
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = "the PNG could not be written";
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, screenshot_width, screenshot_height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, row_pointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::vector<std::uint32_t> shown_picture() {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(screenshot_width) * screenshot_height);
    Shown shown;
    shown.scale = Scale::fit;
    draw_changes(shown, pixels.data(), screenshot_width * static_cast<int>(sizeof pixels[0]), screenshot_width,
                 screenshot_height);
    return pixels;
}

bool write_screenshot(const std::string& name, std::string& error) {
    NewFile shown, raw;
    if (!begin_file(shown, name + ".png", error)) return false;
    // The raw file is begun only once the picture is written, so on either failure shown is the
    // only one to abandon.
    if (!write_rgb_png(shown.stream, shown_picture(), error) || !begin_file(raw, name + "-raw.png", error)) {
        abandon_file(shown);
        return false;
    }
    // The snapshot writer names its own file: it writes the temporary one.
    std::fclose(raw.stream);
    // Already closed, so nothing later may use or close this stream.
    raw.stream = nullptr;
    if (!write_snapshot(raw.temporary, error)) {
        abandon_file(shown);
        abandon_file(raw);
        return false;
    }
    if (!complete_file(shown, true, error)) {
        abandon_file(raw);
        return false;
    }
    if (!complete_file(raw, true, error)) {
        // The first file already has its final name, so it is removed by its target, not
        // abandoned.
        unlink(shown.target.c_str());
        return false;
    }
    return true;
}

}  // namespace host
