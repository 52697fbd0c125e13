/*
 * Encodes pixels as a PNG through libpng and commits the result to an OutputFile. The public
 * functions turn their pixels into row pointers and meet in encode_and_commit, which loads the
 * library, runs encode, then commits or abandons the file. During encoding libpng calls back into
 * on_write with bytes and on_error with failures. One Writing is shared by these callbacks and
 * carries the cause out, since an error comes back to encode by a long jump, not a return value.
 */
#include "host/files/screen_png.h"

#include "host/files/libpng.h"

#include <cstring>
#include <new>
#include <vector>

namespace host {

namespace {

// What went wrong while libpng wrote, in words a user reads: its own message, or
// the cause of the write that failed. Plain characters, since libpng jumps over
// C++ frames.
struct Writing {
    OutputFile* file;
    char cause[256];
};

void copy_cause(Writing& writing, const char* text) {
    std::strncpy(writing.cause, text, sizeof writing.cause - 1);
    writing.cause[sizeof writing.cause - 1] = '\0';
}

// The first cause stays: after a failed write, on_write passes the stored cause itself as the
// message, and copying it again would copy the buffer onto itself. The jump is needed because
// libpng requires that its error handler never returns.
void on_error(png_structp png, png_const_charp message) {
    Writing& writing = *static_cast<Writing*>(libpng::api.png_get_error_ptr(png));
    if (writing.cause[0] == '\0') copy_cause(writing, message);
    libpng::api.png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// The write itself, in a frame of its own: its string is gone before libpng's
// error jumps over on_write.
bool write_into(Writing& writing, png_bytep data, png_size_t length) {
    std::string error;
    bool written = false;
    try {
        written = writing.file->write(data, length, error);
    } catch (...) {
        error = "not enough memory";
    }
    if (!written) copy_cause(writing, error.c_str());
    return written;
}

void on_write(png_structp png, png_bytep data, png_size_t length) {
    Writing& writing = *static_cast<Writing*>(libpng::api.png_get_io_ptr(png));
    if (!write_into(writing, data, length)) libpng::api.png_error(png, writing.cause);
}

// Empty but not null: given a null flush function, libpng would use its own, which treats the io
// pointer as a FILE, and here that is a Writing.
void on_flush(png_structp) {}

// Apart from setjmp, with nothing in its frame that has a destructor. With
// `colours`, a 640×350 screen in indexed colour at its 4:3 shape; without, RGB
// rows of `width` × `height` square pixels.
bool encode(Writing& writing, png_bytep* rows, int width, int height, const png_color* colours) {
    png_structp png = libpng::api.png_create_write_struct(PNG_LIBPNG_VER_STRING, &writing, on_error, on_warning);
    png_infop info = png ? libpng::api.png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        libpng::api.png_destroy_write_struct(&png, &info);
        copy_cause(writing, "not enough memory");
        return false;
    }
    // Returns 0 when set up, and nonzero when on_error jumps back here. Neither png nor info is
    // changed after this point, so both still hold valid values for the cleanup.
    if (setjmp(libpng::jump_buffer(png))) {
        libpng::api.png_destroy_write_struct(&png, &info);
        return false;
    }
    libpng::api.png_set_write_fn(png, &writing, on_write, on_flush);
    libpng::api.png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 colours ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colours) {
        libpng::api.png_set_PLTE(png, info, colours, 16);
        // 48 pixels across measure the same as 35 down: 640 / 48 is 13.33 and 350 / 35 is 10,
        // which gives 4:3.
        libpng::api.png_set_pHYs(png, info, 48, 35, PNG_RESOLUTION_UNKNOWN);
    }
    libpng::api.png_set_rows(png, info, rows);
    libpng::api.png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    libpng::api.png_destroy_write_struct(&png, &info);
    return true;
}

bool encode_and_commit(OutputFile& file, png_bytep* rows, int width, int height, const png_color* colours,
                       std::string& error) {
    if (!libpng::load(error)) {
        file.abandon();
        return false;
    }
    Writing writing{&file, {}};
    if (!encode(writing, rows, width, height, colours)) {
        error = writing.cause[0] ? writing.cause : "the PNG could not be made";
        file.abandon();
        return false;
    }
    return file.commit(error);
}

}  // namespace

bool write_screen_png(OutputFile& file, const std::uint8_t* pixels, const Rgb (&palette)[16], std::string& error) {
    png_bytep rows[screen_height];
    for (int y = 0; y < screen_height; ++y) rows[y] = const_cast<png_bytep>(pixels + y * screen_width);
    png_color colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = {palette[i].r, palette[i].g, palette[i].b};
    return encode_and_commit(file, rows, screen_width, screen_height, colours, error);
}

bool write_rgb_png(OutputFile& file, const std::uint32_t* pixels, int width, int height, std::string& error) {
    try {
        std::vector<png_byte> bytes(static_cast<std::size_t>(width) * height * 3);
        for (std::size_t i = 0; i < bytes.size() / 3; ++i) {
            // The narrowing cast keeps the low eight bits, so anything above the red byte is
            // dropped: 0xFF112233 becomes 11, 22, 33 in hexadecimal.
            bytes[3 * i] = static_cast<png_byte>(pixels[i] >> 16);
            bytes[3 * i + 1] = static_cast<png_byte>(pixels[i] >> 8);
            bytes[3 * i + 2] = static_cast<png_byte>(pixels[i]);
        }
        std::vector<png_bytep> rows(static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) rows[y] = &bytes[static_cast<std::size_t>(y) * width * 3];
        return encode_and_commit(file, rows.data(), width, height, nullptr, error);
    } catch (const std::bad_alloc&) {
        file.abandon();
        error = "not enough memory";
        return false;
    }
}

bool write_screen_png(const std::string& path, const std::uint8_t* pixels, const Rgb (&palette)[16],
                      std::string& error) {
    OutputFile file;
    if (!file.open(path, error)) return false;
    return write_screen_png(file, pixels, palette, error);
}

}  // namespace host
