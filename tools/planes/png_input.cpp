/*
 * Turns a PNG file into rows of 8-bit RGBA, whatever its colour type, bit depth or interlacing.
 * read_png opens the file and checks its signature, then decode drives libpng through header, size
 * check, conversions and pixels. libpng reports errors by a long jump, so decode keeps its cleanup
 * by hand, and the message travels in a Failure owned by read_png, outside the frame that is
 * jumped back to.
 */
#include "tools/planes/png_input.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace planes {

namespace {

// Big enough for any picture worth fitting to 640×350, small enough to stay in memory.
constexpr std::uint32_t largest_side = 20'000;
// The side limit alone would let through 20,000×20,000, which is 1.6 GB of RGBA; this one holds
// the pixel buffer to 160 MB.
constexpr std::uint64_t most_pixels = 40'000'000;

struct Failure {
    std::string message;
};

// libpng requires that an error handler never return. The message is stored first, then the jump
// lands at the setjmp in decode.
void on_error(png_structp png, png_const_charp message) {
    static_cast<Failure*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}
// Given so that libpng does not print its warnings on standard error itself.
void on_warning(png_structp, png_const_charp) {}

struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Apart from setjmp, so that nothing with a destructor lives in the frame it returns to.
bool decode(std::FILE* file, InputImage& image, Failure& failure) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, on_error, on_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, &info, nullptr);
        failure.message = "not enough memory";
        return false;
    }
    // Set before setjmp and not reassigned after it, so the pointer still has a defined value
    // after a jump. Each way out below must delete it.
    std::vector<png_bytep>* rows = new std::vector<png_bytep>;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        delete rows;
        return false;
    }
    // Has to precede png_read_info, which raises an error for a header beyond these limits.
    png_set_user_limits(png, largest_side, largest_side);
    png_init_io(png, file);
    png_read_info(png, info);
    const std::uint32_t width = png_get_image_width(png, info);
    const std::uint32_t height = png_get_image_height(png, info);
    if (static_cast<std::uint64_t>(width) * height > most_pixels) {
        failure.message = "the picture is too large (" + std::to_string(width) + "×" + std::to_string(height) + ")";
        png_destroy_read_struct(&png, &info, nullptr);
        delete rows;
        return false;
    }
    png_uint_32 per_x = 0, per_y = 0;
    int unit = 0;
    // Pixels per unit are the inverse of pixel size, so width over height is per_y / per_x: 3000
    // across and 4000 down give 1.33. The unit cancels out, so it is not looked at.
    if (png_get_pHYs(png, info, &per_x, &per_y, &unit) && per_x > 0 && per_y > 0)
        image.pixel_aspect = static_cast<double>(per_y) / per_x;

    png_set_expand(png);   // palette and low bit depths to 8 bits, tRNS to alpha
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    // The conversions must all be asked for before png_read_update_info, which works out the row
    // size they lead to.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Rows are laid out width × 4 bytes apart, so a longer converted row would overrun its place
    // in the buffer.
    if (png_get_rowbytes(png, info) != static_cast<std::size_t>(width) * 4) {
        failure.message = "unsupported pixel format";
        png_destroy_read_struct(&png, &info, nullptr);
        delete rows;
        return false;
    }
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    rows->resize(height);
    // Row 2 of a picture 640 wide starts at byte 5120. The pointers lead into image.rgba, which
    // must not be resized until the reading is done.
    for (std::uint32_t y = 0; y < height; ++y) (*rows)[y] = image.rgba.data() + static_cast<std::size_t>(y) * width * 4;
    png_read_image(png, rows->data());
    // Reads on to the end chunk, so a file cut short after its pixels is refused too.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    delete rows;
    return true;
}

}  // namespace

bool read_png(const std::string& path, InputImage& image, std::string& error) {
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    png_byte signature[8] = {};
    if (std::fread(signature, 1, sizeof signature, file.get()) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0) {
        error = std::ferror(file.get()) ? std::strerror(errno) : "not a PNG or JPEG file";   // JPEGs were told apart before
        return false;
    }
    // decode does not tell libpng that the signature was consumed, so it must be there to read
    // again.
    std::rewind(file.get());
    Failure failure;
    image = InputImage{};
    if (!decode(file.get(), image, failure)) {
        error = "unreadable PNG: " + failure.message;
        image = InputImage{};
        return false;
    }
    return true;
}

}  // namespace planes
