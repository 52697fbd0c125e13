#include "conversion/png_input.h"

#include "host/files/libpng.h"

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace planes {

namespace {

// Big enough for any picture worth fitting to 640×350, small enough to stay in memory.
constexpr std::uint32_t largest_side = 20'000;
constexpr std::uint64_t most_pixels = 40'000'000;
// What libpng may hold for one chunk, and how many chunks it may keep: no
// ancillary chunk but pHYs is read (see decode), so these only back that up.
constexpr png_alloc_size_t most_chunk_bytes = 1'000'000;
constexpr png_uint_32 most_chunks_kept = 16;

struct Failure {
    std::string message;
};

void on_error(png_structp png, png_const_charp message) {
    try {
        static_cast<Failure*>(host::libpng::api.png_get_error_ptr(png))->message = message;
    } catch (...) {
    }
    host::libpng::api.png_longjmp(png, 1);
}

void on_read(png_structp png, png_bytep into, png_size_t length) {
    InputSource& source = *static_cast<InputSource*>(host::libpng::api.png_get_io_ptr(png));
    if (read_input(source, into, length) != length)
        host::libpng::api.png_error(png, std::ferror(source.file) ? "the file could not be read" : "the file ends too soon");
}
void on_warning(png_structp, png_const_charp) {}

// Apart from setjmp, so that nothing with a destructor lives in the frame it returns to.
bool decode(InputSource& source, InputImage& image, Failure& failure) {
    png_structp png = host::libpng::api.png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, on_error, on_warning);
    png_infop info = png ? host::libpng::api.png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        host::libpng::api.png_destroy_read_struct(&png, &info, nullptr);
        failure.message = "not enough memory";
        return false;
    }
    std::vector<png_bytep>* rows = new std::vector<png_bytep>;
    if (setjmp(host::libpng::jump_buffer(png))) {
        host::libpng::api.png_destroy_read_struct(&png, &info, nullptr);
        delete rows;
        return false;
    }
    host::libpng::api.png_set_user_limits(png, largest_side, largest_side);
    // Text, profiles and the like are skipped unread: a chunk's length is only what
    // the file claims (a 44-byte file may claim 2 GB of text), and a compressed one
    // may unpack to a thousand times its size. Only the pixels and pHYs are used.
    host::libpng::api.png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    static const png_byte used[] = "pHYs";
    host::libpng::api.png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, used, 1);
    host::libpng::api.png_set_chunk_malloc_max(png, most_chunk_bytes);
    host::libpng::api.png_set_chunk_cache_max(png, most_chunks_kept);
    host::libpng::api.png_set_read_fn(png, &source, on_read);
    host::libpng::api.png_read_info(png, info);
    const std::uint32_t width = host::libpng::api.png_get_image_width(png, info);
    const std::uint32_t height = host::libpng::api.png_get_image_height(png, info);
    if (std::string why; !size_acceptable(width, height, why)) {
        failure.message = why;
        host::libpng::api.png_destroy_read_struct(&png, &info, nullptr);
        delete rows;
        return false;
    }
    png_uint_32 per_x = 0, per_y = 0;
    int unit = 0;
    if (host::libpng::api.png_get_pHYs(png, info, &per_x, &per_y, &unit) && per_x > 0 && per_y > 0)
        image.pixel_aspect = static_cast<double>(per_y) / per_x;

    host::libpng::api.png_set_expand(png);   // palette and low bit depths to 8 bits, tRNS to alpha
    host::libpng::api.png_set_strip_16(png);
    host::libpng::api.png_set_gray_to_rgb(png);
    host::libpng::api.png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    host::libpng::api.png_set_interlace_handling(png);
    host::libpng::api.png_read_update_info(png, info);
    if (host::libpng::api.png_get_rowbytes(png, info) != static_cast<std::size_t>(width) * 4) {
        failure.message = "unsupported pixel format";
        host::libpng::api.png_destroy_read_struct(&png, &info, nullptr);
        delete rows;
        return false;
    }
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    rows->resize(height);
    for (std::uint32_t y = 0; y < height; ++y) (*rows)[y] = image.rgba.data() + static_cast<std::size_t>(y) * width * 4;
    host::libpng::api.png_read_image(png, rows->data());
    host::libpng::api.png_read_end(png, nullptr);
    host::libpng::api.png_destroy_read_struct(&png, &info, nullptr);
    delete rows;
    return true;
}

std::uint32_t big_endian(const png_byte* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

}  // namespace

bool size_acceptable(std::uint64_t width, std::uint64_t height, std::string& error) {
    if (width <= largest_side && height <= largest_side && width * height <= most_pixels) return true;
    error = "the picture is " + std::to_string(width) + "×" + std::to_string(height) + " pixels; planes takes at most " +
            std::to_string(largest_side) + " on a side and " + std::to_string(most_pixels) + " in all";
    return false;
}

std::size_t read_input(InputSource& source, void* into, std::size_t count) {
    auto* bytes = static_cast<std::uint8_t*>(into);
    const std::size_t from_start = std::min(count, source.start_size - source.start_used);
    if (from_start > 0) std::memcpy(bytes, source.start + source.start_used, from_start);
    source.start_used += from_start;
    return from_start + (from_start < count ? std::fread(bytes + from_start, 1, count - from_start, source.file) : 0);
}

bool read_png(InputSource& source, InputImage& image, std::string& error) {
    // The IHDR chunk's length, type, width and height, after the signature.
    if (source.start_size >= 24 && std::memcmp(source.start + 12, "IHDR", 4) == 0) {
        const std::uint32_t width = big_endian(source.start + 16), height = big_endian(source.start + 20);
        if (!size_acceptable(width, height, error)) return false;
    }
    if (!host::libpng::load(error)) return false;
    Failure failure;
    image = InputImage{};
    try {
        if (!decode(source, image, failure)) {
            error = "unreadable PNG: " + failure.message;
            image = InputImage{};
            return false;
        }
    } catch (const std::bad_alloc&) {
        image = InputImage{};
        error = "not enough memory to read it";
        return false;
    }
    return true;
}

}  // namespace planes
