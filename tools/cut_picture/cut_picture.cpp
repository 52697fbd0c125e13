// cut_picture: a rectangle of a program's own picture, scaled, for the desktop's
// icons and the README.
//   cut_picture PICTURE.png X Y WIDTH HEIGHT OUT_WIDTH OUT_HEIGHT OUT.png [round]
// The rectangle (in the picture's pixels) is scaled to OUT_WIDTH×OUT_HEIGHT, each
// pixel the average of 8×8 samples of it, so that small icons stay smooth and the
// screen's tall pixels come out at the 4:3 shape; `round` leaves what is outside
// the inscribed ellipse transparent.
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Loads a PNG into memory, resamples one rectangle of it and writes the result as a new PNG. main
// checks the arguments against the size that read_picture reports, then walks the output pixels
// and maps sample points back into the source, so enlarging and shrinking take the same path. The
// pixel buffers hold rows from the top, four bytes a pixel without padding, and the index
// arithmetic in main relies on that.
struct Picture {
    int width = 0, height = 0;
    std::vector<png_byte> rgba;
};

// The format must be set between the two libpng calls: PNG_IMAGE_SIZE computes the buffer size
// from it, and the second call converts the file's pixels to it.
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

bool write_picture(const char* path, int width, int height, const std::vector<png_byte>& rgba) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path, 0, rgba.data(), 0, nullptr) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 9 && argc != 10) {
        std::fputs("usage: cut_picture PICTURE.png X Y WIDTH HEIGHT OUT_WIDTH OUT_HEIGHT OUT.png [round]\n", stderr);
        return 2;
    }
    Picture picture;
    if (!read_picture(argv[1], picture)) {
        std::fprintf(stderr, "cut_picture: %s could not be read as a PNG\n", argv[1]);
        return 1;
    }
    const int x0 = std::atoi(argv[2]), y0 = std::atoi(argv[3]);
    const int width = std::atoi(argv[4]), height = std::atoi(argv[5]);
    const int out_width = std::atoi(argv[6]), out_height = std::atoi(argv[7]);
    const char* out_path = argv[8];
    const bool round = argc == 10 && std::string(argv[9]) == "round";
    // Sample positions are clamped only to the rectangle, so this check keeps the reads inside the
    // picture. atoi gives 0 for text without a number, so such a size is refused, while such an X
    // or Y counts as 0.
    if (width <= 0 || height <= 0 || out_width <= 0 || out_height <= 0 || x0 < 0 || y0 < 0 || x0 + width > picture.width ||
        y0 + height > picture.height) {
        std::fputs("cut_picture: the rectangle must lie inside the picture and the sizes be positive\n", stderr);
        return 2;
    }
    constexpr int samples = 8;
    std::vector<png_byte> out_pixels(static_cast<std::size_t>(out_width) * out_height * 4);
    for (int y = 0; y < out_height; ++y) {
        for (int x = 0; x < out_width; ++x) {
            double sum[3] = {};
            int inside = 0;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    // Samples sit at the centres of an 8×8 grid in the output pixel. With width 64
                    // and out_width 32, pixel 0 takes columns 0 and 1, four samples each.
                    const double u = (x + (sx + 0.5) / samples) / out_width;   // 0..1 across
                    const double v = (y + (sy + 0.5) / samples) / out_height;
                    // u and v are fractions of each side, so a circle of radius 0.5 here is an
                    // ellipse in a non-square output.
                    if (round && std::hypot(u - 0.5, v - 0.5) > 0.5) continue;
                    const int px = x0 + std::min(width - 1, static_cast<int>(u * width));
                    const int py = y0 + std::min(height - 1, static_cast<int>(v * height));
                    const png_byte* pixel = &picture.rgba[(static_cast<std::size_t>(py) * picture.width + px) * 4];
                    for (int c = 0; c < 3; ++c) sum[c] += pixel[c];
                    ++inside;
                }
            }
            png_byte* out = &out_pixels[(static_cast<std::size_t>(y) * out_width + x) * 4];
            // Dividing by the samples that counted, not by 64, keeps the rim from darkening.
            // Coverage goes into alpha instead: 16 of 64 samples give 63.75, stored as 64.
            for (int c = 0; c < 3; ++c) out[c] = inside ? static_cast<png_byte>(std::lround(sum[c] / inside)) : 0;
            out[3] = static_cast<png_byte>(std::lround(255.0 * inside / (samples * samples)));
        }
    }
    if (!write_picture(out_path, out_width, out_height, out_pixels)) {
        std::fprintf(stderr, "cut_picture: %s could not be written\n", out_path);
        return 1;
    }
    return 0;
}
