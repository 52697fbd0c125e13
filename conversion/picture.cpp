/*
 * Turns a decoded RGBA picture into a screen of palette indices, 0 to 15 for each pixel, and such
 * a screen into bit-plane files. A picture that already has the screen's size and only opaque
 * palette colours keeps them exactly; any other is fitted to the 4:3 screen, resampled and matched
 * to the nearest colours, with error diffusion if asked for. Filtering, colour distances and
 * errors are all worked out in linear light. Resampling and mapping must be given the same
 * placement, since it sets the row length of the samples passed between them.
 */
#include "conversion/picture.h"

#include "host/host.h"
#include "screen/screen.h"
#include "viewer/memory_image.h"

#include <algorithm>
#include <cmath>

namespace planes {

namespace {

// The shape of the whole screen as seen, whatever its pixel counts, so screen pixels need not be
// square.
constexpr double screen_aspect = 4.0 / 3.0;

// The index is not checked: callers keep it within 0 to 15.
host::Rgb palette_rgb(int colour) { return host::rgb_of(screen::default_palette[colour]); }

// Weights of a tent filter that takes `from` samples to `to`, wide enough to
// average every source sample when shrinking.
struct Tap {
    // The source sample that weights[0] applies to; the rest follow in order, and together the
    // weights add up to 1.
    int first = 0;
    std::vector<float> weights;
};
// Taking 4 samples to 2 gives scale and radius 2. Output 0 has its centre at 0.5 and reaches
// samples -1 to 2 with weights 0.25, 0.75, 0.75, 0.25. Sample -1 counts as sample 0, so the tap
// starts at 0 with 1.0, 0.75, 0.25, which divided by 2 become 0.5, 0.375, 0.125.
std::vector<Tap> taps(int from, int to) {
    const double scale = static_cast<double>(from) / to;
    // Never below 1, so that enlarging blends neighbouring samples instead of falling between
    // them.
    const double radius = std::max(1.0, scale);
    std::vector<Tap> result(to);
    for (int i = 0; i < to; ++i) {
        const double centre = (i + 0.5) * scale - 0.5;
        const int first = static_cast<int>(std::ceil(centre - radius));
        const int last = static_cast<int>(std::floor(centre + radius));
        Tap& tap = result[i];
        tap.first = std::clamp(first, 0, from - 1);
        std::vector<float> weights(static_cast<std::size_t>(std::clamp(last, 0, from - 1) - tap.first + 1), 0.0f);
        float total = 0;
        for (int s = first; s <= last; ++s) {
            const float weight = static_cast<float>(std::max(0.0, 1.0 - std::fabs(s - centre) / radius));
            // A sample beyond an edge adds its weight to the edge sample, which keeps borders from
            // darkening.
            const int at = std::clamp(s, 0, from - 1) - tap.first;
            weights[static_cast<std::size_t>(at)] += weight;
            total += weight;
        }
        for (float& weight : weights) weight /= total;
        tap.weights = std::move(weights);
    }
    return result;
}

// The nearest colour in linear light, where the error is measured too: choosing
// in the error's own space is what lets the diffusion settle on the right mixture.
int nearest_colour(const Linear& wanted) {
    const auto& palette = palette_in_linear_light();
    int best = 0;
    float best_distance = 1e9f;
    for (int colour = 0; colour < 16; ++colour) {
        const float dr = wanted.r - palette[colour].r, dg = wanted.g - palette[colour].g, db = wanted.b - palette[colour].b;
        const float d = dr * dr + dg * dg + db * db;
        // On a tie the lower index stays.
        if (d < best_distance) {
            best = colour;
            best_distance = d;
        }
    }
    return best;
}

}  // namespace

// The sRGB curve: levels up to 10 lie on its straight part, and level 188 gives about 0.5, half
// the light of 255.
float linear_from_level(std::uint8_t level) {
    const float value = level / 255.0f;
    return value <= 0.04045f ? value / 12.92f : std::pow((value + 0.055f) / 1.055f, 2.4f);
}

const std::array<Linear, 16>& palette_in_linear_light() {
    // Filled on the first call and kept for the whole run, so the returned reference stays good.
    static const std::array<Linear, 16> palette = [] {
        std::array<Linear, 16> colours;
        for (int i = 0; i < 16; ++i) {
            const host::Rgb rgb = palette_rgb(i);
            colours[i] = {linear_from_level(rgb.r), linear_from_level(rgb.g), linear_from_level(rgb.b)};
        }
        return colours;
    }();
    return palette;
}

std::optional<Screen> exact_colours(const InputImage& image) {
    if (image.width != screen_width || image.height != screen_height) return std::nullopt;
    Screen screen(static_cast<std::size_t>(screen_width) * screen_height);
    for (std::size_t i = 0; i < screen.size(); ++i) {
        const std::uint8_t* pixel = &image.rgba[i * 4];
        // Even slight transparency rules out an exact match, because resample darkens such a
        // pixel.
        if (pixel[3] != 0xFF) return std::nullopt;
        int colour = 0;
        // The bound is tested first, so palette_rgb is never asked for colour 16.
        while (colour < 16 && !(palette_rgb(colour).r == pixel[0] && palette_rgb(colour).g == pixel[1] &&
                                palette_rgb(colour).b == pixel[2]))
            ++colour;
        if (colour == 16) return std::nullopt;
        screen[i] = static_cast<std::uint8_t>(colour);
    }
    return screen;
}

// Only the side that falls short is set; the other keeps Placement's default. A 200×100 picture
// with square pixels has aspect 2, wider than 4:3, and so gets two thirds of the screen's height.
// The lower clamp leaves a very thin picture at least one row or column.
Placement place_on_screen(int width, int height, double pixel_aspect) {
    const double aspect = width * pixel_aspect / height;
    Placement placement;
    if (aspect >= screen_aspect)
        placement.height = std::clamp(static_cast<int>(std::lround(screen_height * screen_aspect / aspect)), 1, screen_height);
    else
        placement.width = std::clamp(static_cast<int>(std::lround(screen_width * aspect / screen_aspect)), 1, screen_width);
    placement.x = (screen_width - placement.width) / 2;
    placement.y = (screen_height - placement.height) / 2;
    return placement;
}

std::vector<Linear> resample(const InputImage& image, const Placement& placement) {
    std::array<float, 256> linear;
    for (int level = 0; level < 256; ++level) linear[level] = linear_from_level(static_cast<std::uint8_t>(level));

    // Across first: the image's rows at the new width. Each is made when a row
    // down first needs it and kept only while later rows do, so that a tall
    // picture never has all its rows at the new width at once.
    const std::vector<Tap> across = taps(image.width, placement.width);
    const std::vector<Tap> down = taps(image.height, placement.height);
    // The most rows in use at once. With 4 rows going to 2, the taps need rows 0 to 2 and then 1
    // to 3, so three are kept and row 3 takes the place of row 0.
    int kept_rows = 1, last_needed = -1;
    for (const Tap& tap : down) {
        last_needed = std::max(last_needed, tap.first + static_cast<int>(tap.weights.size()) - 1);
        kept_rows = std::max(kept_rows, last_needed - tap.first + 1);
    }
    std::vector<Linear> rows(static_cast<std::size_t>(kept_rows) * placement.width);   // row y at y % kept_rows
    auto row_at = [&](int y) { return &rows[static_cast<std::size_t>(y % kept_rows) * placement.width]; };
    int rows_made = 0;
    // Rows must be made in rising order, as each overwrites the one kept_rows before it.
    auto make_row = [&](int y) {
        const std::uint8_t* row = &image.rgba[static_cast<std::size_t>(y) * image.width * 4];
        Linear* out = row_at(y);
        for (int x = 0; x < placement.width; ++x) {
            Linear sum;
            const Tap& tap = across[x];
            for (std::size_t k = 0; k < tap.weights.size(); ++k) {
                const std::uint8_t* pixel = row + (tap.first + k) * 4;
                // Alpha scales the light and is not divided out again, so transparent parts blend
                // into black.
                const float weight = tap.weights[k] * (pixel[3] / 255.0f);
                sum.r += weight * linear[pixel[0]];
                sum.g += weight * linear[pixel[1]];
                sum.b += weight * linear[pixel[2]];
            }
            out[x] = sum;
        }
    };
    // Then down.
    std::vector<Linear> picture(static_cast<std::size_t>(placement.width) * placement.height);
    for (int y = 0; y < placement.height; ++y) {
        // The rows this tap reaches have to be made before the sums below read them.
        const Tap& tap = down[y];
        while (rows_made < tap.first + static_cast<int>(tap.weights.size())) make_row(rows_made++);
        for (int x = 0; x < placement.width; ++x) {
            Linear sum;
            for (std::size_t k = 0; k < tap.weights.size(); ++k) {
                const Linear& sample = row_at(tap.first + static_cast<int>(k))[x];
                sum.r += tap.weights[k] * sample.r;
                sum.g += tap.weights[k] * sample.g;
                sum.b += tap.weights[k] * sample.b;
            }
            picture[static_cast<std::size_t>(y) * placement.width + x] = sum;
        }
    }
    return picture;
}

Screen map_to_palette(const std::vector<Linear>& picture, const Placement& placement, bool dither) {
    // Pixels outside the placement stay colour 0.
    Screen screen(static_cast<std::size_t>(screen_width) * screen_height, 0);
    const auto& palette = palette_in_linear_light();
    // A copy, because the errors are added to pixels not yet reached.
    std::vector<Linear> work = picture;
    const int w = placement.width, h = placement.height;
    auto spread = [&](int x, int y, const Linear& error, float share) {
        // Shares that would leave the picture at the sides or bottom are dropped.
        if (x < 0 || x >= w || y >= h) return;
        Linear& target = work[static_cast<std::size_t>(y) * w + x];
        target.r += error.r * share;
        target.g += error.g * share;
        target.b += error.b * share;
    };
    for (int y = 0; y < h; ++y) {
        // Serpentine: every other row right to left, which keeps the dots from lining up.
        const bool leftwards = y % 2 == 1;
        for (int i = 0; i < w; ++i) {
            const int x = leftwards ? w - 1 - i : i;
            Linear& wanted = work[static_cast<std::size_t>(y) * w + x];
            // Colours the palette cannot mix pile up error without end; bound it, but
            // loosely, so that the mean of colours it can mix is kept.
            auto bound = [](float value) { return std::clamp(value, -0.5f, 1.5f); };
            // Written back before matching, so the error passed on is that of the bounded value.
            wanted = {bound(wanted.r), bound(wanted.g), bound(wanted.b)};
            const int colour = nearest_colour(wanted);
            screen[static_cast<std::size_t>(placement.y + y) * screen_width + placement.x + x] =
                static_cast<std::uint8_t>(colour);
            if (!dither) continue;
            const Linear error{wanted.r - palette[colour].r, wanted.g - palette[colour].g, wanted.b - palette[colour].b};
            const int ahead = leftwards ? -1 : 1;
            // Floyd–Steinberg shares, which add up to 1 and are mirrored on leftward rows. An
            // error of 0.16 sends 0.07 ahead, then 0.03, 0.05 and 0.01 to the row below, all to
            // pixels not yet matched.
            spread(x + ahead, y, error, 7 / 16.0f);
            spread(x - ahead, y + 1, error, 3 / 16.0f);
            spread(x, y + 1, error, 5 / 16.0f);
            spread(x + ahead, y + 1, error, 1 / 16.0f);
        }
    }
    return screen;
}

Screen screen_picture(const InputImage& image, bool dither) {
    // An exact picture is returned before pixel_aspect or dither is looked at.
    if (auto exact = exact_colours(image)) return *exact;
    const Placement placement = place_on_screen(image.width, image.height, image.pixel_aspect);
    return map_to_palette(resample(image, placement), placement, dither);
}

// Each plane holds one bit of every pixel's colour, leftmost pixel in the highest bit. Colour 5
// (binary 0101) at x = 10 sets mask 0x20 in byte 1 of its row, in planes 0 and 2 only.
std::array<std::vector<std::uint8_t>, 4> plane_set_files(const Screen& screen) {
    constexpr int row_bytes = screen_width / 8;
    std::array<std::vector<std::uint8_t>, 4> files;
    for (const auto& file : viewer::plane_files) {
        std::vector<std::uint8_t> bytes(viewer::picture_bytes, 0);
        for (int y = 0; y < screen_height; ++y)
            for (int x = 0; x < screen_width; ++x)
                if (screen[static_cast<std::size_t>(y) * screen_width + x] >> file.plane & 1)
                    bytes[static_cast<std::size_t>(y) * row_bytes + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        // Stored by plane number, so the result does not depend on the order of plane_files.
        files[static_cast<std::size_t>(file.plane)] =
            viewer::image_file_bytes(viewer::display_segment, viewer::picture_offset, bytes);
    }
    return files;
}

}  // namespace planes
