// crt_picture: a snapshot as the window shows it in the crt look, for the README
// and for comparing the page's picture with the native one.
//   crt_picture SNAPSHOT.png OUT.png                 the screenshot's shown picture
//   crt_picture SNAPSHOT.png OUT.bgra WIDTH HEIGHT   a drawing area of that size, border
//                                                    included, as raw B, G, R, A bytes
// The snapshot's colour numbers go back into the display's page, its palette
// back into the display values that show those colours; the picture is then
// made as a Ctrl+F5 screenshot, or a window of that size, in the crt look makes it.
#include "host/display/picture.h"
#include "host/files/screenshot.h"
#include "host/host.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The 640×350 snapshot at `path` into the visible page and the palette.
bool load_snapshot(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool loaded = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_png(png, info, PNG_TRANSFORM_PACKING, nullptr);
        png_colorp colours = nullptr;
        int count = 0;
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
            png_get_image_width(png, info) == host::screen_width &&
            png_get_image_height(png, info) == host::screen_height && png_get_PLTE(png, info, &colours, &count)) {
            for (int i = 0; i < 16 && i < count; ++i)
                for (int value = 0; value < 64; ++value) {
                    const host::Rgb rgb = host::rgb_of(static_cast<std::uint8_t>(value));
                    if (rgb.r == colours[i].red && rgb.g == colours[i].green && rgb.b == colours[i].blue)
                        host::display.palette[i] = static_cast<std::uint8_t>(value);
                }
            png_bytepp rows = png_get_rows(png, info);
            host::display.visible_page = 0;
            for (auto& plane : host::display.planes) std::memset(plane, 0, sizeof plane);
            for (int y = 0; y < host::screen_height; ++y)
                for (int x = 0; x < host::screen_width; ++x)
                    for (int plane = 0; plane < host::plane_count; ++plane)
                        if (rows[y][x] >> plane & 1)
                            host::display.planes[plane][y * host::row_bytes + x / 8] |=
                                static_cast<std::uint8_t>(0x80 >> x % 8);
            loaded = true;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return loaded;
}

}  // namespace

// A drawing area of `width` × `height` in the crt look, as raw bytes at `path`.
bool write_area(const char* path, int width, int height) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    host::Shown shown;
    shown.look = host::Look::crt;
    host::draw_changes(shown, pixels.data(), width * 4, width, height);
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    const bool written = std::fwrite(pixels.data(), 4, pixels.size(), file) == pixels.size();
    return std::fclose(file) == 0 && written;
}

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: crt_picture SNAPSHOT.png OUT.png | crt_picture SNAPSHOT.png OUT.bgra WIDTH HEIGHT\n");
        return 2;
    }
    if (!load_snapshot(argv[1])) {
        std::fprintf(stderr, "crt_picture: %s is no 640x350 snapshot\n", argv[1]);
        return 1;
    }
    if (argc == 5) {
        const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
        if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
            std::fprintf(stderr, "crt_picture: %s x %s is no size\n", argv[3], argv[4]);
            return 2;
        }
        if (write_area(argv[2], width, height)) return 0;
        std::fprintf(stderr, "crt_picture: %s could not be written\n", argv[2]);
        return 1;
    }
    std::vector<std::uint32_t> pixels = host::shown_picture(host::Look::crt);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = host::screenshot_width;
    image.height = host::screenshot_height;
    image.format = PNG_FORMAT_BGRA;
    if (!png_image_write_to_file(&image, argv[2], 0, pixels.data(), 0, nullptr)) {
        std::fprintf(stderr, "crt_picture: %s: %s\n", argv[2], image.message);
        return 1;
    }
    return 0;
}
