// `planes make` for the viewer's page: an image the browser has decoded into
// RGBA pixels becomes the plane picture set "demo" in this module's files, which
// the page hands to the viewer.
#include "tools/planes/picture.h"
#include "tools/planes/plane_set.h"

#include <emscripten.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

// 0 when demo.BLU … demo.INT are written; else 1, with the reason on standard error.
extern "C" EMSCRIPTEN_KEEPALIVE int planes_make(const std::uint8_t* rgba, int width, int height, double pixel_aspect) {
    planes::InputImage image;
    image.width = width;
    image.height = height;
    image.rgba.assign(rgba, rgba + static_cast<std::size_t>(width) * height * 4);
    image.pixel_aspect = pixel_aspect;
    std::string error;
    if (!planes::write_plane_set("demo", planes::screen_picture(image, true), true, error)) {
        std::fprintf(stderr, "planes: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

// The web's C library starts with a umask of 0777, which would leave the set's
// files unreadable to the page: the usual one instead.
int main() {
    ::umask(022);
    return 0;
}
