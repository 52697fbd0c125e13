// Picture rows made 16 columns at a time with SSSE3, the same pixels as the
// plain way of window_picture.cpp.
#include "host/display/picture_rows.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))

#include <algorithm>
#include <cstring>
#include <immintrin.h>

namespace host {

namespace {

__attribute__((target("ssse3"))) __m128i load(const void* from) {
    return _mm_loadu_si128(static_cast<const __m128i*>(from));
}

// One channel of 16 columns: the palette's `channel` at the pairs of colour
// numbers each column reads, blended by the weights (the low 8 columns, then
// the high).
__attribute__((target("ssse3"))) __m128i blend_channel(__m128i channel, __m128i low_reads, __m128i high_reads,
                                                        __m128i low_weights, __m128i high_weights) {
    const __m128i divide = _mm_set1_epi16(1 << 9);   // (x + 32) / 64 as (x·512 + 2¹⁴) / 2¹⁵
    const __m128i low = _mm_maddubs_epi16(_mm_shuffle_epi8(channel, low_reads), low_weights);
    const __m128i high = _mm_maddubs_epi16(_mm_shuffle_epi8(channel, high_reads), high_weights);
    return _mm_packus_epi16(_mm_mulhrs_epi16(low, divide), _mm_mulhrs_epi16(high, divide));
}

// The window columns of one page row, 16 at a time, into each of the `count`
// picture rows `rows`: each channel looked up in the palette and blended as
// `mix` does, (a·keep + b·take + 32) / 64 rounded down.
__attribute__((target("ssse3"))) void scale_row_vector(const Shown& shown, const RowNumbers& numbers,
                                                         Span columns, std::uint32_t* const* rows, int count) {
    const __m128i palette_blue = load(shown.channels[0]), palette_green = load(shown.channels[1]),
                  palette_red = load(shown.channels[2]);
    const __m128i opaque = _mm_set1_epi8(-1);
    for (int g = columns.first / 16; g < (columns.end + 15) / 16; ++g) {
        const ColumnGroup& group = shown.groups[g];
        const __m128i pixels = load(numbers + group.base);
        const __m128i low_reads = _mm_shuffle_epi8(pixels, load(group.reads));
        const __m128i high_reads = _mm_shuffle_epi8(pixels, load(group.reads + 16));
        const __m128i low_weights = load(group.weights), high_weights = load(group.weights + 16);
        const __m128i blue = blend_channel(palette_blue, low_reads, high_reads, low_weights, high_weights);
        const __m128i green = blend_channel(palette_green, low_reads, high_reads, low_weights, high_weights);
        const __m128i red = blend_channel(palette_red, low_reads, high_reads, low_weights, high_weights);
        // Bytes B, G, R, A: 0xAARRGGBB pixels.
        const __m128i blue_green_low = _mm_unpacklo_epi8(blue, green), blue_green_high = _mm_unpackhi_epi8(blue, green);
        const __m128i red_alpha_low = _mm_unpacklo_epi8(red, opaque), red_alpha_high = _mm_unpackhi_epi8(red, opaque);
        const __m128i made[4] = {_mm_unpacklo_epi16(blue_green_low, red_alpha_low),
                                 _mm_unpackhi_epi16(blue_green_low, red_alpha_low),
                                 _mm_unpacklo_epi16(blue_green_high, red_alpha_high),
                                 _mm_unpackhi_epi16(blue_green_high, red_alpha_high)};
        const int start = 16 * g;
        if (start >= columns.first && start + 16 <= columns.end) {
            for (int row = 0; row < count; ++row) {
                auto* to = reinterpret_cast<__m128i*>(rows[row] + start);
                for (int i = 0; i < 4; ++i) _mm_storeu_si128(to + i, made[i]);
            }
        } else {   // a group the columns end in: only its part inside them
            std::uint32_t part[16];
            std::memcpy(part, made, sizeof part);
            const int from = std::max(start, columns.first), end = std::min(start + 16, columns.end);
            for (int row = 0; row < count; ++row) std::copy(part + from - start, part + end - start, rows[row] + from);
        }
    }
}

// Row `y` of the visible page as colour numbers, its 640 pixels only, 16 at a
// time: each plane's bit repeated across its pixel's byte and tested, all ones
// where set, and the planes summed from plane 3 down, doubling the sum before each.
__attribute__((target("ssse3"))) void expand_numbers_vector(int y, RowNumbers& out) {
    const int offset = display.visible_page * page_size + y * row_bytes;
    const __m128i bit = _mm_set_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    for (int column = 0; column < row_bytes; column += 16) {
        __m128i planes[plane_count];
        for (int plane = 0; plane < plane_count; ++plane) planes[plane] = load(&display.planes[plane][offset + column]);
        for (int pair = 0; pair < 8; ++pair) {
            // Byte 2·pair in the low 8 lanes, byte 2·pair + 1 in the high 8.
            const __m128i repeat =
                _mm_set_epi64x(0x0101010101010101LL * (2 * pair + 1), 0x0101010101010101LL * (2 * pair));
            __m128i numbers = _mm_setzero_si128();
            for (int plane = plane_count - 1; plane >= 0; --plane) {
                const __m128i bits = _mm_and_si128(_mm_shuffle_epi8(planes[plane], repeat), bit);
                numbers = _mm_sub_epi8(_mm_add_epi8(numbers, numbers), _mm_cmpeq_epi8(bits, bit));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * column + 16 * pair), numbers);
        }
    }
}
const RowWay ssse3_way = {expand_numbers_vector, scale_row_vector, glow_row};

}  // namespace

const RowWay* ssse3_rows() {
    static const RowWay* const way = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") ? &ssse3_way : nullptr;
    }();
    return way;
}

}  // namespace host

#else

namespace host {

const RowWay* ssse3_rows() { return nullptr; }

}  // namespace host

#endif
