// The page as kitty graphics, spoken directly: one image of the picture's exact
// pixel size (so that kitty never scales it), placed once; the changed cells of
// each row are sent as 16-colour indexed PNGs that edit that image where they
// lie, so that nothing piles up. The image is deleted on every end.
#include "host/display/terminal/terminal.h"

#include "host/display/terminal/tty.h"

#include "host/files/libpng.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace host::term {

namespace {

constexpr int image_id = 1;

void append_png(png_structp png, png_bytep data, png_size_t length) {
    auto* into = static_cast<std::string*>(libpng::api.png_get_io_ptr(png));
    into->append(reinterpret_cast<const char*>(data), length);
}

// The area's colour numbers as a 4-bit indexed PNG with the page's palette.
bool png_of(const std::vector<std::uint8_t>& pixels, int width, int height, std::string& out) {
    png_structp png = libpng::api.png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? libpng::api.png_create_info_struct(png) : nullptr;
    if (!info) {
        libpng::api.png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    if (setjmp(libpng::jump_buffer(png))) {
        libpng::api.png_destroy_write_struct(&png, &info);
        return false;
    }
    libpng::api.png_set_write_fn(png, &out, append_png, nullptr);
    libpng::api.png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 4, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    for (int i = 0; i < 16; ++i) {
        const Rgb rgb = rgb_of(terminal.palette[i]);
        palette[i] = {rgb.r, rgb.g, rgb.b};
    }
    libpng::api.png_set_PLTE(png, info, palette, 16);
    // Opaque entries said outright: kitty then takes every piece as 32-bit pixels,
    // the whole image and the areas drawn onto it alike.
    png_byte opaque[16];
    std::fill(std::begin(opaque), std::end(opaque), png_byte{255});
    libpng::api.png_set_tRNS(png, info, opaque, 16, nullptr);
    libpng::api.png_set_compression_level(png, 1);   // fast: the terminal is near, and waits for nothing
    libpng::api.png_write_info(png, info);
    libpng::api.png_set_packing(png);   // one colour number a byte in, two a byte out
    for (int y = 0; y < height; ++y)
        rows[y] = const_cast<png_bytep>(pixels.data() + static_cast<std::size_t>(y) * width);
    libpng::api.png_write_image(png, rows.data());
    libpng::api.png_write_end(png, nullptr);
    libpng::api.png_destroy_write_struct(&png, &info);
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

// The page's colour numbers of picture pixels [x_from, x_to) × [y_from, y_to) as a PNG.
bool area_png(int x_from, int x_to, int y_from, int y_to, std::string& png) {
    const Layout& layout = terminal.layout;
    const int width = x_to - x_from, height = y_to - y_from;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
    std::vector<int> source_x(width);
    for (int x = 0; x < width; ++x) source_x[x] = (x_from + x) * page_width / layout.pixel_width;
    for (int y = 0; y < height; ++y) {
        const int source_y = (y_from + y) * page_height / layout.pixel_height;
        for (int x = 0; x < width; ++x)
            pixels[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(colour_number(source_x[x], source_y));
    }
    return png_of(pixels, width, height, png);
}

// The changed cells of one picture row, drawn onto the image where they lie:
// in as many pieces as keep each edit to one chunk of the protocol (an edit in
// several chunks does not land where asked in kitty 0.26).
void edit_area(int x_from, int x_to, int y_from, int y_to) {
    std::string png;
    if (!area_png(x_from, x_to, y_from, y_to, png)) return;
    const int cell_width = terminal.layout.cell_width;
    if (png.size() * 4 / 3 + 4 > 4096 && x_to - x_from > cell_width) {
        const int middle = x_from + ((x_to - x_from) / cell_width / 2) * cell_width;
        if (middle > x_from && middle < x_to) {
            edit_area(x_from, middle, y_from, y_to);
            edit_area(middle, x_to, y_from, y_to);
            return;
        }
    }
    char keys[96];
    std::snprintf(keys, sizeof keys, "a=f,r=1,f=100,i=%d,x=%d,y=%d,q=2", image_id, x_from, y_from);
    send_command(keys, png);
}

void present_kitty(bool whole) {
    const Layout& layout = terminal.layout;
    char keys[96];
    if (whole) {
        // The border round the picture, and the image anew (any of an earlier layout gone).
        std::string png;
        if (!area_png(0, layout.pixel_width, 0, layout.pixel_height, png)) return;
        pixels_border();
        std::snprintf(keys, sizeof keys, "\x1b_Ga=d,d=I,i=%d,q=2\x1b\\", image_id);
        terminal.out += keys;
        move_to(layout.y, layout.x);
        std::snprintf(keys, sizeof keys, "a=T,f=100,i=%d,p=1,q=2,C=1", image_id);
        send_command(keys, png);
        return;
    }
    for (int row = 0; row < layout.height; ++row) {
        int left = layout.width, right = -1;
        for (int column = 0; column < layout.width; ++column)
            if (terminal.changed[row * layout.width + column]) left = std::min(left, column), right = column;
        if (right < 0) continue;
        const int x_to = std::min(layout.pixel_width, (right + 1) * layout.cell_width);
        const int y_to = std::min(layout.pixel_height, (row + 1) * layout.cell_height);
        if (left * layout.cell_width < x_to && row * layout.cell_height < y_to)
            edit_area(left * layout.cell_width, x_to, row * layout.cell_height, y_to);
    }
}

bool prepare_kitty(std::string& error) {
    if (!libpng::load(error)) return false;   // each piece is sent as a PNG
    static const std::string delete_image = "\x1b_Ga=d,d=I,i=" + std::to_string(image_id) + ",q=2\x1b\\";
    tty::also_when_leaving(delete_image.c_str());
    return true;
}

}  // namespace host::term
