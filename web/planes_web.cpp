// `planes make` for the viewer's page: an image the browser has decoded into
// RGBA pixels becomes the plane picture set "demo" in this module's files, which
// the page hands to the viewer. The conversion is the one planes make and
// `viewer PICTURE` use.
#include "conversion/picture.h"
#include "viewer/memory_image.h"

#include <emscripten.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

// 0 when demo.BLU … demo.INT are written; else 1, with the reason on standard error.
extern "C" EMSCRIPTEN_KEEPALIVE int planes_make(const std::uint8_t* rgba, int width, int height, double pixel_aspect) {
    planes::InputImage image;
    image.width = width;
    image.height = height;
    image.rgba.assign(rgba, rgba + static_cast<std::size_t>(width) * height * 4);
    image.pixel_aspect = pixel_aspect;
    const auto files = planes::plane_set_files(planes::screen_picture(image, true));
    for (const auto& plane : viewer::plane_files) {
        const std::string name = viewer::picture_base + std::string(plane.extension);
        const auto& bytes = files[static_cast<std::size_t>(plane.plane)];
        std::FILE* file = std::fopen(name.c_str(), "wb");
        const bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        if ((file && std::fclose(file) != 0) || !written) {
            std::fprintf(stderr, "planes: %s: %s\n", name.c_str(), std::strerror(errno));
            return 1;
        }
    }
    return 0;
}

// The web's C library starts with a umask of 0777, which would leave the set's
// files unreadable to the page: the usual one instead.
int main() {
    ::umask(022);
    return 0;
}
