// make_icon: a square desktop icon cut from a program's own picture.
//   make_icon PICTURE.png X Y WIDTH HEIGHT SIZE OUT.png [round]
// The rectangle (in the picture's pixels) is scaled to SIZE×SIZE, each icon pixel
// the average of 8×8 samples of it, so small icons stay smooth; `round` leaves
// the corners outside the inscribed circle transparent.
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Pixels are packed row by row from the top, four bytes each in the order R, G, B, A, so pixel (x,
// y) starts at (y * width + x) * 4.
struct Picture {
    int width = 0, height = 0;
    std::vector<png_byte> rgba;
};

// libpng's simplified reader works in two steps: the first call fills in the dimensions, and the
// second converts whatever the file holds to the format set in between. The format must be set
// before PNG_IMAGE_SIZE, which depends on it. When the second step fails, the picture already has
// its size and buffer, so only the result tells whether the pixels are good.
bool read_picture(const char* path, Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return false;
    image.format = PNG_FORMAT_RGBA;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr) != 0;
}

// The buffer must hold size * size * 4 bytes; the row stride of 0 tells libpng that the rows
// follow one another without padding.
bool write_icon(const char* path, int size, const std::vector<png_byte>& rgba) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path, 0, rgba.data(), 0, nullptr) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8 && argc != 9) {
        std::fputs("usage: make_icon PICTURE.png X Y WIDTH HEIGHT SIZE OUT.png [round]\n", stderr);
        return 2;
    }
    Picture picture;
    if (!read_picture(argv[1], picture)) {
        std::fprintf(stderr, "make_icon: %s could not be read as a PNG\n", argv[1]);
        return 1;
    }
    const int x0 = std::atoi(argv[2]), y0 = std::atoi(argv[3]);
    const int width = std::atoi(argv[4]), height = std::atoi(argv[5]);
    const int size = std::atoi(argv[6]);
    const bool round = argc == 9 && std::string(argv[8]) == "round";
    // Everything below relies on this: the divisions by size, the allocation and the pixel
    // indexes. atoi gives 0 for text that is no number, so such a width, height or size is refused
    // here, while such an X or Y counts as 0.
    if (width <= 0 || height <= 0 || size <= 0 || x0 < 0 || y0 < 0 || x0 + width > picture.width ||
        y0 + height > picture.height) {
        std::fputs("make_icon: the rectangle must lie inside the picture and the size be positive\n", stderr);
        return 2;
    }
    constexpr int samples = 8;
    std::vector<png_byte> icon(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double sum[3] = {};
            int inside = 0;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    // Samples sit at the middle of their sub-cells, so u stays strictly between 0
                    // and 1. For size 32 the first is 0.0625 / 32 and the last 31.9375 / 32.
                    const double u = (x + (sx + 0.5) / samples) / size;   // 0..1 across the icon
                    const double v = (y + (sy + 0.5) / samples) / size;
                    if (round && std::hypot(u - 0.5, v - 0.5) > 0.5) continue;
                    // The sample takes the one pixel it falls on, without interpolation; min
                    // guards the last column against rounding. With width 64, u = 0.998 gives 63.
                    const int px = x0 + std::min(width - 1, static_cast<int>(u * width));
                    const int py = y0 + std::min(height - 1, static_cast<int>(v * height));
                    const png_byte* pixel = &picture.rgba[(static_cast<std::size_t>(py) * picture.width + px) * 4];
                    for (int c = 0; c < 3; ++c) sum[c] += pixel[c];
                    ++inside;
                }
            }
            png_byte* out = &icon[(static_cast<std::size_t>(y) * size + x) * 4];
            // Dividing by the samples inside, not by all 64, keeps the circle's edge from
            // darkening; a pixel wholly outside would divide by zero and is set to black instead.
            for (int c = 0; c < 3; ++c) out[c] = inside ? static_cast<png_byte>(std::lround(sum[c] / inside)) : 0;
            // Alpha is the share of samples inside the circle: 32 of 64 gives 127.5, rounded to
            // 128. Without round it is 255 everywhere, and the picture's own alpha plays no part.
            out[3] = static_cast<png_byte>(std::lround(255.0 * inside / (samples * samples)));
        }
    }
    if (!write_icon(argv[7], size, icon)) {
        std::fprintf(stderr, "make_icon: %s could not be written\n", argv[7]);
        return 1;
    }
    return 0;
}
