#include "host/host.h"

#include "host/costs.h"
#include "host/keyscript.h"
#include "host/pace.h"
#include "host/settings.h"
#include "host/snapshot.h"
#include "host/window.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include <signal.h>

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

Pace pace = start_pace(system_clock(), settings.speed);
Nanoseconds last_frame{};
Nanoseconds last_events{};
bool events_waiting = false;
constexpr Nanoseconds frame_interval{16'666'667};   // at most 60 frames a second
// How often the window's events are read while the machine runs without waiting
// (at `max`, or when it cannot keep up): often enough that ESC is never late.
constexpr Nanoseconds events_interval = std::chrono::milliseconds(4);

void admit_script_keys() {
    while (!script.empty() && script.front().poll <= polls && buffer.size() < buffer_capacity) {
        buffer.push_back(script.front().key);
        script.pop_front();
    }
}

// Ends the run on a signal; reads the window's events (keys, a close) and shows a
// frame when something on view changed, each at most at its own rate.
void service(Nanoseconds now) {
    if (stop_signal) throw Exit{0, {}};
    if (!window_is_open) return;
    if (events_waiting || now - last_events >= events_interval) {
        last_events = now;
        events_waiting = false;
        const std::size_t waiting = buffer.size();
        if (window_pump()) throw Exit{0, {}};
        if (buffer.size() > waiting) catch_up(pace, now);
    }
    if (display.changed && now - last_frame >= frame_interval) {
        display.changed = false;
        last_frame = now;
        window_present();
    }
}

// The pace's sleep: with a window, a key or a close ends it early, and so does
// the time of the next frame when something on view changed.
void pause_for(Nanoseconds wait) {
    static const WallClock system = system_clock();
    if (!window_is_open) return system.sleep(wait);
    if (display.changed) wait = std::clamp(last_frame + frame_interval - system.now(), Nanoseconds{0}, wait);
    events_waiting = window_wait(wait);
}

void install_stop_handlers() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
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
    admit_script_keys();   // typed ahead: in the buffer before any key from the real keyboard
}

void type_key(Key key) {
    if (buffer.size() < buffer_capacity) buffer.push_back(key);
}

void settle() {
    const std::uint64_t work = pending_work;
    pending_work = 0;
    // Headless at `max` nothing waits and nothing is shown: only a signal counts,
    // and this runs very often, so not even the clock is read.
    if (!settings.speed && !window_is_open) {
        if (stop_signal) throw Exit{0, {}};
        return;
    }
    settle_pace(pace, work, service);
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
    install_stop_handlers();
    WallClock clock = system_clock();
    clock.sleep = pause_for;
    pace = start_pace(std::move(clock), settings.speed);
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
