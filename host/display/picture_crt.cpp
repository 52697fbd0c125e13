// The crt look: the page as a 350-line colour monitor of the day showed it.
// All of it is worked in whole numbers, so that every machine, and both ways
// of making rows, give the same bytes:
//   - light is worked linearly, 0…4095, from the palette's levels through the
//     monitor's gamma of 2.2, and turned back into levels only at the end;
//   - the glow: each page pixel keeps 3/4 of its light and takes 1/4 of a
//     blur of its neighbours, 2 pixels across and 1 down ([1 4 6 4 1] × [1 2 1]),
//     so that light bleeds no further and a flat area keeps its light;
//   - columns are the sharp picture's; each picture row takes the page row its
//     centre lies in, and a scanline level from where in that row it lies, so
//     that the scanlines' period is the page row's height on screen at any
//     scale (none below 2 picture rows a page row, where they would only darken);
//   - the scanlines and a fine mask of red, green and blue columns each scale
//     a channel's light L by 1 + (1 − L)·k, where k averages to 0 over a page
//     row's height and over three columns: a flat area keeps its light, and
//     black stays black and full light stays full light.
#include "host/display/picture_rows.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace host {

namespace {

constexpr int full_light = 4095;

// A level 0…255 in linear light: round(4095·(level/255)^2.2).
constexpr std::uint16_t level_light[256] = {
    0,    0,    0,    0,    0,    1,    1,    2,    2,    3,    3,    4,    5,    6,    7,    8,    9,    11,   12,
    14,   15,   17,   19,   21,   23,   25,   27,   29,   32,   34,   37,   40,   43,   46,   49,   52,   55,   59,
    62,   66,   70,   73,   77,   82,   86,   90,   95,   99,   104,  109,  114,  119,  124,  129,  135,  140,  146,
    152,  158,  164,  170,  176,  182,  189,  196,  202,  209,  216,  224,  231,  238,  246,  254,  261,  269,  277,
    286,  294,  302,  311,  320,  328,  337,  347,  356,  365,  375,  384,  394,  404,  414,  424,  435,  445,  456,
    467,  477,  488,  500,  511,  522,  534,  545,  557,  569,  581,  594,  606,  619,  631,  644,  657,  670,  683,
    697,  710,  724,  738,  752,  766,  780,  794,  809,  823,  838,  853,  868,  884,  899,  914,  930,  946,  962,
    978,  994,  1011, 1027, 1044, 1061, 1078, 1095, 1112, 1130, 1147, 1165, 1183, 1201, 1219, 1237, 1256, 1274, 1293,
    1312, 1331, 1350, 1370, 1389, 1409, 1429, 1449, 1469, 1489, 1509, 1530, 1551, 1572, 1593, 1614, 1635, 1657, 1678,
    1700, 1722, 1744, 1766, 1789, 1811, 1834, 1857, 1880, 1903, 1926, 1950, 1974, 1997, 2021, 2045, 2070, 2094, 2119,
    2143, 2168, 2193, 2219, 2244, 2270, 2295, 2321, 2347, 2373, 2400, 2426, 2453, 2479, 2506, 2534, 2561, 2588, 2616,
    2644, 2671, 2700, 2728, 2756, 2785, 2813, 2842, 2871, 2900, 2930, 2959, 2989, 3019, 3049, 3079, 3109, 3140, 3170,
    3201, 3232, 3263, 3295, 3326, 3358, 3390, 3421, 3454, 3486, 3518, 3551, 3584, 3617, 3650, 3683, 3716, 3750, 3784,
    3818, 3852, 3886, 3920, 3955, 3990, 4025, 4060, 4095};

// The scanline level, −16…16, at 64 places down a page row: 16·cos(2π(f − 3/8))
// at each place's middle f, brightest in the row's upper part, darkest between
// rows. Its mean over any whole number of evenly spaced places is about 0.
constexpr std::int8_t scanline_levels[64] = {-11, -10, -8,  -7,  -5,  -4,  -2,  -1,  1,   2,   4,   5,   7,
                                             8,   10,  11,  12,  13,  14,  14,  15,  16,  16,  16,  16,  16,
                                             16,  15,  14,  14,  13,  12,  11,  10,  8,   7,   5,   4,   2,
                                             1,   -1,  -2,  -4,  -5,  -7,  -8,  -10, -11, -12, -13, -14, -14,
                                             -15, -16, -16, -16, -16, -16, -16, -15, -14, -14, -13, -12};

// k in 1/256: the scanline's share (up to 1/2) and the mask's (+1/4 for the
// column's own channel, −1/8 for the other two). At most 3/4, at least −5/8,
// so that 0 ≤ L·(1 + (1 − L)·k) ≤ 1.
constexpr int scanline_share = 8;   // per scanline level
constexpr int mask_own = 64, mask_other = -32;

// Light 0…4095 back to the nearest level 0…255.
std::array<std::uint8_t, full_light + 1> light_levels() {
    std::array<std::uint8_t, full_light + 1> levels{};
    int level = 0;
    for (int light = 0; light <= full_light; ++light) {
        while (level < 255 && level_light[level + 1] - light < light - level_light[level]) ++level;
        levels[light] = static_cast<std::uint8_t>(level);
    }
    return levels;
}

// For each scanline level and whether the column's own channel is the one:
// the level shown for each light. Made once, at the first crt frame.
constexpr int table_count = 33 * 2;
using Tables = std::vector<std::uint8_t>;

const Tables& shown_levels() {
    static const Tables tables = [] {
        const auto levels = light_levels();
        Tables made(static_cast<std::size_t>(table_count) * (full_light + 1));
        for (int scanline = -16; scanline <= 16; ++scanline)
            for (int own = 0; own < 2; ++own) {
                const long long k = scanline_share * scanline + (own ? mask_own : mask_other);
                std::uint8_t* table = &made[static_cast<std::size_t>((scanline + 16) * 2 + own) * (full_light + 1)];
                constexpr long long divisor = 256LL * full_light;
                for (int light = 0; light <= full_light; ++light) {
                    const long long change = static_cast<long long>(light) * (full_light - light) * k;
                    // Rounded to the nearest, halves away from 0.
                    const long long rounded = change >= 0 ? (change + divisor / 2) / divisor
                                                          : -((-change + divisor / 2) / divisor);
                    const long long shown = std::clamp<long long>(light + rounded, 0, full_light);
                    table[light] = levels[shown];
                }
            }
        return made;
    }();
    return tables;
}

const std::uint8_t* table_of(int scanline, bool own) {
    return &shown_levels()[static_cast<std::size_t>((scanline + 16) * 2 + (own ? 1 : 0)) * (full_light + 1)];
}

// The page rows about a page row, as colour numbers, made once each as the
// rows are drawn top to bottom.
struct NumberRows {
    const RowWay& way;
    RowNumbers rows[3];
    int first = -10;   // the page row in rows[0]; rows[1] and rows[2] follow

    const RowNumbers& at(int y) {
        y = std::clamp(y, 0, screen_height - 1);
        return rows[y - first];
    }
    // Rows y − 1 … y + 1 ready.
    void centre_on(int y) {
        const int wanted = y - 1;
        if (wanted == first) return;
        if (wanted == first + 1) {
            std::memcpy(rows[0], rows[1], sizeof rows[0]);
            std::memcpy(rows[1], rows[2], sizeof rows[0]);
            make(2, wanted + 2);
        } else {
            for (int i = 0; i < 3; ++i) make(i, wanted + i);
        }
        first = wanted;
    }
    void make(int slot, int y) {
        way.expand_numbers(std::clamp(y, 0, screen_height - 1), rows[slot]);
        rows[slot][screen_width] = rows[slot][screen_width - 1];
        std::memset(rows[slot] + screen_width + 1, 0, sizeof rows[slot] - screen_width - 1);
    }
};

// One picture row's pixels from the light of its columns: the mask's channel
// of the column red, green, blue, again and again from `phase`; its own
// channel's levels from `own`, the other two's from `other`.
void shade_row(const std::uint16_t* __restrict red, const std::uint16_t* __restrict green,
               const std::uint16_t* __restrict blue, int width, int phase, const std::uint8_t* __restrict own,
               const std::uint8_t* __restrict other, std::uint32_t* __restrict out) {
    auto pixel = [&](int i, const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b) {
        out[i] = 0xFF000000u | std::uint32_t{r[red[i]]} << 16 | std::uint32_t{g[green[i]]} << 8 | b[blue[i]];
    };
    const std::uint8_t* const red_of[3] = {own, other, other};
    const std::uint8_t* const green_of[3] = {other, own, other};
    const std::uint8_t* const blue_of[3] = {other, other, own};
    int i = 0;
    for (; i < width && phase != 0; ++i, phase = (phase + 1) % 3) pixel(i, red_of[phase], green_of[phase], blue_of[phase]);
    for (; i + 3 <= width; i += 3) {
        pixel(i, own, other, other);
        pixel(i + 1, other, own, other);
        pixel(i + 2, other, other, own);
    }
    for (phase = 0; i < width; ++i, ++phase) pixel(i, red_of[phase], green_of[phase], blue_of[phase]);
}

}  // namespace

void glow_row(const std::uint16_t (&linear)[3][16], const RowNumbers& above, const RowNumbers& row,
              const RowNumbers& below, LinearRow& out) {
    for (int channel = 0; channel < 3; ++channel) {
        const std::uint16_t* light = linear[channel];
        // Down first: [1 2 1]/4, with two pixels repeated at each end for across.
        std::uint16_t down[screen_width + 4];
        for (int x = 0; x < screen_width; ++x)
            down[x + 2] = static_cast<std::uint16_t>((light[above[x]] + 2 * light[row[x]] + light[below[x]] + 2) >> 2);
        down[0] = down[1] = down[2];
        down[screen_width + 2] = down[screen_width + 3] = down[screen_width + 1];
        std::uint16_t* made = out.channel[channel];
        for (int x = 0; x < screen_width; ++x) {
            const int blur = down[x] + 4 * down[x + 1] + 6 * down[x + 2] + 4 * down[x + 3] + down[x + 4];
            made[x] = static_cast<std::uint16_t>((3 * light[row[x]] + (blur >> 4) + 2) >> 2);
        }
        made[screen_width] = made[screen_width - 1];
    }
}

void blend_columns(const Shown& shown, const LinearRow& row, Span columns, std::uint16_t* light, int stride) {
    // Every column blended, by nothing where it lies within one page pixel: no
    // branch to guess wrong at the scale's uneven steps.
    const Tap* __restrict taps = shown.columns.data();
    const int first = columns.first & ~3;
    for (int channel = 0; channel < 3; ++channel) {
        const std::uint16_t* __restrict from = row.channel[channel];
        std::uint16_t* __restrict to = light + static_cast<std::ptrdiff_t>(channel) * stride - first;
        for (int column = columns.first; column < columns.end; ++column) {
            const Tap tap = taps[column];
            to[column] = static_cast<std::uint16_t>(
                (from[tap.from] * (blend_steps - tap.blend) + from[tap.from + 1] * tap.blend + blend_steps / 2) >> 6);
        }
    }
}

// The columns in groups of 4 for the vector way, or none when one would read
// more than 8 pixels.
std::vector<Shown::LightGroup> light_groups(const std::vector<Tap>& taps) {
    const int count = static_cast<int>(taps.size());
    std::vector<Shown::LightGroup> groups((count + 3) / 4);
    for (int g = 0; g < static_cast<int>(groups.size()); ++g) {
        Shown::LightGroup& group = groups[g];
        group.base = taps[4 * g].from;
        for (int i = 0; i < 4; ++i) {
            // Columns past the picture repeat its last one: made, never shown.
            const Tap tap = taps[std::min(4 * g + i, count - 1)];
            const int at = tap.from - group.base;
            if (at + 1 > 7) return {};
            for (int byte = 0; byte < 4; ++byte) group.reads[4 * i + byte] = static_cast<std::uint8_t>(2 * at + byte);
            group.weights[2 * i] = static_cast<std::int16_t>(blend_steps - tap.blend);
            group.weights[2 * i + 1] = static_cast<std::int16_t>(tap.blend);
        }
    }
    return groups;
}

void take_crt_view(Shown& shown) {
    const int height = shown.layout.height;
    shown.rows.assign(height, {});
    shown.scanlines.assign(height, 0);
    // Picture row r's centre lies (2r + 1)·350 / (2·height) page rows down.
    const long long unit = 2LL * height;
    const bool scanlines = height >= 2 * screen_height;
    for (int r = 0; r < height; ++r) {
        const long long position = (2LL * r + 1) * screen_height;
        shown.rows[r] = {static_cast<int>(position / unit), 0};
        if (scanlines) shown.scanlines[r] = scanline_levels[position % unit * 64 / unit];
    }
    for (int i = 0; i < 16; ++i) {
        const Rgb rgb = rgb_of(shown.palette[i]);
        shown.linear[0][i] = level_light[rgb.r];
        shown.linear[1][i] = level_light[rgb.g];
        shown.linear[2][i] = level_light[rgb.b];
    }
    shown.light_groups = light_groups(shown.columns);
    shown.vector_glow = vector_scaling && ssse3_rows() && !shown.light_groups.empty();
}

void draw_crt_picture(const Shown& shown, std::uint32_t* pixels, int pitch, Span columns, Span rows) {
    const RowWay& way = shown.vector_glow ? *ssse3_rows() : plain_rows;
    NumberRows numbers{way, {}, -10};
    LinearRow glowed{};
    // The light of each picture column of the page row, red, green, blue, from
    // `first` on, with room for the vector way's whole groups.
    const int width = columns.end - columns.first, first = columns.first & ~3;
    const int stride = (columns.end + 3 - first) & ~3;
    std::vector<std::uint16_t> light(3 * static_cast<std::size_t>(stride));
    auto* origin = reinterpret_cast<std::uint8_t*>(pixels) + static_cast<std::ptrdiff_t>(shown.layout.y) * pitch +
                   shown.layout.x * static_cast<int>(sizeof *pixels);
    for (int r = rows.first; r < rows.end;) {
        const int y = shown.rows[r].from;
        numbers.centre_on(y);
        way.glow_row(shown.linear, numbers.at(y - 1), numbers.at(y), numbers.at(y + 1), glowed);
        way.blend_columns(shown, glowed, columns, light.data(), stride);
        const std::uint16_t* red = light.data() + (columns.first - first);
        const std::uint16_t* green = red + stride;
        const std::uint16_t* blue = green + stride;
        for (; r < rows.end && shown.rows[r].from == y; ++r) {
            const int scanline = shown.scanlines[r];
            shade_row(red, green, blue, width, columns.first % 3, table_of(scanline, true), table_of(scanline, false),
                      reinterpret_cast<std::uint32_t*>(origin + static_cast<std::ptrdiff_t>(r) * pitch) + columns.first);
        }
    }
}

}  // namespace host
