// The emulated machine: the adapter's ports and plane window, the keyboard
// buffer, and the settling of the machine's work with the pace.
#include "host/host.h"

#include "host/costs.h"
#include "host/run.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace host {

Machine machine;

namespace {

// The PC's type-ahead buffer: 15 keys, oldest first.
constexpr std::size_t buffer_capacity = 15;
auto& buffer = machine.keyboard.buffer;
auto& script = machine.keyboard.script;
auto& polls = machine.keyboard.polls;
auto& pace = machine.pace;

void admit_script_keys() {
    while (!script.empty() && script.front().poll <= polls && buffer.size() < buffer_capacity) {
        buffer.push_back(script.front().key);
        script.pop_front();
    }
}

}  // namespace

void out_port(std::uint16_t port, std::uint8_t value) {
    if (port == 0x3C4) display.sequencer_index = value;
    if (port == 0x3C5 && display.sequencer_index == 2) display.map_mask = value & 0x0F;
}

void write_plane_window(std::uint16_t offset, const std::uint8_t* bytes, std::size_t count) {
    for (int plane = 0; plane < plane_count; ++plane)
        if (display.map_mask >> plane & 1) std::memcpy(display.planes[plane] + offset, bytes, count);
    const std::size_t visible = static_cast<std::size_t>(display.visible_page) * page_size;
    if (offset < visible + page_size && offset + count > visible) on_view_changed();
}

std::optional<Key> take_key() {
    ++polls;
    charge(cost::poll);
    if (run.stop_signal) throw Exit{0, {}};
    admit_script_keys();
    machine.keyboard.waited = buffer.empty();
    if (buffer.empty()) return std::nullopt;
    const Key key = buffer.front();
    buffer.pop_front();
    admit_script_keys();
    return key;
}

void reset_machine(const std::vector<ScriptKey>& keys) {
    // Made anew where they lie: assigning a fresh one would build its 256 KiB of
    // planes (and the 64 KiB data area) on the stack first and copy them over.
    std::construct_at(&machine.adapter);
    machine.keyboard = {};
    script.assign(keys.begin(), keys.end());
    admit_script_keys();   // typed ahead: in the buffer before any key from the real keyboard
    WallClock clock = system_clock();
    clock.sleep = pause_for;
    pace = start_pace(std::move(clock), run.settings.speed);
    settle_reasons_changed();
    machine.pending_work = 0;
    machine.elapsed = 0;
    if (machine.memory.handed_out) std::construct_at(&machine.memory);   // value-initialised: all zero
    machine.memory.load_segment = data_segment;
}

void type_key(Key key, bool repeat) {
    if (repeat && !(buffer.empty() && machine.keyboard.waited)) return;
    if (buffer.size() < buffer_capacity) buffer.push_back(key);
}

[[gnu::noinline]] std::uint64_t settle_with_host(std::uint64_t work) {
    if (run.asked_recording_on) platform().outputs.sample_recording(run.asked_recording, machine.elapsed);
    if (run.keyed_recording_on) platform().outputs.sample_recording(run.keyed_recording, machine.elapsed);
    if (!pace.speed) {
        if (run.stop_signal) throw Exit{0, {}};
        if (!run.shown_on->interactive) return machine.pending_work;
    }
    try {
        settle_pace(pace, work, serve);
    } catch (const std::bad_alloc&) {
        // The host's own work (a frame, an event), not the program's statements.
        std::fprintf(stderr, "%s: the host ran out of memory\n", run.program_name);
        throw Exit{2, {}};
    }
    return machine.pending_work;   // (none, unless the host's own work charged some)
}

void settle() { machine.pending_work = settle_charged(machine.pending_work); }

void settle_reasons_changed() {
    if (run.asked_recording_on || run.keyed_recording_on || pace.speed || run.shown_on->interactive)
        settle_reasons.fetch_or(settle_for_run, std::memory_order_relaxed);
    else
        settle_reasons.fetch_and(~settle_for_run, std::memory_order_relaxed);
}

}  // namespace host

