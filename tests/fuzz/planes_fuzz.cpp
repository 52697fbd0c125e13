// `planes make` fed arbitrary PNG and JPEG bytes: read as the tool reads its IMAGE and,
// when that succeeds, fitted to the screen and mapped to the palette. Every input
// is either refused with a reason or becomes a whole 640×350 picture of colours 0–15.
#include "conversion/picture.h"
#include "conversion/image_input.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Larger pictures are read but not fitted, to keep each input fast; reading is
// where arbitrary bytes meet the decoder.
constexpr std::uint64_t fitted_pixels_at_most = 1'000'000;

void check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The tool reads a file by name: the input as a file in memory.
    const int descriptor = ::memfd_create("image.png", 0);
    check(descriptor >= 0);
    check(::write(descriptor, data, size) == static_cast<ssize_t>(size));
    const std::string path = "/proc/self/fd/" + std::to_string(descriptor);

    planes::InputImage image;
    std::string error, warning;
    const bool read = planes::read_image(path, image, error, warning);
    if (read) {
        check(image.width > 0 && image.height > 0);
        check(image.rgba.size() == 4ull * image.width * image.height);
        check(image.pixel_aspect > 0);
        if (static_cast<std::uint64_t>(image.width) * image.height <= fitted_pixels_at_most) {
            const planes::Screen screen = planes::screen_picture(image, size % 2 == 0);
            check(screen.size() == planes::screen_width * planes::screen_height);
            for (std::uint8_t colour : screen) check(colour < 16);
        }
    } else {
        check(!error.empty());
    }
    ::close(descriptor);
    return 0;
}
