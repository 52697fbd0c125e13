// The page as kitty graphics, spoken directly: one image of the picture's exact
// pixel size (so that kitty never scales it), a 16-colour indexed PNG, sent
// again under its one id and placement when anything changed, so that nothing
// piles up. The image is deleted on every end.
#include "host/display/terminal/terminal.h"

#include "host/display/terminal/tty.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace host::term {

namespace {

constexpr int image_id = 1;

void append_png(png_structp png, png_bytep data, png_size_t length) {
    auto* into = static_cast<std::string*>(png_get_io_ptr(png));
    into->append(reinterpret_cast<const char*>(data), length);
}

// The area's colour numbers as a 4-bit indexed PNG with the page's palette.
bool png_of(const std::vector<std::uint8_t>& pixels, int width, int height, std::string& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, append_png, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 4, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    for (int i = 0; i < 16; ++i) {
        const Rgb rgb = rgb_of(terminal.palette[i]);
        palette[i] = {rgb.r, rgb.g, rgb.b};
    }
    png_set_PLTE(png, info, palette, 16);
    // Opaque entries said outright: kitty then takes every piece as 32-bit pixels,
    // the whole image and the areas drawn onto it alike.
    png_byte opaque[16];
    std::fill(std::begin(opaque), std::end(opaque), png_byte{255});
    png_set_tRNS(png, info, opaque, 16, nullptr);
    png_set_compression_level(png, 1);   // fast: the terminal is near, and waits for nothing
    png_write_info(png, info);
    png_set_packing(png);   // one colour number a byte in, two a byte out
    for (int y = 0; y < height; ++y)
        rows[y] = const_cast<png_bytep>(pixels.data() + static_cast<std::size_t>(y) * width);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

void append_base64(std::string_view bytes, std::string& out) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += digits[v >> 18], out += digits[(v >> 12) & 63], out += digits[(v >> 6) & 63], out += digits[v & 63];
    }
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += digits[v >> 18], out += digits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
}

// A graphics command with its PNG payload, in the pieces of at most 4096 bytes
// the protocol asks for.
void send_command(const std::string& keys, const std::string& png) {
    std::string data;
    append_base64(png, data);
    constexpr std::size_t piece = 4096;
    for (std::size_t at = 0; at < data.size() || at == 0; at += piece) {
        const bool first = at == 0, last = at + piece >= data.size();
        terminal.out += "\x1b_G";
        if (first) terminal.out += keys + ",";
        terminal.out += last ? "m=0;" : "m=1;";
        terminal.out.append(data, at, piece);
        terminal.out += "\x1b\\";
        if (data.empty()) break;
    }
}

}  // namespace

void present_kitty(bool whole) {
    const Layout& layout = terminal.layout;
    if (std::find(terminal.changed.begin(), terminal.changed.end(), 1) == terminal.changed.end()) return;
    const int width = layout.pixel_width, height = layout.pixel_height;
    if (width <= 0 || height <= 0) return;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
    std::vector<int> source_x(width);
    for (int x = 0; x < width; ++x) source_x[x] = x * page_width / width;
    for (int y = 0; y < height; ++y) {
        const int source_y = y * page_height / height;
        for (int x = 0; x < width; ++x)
            pixels[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(colour_number(source_x[x], source_y));
    }
    std::string png;
    if (!png_of(pixels, width, height, png)) return;
    char keys[96];
    if (whole) {
        // The border round the picture, and any image of an earlier layout gone.
        pixels_border();
        std::snprintf(keys, sizeof keys, "\x1b_Ga=d,d=I,i=%d,q=2\x1b\\", image_id);
        terminal.out += keys;
    }
    // The picture sent again whole under its one id and placement, which replace
    // the last: kitty's edits of an image's frame (a=f) did not land where asked.
    move_to(layout.y, layout.x);
    std::snprintf(keys, sizeof keys, "a=T,f=100,i=%d,p=1,q=2,C=1", image_id);
    send_command(keys, png);
}

bool prepare_kitty(std::string&) {
    static const std::string delete_image = "\x1b_Ga=d,d=I,i=" + std::to_string(image_id) + ",q=2\x1b\\";
    tty::also_when_leaving(delete_image.c_str());
    return true;
}

}  // namespace host::term
