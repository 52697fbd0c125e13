// Any PNG a user may bring: read as 8-bit RGBA with the shape of its pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace planes {

struct InputImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;   // 4 bytes per pixel, row by row
    double pixel_aspect = 1.0;        // width of a pixel over its height (from pHYs; square without)
};

// The largest picture planes reads, told before its pixels are: false with the
// size and the limits in `error` when it is larger.
bool size_acceptable(std::uint64_t width, std::uint64_t height, std::string& error);

// False with a reason fit for the user ("not a PNG file", …) when it cannot be used.
bool read_png(const std::string& path, InputImage& image, std::string& error);

}  // namespace planes
