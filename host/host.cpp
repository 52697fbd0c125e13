#include "host/host.h"

#include "host/costs.h"
#include "host/keyscript.h"
#include "host/settings.h"
#include "host/snapshot.h"
#include "host/window.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <thread>

namespace host {

Display display;

namespace {

// Until start() reads the environment (in tests and benchmarks) the host is headless
// and unpaced.
Settings settings{.display = DisplayKind::headless, .speed = std::nullopt};
const char* program_name = "program";
bool window_is_open = false;

// The PC's type-ahead buffer: 15 keys, oldest first.
constexpr std::size_t buffer_capacity = 15;
std::deque<Key> buffer;
std::deque<ScriptKey> script;     // keys of the script that have not entered the buffer yet
std::uint64_t polls = 0;

volatile std::sig_atomic_t stop_signal = 0;
extern "C" void on_stop_signal(int) { stop_signal = 1; }

using Clock = std::chrono::steady_clock;
Clock::time_point emulated_time;   // where the emulated machine's clock stands
Clock::time_point last_frame;
constexpr auto frame_interval = std::chrono::microseconds(16'667);

void admit_script_keys() {
    while (!script.empty() && script.front().poll <= polls && buffer.size() < buffer_capacity) {
        buffer.push_back(script.front().key);
        script.pop_front();
    }
}

// Shows a frame when something on view changed, at most 60 times a second, and
// reads the window's events. Ends the run on a signal or a closed window. Reads
// the clock only for a window: headless at full speed, this runs very often.
void service() {
    if (stop_signal) throw Exit{0, {}};
    if (!window_is_open) return;
    const auto now = Clock::now();
    if (now - last_frame >= frame_interval) {
        if (window_pump()) throw Exit{0, {}};
        if (display.changed) {
            display.changed = false;
            window_present();
        }
        last_frame = now;
    }
}

}  // namespace

void set_graphics_mode() {
    for (auto& plane : display.planes) std::fill(std::begin(plane), std::end(plane), 0);
    display.sequencer_index = 0;
    display.map_mask = 0x0F;
    display.visible_page = 0;
    on_view_changed();
    if (!display.graphics && settings.display == DisplayKind::window) {
        std::string error;
        if (!window_open(program_name, error)) {
            std::fprintf(stderr, "%s: no window could be opened (%s); EGA_DISPLAY=headless runs without one\n",
                         program_name, error.c_str());
            throw Exit{2, {}};
        }
        window_is_open = true;
    }
    display.graphics = true;
}

void out_port(std::uint16_t port, std::uint8_t value) {
    if (port == 0x3C4) display.sequencer_index = value;
    if (port == 0x3C5 && display.sequencer_index == 2) display.map_mask = value & 0x0F;
}

std::optional<Key> take_key() {
    ++polls;
    charge(cost::poll);
    if (stop_signal) throw Exit{0, {}};
    admit_script_keys();
    if (buffer.empty()) return std::nullopt;
    const Key key = buffer.front();
    buffer.pop_front();
    admit_script_keys();
    return key;
}

void reset_keyboard(const std::vector<ScriptKey>& keys) {
    buffer.clear();
    script.assign(keys.begin(), keys.end());
    polls = 0;
}

void type_key(Key key) {
    if (buffer.size() < buffer_capacity) buffer.push_back(key);
}

void settle() {
    const auto work = std::chrono::nanoseconds(pending_work);
    pending_work = 0;
    if (!settings.speed) {   // max: never wait, but keep the window alive
        service();
        return;
    }
    const auto now = Clock::now();
    emulated_time += std::chrono::duration_cast<Clock::duration>(work / *settings.speed);
    // A machine that fell far behind (a stall, a debugger) catches up rather than racing.
    if (now - emulated_time > std::chrono::milliseconds(100)) emulated_time = now - std::chrono::milliseconds(100);
    while (emulated_time > Clock::now()) {
        service();
        const auto wait = std::min<Clock::duration>(emulated_time - Clock::now(), frame_interval);
        if (wait > Clock::duration::zero()) std::this_thread::sleep_for(wait);
    }
    service();
}

void start(const char* program) {
    program_name = program;
    std::string error;
    auto parsed = read_settings(error);
    if (!parsed) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        std::exit(2);
    }
    settings = *parsed;
    reset_keyboard(settings.keys);
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);
    emulated_time = last_frame = Clock::now();
}

int finish(int status) {
    if (settings.snapshot && display.graphics) {
        std::string error;
        if (!write_snapshot(*settings.snapshot, error)) {
            std::fprintf(stderr, "%s: the snapshot %s could not be written: %s\n", program_name,
                         settings.snapshot->c_str(), error.c_str());
            status = 2;
        }
    }
    if (window_is_open) {
        window_close();
        window_is_open = false;
    }
    return status;
}

}  // namespace host
