#include "screen/blocks.h"

#include "frame/errors.h"
#include "host/costs.h"
#include "host/processor.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#define BLOCKS_WIDE_LANES 1
#endif

namespace screen {

#if BLOCKS_WIDE_LANES
// Asked once as the program starts.
bool whole_rows_in_wide_lanes = host::processor_has_avx2();
#else
bool whole_rows_in_wide_lanes = false;
#endif

namespace {

constexpr int header_bytes = 4;
constexpr long long largest_block = 65'535;

// Planes in the order a block row holds them: intensity first, blue last.
constexpr int block_planes[host::plane_count] = {3, 2, 1, 0};

// Widths here are at least 1 and pixels lie on the screen: none of the sums
// below is negative, and worked out unsigned they divide by a shift.
int plane_row_bytes(int width) { return static_cast<int>((static_cast<unsigned>(width) + 7) / 8); }

// The position of pixel column `x` within its byte, 0 for the top bit.
int bit_of(int x) {
    assert(x >= 0);
    return static_cast<int>(static_cast<unsigned>(x) % 8);
}

long long block_bytes(int width, int height) {
    return header_bytes + static_cast<long long>(host::plane_count) * plane_row_bytes(width) * height;
}

// The byte of pixel column `x` within its screen row.
int byte_of(int x) {
    assert(x >= 0);
    return static_cast<int>(static_cast<unsigned>(x) / 8);
}

// Width and height, each 16 bits, least significant byte first: built whole, so
// that they are stored at once.
void store_header(std::uint8_t* at, int width, int height) {
    const std::uint32_t words = static_cast<std::uint16_t>(width) | static_cast<std::uint32_t>(static_cast<std::uint16_t>(height)) << 16;
    const std::uint8_t header[header_bytes] = {static_cast<std::uint8_t>(words), static_cast<std::uint8_t>(words >> 8),
                                               static_cast<std::uint8_t>(words >> 16), static_cast<std::uint8_t>(words >> 24)};
    std::memcpy(at, header, sizeof header);
}

int load_word(const std::uint8_t* at) { return at[0] | at[1] << 8; }

// Whether the header at `at` is already that of a block `width` by `height`.
bool same_header(const std::uint8_t* at, int width, int height) {
    std::uint8_t header[header_bytes];
    store_header(header, width, height);
    return std::memcmp(at, header, header_bytes) == 0;
}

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

// The masks of a row's first and last lanes, made once for every case at compile
// time. The first lane's: the first byte's bits from the rectangle's left pixel
// on (shift 0 to 7 bits in), the others all set. The last lane's, by where the
// rectangle's right pixel lies in that lane (0 to 127 bits from the top bit of
// its first byte): the bits up to it set, those after it 0. A row of one lane
// takes both.
using LaneMask = std::array<std::uint8_t, lane_bytes>;
constexpr int lane_bits = 8 * lane_bytes;

constexpr auto first_lane_masks = [] {
    std::array<LaneMask, 8> masks{};
    for (int shift = 0; shift < 8; ++shift) {
        masks[shift].fill(0xFF);
        masks[shift][0] = static_cast<std::uint8_t>(0xFF >> shift);
    }
    return masks;
}();

constexpr auto last_lane_masks = [] {
    std::array<LaneMask, lane_bits> masks{};
    for (int last = 0; last < lane_bits; ++last) {
        for (int i = 0; i < last / 8; ++i) masks[last][i] = 0xFF;
        masks[last][last / 8] = static_cast<std::uint8_t>(0xFF << (7 - last % 8));
    }
    return masks;
}();

Lanes first_lane_mask(int shift) { return load_lanes(first_lane_masks[shift].data()); }

// For a row whose last pixel lies `last_pixel` bits from the top bit of its first byte.
Lanes last_lane_mask(int last_pixel) { return load_lanes(last_lane_masks[static_cast<unsigned>(last_pixel) % lane_bits].data()); }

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

// A stream read as it lies, for rows already aligned as they are to be placed.
struct Unshifted {
    Lanes operator()(const std::uint8_t* at) const { return load_lanes(at); }
};

// A screen row is five lanes: a row of a rectangle spans one to five.
static_assert(host::row_bytes == 5 * lane_bytes);
constexpr int most_lanes = host::row_bytes / lane_bytes;

// The lanes of a row whose last pixel lies `last_pixel` bits from the top bit of its first byte.
int lanes_of(int last_pixel) { return static_cast<int>(static_cast<unsigned>(last_pixel) / lane_bits + 1); }

// The block's plane rows onto the page, each in `lane_count` lanes, the count
// fixed so that the lanes are written out one after another: `row_at(i)` gives
// plane row i, which `lanes` moves into place (shifted right by left mod 8, or as
// it lies). Each covers its screen row from the left pixel's byte at `offset`
// on, and only the rectangle's pixels change. The first lane and the last hold
// the rectangle's edges, masked; those between lie wholly inside it. The last
// lane may reach up to 15 bytes past the rectangle, into the next row or the
// unused tail after a page's last row, and writes those bytes back as they
// were; a row is read up to 15 bytes past its end too, and by a shift from the
// byte before it, whose bits fall outside the rectangle.
//
// The edge lanes need the page's own bits, which come from farther away than
// the block's: all four planes' are read first and written last, so that the
// writes of the lanes between need not wait for them. (A row's lanes never
// overlap one another, nor those of the next row: five lanes are a screen row.)
//
// A row that ends with its last lane (`whole_last`: a rectangle out to the
// screen's right edge from a byte's start, as both reveals place) takes that
// lane as one of those between, and no last mask.
template <int action, int lane_count, bool whole_last = false, typename MoveLanes, typename RowAt>
void put_rows(int offset, int height, Lanes first_mask, Lanes last_mask, MoveLanes lanes, RowAt& row_at) {
    static_assert(!whole_last || lane_count > 1);
    constexpr int last = (lane_count - 1) * lane_bytes;
    constexpr int between_end = whole_last ? last + lane_bytes : last;
    if constexpr (lane_count == 1) first_mask &= last_mask;
    int index = 0;
    for (int row = 0; row < height; ++row, offset += host::row_bytes) {
        std::uint8_t* target[host::plane_count];
        Lanes first_lane[host::plane_count], last_lane[host::plane_count];
        for (int k = 0; k < host::plane_count; ++k) {
            target[k] = host::display.planes[block_planes[k]] + offset;
            first_lane[k] = load_lanes(target[k]);
            if constexpr (lane_count > 1 && !whole_last) last_lane[k] = load_lanes(target[k] + last);
        }
        for (int k = 0; k < host::plane_count; ++k) {
            const std::uint8_t* source = row_at(index++);
            first_lane[k] = combine<action>(first_lane[k], lanes(source), first_mask);
            if constexpr (lane_count > 1) {
                for (int i = lane_bytes; i < between_end; i += lane_bytes)
                    store_lanes(target[k] + i, combine<action>(load_lanes(target[k] + i), lanes(source + i)));
                if constexpr (!whole_last) last_lane[k] = combine<action>(last_lane[k], lanes(source + last), last_mask);
            }
        }
        for (int k = 0; k < host::plane_count; ++k) {
            store_lanes(target[k], first_lane[k]);
            if constexpr (lane_count > 1 && !whole_last) store_lanes(target[k] + last, last_lane[k]);
        }
    }
}

// A row out to the screen's right edge from its first byte, as both reveals
// place: its last lane is whole, and needs no mask.
bool whole_row(int left, int width) { return byte_of(left) == 0 && bit_of(left) + width == 8 * host::row_bytes; }

template <int action, typename MoveLanes, typename RowAt>
void put_block(int left, int top, int width, int height, MoveLanes lanes, RowAt& row_at) {
    const int last_pixel = bit_of(left) + width - 1;   // counted from the first byte's top bit
    const Lanes first_mask = first_lane_mask(bit_of(left));
    const int offset = pixel_offset(state.active_page, 0, top) + byte_of(left);
    if (whole_row(left, width))
        return put_rows<action, most_lanes, true>(offset, height, first_mask, Lanes{}, lanes, row_at);
    const Lanes last_mask = last_lane_mask(last_pixel);
    switch (lanes_of(last_pixel)) {
        case 1: return put_rows<action, 1>(offset, height, first_mask, last_mask, lanes, row_at);
        case 2: return put_rows<action, 2>(offset, height, first_mask, last_mask, lanes, row_at);
        case 3: return put_rows<action, 3>(offset, height, first_mask, last_mask, lanes, row_at);
        case 4: return put_rows<action, 4>(offset, height, first_mask, last_mask, lanes, row_at);
        default: return put_rows<action, most_lanes>(offset, height, first_mask, last_mask, lanes, row_at);
    }
}

template <typename MoveLanes, typename RowAt>
void put_block(int action, int left, int top, int width, int height, MoveLanes lanes, RowAt row_at) {
    switch (action) {
        case exclusive_or: return put_block<exclusive_or>(left, top, width, height, lanes, row_at);
        case or_action: return put_block<or_action>(left, top, width, height, lanes, row_at);
        case and_action: return put_block<and_action>(left, top, width, height, lanes, row_at);
        case replace: return put_block<replace>(left, top, width, height, lanes, row_at);
        default: return put_block<inverted_replace>(left, top, width, height, lanes, row_at);
    }
}

// ---- Whole rows in wide lanes --------------------------------------------
//
// Where the processor has 32-byte lanes (its AVX2 instructions), a whole row
// moves in fewer of them: 80 bytes are two wide lanes and one of sixteen. A
// placed row keeps its first lane of sixteen, masked, and combines the other 64
// bytes in two wide lanes.
#if BLOCKS_WIDE_LANES
constexpr int wide_bytes = 32;
// (Aligned as the narrow lanes are: a function that holds them then need not
// align its stack to 32 bytes.)
using WideLanes = std::uint16_t __attribute__((vector_size(wide_bytes), aligned(lane_bytes)));
static_assert(host::row_bytes == lane_bytes + 2 * wide_bytes);

// A whole row at `offset` into the kept form at `out`, as copy_rows does it:
// written in the lanes that put_whole_rows_wide reads, the first of sixteen
// bytes and two wide ones, so that a row placed at once is read straight from
// the writes still on their way to memory.
[[gnu::target("avx2")]] void copy_whole_row_wide(int offset, std::uint8_t* out) {
    for (int plane : block_planes) {
        const std::uint8_t* source = host::display.planes[plane] + offset;
        WideLanes second, third;
        std::memcpy(&second, source + lane_bytes, wide_bytes);
        std::memcpy(&third, source + lane_bytes + wide_bytes, wide_bytes);
        store_lanes(out, load_lanes(source));
        std::memcpy(out + lane_bytes, &second, wide_bytes);
        std::memcpy(out + lane_bytes + wide_bytes, &third, wide_bytes);
        out += host::row_bytes;
    }
}

// Whole rows from `offset` on, one after another.
[[gnu::target("avx2")]] void copy_whole_rows_wide(int offset, int height, std::uint8_t* out) {
    for (int row = 0; row < height; ++row, offset += host::row_bytes, out += host::plane_count * host::row_bytes)
        copy_whole_row_wide(offset, out);
}

// Whole kept rows onto the page, as put_rows<action, most_lanes, true> puts them.
template <int action>
[[gnu::target("avx2")]] void put_whole_rows_wide(int offset, int height, Lanes first_mask, const std::uint8_t* rows) {
    for (int row = 0; row < height; ++row, offset += host::row_bytes) {
        std::uint8_t* target[host::plane_count];
        Lanes first_lane[host::plane_count];
        for (int k = 0; k < host::plane_count; ++k) {
            target[k] = host::display.planes[block_planes[k]] + offset;
            first_lane[k] = load_lanes(target[k]);
        }
        for (int k = 0; k < host::plane_count; ++k, rows += host::row_bytes) {
            first_lane[k] = combine<action>(first_lane[k], load_lanes(rows), first_mask);
            for (int i = lane_bytes; i < host::row_bytes; i += wide_bytes) {
                WideLanes lanes, bits;
                std::memcpy(&lanes, target[k] + i, wide_bytes);
                std::memcpy(&bits, rows + i, wide_bytes);
                // (As combine does it, in wide lanes.)
                if constexpr (action == exclusive_or) lanes ^= bits;
                else if constexpr (action == or_action) lanes |= bits;
                else if constexpr (action == and_action) lanes &= bits;
                else if constexpr (action == replace) lanes = bits;
                else lanes = ~bits;
                std::memcpy(target[k] + i, &lanes, wide_bytes);
            }
        }
        for (int k = 0; k < host::plane_count; ++k) store_lanes(target[k], first_lane[k]);
    }
}
#else
template <int action>
void put_whole_rows_wide(int, int, Lanes, const std::uint8_t*) {}
#endif

// ---- Blocks as captured -----------------------------------------------------
//
// A capture keeps its block in the array's kept form: the plane rows as they lay
// on the screen, each the bytes the rectangle covers in its screen row, unshifted,
// the pixels beside the rectangle in its first and last byte as they were. A
// block placed at the same position within a byte (as a reveal places every row
// it captures) is then combined with the page as it lies, and the block's own
// bytes are worked out, shifting every row, only if they are read.
//
// The kept bytes: left mod 8, then from the next whole lane on (a lane that
// straddles two cache lines is slow to write and to read) the plane rows in the
// block's order, each `covered_bytes` long, then room for the whole lanes read
// past the last.
constexpr int kept_shift_bytes = lane_bytes;
constexpr int kept_room = 2 * lane_bytes;

int covered_bytes(int shift, int width) { return plane_row_bytes(shift + width); }

const std::uint8_t* kept_row(const std::vector<std::uint8_t>& kept, int covered, int index) {
    return kept.data() + kept_shift_bytes + index * covered;
}

// The block's plane rows from the kept ones, each moved so that the rectangle's
// leftmost pixel lands in the top bit of its first byte, the bits beyond the width
// 0. They are written in whole lanes, up to 15 bytes past their end, where the
// next one starts; the last, if its last lane would run past the end of the block,
// goes through a buffer, so that nothing after the block is written.
void write_out_block(const std::vector<std::uint8_t>& kept, std::uint8_t* block) {
    const int width = load_word(block), height = load_word(block + 2);
    const int shift = kept[0], covered = covered_bytes(shift, width);
    const int length = plane_row_bytes(width);
    const int last = (length - 1) / lane_bytes * lane_bytes;
    const LeftShift shifted{shift};
    const Lanes last_mask = last_lane_mask(width - 1);
    auto write_row = [&](const std::uint8_t* source, std::uint8_t* out) {
        for (int i = 0; i < last; i += lane_bytes) store_lanes(out + i, shifted(source + i));
        store_lanes(out + last, shifted(source + last) & last_mask);
    };
    std::uint8_t* out = block + header_bytes;
    const std::uint8_t* const end = out + static_cast<std::ptrdiff_t>(host::plane_count) * length * height;
    for (int index = 0; index < host::plane_count * height; ++index, out += length) {
        const std::uint8_t* source = kept_row(kept, covered, index);
        if (out + last + lane_bytes <= end) {
            write_row(source, out);
        } else {
            std::uint8_t buffer[host::row_bytes + lane_bytes];
            write_row(source, buffer);
            std::memcpy(out, buffer, length);
        }
    }
}

// The rectangle's rows from `offset` on into the kept form at `out`, each plane
// row `covered` bytes in `lane_count` lanes, the count fixed so that the lanes
// are copied one after another.
template <int lane_count>
void copy_rows(int offset, int height, int covered, std::uint8_t* out) {
    for (int row = 0; row < height; ++row, offset += host::row_bytes)
        for (int plane : block_planes) {
            const std::uint8_t* source = host::display.planes[plane] + offset;
            for (int i = 0; i < lane_count * lane_bytes; i += lane_bytes) store_lanes(out + i, load_lanes(source + i));
            out += covered;
        }
}

// The same for rows that cover less than a screen row, in as many lanes as the
// rectangle's last pixel (counted from the first byte's top bit) needs. Out of
// line, so that the copying of whole rows carries none of this.
[[gnu::noinline]] void copy_part_rows(int offset, int height, int covered, int last_pixel, std::uint8_t* out) {
    switch (lanes_of(last_pixel)) {
        case 1: return copy_rows<1>(offset, height, covered, out);
        case 2: return copy_rows<2>(offset, height, covered, out);
        case 3: return copy_rows<3>(offset, height, covered, out);
        case 4: return copy_rows<4>(offset, height, covered, out);
        default: return copy_rows<most_lanes>(offset, height, covered, out);
    }
}

// A block placed from its own bytes, each row shifted right to where it goes:
// a block not kept, or placed at another position within a byte than it was
// captured at. Out of line, so that the placing of a kept block, a reveal's,
// carries none of this.
[[gnu::noinline]] void place_bytes(int x, int y, const RealArray& array, int action) {
    // The rows read in place (the header comes before the first), except one
    // whose reading would run past the end of the array: that one is read from a
    // copy with zeros after it.
    const std::uint8_t* const block = array.bytes();
    const std::uint8_t* const rows = block + header_bytes;
    const std::uint8_t* const end = block + array.capacity();
    const int width = load_word(block), height = load_word(block + 2);
    const int length = plane_row_bytes(width);
    put_block(action, x, y, width, height, RightShift{bit_of(x)},
              [&, copy = std::array<std::uint8_t, 1 + host::row_bytes + lane_bytes>{}](int index) mutable {
                  const std::uint8_t* row = rows + index * length;
                  if (row + length + lane_bytes <= end) return row;
                  copy.fill(0);
                  std::memcpy(copy.data() + 1, row, length);
                  return static_cast<const std::uint8_t*>(copy.data() + 1);
              });
}

// A kept block placed at the position within a byte it was captured at, its
// rows combined with the page as they lie.
[[gnu::noinline]] void place_kept(int x, int y, int width, int height, const RealArray::Kept& kept, int action) {
    const int covered = covered_bytes(bit_of(x), width);
    put_block(action, x, y, width, height, Unshifted{},
              [rows = kept_row(kept.bytes, covered, 0), covered](int index) { return rows + index * covered; });
}

// Whole screen rows from `offset` on into the kept form at `out`.
// (One row, as the reveals take, straight through.)
template <bool wide>
void copy_whole_rows(int offset, int height, std::uint8_t* out) {
#if BLOCKS_WIDE_LANES
    if constexpr (wide) return height == 1 ? copy_whole_row_wide(offset, out) : copy_whole_rows_wide(offset, height, out);
#endif
    copy_rows<most_lanes>(offset, height, host::row_bytes, out);
}

// A kept block of whole rows (see whole_row) placed, with nothing left to work
// out but the first lane's mask: each row of the reveals.
template <bool wide, int action>
void place_kept_rows(int x, int y, int height, const std::uint8_t* rows) {
    const int offset = pixel_offset(state.active_page, 0, y);
    if constexpr (wide) return put_whole_rows_wide<action>(offset, height, first_lane_mask(bit_of(x)), rows);
    auto row_at = [rows](int index) { return rows + index * host::row_bytes; };
    put_rows<action, most_lanes, true>(offset, height, first_lane_mask(bit_of(x)), Lanes{}, Unshifted{}, row_at);
}

template <bool wide>
void place_kept_rows(int action, int x, int y, int height, const std::uint8_t* rows) {
    switch (action) {
        case exclusive_or: return place_kept_rows<wide, exclusive_or>(x, y, height, rows);
        case or_action: return place_kept_rows<wide, or_action>(x, y, height, rows);
        case and_action: return place_kept_rows<wide, and_action>(x, y, height, rows);
        case replace: return place_kept_rows<wide, replace>(x, y, height, rows);
        default: return place_kept_rows<wide, inverted_replace>(x, y, height, rows);
    }
}

// ---- The two statements ---------------------------------------------------
//
// Each goes first the reveals' way, a block of whole screen rows captured into an
// array that holds such a block already and placed back at the same position
// within a byte, when it sees at once that it may: nothing is written before it
// knows. Everything else, and every error, goes the general way, which makes the
// same checks again. The reveals' way is compiled twice, as it is and for
// processors with AVX2 (`wide`), whose whole rows move in wide lanes inline.

// The rectangle with corners (x1, y1) and (x2, y2), which lie on the screen.
struct Rectangle {
    int left, top, width, height;
};

Rectangle rectangle_of(int x1, int y1, int x2, int y2) {
    const auto [left, right] = std::minmax(x1, x2);
    const auto [top, bottom] = std::minmax(y1, y2);
    return {left, top, right - left + 1, bottom - top + 1};
}

// The kept bytes a block of `height` rows needs, each plane row `covered` bytes.
std::size_t kept_size(int covered, int height) {
    return kept_shift_bytes + static_cast<std::size_t>(host::plane_count) * covered * height + kept_room;
}

// (Handed the rectangle rather than its corners, so that the reveals' way need
// not keep both.)
template <bool wide>
[[gnu::noinline]] void capture_generally(int left, int top, int width, int height, RealArray& array, Where where) {
    const long long bytes = block_bytes(width, height);
    if (bytes > largest_block || bytes > static_cast<long long>(array.capacity())) frame::error_stop(frame::error::argument_out_of_range, where);

    // A block kept before, and longer, leaves its bytes after this one's end.
    RealArray::Kept& kept = array.kept();
    std::uint8_t* const block = array.storage();
    // (A header the same as this one's says at once that the block before is not longer.)
    if (!same_header(block, width, height) && kept.write_out && block_bytes(load_word(block), load_word(block + 2)) > bytes)
        array.bytes();
    store_header(block, width, height);

    // The rows copied in whole lanes, read and written up to 15 bytes past their
    // end: on the screen that stays inside the plane (the next row, or the unused
    // tail after a page's last row).
    const int covered = covered_bytes(bit_of(left), width);
    // (Grown only: what lies past the block's rows is never read.)
    if (kept.bytes.size() < kept_size(covered, height)) kept.bytes.resize(kept_size(covered, height));
    kept.bytes[0] = static_cast<std::uint8_t>(bit_of(left));
    kept.write_out = write_out_block;
    std::uint8_t* const out = kept.bytes.data() + kept_shift_bytes;
    const int offset = pixel_offset(state.active_page, 0, top) + byte_of(left);
    if (covered != host::row_bytes) copy_part_rows(offset, height, covered, bit_of(left) + width - 1, out);
    else copy_whole_rows<wide>(offset, height, out);
    host::charge(host::cost::block_byte * static_cast<std::uint64_t>(bytes));
}

// Whole screen rows into an array whose header is already theirs (so that the
// block before is not longer), with room kept for them: each row of a reveal.
template <bool wide>
[[gnu::always_inline]] inline void capture_in(int x1, int y1, int x2, int y2, RealArray& array, Where where) {
    const auto [left, top, width, height] = rectangle_of(x1, y1, x2, y2);
    const long long bytes = block_bytes(width, height);
    RealArray::Kept& kept = array.kept();
    if (covered_bytes(bit_of(left), width) != host::row_bytes || bytes > largest_block ||
        bytes > static_cast<long long>(array.capacity()) || !same_header(array.storage(), width, height) ||
        kept.bytes.size() < kept_size(host::row_bytes, height)) [[unlikely]]
        return capture_generally<wide>(left, top, width, height, array, where);
    std::uint8_t* const kept_bytes = kept.bytes.data();
    kept_bytes[0] = static_cast<std::uint8_t>(bit_of(left));
    kept.write_out = write_out_block;
    copy_whole_rows<wide>(pixel_offset(state.active_page, 0, top), height, kept_bytes + kept_shift_bytes);
    host::charge(host::cost::block_byte * static_cast<std::uint64_t>(bytes));
}

// (A kept block of whole rows never comes this way: see place_in.)
[[gnu::noinline]] void place_generally(int x, int y, const RealArray& array, int action, Where where) {
    if (action < exclusive_or || action > inverted_replace) frame::error_stop(frame::error::argument_out_of_range, where);
    // A block is read only as far as the array holds it: an array never captured
    // into, or changed since, is refused rather than read past its end.
    const long long capacity = static_cast<long long>(array.capacity());
    if (capacity < header_bytes) frame::error_stop(frame::error::argument_out_of_range, where);
    const std::uint8_t* const block = array.storage();
    const int width = load_word(block), height = load_word(block + 2);
    if (width == 0 || height == 0 || block_bytes(width, height) > capacity) frame::error_stop(frame::error::argument_out_of_range, where);
    const int right = x + width - 1, bottom = y + height - 1;
    if (right > state.clip.x2 || bottom > state.clip.y2) frame::error_stop(frame::error::argument_out_of_range, where);

    const RealArray::Kept& kept = array.kept();
    if (kept.write_out == write_out_block && kept.bytes[0] == bit_of(x)) place_kept(x, y, width, height, kept, action);
    else place_bytes(x, y, array, action);
    // Marked on view before the charge, whose settle may show a frame: then with this block.
    note_drawn();
    host::charge(host::cost::block_byte * static_cast<std::uint64_t>(block_bytes(width, height)));
}

// A kept block of whole rows (its width not 0) that the array holds, placed at
// the position within a byte it was captured at: each row of a reveal.
template <bool wide>
[[gnu::always_inline]] inline void place_in(int x, int y, const RealArray& array, int action, Where where) {
    const long long capacity = static_cast<long long>(array.capacity());
    if (action < exclusive_or || action > inverted_replace || capacity < header_bytes) [[unlikely]]
        return place_generally(x, y, array, action, where);
    const std::uint8_t* const block = array.storage();
    const int width = load_word(block), height = load_word(block + 2);
    const RealArray::Kept& kept = array.kept();
    if (!whole_row(x, width) || height == 0 || block_bytes(width, height) > capacity || y + height - 1 > state.clip.y2 ||
        x + width - 1 > state.clip.x2 || kept.write_out != write_out_block || kept.bytes[0] != bit_of(x)) [[unlikely]]
        return place_generally(x, y, array, action, where);
    place_kept_rows<wide>(action, x, y, height, kept_row(kept.bytes, host::row_bytes, 0));
    note_drawn();
    host::charge(host::cost::block_byte * static_cast<std::uint64_t>(block_bytes(width, height)));
}

// Each way out of line, so that the choice between them is a test and a jump.
[[gnu::noinline]] void capture_plain(int x1, int y1, int x2, int y2, RealArray& array, Where where) {
    capture_in<false>(x1, y1, x2, y2, array, where);
}

[[gnu::noinline]] void place_plain(int x, int y, const RealArray& array, int action, Where where) {
    place_in<false>(x, y, array, action, where);
}

#if BLOCKS_WIDE_LANES
// (Flattened, so that the wide lanes' loops come inline too.)
[[gnu::noinline, gnu::target("avx2"), gnu::flatten]] void capture_wide(int x1, int y1, int x2, int y2, RealArray& array, Where where) {
    capture_in<true>(x1, y1, x2, y2, array, where);
}

[[gnu::noinline, gnu::target("avx2"), gnu::flatten]] void place_wide(int x, int y, const RealArray& array, int action, Where where) {
    place_in<true>(x, y, array, action, where);
}
#endif

}  // namespace

void capture_rectangle(int x1, int y1, int x2, int y2, RealArray& array, Where where) {
#if BLOCKS_WIDE_LANES
    if (whole_rows_in_wide_lanes) return capture_wide(x1, y1, x2, y2, array, where);
#endif
    capture_plain(x1, y1, x2, y2, array, where);
}

void place_at(int x, int y, const RealArray& array, int action, Where where) {
#if BLOCKS_WIDE_LANES
    if (whole_rows_in_wide_lanes) return place_wide(x, y, array, action, where);
#endif
    place_plain(x, y, array, action, where);
}

}  // namespace screen
