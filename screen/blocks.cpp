#include "screen/blocks.h"

#include "host/costs.h"

#include <algorithm>
#include <cstring>

namespace screen {

namespace {

constexpr int header_bytes = 4;
constexpr long long largest_block = 65'535;

// Planes in the order a block row holds them: intensity first, blue last.
constexpr int block_planes[host::plane_count] = {3, 2, 1, 0};

int plane_row_bytes(int width) { return (width + 7) / 8; }

long long block_bytes(int width, int height) {
    return header_bytes + static_cast<long long>(host::plane_count) * plane_row_bytes(width) * height;
}

void store_word(std::uint8_t* at, int value) {
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>(value >> 8 & 0xFF);
}

int load_word(const std::uint8_t* at) { return at[0] | at[1] << 8; }

// The bits of the leftmost `pixels` (1 to 8) pixels of a byte.
std::uint8_t leading_bits(int pixels) { return static_cast<std::uint8_t>(0xFF00 >> pixels); }

// Bits 8 to 15 of the two bytes `high` and `low` side by side, shifted left by `shift`
// (0 to 8): a byte of a bit stream that does not start on a byte boundary.
std::uint8_t straddling_byte(std::uint8_t high, std::uint8_t low, int shift) {
    return static_cast<std::uint8_t>(((high << 8 | low) << shift) >> 8);
}

// One plane row of a block: `width` pixels of a plane's screen row from pixel
// `left` on, moved so that pixel `left` lands in the top bit of the first byte.
// The byte after the last one read belongs to the next screen row or to the
// unused tail of the plane: reading it stays inside the plane, and its bits are
// cut off with the unused low bits of the last byte.
void take_plane_row(const std::uint8_t* screen_row, int left, int width, std::uint8_t* out) {
    const std::uint8_t* source = screen_row + left / 8;
    const int shift = left % 8;
    const int length = plane_row_bytes(width);
    if (shift == 0) {
        std::memcpy(out, source, length);
    } else {
        for (int j = 0; j < length; ++j) out[j] = straddling_byte(source[j], source[j + 1], shift);
    }
    out[length - 1] &= leading_bits((width - 1) % 8 + 1);
}

// New screen bits from old ones and block bits, for the bits set in `mask`; the
// others stay.
template <int action>
std::uint8_t combine(std::uint8_t old, std::uint8_t bits, std::uint8_t mask) {
    if constexpr (action == exclusive_or) return old ^ (bits & mask);
    else if constexpr (action == or_action) return old | (bits & mask);
    else if constexpr (action == and_action) return old & (bits | ~mask);
    else if constexpr (action == replace) return (old & ~mask) | (bits & mask);
    else return (old & ~mask) | (~bits & mask);
}

// The same for a whole byte of the rectangle: the case the inner loop runs.
template <int action>
std::uint8_t combine(std::uint8_t old, std::uint8_t bits) {
    if constexpr (action == exclusive_or) return old ^ bits;
    else if constexpr (action == or_action) return old | bits;
    else if constexpr (action == and_action) return old & bits;
    else if constexpr (action == replace) return bits;
    else return static_cast<std::uint8_t>(~bits);
}

// One plane row of a block onto a plane's screen row from pixel `left` on.
// Shifted right by left mod 8, the block's bits cover `span` screen bytes; the
// first and the last of them are shared with pixels outside the rectangle.
template <int action>
void put_plane_row(std::uint8_t* screen_row, int left, int width, const std::uint8_t* row) {
    // The block row with a zero byte on either side, so that every screen byte's
    // bits come from two neighbouring bytes.
    std::uint8_t padded[host::row_bytes + 2] = {};
    std::memcpy(padded + 1, row, plane_row_bytes(width));
    const int shift = 8 - left % 8;
    const int span = (left % 8 + width + 7) / 8;
    std::uint8_t* target = screen_row + left / 8;
    const std::uint8_t first_mask = static_cast<std::uint8_t>(0xFF >> left % 8);
    const std::uint8_t last_mask = leading_bits((left + width - 1) % 8 + 1);
    if (span == 1) {
        target[0] = combine<action>(target[0], straddling_byte(padded[0], padded[1], shift), first_mask & last_mask);
        return;
    }
    target[0] = combine<action>(target[0], straddling_byte(padded[0], padded[1], shift), first_mask);
    for (int k = 1; k < span - 1; ++k)
        target[k] = combine<action>(target[k], straddling_byte(padded[k], padded[k + 1], shift));
    const int last = span - 1;
    target[last] = combine<action>(target[last], straddling_byte(padded[last], padded[last + 1], shift), last_mask);
}

template <int action>
void put_block(Point at, int width, int height, const std::uint8_t* rows) {
    const int length = plane_row_bytes(width);
    for (int row = 0; row < height; ++row) {
        const int offset = pixel_offset(state.active_page, 0, at.y + row);
        for (int plane : block_planes) {
            put_plane_row<action>(host::display.planes[plane] + offset, at.x, width, rows);
            rows += length;
        }
    }
}

}  // namespace

void capture_block(PointArg first, PointArg second, RealArray& array, Where where) {
    if (state.mode != graphics_mode) frame::error_stop(5, where);
    const Converted b = convert_point(second);
    const Converted a = convert_point(first);
    if (!a.inside || !b.inside) frame::error_stop(5, where);
    const int left = std::min(a.point.x, b.point.x), right = std::max(a.point.x, b.point.x);
    const int top = std::min(a.point.y, b.point.y), bottom = std::max(a.point.y, b.point.y);
    const int width = right - left + 1, height = bottom - top + 1;
    const long long bytes = block_bytes(width, height);
    if (bytes > largest_block || bytes > static_cast<long long>(array.capacity())) frame::error_stop(5, where);

    std::uint8_t* out = array.bytes();
    store_word(out, width);
    store_word(out + 2, height);
    out += header_bytes;
    const int length = plane_row_bytes(width);
    for (int y = top; y <= bottom; ++y) {
        const int offset = pixel_offset(state.active_page, 0, y);
        for (int plane : block_planes) {
            take_plane_row(host::display.planes[plane] + offset, left, width, out);
            out += length;
        }
    }
    host::charge(host::cost::block_byte * static_cast<std::uint64_t>(bytes));
}

void place_block(PointArg point, const RealArray& array, int action, Where where) {
    if (state.mode != graphics_mode) frame::error_stop(5, where);
    const Converted at = convert_point(point);
    if (!at.inside) frame::error_stop(5, where);
    if (action < exclusive_or || action > inverted_replace) frame::error_stop(5, where);
    // A block is read only as far as the array holds it: an array never captured
    // into, or changed since, is refused rather than read past its end.
    const long long capacity = static_cast<long long>(array.capacity());
    if (capacity < header_bytes) frame::error_stop(5, where);
    const int width = load_word(array.bytes());
    const int height = load_word(array.bytes() + 2);
    if (width == 0 || height == 0 || block_bytes(width, height) > capacity) frame::error_stop(5, where);
    const int right = at.point.x + width - 1, bottom = at.point.y + height - 1;
    if (right > state.clip.x2 || bottom > state.clip.y2) frame::error_stop(5, where);

    const std::uint8_t* rows = array.bytes() + header_bytes;
    switch (action) {
        case exclusive_or: put_block<exclusive_or>(at.point, width, height, rows); break;
        case or_action: put_block<or_action>(at.point, width, height, rows); break;
        case and_action: put_block<and_action>(at.point, width, height, rows); break;
        case replace: put_block<replace>(at.point, width, height, rows); break;
        case inverted_replace: put_block<inverted_replace>(at.point, width, height, rows); break;
    }
    host::charge(host::cost::block_byte * static_cast<std::uint64_t>(block_bytes(width, height)));
    note_drawn();
}

}  // namespace screen
