#include "host/display/picture.h"
#include "host/display/picture_rows.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace host {

bool vector_scaling = true;

namespace {

// Changed rows closer than this are drawn as one area: fewer, larger updates.
constexpr int band_gap = 8;

int width_for(int height) { return static_cast<int>(std::lround(height * 4.0 / 3.0)); }

// The largest whole multiple of 350 lines whose 4:3 picture fits, or 0.
int whole_lines(int width, int height) {
    int multiple = height / screen_height;
    while (multiple > 0 && width_for(multiple * screen_height) > width) --multiple;
    return multiple;
}

// Each byte of a plane spread over 8 bytes, leftmost pixel first, one bit per byte.
constexpr std::array<std::uint64_t, 256> spread_table() {
    std::array<std::uint64_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte)
        for (int bit = 0; bit < 8; ++bit)
            if (byte >> (7 - bit) & 1) table[byte] |= std::uint64_t{1} << (8 * bit);
    return table;
}
constexpr auto spread = spread_table();

std::uint32_t colour_of(std::uint8_t value) {
    const Rgb rgb = rgb_of(value);
    return 0xFF000000u | std::uint32_t{rgb.r} << 16 | std::uint32_t{rgb.g} << 8 | rgb.b;
}

// The colours of every pair of colour numbers, low nibble first: rows are
// expanded two pixels at a time.
struct PairColours {
    std::uint32_t pair[256][2];
};

PairColours pair_colours(const std::uint8_t (&palette)[16]) {
    std::uint32_t colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = colour_of(palette[i]);
    PairColours pairs;
    for (int pair = 0; pair < 256; ++pair) {
        pairs.pair[pair][0] = colours[pair & 0x0F];
        pairs.pair[pair][1] = colours[pair >> 4];
    }
    return pairs;
}

// Row `y` of the visible page, 640 colours.
void expand_row(const PairColours& pairs, int y, std::uint32_t* out) {
    const int offset = display.visible_page * page_size + y * row_bytes;
    for (int column = 0; column < row_bytes; ++column, out += 8) {
        const int at = offset + column;
        const std::uint64_t numbers = spread[display.planes[0][at]] | spread[display.planes[1][at]] << 1 |
                                      spread[display.planes[2][at]] << 2 | spread[display.planes[3][at]] << 3;
        // Byte 2k now holds the colour numbers of pixels 2k and 2k + 1.
        const std::uint64_t paired = numbers | numbers >> 4;
        for (int pair = 0; pair < 4; ++pair)
            std::memcpy(out + 2 * pair, pairs.pair[paired >> (16 * pair) & 0xFF], sizeof pairs.pair[0]);
    }
}

// `a` with `blend`/`blend_steps` of `b`, each channel rounded.
std::uint32_t mix(std::uint32_t a, std::uint32_t b, int blend) {
    if (blend == 0 || a == b) return a;
    static_assert(blend_steps == 64);
    const std::uint32_t keep = blend_steps - blend, take = blend;
    const std::uint32_t red_blue = ((a & 0xFF00FF) * keep + (b & 0xFF00FF) * take + 0x200020) >> 6 & 0xFF00FF;
    const std::uint32_t green = ((a & 0xFF00) * keep + (b & 0xFF00) * take + 0x2000) >> 6 & 0xFF00;
    return 0xFF000000u | red_blue | green;
}

std::vector<std::uint32_t> blend_table(const std::uint8_t (&palette)[16]) {
    std::uint32_t colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = colour_of(palette[i]);
    std::vector<std::uint32_t> table(blend_steps * 256);
    for (int blend = 0; blend < blend_steps; ++blend)
        for (int pair = 0; pair < 256; ++pair)
            table[blend * 256 + pair] = mix(colours[pair & 0x0F], colours[pair >> 4], blend);
    return table;
}

// Row `y` of the visible page as colour numbers, its 640 pixels only.
void expand_numbers(int y, RowNumbers& out) {
    const int offset = display.visible_page * page_size + y * row_bytes;
    for (int column = 0; column < row_bytes; ++column) {
        const int at = offset + column;
        const std::uint64_t numbers = spread[display.planes[0][at]] | spread[display.planes[1][at]] << 1 |
                                      spread[display.planes[2][at]] << 2 | spread[display.planes[3][at]] << 3;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out + 8 * column, &numbers, sizeof numbers);
        } else {
            for (int pixel = 0; pixel < 8; ++pixel) out[8 * column + pixel] = static_cast<std::uint8_t>(numbers >> 8 * pixel);
        }
    }
}

// The window pixels (columns or rows of the picture) whose taps read any source
// pixel of `source`.
Span covering(const std::vector<Tap>& taps, Span source) {
    const auto first = std::partition_point(taps.begin(), taps.end(), [&](const Tap& tap) {
        return tap.from + (tap.blend ? 1 : 0) < source.first;
    });
    const auto end = std::partition_point(first, taps.end(), [&](const Tap& tap) { return tap.from < source.end; });
    return {static_cast<int>(first - taps.begin()), static_cast<int>(end - taps.begin())};
}

// The window columns of one page row, the plain way: made once, then copied
// into the other rows.
void scale_row(const Shown& shown, const RowNumbers& numbers, Span columns, std::uint32_t* const* rows, int count) {
    std::uint32_t* __restrict out = rows[0];
    const std::uint32_t* __restrict blends = shown.blends.data();
    const Tap* __restrict taps = shown.columns.data();
    // Each pixel's colour number with the next one's, as the blend table is indexed.
    std::uint8_t pairs[screen_width];
    for (int x = 0; x < screen_width; ++x) pairs[x] = static_cast<std::uint8_t>(numbers[x] | numbers[x + 1] << 4);
    for (int column = columns.first; column < columns.end; ++column) {
        const Tap tap = taps[column];
        out[column] = blends[tap.blend << 8 | pairs[tap.from]];
    }
    for (int row = 1; row < count; ++row) std::copy(out + columns.first, out + columns.end, rows[row] + columns.first);
}

// The columns in groups of 16, or none when a group would read more than 16
// page pixels (a picture narrower than the page).
std::vector<ColumnGroup> column_groups(const std::vector<Tap>& taps) {
    const int count = static_cast<int>(taps.size());
    std::vector<ColumnGroup> groups((count + 15) / 16);
    for (int g = 0; g < static_cast<int>(groups.size()); ++g) {
        ColumnGroup& group = groups[g];
        group.base = taps[16 * g].from;
        for (int i = 0; i < 16; ++i) {
            // Columns past the picture repeat its last one: made, never shown.
            const Tap tap = taps[std::min(16 * g + i, count - 1)];
            const int first = tap.from - group.base, second = first + (tap.blend ? 1 : 0);
            if (second > 15) return {};
            group.reads[2 * i] = static_cast<std::uint8_t>(first);
            group.reads[2 * i + 1] = static_cast<std::uint8_t>(second);
            group.weights[2 * i] = static_cast<std::int8_t>(blend_steps - tap.blend);
            group.weights[2 * i + 1] = static_cast<std::int8_t>(tap.blend);
        }
    }
    return groups;
}

// Picture columns of page row `y` into each of the `count` picture rows `rows`.
void make_row(const Shown& shown, int y, Span columns, std::uint32_t* const* rows, int count) {
    const RowWay& way = shown.vector_rows ? *ssse3_rows() : plain_rows;
    RowNumbers numbers;
    way.expand_numbers(y, numbers);
    numbers[screen_width] = numbers[screen_width - 1];
    std::memset(numbers + screen_width + 1, 0, sizeof numbers - screen_width - 1);
    way.scale_row(shown, numbers, columns, rows, count);
}

// Draws picture columns × rows from the visible page. Each page row is made
// once for all the window rows made the same way (the sharp picture's
// repeated rows).
void draw_picture(const Shown& shown, std::uint32_t* pixels, int pitch, Span columns, Span rows) {
    std::vector<std::uint32_t> above, below;
    std::vector<std::uint32_t*> targets;
    auto* origin = reinterpret_cast<std::uint8_t*>(pixels) + static_cast<std::ptrdiff_t>(shown.layout.y) * pitch +
                   shown.layout.x * static_cast<int>(sizeof *pixels);
    for (int row = rows.first; row < rows.end;) {
        const Tap tap = shown.rows[row];
        targets.clear();
        for (; row < rows.end && shown.rows[row] == tap; ++row)
            targets.push_back(reinterpret_cast<std::uint32_t*>(origin + static_cast<std::ptrdiff_t>(row) * pitch));
        const int count = static_cast<int>(targets.size());
        if (!tap.blend) {
            make_row(shown, tap.from, columns, targets.data(), count);
            continue;
        }
        // Between two page rows: both made, then mixed.
        above.resize(columns.end);
        below.resize(columns.end);
        std::uint32_t* const made[2] = {above.data(), below.data()};
        make_row(shown, tap.from, columns, &made[0], 1);
        make_row(shown, tap.from + 1, columns, &made[1], 1);
        for (std::uint32_t* out : targets)
            for (int column = columns.first; column < columns.end; ++column)
                out[column] = mix(above[column], below[column], tap.blend);
    }
}

void fill(std::uint32_t* pixels, int pitch, Area area, std::uint32_t colour) {
    auto* origin = reinterpret_cast<std::uint8_t*>(pixels);
    for (int y = area.y; y < area.y + area.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(origin + static_cast<std::ptrdiff_t>(y) * pitch);
        std::fill(row + area.x, row + area.x + area.width, colour);
    }
}

bool same_view(const Shown& shown, int width, int height) {
    return shown.valid && shown.look == shown.drawn_look && shown.width == width && shown.height == height && shown.page == display.visible_page &&
           shown.border == display.border && std::memcmp(shown.palette, display.palette, sizeof shown.palette) == 0;
}

void take_view(Shown& shown, int width, int height) {
    // The taps depend on the size alone, the blends on the palette alone.
    if (shown.columns.empty() || shown.width != width || shown.height != height || shown.look != shown.drawn_look) {
        shown.drawn_look = shown.look;
        shown.width = width;
        shown.height = height;
        shown.layout = picture_layout(width, height, shown.scale);
        shown.columns = scale_taps(screen_width, shown.layout.across, shown.layout.width);
        shown.rows = scale_taps(screen_height, shown.layout.down, shown.layout.height);
        shown.groups = column_groups(shown.columns);
    }
    if (std::memcmp(shown.palette, display.palette, sizeof shown.palette) != 0) shown.blends.clear();
    shown.valid = true;
    shown.page = display.visible_page;
    shown.border = display.border;
    std::memcpy(shown.palette, display.palette, sizeof shown.palette);
    for (int i = 0; i < 16; ++i) {
        const Rgb rgb = rgb_of(display.palette[i]);
        shown.channels[0][i] = rgb.b;
        shown.channels[1][i] = rgb.g;
        shown.channels[2][i] = rgb.r;
    }
    const bool vector_rows = vector_scaling && ssse3_rows() && !shown.groups.empty();
    if (!vector_rows && shown.blends.empty()) shown.blends = blend_table(display.palette);
    shown.vector_rows = vector_rows;
    if (shown.look == Look::crt) take_crt_view(shown);
    take_page(shown.copy);
}

void draw_look(const Shown& shown, std::uint32_t* pixels, int pitch, Span columns, Span rows) {
    if (shown.look == Look::crt) draw_crt_picture(shown, pixels, pitch, columns, rows);
    else draw_picture(shown, pixels, pitch, columns, rows);
}

// A stretch of page rows that changed, with the bytes of a row it spans.
struct Band {
    Span rows, bytes;
};

// The rows of the visible page that differ from what was shown, grouped into
// bands; what was shown is brought up to date.
std::vector<Band> changed_bands(Shown& shown) {
    std::vector<Band> bands;
    for (const RowChange& change : take_page_changes(shown.copy)) {
        const int y = change.y;
        if (!bands.empty() && y - bands.back().rows.end < band_gap) {
            Band& band = bands.back();
            band.rows.end = y + 1;
            band.bytes = {std::min(band.bytes.first, change.first), std::max(band.bytes.end, change.end)};
        } else {
            bands.push_back({{y, y + 1}, {change.first, change.end}});
        }
    }
    return bands;
}

}  // namespace

const RowWay plain_rows = {expand_numbers, scale_row, glow_row, blend_columns};

PictureLayout picture_layout(int area_width, int area_height, Scale scale) {
    PictureLayout layout;
    const int multiple = scale == Scale::integer ? whole_lines(area_width, area_height) : 0;
    if (multiple) {
        layout.height = multiple * screen_height;
        layout.down = multiple;
    } else {
        // The tallest picture whose 4:3 width fits, to the pixel.
        int height = area_width * 3 / 4 + 1;
        while (height > 1 && width_for(height) > area_width) --height;
        layout.height = std::max(1, std::min(area_height, height));
        // At least as tall as the picture, so that the smooth step only shrinks.
        layout.down = (layout.height + screen_height - 1) / screen_height;
    }
    layout.width = std::max(1, std::min(area_width, width_for(layout.height)));
    // At least as wide as the picture, so that the smooth step only shrinks and
    // blends at most one pixel at each pixel edge.
    layout.across = (layout.width + screen_width - 1) / screen_width;
    layout.x = (area_width - layout.width) / 2;
    layout.y = (area_height - layout.height) / 2;
    return layout;
}

WindowSize default_window_size(int usable_width, int usable_height, int decoration) {
    const int room = std::max(1, usable_height - decoration);
    const int multiple = whole_lines(usable_width, room);
    if (multiple == 1) {
        // On a small desktop 350 lines would leave most of it empty.
        const int height = std::min(room, std::max(screen_height, (usable_height * 4 + 4) / 5));
        const PictureLayout layout = picture_layout(std::min(usable_width, width_for(height)), height, Scale::fit);
        return {layout.width, layout.height};
    }
    const PictureLayout layout = picture_layout(usable_width, room, Scale::integer);
    return {layout.width, layout.height};
}

void expand_visible_page(std::uint32_t* pixels, int pitch) {
    const PairColours pairs = pair_colours(display.palette);
    auto* out = reinterpret_cast<std::uint8_t*>(pixels);
    for (int y = 0; y < screen_height; ++y, out += pitch) expand_row(pairs, y, reinterpret_cast<std::uint32_t*>(out));
}

std::vector<Tap> scale_taps(int source, int multiple, int output) {
    // As a linear (tent) filter samples: window pixel j's centre falls on the
    // sharp line at u = (j + ½)·sharp/output − ½ sharp pixels; it takes sharp
    // pixel ⌊u⌋ and the fraction of u of the next. Worked in units of
    // 1/(2·output) of a sharp pixel, so that whole multiples come out exact.
    const long long sharp = static_cast<long long>(source) * multiple, unit = 2LL * output;
    std::vector<Tap> taps(output);
    for (int j = 0; j < output; ++j) {
        const long long position = (2LL * j + 1) * sharp - output;
        long long pixel = position / unit, fraction = position % unit;
        if (position < 0) pixel = fraction = 0;
        if (pixel >= sharp - 1) {
            pixel = sharp - 1;
            fraction = 0;
        }
        Tap tap{static_cast<int>(pixel / multiple), 0};
        // Within one source pixel's run both sharp pixels are the same colour.
        if ((pixel + 1) / multiple != tap.from)
            tap.blend = static_cast<int>((fraction * blend_steps + output) / unit);
        if (tap.blend == blend_steps) tap = {tap.from + 1, 0};
        taps[j] = tap;
    }
    return taps;
}

std::vector<Area> draw_changes(Shown& shown, std::uint32_t* pixels, int pitch, int width, int height) {
    if (width <= 0 || height <= 0) {
        shown.valid = false;
        return {};
    }
    if (!same_view(shown, width, height)) {
        take_view(shown, width, height);
        // The rest of the drawing area is the overscan, in the border colour.
        const PictureLayout& layout = shown.layout;
        const std::uint32_t border = colour_of(display.border);
        fill(pixels, pitch, {0, 0, width, layout.y}, border);
        fill(pixels, pitch, {0, layout.y + layout.height, width, height - layout.y - layout.height}, border);
        fill(pixels, pitch, {0, layout.y, layout.x, layout.height}, border);
        fill(pixels, pitch, {layout.x + layout.width, layout.y, width - layout.x - layout.width, layout.height},
             border);
        draw_look(shown, pixels, pitch, {0, layout.width}, {0, layout.height});
        return {{0, 0, width, height}};
    }
    // The crt look's glow carries a change to the pixels about it.
    const int across = shown.look == Look::crt ? glow_across : 0, down = shown.look == Look::crt ? glow_down : 0;
    std::vector<Area> areas;
    for (const Band& band : changed_bands(shown)) {
        const Span columns = covering(shown.columns, {std::max(0, band.bytes.first * 8 - across),
                                                      std::min(screen_width, band.bytes.end * 8 + across)});
        const Span rows =
            covering(shown.rows, {std::max(0, band.rows.first - down), std::min(screen_height, band.rows.end + down)});
        if (columns.first >= columns.end || rows.first >= rows.end) continue;
        draw_look(shown, pixels, pitch, columns, rows);
        areas.push_back({shown.layout.x + columns.first, shown.layout.y + rows.first, columns.end - columns.first,
                         rows.end - rows.first});
    }
    return areas;
}

}  // namespace host
