// Picture rows made 16 columns at a time with SSSE3, the same pixels as the
// plain way of window_picture.cpp.
#include "host/display/picture_rows.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))

#include <algorithm>
#include <cstring>
#include <immintrin.h>

#include "host/processor.h"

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
// The light of 16 pixels of a row from `x` on, the first 8, then the next 8:
// the palette's light as its low and high bytes.
__attribute__((target("ssse3"))) void light_of(__m128i low, __m128i high, const RowNumbers& numbers, int x,
                                                 __m128i (&made)[2]) {
    const __m128i indices = load(numbers + x);
    const __m128i low_part = _mm_shuffle_epi8(low, indices), high_part = _mm_shuffle_epi8(high, indices);
    made[0] = _mm_unpacklo_epi8(low_part, high_part);
    made[1] = _mm_unpackhi_epi8(low_part, high_part);
}

// The crt look's glow, 8 pixels at a time, the same sums as glow_row in the
// same order: the palette's light looked up as its low and high bytes.
__attribute__((target("ssse3"))) void glow_row_vector(const std::uint16_t (&linear)[3][16], const RowNumbers& above,
                                                        const RowNumbers& row, const RowNumbers& below,
                                                        LinearRow& out) {
    const __m128i two = _mm_set1_epi16(2);
    for (int channel = 0; channel < 3; ++channel) {
        std::uint8_t low_bytes[16], high_bytes[16];
        for (int i = 0; i < 16; ++i) {
            low_bytes[i] = static_cast<std::uint8_t>(linear[channel][i]);
            high_bytes[i] = static_cast<std::uint8_t>(linear[channel][i] >> 8);
        }
        const __m128i low = load(low_bytes), high = load(high_bytes);
        alignas(16) std::uint16_t own[screen_width];
        std::uint16_t down[screen_width + 4 + 8];
        for (int x = 0; x < screen_width; x += 16) {
            __m128i up[2], middle[2], low_row[2];
            light_of(low, high, above, x, up);
            light_of(low, high, row, x, middle);
            light_of(low, high, below, x, low_row);
            for (int half = 0; half < 2; ++half) {
                const __m128i sum = _mm_add_epi16(_mm_add_epi16(up[half], _mm_add_epi16(middle[half], middle[half])),
                                                  _mm_add_epi16(low_row[half], two));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(down + x + 2 + 8 * half), _mm_srli_epi16(sum, 2));
                _mm_store_si128(reinterpret_cast<__m128i*>(own + x + 8 * half), middle[half]);
            }
        }
        down[0] = down[1] = down[2];
        down[screen_width + 2] = down[screen_width + 3] = down[screen_width + 1];
        std::uint16_t* made = out.channel[channel];
        for (int x = 0; x < screen_width; x += 8) {
            const __m128i d0 = load(down + x), d1 = load(down + x + 1), d2 = load(down + x + 2),
                          d3 = load(down + x + 3), d4 = load(down + x + 4);
            const __m128i outer = _mm_add_epi16(d0, d4), inner = _mm_slli_epi16(_mm_add_epi16(d1, d3), 2);
            const __m128i centre = _mm_add_epi16(_mm_slli_epi16(d2, 2), _mm_slli_epi16(d2, 1));
            const __m128i blur = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(outer, inner), centre), 4);
            const __m128i mine = load(own + x);
            const __m128i kept = _mm_add_epi16(_mm_add_epi16(mine, mine), mine);
            const __m128i glowed = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(kept, blur), two), 2);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(made + x), glowed);
        }
        made[screen_width] = made[screen_width - 1];
    }
}

// The light of the picture columns, 4 at a time: each column's two pixels
// picked out of 8 from its group's base and blended as blend_columns does.
__attribute__((target("ssse3"))) void blend_columns_vector(const Shown& shown, const LinearRow& row, Span columns,
                                                             std::uint16_t* light, int stride) {
    const __m128i half = _mm_set1_epi32(blend_steps / 2);
    const int first_group = columns.first / 4, end_group = (columns.end + 3) / 4;
    for (int channel = 0; channel < 3; ++channel) {
        const std::uint16_t* from = row.channel[channel];
        std::uint16_t* to = light + static_cast<std::ptrdiff_t>(channel) * stride;
        for (int g = first_group; g < end_group; g += 2) {
            __m128i made[2];
            for (int k = 0; k < 2; ++k) {
                const Shown::LightGroup& group = shown.light_groups[std::min(g + k, end_group - 1)];
                const __m128i pairs = _mm_shuffle_epi8(load(from + group.base), load(group.reads));
                const __m128i sums = _mm_add_epi32(_mm_madd_epi16(pairs, load(group.weights)), half);
                made[k] = _mm_srai_epi32(sums, 6);
            }
            const __m128i packed = _mm_packs_epi32(made[0], made[1]);
            if (g + 1 < end_group) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * (g - first_group)), packed);
            } else {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 4 * (g - first_group)), packed);
            }
        }
    }
}

const RowWay ssse3_way = {expand_numbers_vector, scale_row_vector, glow_row_vector, blend_columns_vector};

}  // namespace

const RowWay* ssse3_rows() {
    static const RowWay* const way = processor_has_ssse3() ? &ssse3_way : nullptr;
    return way;
}

}  // namespace host

#else

namespace host {

const RowWay* ssse3_rows() { return nullptr; }

}  // namespace host

#endif
