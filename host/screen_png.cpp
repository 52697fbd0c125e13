/*
 * Writes one screen of palette indices as an indexed PNG through libpng. The failure paths after
 * the opening close and remove the file, so that no partial picture stays at the path.
 */
#include "host/screen_png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace host {

bool write_screen_png(const std::string& path, const std::uint8_t* pixels, const Rgb (&palette)[16],
                      std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        std::remove(path.c_str());
        error = "out of memory";
        return false;
    }
    // Built before setjmp, since a jump over its construction would skip its destructor. libpng
    // only reads the rows it writes, hence the cast.
    std::vector<png_bytep> row_pointers(screen_height);
    for (int y = 0; y < screen_height; ++y) row_pointers[y] = const_cast<png_bytep>(pixels + y * screen_width);

    // An error in a libpng call below jumps back here, and setjmp then returns nonzero.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        std::remove(path.c_str());
        error = "the PNG could not be written";
        return false;
    }
    png_init_io(png, file);
    // At depth 8 a pixel is one byte, so the rows can point straight into pixels.
    png_set_IHDR(png, info, screen_width, screen_height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = {palette[i].r, palette[i].g, palette[i].b};
    png_set_PLTE(png, info, colours, 16);
    // A pixel is 35/48 as wide as it is high: 640 by 350 would measure 13.33 by 10, which is 4:3.
    png_set_pHYs(png, info, 48, 35, PNG_RESOLUTION_UNKNOWN);
    png_set_rows(png, info, row_pointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may fail only at the close; errno is read before remove can change it.
    if (std::fclose(file) != 0) {
        error = std::strerror(errno);
        std::remove(path.c_str());
        return false;
    }
    return true;
}

}  // namespace host
