// The host: the only code that knows the real machine. It stands in for the
// PC's display adapter, keyboard and clock, and for the process's start and end.
// Everything above it (frame, screen, programs) sees the small interface below.
#pragma once

#include "host/machine.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

// ---- The display adapter -------------------------------------------------

inline Adapter& display = machine.adapter;

// Switches the adapter into the 640×350 16-colour mode: all memory cleared,
// Map Mask 0Fh. Opens the display the first time. Palette and border are the
// caller's to load.
void set_graphics_mode();

// A processor write to an I/O port. The sequencer (3C4h index, 3C5h data) is decoded;
// register 2 is the Map Mask.
void out_port(std::uint16_t port, std::uint8_t value);

// Whatever writes to the visible page, the palette or the border says so, so that
// the next frame shows it.
inline void on_view_changed() { display.changed = true; }

// A processor write of `count` bytes into the plane window (segment A000h) from
// `offset` on, which the caller keeps within the window: each byte reaches the
// planes the Map Mask enables.
void write_plane_window(std::uint16_t offset, const std::uint8_t* bytes, std::size_t count);

// The program's own memory.
inline Memory& memory() {
    machine.memory.handed_out = true;
    return machine.memory;
}

struct Rgb { std::uint8_t r, g, b; };

// The colour a 6-bit display value shows: bits 0–2 add AAh of blue, green, red;
// bits 3–5 add 55h of each.
constexpr Rgb rgb_of(std::uint8_t value) {
    auto level = [value](int high_bit, int low_bit) {
        return static_cast<std::uint8_t>(((value >> high_bit) & 1) * 0xAA + ((value >> low_bit) & 1) * 0x55);
    };
    return {level(2, 5), level(1, 4), level(0, 3)};
}

// The colour number (0–15) of pixel (x, y) of a page whose rows begin at
// `planes`, one pointer for each plane.
inline int colour_in_planes(const std::uint8_t* const (&planes)[plane_count], int x, int y) {
    const int offset = y * row_bytes + x / 8;
    const int bit = 7 - x % 8;
    int colour = 0;
    for (int plane = 0; plane < plane_count; ++plane) colour |= ((planes[plane][offset] >> bit) & 1) << plane;
    return colour;
}

// The colour number (0–15) of pixel (x, y) of a page, read from the planes.
inline int pixel_colour(int page, int x, int y) {
    const int start = page * page_size;
    const std::uint8_t* const planes[plane_count] = {display.planes[0] + start, display.planes[1] + start,
                                                     display.planes[2] + start, display.planes[3] + start};
    return colour_in_planes(planes, x, y);
}

// ---- The keyboard --------------------------------------------------------

// The oldest key waiting in the type-ahead buffer, if any. Each call is one poll:
// scripted keys enter the buffer by poll number (see the key script).
std::optional<Key> take_key();

// A key from the real keyboard: dropped when the buffer is full, as on the PC.
// A held key's automatic repeats enter only an empty buffer that the program
// has found empty, so that letting go of it leaves no backlog (not even one
// repeat behind a long piece of work), and a key pressed after it is not dropped.
void type_key(Key key, bool repeat = false);

// ---- The pace ------------------------------------------------------------

// Work done by the emulated machine, in emulated nanoseconds. The host lets the
// wall clock catch up now and then (sleeping, showing frames, reading events).
// Cheap enough to call for every operation.
void settle();

// Whether a settle has more to do than count the work, so that a charge tests
// one word: a bit for the run's own reasons (a recording on, a speed to keep, a
// display that answers), worked out anew whenever one of them changes
// (settle_reasons_changed), and one the stop signal's handler sets. Atomic, so
// that each side changes only its own bit.
constexpr unsigned settle_for_run = 1, settle_for_stop = 2;
inline std::atomic<unsigned> settle_reasons{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);   // changed in a signal handler

// Works out the run's own bit of settle_reasons again: called by whatever
// changes a recording's being on, the pace's speed or the display the run uses.
void settle_reasons_changed();

// What a settle does beside counting the work `work` (the recordings sampled,
// the pace kept): returns the work left pending after it. Out of line, so that
// a settle with nothing of this to do saves no registers and makes no call.
std::uint64_t settle_with_host(std::uint64_t work);

// settle() for the work `pending` that a charge holds in hand rather than in
// the machine: returns the work left pending after it. At `max` this runs very
// often. Headless nothing waits and nothing is shown: without a recording only
// a signal counts, so the work is only counted, inline.
inline std::uint64_t settle_charged(std::uint64_t pending) {
    machine.elapsed += pending;
    if (settle_reasons.load(std::memory_order_relaxed) == 0) return 0;
    machine.pending_work = 0;   // what the host's own work charges, from nothing
    return settle_with_host(pending);
}

inline void charge(std::uint64_t nanoseconds) {
    // The sum kept as it is stored, so that charges in a row add in a register
    // rather than each reading back the one before from memory.
    std::uint64_t pending = machine.pending_work + nanoseconds;
    if (pending >= settled_work) [[unlikely]] pending = settle_charged(pending);
    machine.pending_work = pending;
}

// ---- Start and end -------------------------------------------------------

// Ends the run from anywhere: the frame's run_program catches it, writes the
// snapshot, gives the display back, prints the report and exits with the status.
struct Exit {
    int status = 0;
    std::string report;   // the error report, printed on standard error
};

// What a program makes of the one argument it takes (the viewer: a PICTURE or
// a FOLDER): false with the cause; `warning` says what was wrong with a picture
// that could still be used.
using ArgumentUse = bool (*)(const std::string& argument, std::string& error, std::string& warning);

// Reads the host settings (exit 2 with a message on a bad one), gives a program
// that takes an argument (`use_argument`) the one among `arguments` (exit 2 with
// a message when there are several, or it cannot be used), and prepares the
// keyboard and the display. `program` names the display and screenshots. A
// program without `use_argument` ignores its arguments.
void start(const char* program, const std::vector<std::string>& arguments = {}, ArgumentUse use_argument = nullptr);

// Gives the display back: writes the snapshot if one was asked for and the mode
// was set, closes the display. Returns the exit status to use (2 if the host failed).
int finish(int status);

}  // namespace host
