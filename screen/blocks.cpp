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

// One plane row of a block: `width` pixels of a plane's screen row from pixel
// `left` on, moved so that pixel `left` lands in the top bit of out[0], the bits
// beyond the width 0. Writes `lane_bytes` bytes at a time, up to 15 past the plane
// row: the caller gives room. Reads up to 17 bytes past the pixels, which stays
// inside the plane (the next row, or the unused tail after a page's last row).
void take_plane_row(const std::uint8_t* screen_row, int left, int width, LeftShift shifted, std::uint8_t* out) {
    const std::uint8_t* source = screen_row + left / 8;
    const int length = plane_row_bytes(width);
    for (int i = 0; i < length; i += lane_bytes) store_lanes(out + i, shifted(source + i));
    out[length - 1] &= static_cast<std::uint8_t>(0xFF << (8 * length - width));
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

// Where a block's plane rows fall in a screen row: shifted right by left mod 8,
// they cover `bytes` bytes from byte `first_byte` on; `mask` has the rectangle's
// bits of those bytes set, and is 0 up to the next whole lane after them.
struct Placing {
    int first_byte = 0, bytes = 0;
    RightShift shifted{0};
    std::uint8_t mask[host::row_bytes + lane_bytes];
};

void find_placing(int left, int width, Placing& p) {
    p.first_byte = left / 8;
    p.shifted = RightShift{left % 8};
    const int last_pixel = left % 8 + width - 1;   // counted from the first byte's top bit
    p.bytes = last_pixel / 8 + 1;
    // Of a fixed size, so that no call is made for it: the bytes past the
    // rectangle's are cleared after.
    std::memset(p.mask, 0xFF, host::row_bytes);
    std::memset(p.mask + p.bytes, 0, lane_bytes);
    p.mask[0] &= static_cast<std::uint8_t>(0xFF >> left % 8);
    p.mask[p.bytes - 1] &= static_cast<std::uint8_t>(0xFF << (7 - last_pixel % 8));
}

// One plane row of a block onto a plane's screen row, by the action; only the
// rectangle's pixels change. Works on whole lanes of the screen row: the last may
// reach up to 15 bytes past the rectangle, into the next row or the unused tail
// after a page's last row, and writes those bytes back as they were. Reads the
// byte before the block row and up to 15 bytes after it; their bits fall outside
// the rectangle.
template <int action>
void put_plane_row(std::uint8_t* screen_row, const Placing& p, const std::uint8_t* row) {
    // The shift's lanes taken out first: the bytes written could otherwise be the
    // placing's own, and its lanes would be read again after every write.
    const RightShift shifted = p.shifted;
    std::uint8_t* target = screen_row + p.first_byte;
    auto put_edge = [&](int i) {
        store_lanes(target + i, combine<action>(load_lanes(target + i), shifted(row + i), load_lanes(p.mask + i)));
    };
    // The first lane and the last hold the rectangle's edges; those between lie
    // wholly inside it.
    put_edge(0);
    const int last = (p.bytes - 1) / lane_bytes * lane_bytes;
    if (last == 0) return;
    for (int i = lane_bytes; i < last; i += lane_bytes)
        store_lanes(target + i, combine<action>(load_lanes(target + i), shifted(row + i)));
    put_edge(last);
}

// The block's rows are read in place (the header comes before the first), except
// a plane row whose reading would run past the end of the array: that one is read
// from a copy with zeros after it.
template <int action>
void put_block(Point at, int width, int height, const std::uint8_t* rows, const std::uint8_t* end) {
    Placing p;
    find_placing(at.x, width, p);
    const int length = plane_row_bytes(width);
    for (int row = 0; row < height; ++row) {
        const int offset = pixel_offset(state.active_page, 0, at.y + row);
        for (int plane : block_planes) {
            const std::uint8_t* source = rows;
            std::uint8_t copy[1 + host::row_bytes + lane_bytes];
            if (rows + length + lane_bytes > end) {
                std::memset(copy, 0, sizeof copy);
                std::memcpy(copy + 1, rows, length);
                source = copy + 1;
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
    // Plane rows are taken in whole lanes; one whose last lane would run past the
    // end of the block goes through a buffer, so that nothing after it is written.
    std::uint8_t* out = array.bytes() + header_bytes;
    const std::uint8_t* const end = array.bytes() + bytes;
    const int length = plane_row_bytes(width);
    const int written = (length + lane_bytes - 1) / lane_bytes * lane_bytes;
    const LeftShift shifted{left % 8};
    for (int y = top; y <= bottom; ++y) {
        const int offset = pixel_offset(state.active_page, 0, y);
        for (int plane : block_planes) {
            if (out + written <= end) {
                take_plane_row(host::display.planes[plane] + offset, left, width, shifted, out);
            } else {
                std::uint8_t buffer[host::row_bytes + lane_bytes];
                take_plane_row(host::display.planes[plane] + offset, left, width, shifted, buffer);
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
