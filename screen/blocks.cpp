#include "screen/blocks.h"

#include "frame/errors.h"
#include "host/costs.h"

#include <algorithm>
#include <bit>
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
// byte. Read as big-endian 64-bit words, 64 pixels move with one shift.
std::uint64_t load_big_endian(const std::uint8_t* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
}

void store_big_endian(std::uint8_t* at, std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    std::memcpy(at, &word, sizeof word);
}

// The bits a word takes from its right-hand neighbour `next` when a bit stream
// moves left by `shift` (0 to 7) bits; a shift of 0 takes none.
std::uint64_t carried_left(std::uint64_t next, int shift) { return next >> (63 - shift) >> 1; }

// The bits a word takes from its left-hand neighbour `previous` when a bit stream
// moves right by `shift` (0 to 7) bits; a shift of 0 takes none.
std::uint64_t carried_right(std::uint64_t previous, int shift) { return previous << (63 - shift) << 1; }

// The bits of a word for its pixels `first` (0 to 63) to `last` (first or more,
// perhaps beyond the word), counted from the top bit.
std::uint64_t pixel_bits(int first, int last) {
    return (~std::uint64_t{0} >> first) & (~std::uint64_t{0} << (63 - std::min(last, 63)));
}

// One plane row of a block: `width` pixels of a plane's screen row from pixel
// `left` on, moved so that pixel `left` lands in the top bit of out[0], the bits
// beyond the width 0. Writes whole words, up to 7 bytes past the plane row: the
// caller gives room. Reads up to 9 bytes past the pixels, which stays inside the
// plane (the next row, or the unused tail after a page's last row).
void take_plane_row(const std::uint8_t* screen_row, int left, int width, std::uint8_t* out) {
    const std::uint8_t* source = screen_row + left / 8;
    const int shift = left % 8;
    const int last = (width - 1) / 64 * 8;   // the byte where the last word starts
    std::uint64_t word = load_big_endian(source);
    for (int j = 0; j < last; j += 8) {
        const std::uint64_t next = load_big_endian(source + j + 8);
        store_big_endian(out + j, word << shift | carried_left(next, shift));
        word = next;
    }
    const std::uint64_t next = std::uint64_t{source[last + 8]} << 56;
    store_big_endian(out + last, (word << shift | carried_left(next, shift)) & pixel_bits(0, width - 1 - 8 * last));
}

// New screen bits from old ones and block bits, for the bits set in `mask`; the
// others stay.
template <int action>
std::uint64_t combine(std::uint64_t old, std::uint64_t bits, std::uint64_t mask) {
    if constexpr (action == exclusive_or) return old ^ (bits & mask);
    else if constexpr (action == or_action) return old | (bits & mask);
    else if constexpr (action == and_action) return old & (bits | ~mask);
    else if constexpr (action == replace) return (old & ~mask) | (bits & mask);
    else return (old & ~mask) | (~bits & mask);
}

// The same for a word wholly inside the rectangle: what the inner loop does.
template <int action>
std::uint64_t combine(std::uint64_t old, std::uint64_t bits) {
    if constexpr (action == exclusive_or) return old ^ bits;
    else if constexpr (action == or_action) return old | bits;
    else if constexpr (action == and_action) return old & bits;
    else if constexpr (action == replace) return bits;
    else return ~bits;
}

// Where a block's plane rows fall in a screen row: shifted right by left mod 8,
// they cover `words` words from byte `first_byte` on. The first and the last word
// hold pixels outside the rectangle too; the masks pick out the rectangle's.
struct Placing {
    int first_byte = 0, shift = 0, words = 0;
    std::uint64_t first_mask = 0, last_mask = 0;
};

Placing placing(int left, int width) {
    Placing p;
    p.first_byte = left / 8;
    p.shift = left % 8;
    const int last_pixel = p.shift + width - 1;   // counted from the first byte's top bit
    p.words = last_pixel / 64 + 1;
    p.first_mask = pixel_bits(p.shift, last_pixel);
    p.last_mask = pixel_bits(0, last_pixel - 64 * (p.words - 1));
    if (p.words == 1) p.first_mask = p.last_mask = p.first_mask & p.last_mask;
    return p;
}

// One plane row of a block onto a plane's screen row, by the action; only the
// rectangle's pixels change. Works on whole words of the screen row: the last may
// reach up to 7 bytes past the rectangle, into the next row or the unused tail
// after a page's last row, and writes those bytes back as they were. Reads up to
// 8 bytes past the block row; their bits fall outside the rectangle.
template <int action>
void put_plane_row(std::uint8_t* screen_row, const Placing& p, const std::uint8_t* row) {
    std::uint8_t* target = screen_row + p.first_byte;
    const int last = 8 * (p.words - 1);
    std::uint64_t previous = 0;   // nothing comes before the block's first pixel
    auto block_bits = [&](int k) {
        const std::uint64_t word = load_big_endian(row + k);
        const std::uint64_t bits = word >> p.shift | carried_right(previous, p.shift);
        previous = word;
        return bits;
    };
    store_big_endian(target, combine<action>(load_big_endian(target), block_bits(0), p.first_mask));
    if (last == 0) return;
    for (int k = 8; k < last; k += 8)
        store_big_endian(target + k, combine<action>(load_big_endian(target + k), block_bits(k)));
    store_big_endian(target + last, combine<action>(load_big_endian(target + last), block_bits(last), p.last_mask));
}

// The block's rows are read in place, except a plane row whose reading would run
// past the end of the array: that one is read from a copy with zeros after it.
template <int action>
void put_block(Point at, int width, int height, const std::uint8_t* rows, const std::uint8_t* end) {
    const Placing p = placing(at.x, width);
    const int length = plane_row_bytes(width);
    for (int row = 0; row < height; ++row) {
        const int offset = pixel_offset(state.active_page, 0, at.y + row);
        for (int plane : block_planes) {
            const std::uint8_t* source = rows;
            std::uint8_t copy[host::row_bytes + 8];
            if (rows + length + 8 > end) {
                std::memcpy(copy, rows, length);
                std::memset(copy + length, 0, 8);
                source = copy;
            }
            put_plane_row<action>(host::display.planes[plane] + offset, p, source);
            rows += length;
        }
    }
}

}  // namespace

void capture_block(PointArg first, PointArg second, RealArray& array, Where where) {
    if (state.mode != graphics_mode) frame::error_stop(frame::error::argument_out_of_range, where);
    const Converted b = convert_point(second);
    const Converted a = convert_point(first);
    if (!a.inside || !b.inside) frame::error_stop(frame::error::argument_out_of_range, where);
    const int left = std::min(a.point.x, b.point.x), right = std::max(a.point.x, b.point.x);
    const int top = std::min(a.point.y, b.point.y), bottom = std::max(a.point.y, b.point.y);
    const int width = right - left + 1, height = bottom - top + 1;
    const long long bytes = block_bytes(width, height);
    if (bytes > largest_block || bytes > static_cast<long long>(array.capacity())) frame::error_stop(frame::error::argument_out_of_range, where);

    store_word(array.bytes(), width);
    store_word(array.bytes() + 2, height);
    // Plane rows are taken in whole words; one whose last word would run past the
    // end of the block goes through a buffer, so that nothing after it is written.
    std::uint8_t* out = array.bytes() + header_bytes;
    const std::uint8_t* const end = array.bytes() + bytes;
    const int length = plane_row_bytes(width);
    const int written = (length + 7) / 8 * 8;
    for (int y = top; y <= bottom; ++y) {
        const int offset = pixel_offset(state.active_page, 0, y);
        for (int plane : block_planes) {
            if (out + written <= end) {
                take_plane_row(host::display.planes[plane] + offset, left, width, out);
            } else {
                std::uint8_t buffer[host::row_bytes];
                take_plane_row(host::display.planes[plane] + offset, left, width, buffer);
                std::memcpy(out, buffer, length);
            }
            out += length;
        }
    }
    host::charge(host::cost::block_byte * static_cast<std::uint64_t>(bytes));
}

void place_block(PointArg point, const RealArray& array, int action, Where where) {
    if (state.mode != graphics_mode) frame::error_stop(frame::error::argument_out_of_range, where);
    const Converted at = convert_point(point);
    if (!at.inside) frame::error_stop(frame::error::argument_out_of_range, where);
    if (action < exclusive_or || action > inverted_replace) frame::error_stop(frame::error::argument_out_of_range, where);
    // A block is read only as far as the array holds it: an array never captured
    // into, or changed since, is refused rather than read past its end.
    const long long capacity = static_cast<long long>(array.capacity());
    if (capacity < header_bytes) frame::error_stop(frame::error::argument_out_of_range, where);
    const int width = load_word(array.bytes());
    const int height = load_word(array.bytes() + 2);
    if (width == 0 || height == 0 || block_bytes(width, height) > capacity) frame::error_stop(frame::error::argument_out_of_range, where);
    const int right = at.point.x + width - 1, bottom = at.point.y + height - 1;
    if (right > state.clip.x2 || bottom > state.clip.y2) frame::error_stop(frame::error::argument_out_of_range, where);

    const std::uint8_t* rows = array.bytes() + header_bytes;
    const std::uint8_t* end = array.bytes() + capacity;
    switch (action) {
        case exclusive_or: put_block<exclusive_or>(at.point, width, height, rows, end); break;
        case or_action: put_block<or_action>(at.point, width, height, rows, end); break;
        case and_action: put_block<and_action>(at.point, width, height, rows, end); break;
        case replace: put_block<replace>(at.point, width, height, rows, end); break;
        case inverted_replace: put_block<inverted_replace>(at.point, width, height, rows, end); break;
    }
    host::charge(host::cost::block_byte * static_cast<std::uint64_t>(block_bytes(width, height)));
    note_drawn();
}

}  // namespace screen
