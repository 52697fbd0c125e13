// A picture for the 640×350 16-colour screen, made from any image: fitted to the
// screen as it looks at 4:3, and its colours mapped to the default palette.
#pragma once

#include "conversion/png_input.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace planes {

constexpr int screen_width = 640;
constexpr int screen_height = 350;

// Colour numbers 0–15, row by row.
using Screen = std::vector<std::uint8_t>;

// The image's own colour numbers, when it is 640×350 and every pixel is opaque
// and exactly one of the 16 default colours.
std::optional<Screen> exact_colours(const InputImage& image);

// Where a picture of this shape lies on the screen when it keeps its look: the
// whole screen for 4:3, else centred with bands of colour 0.
struct Placement {
    int x = 0, y = 0, width = screen_width, height = screen_height;
};
Placement place_on_screen(int width, int height, double pixel_aspect);

// In linear light, 0–1 per channel.
struct Linear {
    float r = 0, g = 0, b = 0;
};

// The image resampled to its placement's size, composited over black.
std::vector<Linear> resample(const InputImage& image, const Placement& placement);

// The screen: the resampled picture in its placement mapped to the palette, with
// Floyd–Steinberg error diffusion or to the nearest colour; colour 0 round it.
Screen map_to_palette(const std::vector<Linear>& picture, const Placement& placement, bool dither);

// The picture `planes make` builds from an image.
Screen screen_picture(const InputImage& image, bool dither);

// The four memory-image files of the plane set that holds the screen, whole
// (header, one plane of page 1, end byte), in the order of viewer::plane_files.
std::array<std::vector<std::uint8_t>, 4> plane_set_files(const Screen& screen);

// The default palette in linear light, and a channel level's linear value.
const std::array<Linear, 16>& palette_in_linear_light();
float linear_from_level(std::uint8_t level);

}  // namespace planes
