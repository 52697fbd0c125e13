// The emulated machine: everything a program's run changes in the PC, in one
// place with one reset. The layers above keep their own records, and reset them
// together with this one. The host's own session (settings, the display in use)
// is not part of it.
#pragma once

#include "host/pace.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace host {

// ---- The display adapter -------------------------------------------------

constexpr int plane_count = 4;
constexpr int plane_size = 0x10000;   // each bit plane, as seen through segment A000h
constexpr int page_size = 0x8000;     // distance between page 0 and page 1 in every plane
constexpr int screen_width = 640;
constexpr int screen_height = 350;
constexpr int row_bytes = 80;

// Four bit planes, the sequencer's Map Mask, the palette registers (6-bit rgbRGB
// values), the border (overscan) colour and the page on view.
struct Adapter {
    std::uint8_t planes[plane_count][plane_size];
    std::uint8_t sequencer_index = 0;
    std::uint8_t map_mask = 0x0F;
    std::uint8_t palette[16] = {};
    std::uint8_t border = 0;
    int visible_page = 0;
    bool graphics = false;   // the 640×350 16-colour mode has been set
    bool changed = false;    // something on view may differ from the last frame shown
};

// ---- The keyboard --------------------------------------------------------

// A key as the PC's keyboard buffer holds it: character code and scan code.
struct Key {
    std::uint8_t code = 0;
    std::uint8_t scan = 0;
    friend bool operator==(const Key&, const Key&) = default;
};

struct ScriptKey {
    std::uint64_t poll = 0;   // enters just before this poll (1 = the first); 0 = typed ahead
    Key key;
};

struct Keyboard {
    std::deque<Key> buffer;          // the type-ahead buffer, oldest first
    std::deque<ScriptKey> script;    // keys of the script that have not entered the buffer yet
    std::uint64_t polls = 0;
    bool waited = false;             // the last poll found the buffer empty: the program waits for a key
};

// ---- The program's memory -------------------------------------------------

// The segment of the program's own data area, and that area: 64 KiB of the
// program's memory. The load segment is where memory images are stored.
constexpr std::uint16_t data_segment = 0x1F00;
constexpr int data_area_size = 0x10000;
// Reached only through host::memory(), which notes that it may be written: the
// reset clears it only then, so that a run that never uses it never touches its
// pages. Zero at power-on, as the machine is static.
struct Memory {
    std::uint8_t data_area[data_area_size];
    std::uint16_t load_segment = data_segment;
    bool handed_out = false;
};

struct Machine {
    Adapter adapter;
    Keyboard keyboard;
    Pace pace = start_pace(system_clock(), std::nullopt);
    std::uint64_t pending_work = 0;   // emulated nanoseconds not yet settled with the pace
    std::uint64_t elapsed = 0;        // emulated nanoseconds settled since power-on: the recordings' clock
    Memory memory;
};

extern Machine machine;

// A fresh machine, as at power-on: keys from `script` to come, the pace as the
// host settings ask.
void reset_machine(const std::vector<ScriptKey>& script = {});

}  // namespace host
