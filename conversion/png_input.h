// Any PNG a user may bring: read as 8-bit RGBA with the shape of its pixels.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace planes {

struct InputImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;   // 4 bytes per pixel, row by row
    double pixel_aspect = 1.0;        // width of a pixel over its height (from pHYs; square without)
};

// What the decoded picture and the decoder's own store of it may take, well
// inside the 256 MB that reading and fitting any one input may cost.
constexpr std::uint64_t most_decoded_bytes = 200'000'000;

// The largest picture planes reads, told before its pixels are: false with the
// size and the limits in `error` when it is larger.
bool size_acceptable(std::uint64_t width, std::uint64_t height, std::string& error);

// An input being read: the bytes already taken to tell what it is, then the rest
// of the file (a pipe cannot be read twice).
struct InputSource {
    std::FILE* file = nullptr;
    const std::uint8_t* start = nullptr;
    std::size_t start_size = 0;
    std::size_t start_used = 0;
};

// Up to `count` bytes into `into`: fewer only at the end of the file or on an
// error (std::ferror of the file tells which).
std::size_t read_input(InputSource& source, void* into, std::size_t count);

// False with a reason fit for the user ("not a PNG file", …) when it cannot be used.
bool read_png(InputSource& source, InputImage& image, std::string& error);

}  // namespace planes
