// Arcs of ellipses: each worked out once from its quarter path into the bytes
// it changes, the arcs drawn lately kept, so that a sweep repeated writes them
// straight away.
#include "screen/ellipse.h"

#include "frame/errors.h"
#include "host/costs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <climits>
#include <cmath>
#include <numbers>
#include <span>
#include <utility>

namespace screen {

const float default_aspect = 0x1.75c28ep-1f;   // bit pattern 3F3AE147h

namespace {

using namespace ellipse;

// round(v), or 0 for a value no offset of a 16-bit radius can have (a NaN angle).
int offset_pixels(double v) { return std::fabs(v) < 65536 ? static_cast<int>(round_to_even(v)) : 0; }

// The offset of an arc's end point from the centre, v counted downwards. A negative
// angle is used by its size.
IntPoint arc_end(Radii radii, double angle) {
    double sine = 0, cosine = 0;
    ::sincos(std::fabs(angle), &sine, &cosine);   // the same values as sin and cos, in one call
    return {offset_pixels(radii.rx * cosine), -offset_pixels(radii.ry * sine)};
}

// The way from start to end counter-clockwise is at most half a turn.
bool arc_is_short(double start, double end) {
    return start < end ? end - start <= std::numbers::pi : start - end > std::numbers::pi;
}

// An arc comes down to the bytes of a page it changes, each with the bits of its
// pixels there: one write per byte however many of its pixels the arc lights.
struct ByteBits {
    std::uint16_t offset;   // within the page
    std::uint8_t bits;
};

// What an arc's pixels depend on: its centre, ellipse and angles (by their bits),
// and the clip rectangle. Colour and page are applied as its bytes are written.
struct ArcAsked {
    double start_angle = 0, end_angle = 0;
    Point centre;
    Radii radii;   // each in the 16-bit range (radius_pixels)
    Rect clip;
};

// The same, packed into four words as it is kept and looked for: built and
// compared in registers (a key put together in memory and read back by words
// waits for the stores of its parts).
struct ArcKey {
    std::uint64_t start_bits = 0, end_bits = 0;
    std::uint64_t shape = 0;   // centre x, y and radii rx, ry, 16 bits each
    std::uint64_t clip = 0;    // the clip rectangle's bits
    // The words' differences taken together: one test, no branch a word.
    friend bool operator==(const ArcKey& a, const ArcKey& b) {
        return ((a.start_bits ^ b.start_bits) | (a.end_bits ^ b.end_bits) | (a.shape ^ b.shape) | (a.clip ^ b.clip)) == 0;
    }
};

ArcKey key_of(const ArcAsked& asked) {
    assert(asked.radii.rx >= INT16_MIN && asked.radii.rx <= INT16_MAX);
    assert(asked.radii.ry >= INT16_MIN && asked.radii.ry <= INT16_MAX);
    const auto bits16 = [](int v) { return std::uint64_t{static_cast<std::uint16_t>(v)}; };
    return {std::bit_cast<std::uint64_t>(asked.start_angle), std::bit_cast<std::uint64_t>(asked.end_angle),
            bits16(asked.centre.x) | bits16(asked.centre.y) << 16 | bits16(asked.radii.rx) << 32 |
                bits16(asked.radii.ry) << 48,
            std::bit_cast<std::uint64_t>(asked.clip)};
}

// An arc worked out: its end points, and what it draws: the one pixel where both
// ends meet on a short way round, the whole ellipse, or its bytes.
struct Arc {
    enum class Kind : std::uint8_t { point, whole, bytes };
    ArcKey key;
    Kind kind = Kind::bytes;
    IntPoint from, to;
    std::uint32_t path_points = 0;   // what drawing the bytes is charged by
    std::uint32_t first_byte = 0, byte_count = 0;   // its bytes in the pool they are kept in
};

void work_out(const ArcAsked& asked, Arc& arc, std::vector<ByteBits>& bytes) {
    const double start_angle = asked.start_angle, end_angle = asked.end_angle;
    arc.key = key_of(asked);
    arc.first_byte = static_cast<std::uint32_t>(bytes.size());
    arc.byte_count = 0;
    arc.path_points = 0;
    arc.from = arc_end(asked.radii, start_angle);
    arc.to = arc_end(asked.radii, end_angle);
    const double start = std::fabs(start_angle), end = std::fabs(end_angle);
    if (arc.from.x == arc.to.x && arc.from.y == arc.to.y && (start == end || arc_is_short(start, end))) {
        arc.kind = Arc::Kind::point;
        return;
    }
    ArcCodes codes{angle_code(arc.from.x, -arc.from.y), angle_code(arc.to.x, -arc.to.y)};
    codes.wraps = codes.end <= codes.start;
    // Codes the same at both ends and wrapping: the arc is the whole way round.
    if (codes.wraps && codes.start == codes.end) {
        arc.kind = Arc::Kind::whole;
        return;
    }
    arc.kind = Arc::Kind::bytes;
    const CachedPath& path = cached_path(drawn_radius(asked.radii.rx), drawn_radius(asked.radii.ry));
    arc.path_points = static_cast<std::uint32_t>(path.points.size());
    if (path.points.empty()) return;
    const bool checked = !path_inside_clip(path, asked.centre);
    plot_arc(path, codes, [&](int dx, int dy) {
        const int x = asked.centre.x + dx, y = asked.centre.y + dy;
        if (checked && !asked.clip.contains(x, y)) return;
        assert(asked.clip.contains(x, y));
        bytes.push_back({static_cast<std::uint16_t>(pixel_offset(0, x, y)), pixel_bit(x)});
    });
    const auto first = bytes.begin() + arc.first_byte;
    std::sort(first, bytes.end(), [](ByteBits a, ByteBits b) { return a.offset < b.offset; });
    auto kept = first;
    for (auto b = first; b != bytes.end(); ++b) {
        if (kept != first && (kept - 1)->offset == b->offset) (kept - 1)->bits |= b->bits;
        else *kept++ = *b;
    }
    bytes.erase(kept, bytes.end());
    arc.byte_count = static_cast<std::uint32_t>(kept - first);
}

// The arcs drawn lately: a program that draws the same arcs again (a sweep
// repeated) writes their bytes straight away. Kept close together in the order
// they were first drawn, their bytes too, so that drawing them again reads memory
// in order; found through a table of their numbers. Bounded: when the arcs or
// their bytes reach a limit, all are forgotten and kept anew. An arc of more bytes
// than a short one has is worked out each time. A program that repeats itself
// asks for the arcs in the order they were kept, so the arc after the last one
// found is tried before the table.
constexpr std::size_t most_kept_arcs = 4096;
constexpr std::size_t most_kept_bytes = 16 * most_kept_arcs;
constexpr std::size_t largest_kept_arc = 64;
constexpr int arc_table_bits = 13;   // twice the arcs: short probes
struct ArcCache {
    std::vector<Arc> arcs;
    std::vector<ByteBits> bytes;
    std::array<std::uint16_t, 1 << arc_table_bits> table{};   // 1 + the arc's number; 0: empty
    std::size_t next = 0;   // the number of the arc after the last one found
};
// What the drawing of ellipses keeps between calls, in one record.
struct Caches {
    ArcCache arcs;
    Arc uncached_arc;                     // an arc worked out, not kept
    std::vector<ByteBits> uncached_bytes;
};
Caches caches;

std::size_t arc_slot(const ArcKey& key) {
    std::uint64_t h = key.shape * 0x9E3779B97F4A7C15u;
    h = (h ^ key.start_bits) * 0xC2B2AE3D27D4EB4Fu;
    h = (h ^ key.end_bits) * 0x9E3779B97F4A7C15u;
    return static_cast<std::size_t>(h >> (64 - arc_table_bits));
}

// The arc and the pool its bytes lie in.
std::pair<const Arc&, const std::vector<ByteBits>&> find_arc(const ArcAsked& asked) {
    const ArcKey key = key_of(asked);
    ArcCache& cache = caches.arcs;
    if (cache.next < cache.arcs.size() && cache.arcs[cache.next].key == key) return {cache.arcs[cache.next++], cache.bytes};
    constexpr std::size_t mask = (1 << arc_table_bits) - 1;
    std::size_t slot = arc_slot(key);
    for (; cache.table[slot] != 0; slot = (slot + 1) & mask) {
        const std::size_t number = cache.table[slot] - 1u;
        if (cache.arcs[number].key == key) {
            cache.next = number + 1;
            return {cache.arcs[number], cache.bytes};
        }
    }
    caches.uncached_bytes.clear();
    work_out(asked, caches.uncached_arc, caches.uncached_bytes);
    if (caches.uncached_arc.byte_count > largest_kept_arc) return {caches.uncached_arc, caches.uncached_bytes};
    if (cache.arcs.size() == most_kept_arcs || cache.bytes.size() + caches.uncached_arc.byte_count > most_kept_bytes) {
        cache.arcs.clear();
        cache.bytes.clear();
        cache.table.fill(0);
        slot = arc_slot(key);
    }
    Arc& arc = cache.arcs.emplace_back(caches.uncached_arc);
    arc.first_byte = static_cast<std::uint32_t>(cache.bytes.size());
    cache.bytes.insert(cache.bytes.end(), caches.uncached_bytes.begin(), caches.uncached_bytes.end());
    cache.table[slot] = static_cast<std::uint16_t>(cache.arcs.size());
    cache.next = cache.arcs.size();
    return {arc, cache.bytes};
}

// Sets the bits of each byte in all four planes of the active page to a colour:
// a plane's bits are set where the colour has its bit, cleared where not, which
// takes one operation a plane once the colour is fixed (one loop for each colour).
template <int colour>
void put_bytes_in(std::size_t page, const ByteBits* bytes, std::size_t count) {
    // The planes reached from one base, each at its fixed distance.
    auto& planes = host::display.planes;
    constexpr auto put = [](int plane, std::uint8_t byte, std::uint8_t bits) {
        return static_cast<std::uint8_t>(colour >> plane & 1 ? byte | bits : byte & ~bits);
    };
    for (const ByteBits& b : std::span(bytes, count)) {
        // The four bytes lie 64 KiB apart, which the processor takes for a clash
        // between a write and the next read: read them all before writing any.
        const std::size_t o = page + b.offset;
        const std::uint8_t bits = b.bits;
        std::uint8_t b0 = planes[0][o], b1 = planes[1][o], b2 = planes[2][o], b3 = planes[3][o];
#if !defined(__wasm__)
        // Held as read: else the compiler reads each again, after the writes before it.
        asm("" : "+r"(b0), "+r"(b1), "+r"(b2), "+r"(b3));
#endif
        planes[0][o] = put(0, b0, bits);
        planes[1][o] = put(1, b1, bits);
        planes[2][o] = put(2, b2, bits);
        planes[3][o] = put(3, b3, bits);
    }
}

// The loop for the colour (0–15), on the active page.
void put_bytes(const ByteBits* bytes, std::size_t count, int colour) {
    using Put = void (*)(std::size_t, const ByteBits*, std::size_t);
    static constexpr auto puts = []<int... c>(std::integer_sequence<int, c...>) {
        return std::array<Put, sizeof...(c)>{&put_bytes_in<c>...};
    }(std::make_integer_sequence<int, 16>{});
    puts[static_cast<std::size_t>(colour)](static_cast<std::size_t>(page_offset(state.active_page)), bytes, count);
}

}  // namespace

void forget_kept_ellipses() {
    caches = {};
    forget_paths();
}

void draw_circle(const CircleArgs& args) {
    const Point centre = convert_point(args.centre).point;
    const int colour = colour_of(args.colour);
    const Radii radii = ellipse_radii(args.radius, args.aspect.value_or(default_aspect));
    if (!args.start_angle || !args.end_angle) {
        draw_whole_ellipse(centre, radii, colour);
        return;
    }
    const double start_angle = *args.start_angle, end_angle = *args.end_angle;
    const auto [arc, pool] = find_arc({start_angle, end_angle, centre, radii, state.clip});
    // A negative angle draws the radius to its end point as well.
    if (start_angle < 0) draw_segment(centre.x + arc.from.x, centre.y + arc.from.y, centre.x, centre.y, colour);
    if (end_angle < 0) draw_segment(centre.x + arc.to.x, centre.y + arc.to.y, centre.x, centre.y, colour);
    switch (arc.kind) {
        case Arc::Kind::point:
            plot_if_inside(centre.x + arc.from.x, centre.y + arc.from.y, colour);
            host::charge(host::cost::line_pixel);
            note_drawn();
            return;
        case Arc::Kind::whole:
            draw_whole_ellipse(centre, radii, colour);
            return;
        case Arc::Kind::bytes:
            if (arc.path_points == 0) return;
            host::charge(host::cost::path_point * arc.path_points);
            put_bytes(pool.data() + arc.first_byte, arc.byte_count, colour);
            note_drawn();
            return;
    }
}

}  // namespace screen
