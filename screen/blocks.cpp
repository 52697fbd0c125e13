#include "screen/blocks.h"

#include "frame/errors.h"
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

// Rows of pixels are bit streams, the leftmost pixel in the top bit of the first
// byte. They move sixteen bytes at a time, as lanes of a vector that the compiler
// turns into the machine's vector instructions. The lanes shift as 16-bit words,
// and masks keep each byte's own bits, whatever the byte order in a word.
constexpr int lane_bytes = 16;
using Lanes = std::uint16_t __attribute__((vector_size(lane_bytes)));

Lanes load_lanes(const std::uint8_t* at) {
    Lanes lanes;
    std::memcpy(&lanes, at, sizeof lanes);
    return lanes;
}

void store_lanes(std::uint8_t* at, Lanes lanes) { std::memcpy(at, &lanes, sizeof lanes); }

// Every byte of the lanes `byte`.
Lanes every_byte(int byte) { return Lanes{} + static_cast<std::uint16_t>(byte * 0x0101); }

// A stream moved left by `shift` (0 to 7) bits: for each byte, its own bits moved
// up and the top bits of the byte after it. `at` points to sixteen bytes of the
// stream; the byte after them is read too.
struct LeftShift {
    int shift;
    Lanes own = every_byte(0xFF << shift & 0xFF), next = ~own;
    Lanes operator()(const std::uint8_t* at) const {
        return (load_lanes(at) << shift & own) | (load_lanes(at + 1) >> (8 - shift) & next);
    }
};

// A stream moved right by `shift` (0 to 7) bits: for each byte, its own bits moved
// down and the low bits of the byte before it, which is read too.
struct RightShift {
    int shift;
    Lanes own = every_byte(0xFF >> shift), previous = ~own;
    Lanes operator()(const std::uint8_t* at) const {
        return (load_lanes(at) >> shift & own) | (load_lanes(at - 1) << (8 - shift) & previous);
    }
};

// The lane from byte `from` of a row of `bytes` bytes: bytes past the row 0, the
// first byte's bits `first_bits`, the last byte's `last_bits`, the others all set.
// Worked out in registers, byte by byte in lanes of bytes.
using ByteLanes = std::int8_t __attribute__((vector_size(lane_bytes)));

Lanes edge_mask(int from, int bytes, std::uint8_t first_bits, std::uint8_t last_bits) {
    constexpr ByteLanes index = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const ByteLanes at = index + static_cast<std::int8_t>(from);
    const ByteLanes first = at == 0, last = at == static_cast<std::int8_t>(bytes - 1);
    const ByteLanes mask = (at < static_cast<std::int8_t>(bytes)) & (~first | static_cast<std::int8_t>(first_bits)) &
                           (~last | static_cast<std::int8_t>(last_bits));
    return reinterpret_cast<const Lanes&>(mask);
}

// New screen bits from old ones and block bits, for the bits set in `mask`; the
// others stay.
template <int action>
Lanes combine(Lanes old, Lanes bits, Lanes mask) {
    if constexpr (action == exclusive_or) return old ^ (bits & mask);
    else if constexpr (action == or_action) return old | (bits & mask);
    else if constexpr (action == and_action) return old & (bits | ~mask);
    else if constexpr (action == replace) return (old & ~mask) | (bits & mask);
    else return (old & ~mask) | (~bits & mask);
}

// The same for lanes wholly inside the rectangle: what the inner loop does.
template <int action>
Lanes combine(Lanes old, Lanes bits) {
    if constexpr (action == exclusive_or) return old ^ bits;
    else if constexpr (action == or_action) return old | bits;
    else if constexpr (action == and_action) return old & bits;
    else if constexpr (action == replace) return bits;
    else return ~bits;
}

// The block's plane rows onto the page, shifted right by left mod 8: they cover
// `bytes` bytes of each screen row from the left pixel's byte on, and only the
// rectangle's pixels change. The first lane and the last hold the rectangle's
// edges, masked; those between lie wholly inside it. The last lane may reach up to
// 15 bytes past the rectangle, into the next row or the unused tail after a page's
// last row, and writes those bytes back as they were. A plane row is read from the
// byte before it to up to 15 bytes after it, whose bits fall outside the rectangle;
// the rows are read in place (the header comes before the first), except one whose
// reading would run past the end of the array: that one is read from a copy with
// zeros after it.
template <int action>
void put_block(int left, int top, int width, int height, const std::uint8_t* rows, const std::uint8_t* end) {
    const RightShift shifted{left % 8};
    const int last_pixel = left % 8 + width - 1;   // counted from the first byte's top bit
    const int bytes = last_pixel / 8 + 1;
    const int last = (bytes - 1) / lane_bytes * lane_bytes;
    const std::uint8_t first_bits = static_cast<std::uint8_t>(0xFF >> left % 8);
    const std::uint8_t last_bits = static_cast<std::uint8_t>(0xFF << (7 - last_pixel % 8));
    const Lanes first_mask = edge_mask(0, bytes, first_bits, last_bits);
    const Lanes last_mask = edge_mask(last, bytes, first_bits, last_bits);
    const int length = plane_row_bytes(width);
    for (int row = 0; row < height; ++row) {
        const int offset = pixel_offset(state.active_page, left, top + row);
        for (int plane : block_planes) {
            const std::uint8_t* source = rows;
            std::uint8_t copy[1 + host::row_bytes + lane_bytes];
            if (rows + length + lane_bytes > end) {
                std::memset(copy, 0, sizeof copy);
                std::memcpy(copy + 1, rows, length);
                source = copy + 1;
            }
            std::uint8_t* target = host::display.planes[plane] + offset;
            store_lanes(target, combine<action>(load_lanes(target), shifted(source), first_mask));
            if (last > 0) {
                for (int i = lane_bytes; i < last; i += lane_bytes)
                    store_lanes(target + i, combine<action>(load_lanes(target + i), shifted(source + i)));
                store_lanes(target + last, combine<action>(load_lanes(target + last), shifted(source + last), last_mask));
            }
            rows += length;
        }
    }
}

}  // namespace

void capture_rectangle(int x1, int y1, int x2, int y2, RealArray& array, Where where) {
    const int left = std::min(x1, x2), right = std::max(x1, x2);
    const int top = std::min(y1, y2), bottom = std::max(y1, y2);
    const int width = right - left + 1, height = bottom - top + 1;
    const long long bytes = block_bytes(width, height);
    if (bytes > largest_block || bytes > static_cast<long long>(array.capacity())) frame::error_stop(frame::error::argument_out_of_range, where);

    std::uint8_t* const block = array.bytes();
    store_word(block, width);
    store_word(block + 2, height);
    // A plane row is `width` pixels of a plane's screen row from pixel `left` on,
    // moved so that pixel `left` lands in the top bit of its first byte, the bits
    // beyond the width 0. It is written in whole lanes, up to 15 bytes past its
    // end, where the next one starts; the last plane row, if its last lane would
    // run past the end of the block, goes through a buffer, so that nothing after
    // it is written. A screen row is read up to 17 bytes past the pixels, which
    // stays inside the plane (the next row, or the unused tail after a page's last
    // row).
    const int length = plane_row_bytes(width);
    const int last = (length - 1) / lane_bytes * lane_bytes;
    const LeftShift shifted{left % 8};
    const Lanes last_mask = edge_mask(last, length, 0xFF, static_cast<std::uint8_t>(0xFF << (8 * length - width)));
    auto take_plane_row = [&](const std::uint8_t* source, std::uint8_t* out) {
        for (int i = 0; i < last; i += lane_bytes) store_lanes(out + i, shifted(source + i));
        store_lanes(out + last, shifted(source + last) & last_mask);
    };
    std::uint8_t* out = block + header_bytes;
    const std::uint8_t* const end = block + bytes;
    for (int y = top; y <= bottom; ++y) {
        const int offset = pixel_offset(state.active_page, left, y);
        for (int plane : block_planes) {
            if (out + last + lane_bytes <= end) {
                take_plane_row(host::display.planes[plane] + offset, out);
            } else {
                std::uint8_t buffer[host::row_bytes + lane_bytes];
                take_plane_row(host::display.planes[plane] + offset, buffer);
                std::memcpy(out, buffer, length);
            }
            out += length;
        }
    }
    host::charge(host::cost::block_byte * static_cast<std::uint64_t>(bytes));
}

void place_at(int x, int y, const RealArray& array, int action, Where where) {
    if (action < exclusive_or || action > inverted_replace) frame::error_stop(frame::error::argument_out_of_range, where);
    // A block is read only as far as the array holds it: an array never captured
    // into, or changed since, is refused rather than read past its end.
    const long long capacity = static_cast<long long>(array.capacity());
    if (capacity < header_bytes) frame::error_stop(frame::error::argument_out_of_range, where);
    const int width = load_word(array.bytes());
    const int height = load_word(array.bytes() + 2);
    if (width == 0 || height == 0 || block_bytes(width, height) > capacity) frame::error_stop(frame::error::argument_out_of_range, where);
    const int right = x + width - 1, bottom = y + height - 1;
    if (right > state.clip.x2 || bottom > state.clip.y2) frame::error_stop(frame::error::argument_out_of_range, where);

    const std::uint8_t* rows = array.bytes() + header_bytes;
    const std::uint8_t* end = array.bytes() + capacity;
    switch (action) {
        case exclusive_or: put_block<exclusive_or>(x, y, width, height, rows, end); break;
        case or_action: put_block<or_action>(x, y, width, height, rows, end); break;
        case and_action: put_block<and_action>(x, y, width, height, rows, end); break;
        case replace: put_block<replace>(x, y, width, height, rows, end); break;
        case inverted_replace: put_block<inverted_replace>(x, y, width, height, rows, end); break;
    }
    host::charge(host::cost::block_byte * static_cast<std::uint64_t>(block_bytes(width, height)));
    note_drawn();
}

}  // namespace screen
