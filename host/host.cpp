#include "host/host.h"

#include "host/costs.h"
#include "host/keyscript.h"
#include "host/pace.h"
#include "host/settings.h"
#include "host/snapshot.h"
#include "host/display.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <new>
#include <thread>

#include <signal.h>
#include <unistd.h>

namespace host {

Machine machine;

namespace {

// Until start() reads the environment (in tests and benchmarks) the host is headless
// and unpaced.
Settings settings{.display = DisplayKind::headless, .speed = std::nullopt};
const char* program_name = "program";
const Display* shown_on = &headless_display();   // the display the run uses
bool display_open = false;
bool fullscreen = false;

// The PC's type-ahead buffer: 15 keys, oldest first.
constexpr std::size_t buffer_capacity = 15;
auto& buffer = machine.keyboard.buffer;
auto& script = machine.keyboard.script;
auto& polls = machine.keyboard.polls;
auto& pace = machine.pace;

volatile std::sig_atomic_t stop_signal = 0;
extern "C" void on_stop_signal(int) { stop_signal = 1; }

// ---- Ends that a display cannot hold up -----------------------------------------
//
// A display call that does not come back (a server that accepts the connection and
// never answers, one that froze) must not hang the run, and neither may a stop
// signal that arrives while the main thread is stuck in one. A watchdog thread
// times each call; whoever ends the run first (the main thread, or the watchdog
// for a stuck call) writes the snapshot, and the other never writes it.

using Clock = std::chrono::steady_clock;
constexpr auto display_allowance = std::chrono::seconds(5);      // for one display call
constexpr auto stop_allowance = std::chrono::milliseconds(1500); // from a stop signal to the end

enum class Ending { running, by_main, by_watchdog };
std::atomic<Ending> ending{Ending::running};
std::atomic<int> main_status{0};                        // the status the main thread ends with
std::atomic<Clock::rep> call_deadline{0};               // of the display call under way; 0: none
std::atomic<Clock::rep> stop_seen{0};                   // when the watchdog saw the stop signal

bool write_snapshot_if_asked(int& status);

// The end the watchdog makes: the main thread is stuck in the display.
[[noreturn]] void end_from_watchdog(int status, const char* why) {
    Ending expected = Ending::running;
    if (!ending.compare_exchange_strong(expected, Ending::by_watchdog)) _exit(main_status);   // snapshot done
    if (why) std::fprintf(stderr, "%s: %s\n", program_name, why);
    write_snapshot_if_asked(status);
    _exit(status);
}

[[maybe_unused]] void watch() {   // not in the web build
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto now = Clock::now().time_since_epoch().count();
        const auto deadline = call_deadline.load();
        if (stop_signal && stop_seen == 0) stop_seen = now;
        if (deadline == 0) continue;
        if (stop_signal && now - stop_seen > Clock::duration(stop_allowance).count()) end_from_watchdog(0, nullptr);
        if (now > deadline) end_from_watchdog(2, "the display did not answer for 5 seconds; given up");
    }
}

// A call into the display, watched for as long as it lasts.
struct DisplayCall {
    explicit DisplayCall(Nanoseconds own_wait = {}) {
        call_deadline = (Clock::now() + own_wait + display_allowance).time_since_epoch().count();
    }
    ~DisplayCall() { call_deadline = 0; }
};

Nanoseconds last_frame{};
Nanoseconds last_events{};
bool events_waiting = false;
constexpr Nanoseconds frame_interval{16'666'667};   // at most 60 frames a second
// How often the display's events are read while the machine runs without waiting
// (at `max`, or when it cannot keep up): often enough that ESC is never late.
constexpr Nanoseconds events_interval = std::chrono::milliseconds(4);

void admit_script_keys() {
    while (!script.empty() && script.front().poll <= polls && buffer.size() < buffer_capacity) {
        buffer.push_back(script.front().key);
        script.pop_front();
    }
}

void save_screenshot() {
    const std::string name = next_screenshot_name(program_name);
    std::string error = "every screenshot number is taken";
    if (!name.empty() && write_snapshot(name, error)) {
        std::fprintf(stderr, "%s: screenshot saved as %s\n", program_name, name.c_str());
        return;
    }
    std::fprintf(stderr, "%s: the screenshot %s could not be written: %s\n", program_name, name.c_str(),
                 error.c_str());
}

void obey(Command command) {
    switch (command) {
    case Command::screenshot: save_screenshot(); break;
    case Command::fullscreen:
        fullscreen = !fullscreen;
        on_view_changed();
        break;
    }
}

// Every event that is waiting: keys into the buffer, commands carried out; a
// close ends the run as ESC does.
void take_events(Nanoseconds now) {
    const std::size_t waiting = buffer.size();
    Event event;
    for (;;) {
        {
            DisplayCall call;
            if (!shown_on->next_event(event)) break;
        }
        switch (event.kind) {
        case Event::Kind::key: type_key(event.key); break;
        case Event::Kind::closed: throw Exit{0, {}};
        case Event::Kind::lost:
            std::fprintf(stderr, "%s: the display was lost (%s)\n", program_name, event.why.c_str());
            throw Exit{2, {}};
        case Event::Kind::command:
            if (!event.repeat) obey(event.command);
            break;
        }
    }
    if (buffer.size() > waiting) catch_up(pace, now);
}

void present() {
    DisplayCall call;
    shown_on->present({.adapter = display, .title = program_name, .fullscreen = fullscreen});
}

// Ends the run on a signal; reads the display's events and shows a frame when
// something on view changed, each at most at its own rate.
void service(Nanoseconds now) {
    if (stop_signal) throw Exit{0, {}};
    if (!display_open) return;
    if (events_waiting || now - last_events >= events_interval) {
        last_events = now;
        events_waiting = false;
        take_events(now);
    }
    if (display.changed && now - last_frame >= frame_interval) {
        display.changed = false;
        last_frame = now;
        present();
    }
}

// The pace's sleep: the display's wait, which a key or a close ends early, and so
// does the time of the next frame when something on view changed.
void pause_for(Nanoseconds wait) {
    static const WallClock system = system_clock();
    if (display.changed) wait = std::clamp(last_frame + frame_interval - system.now(), Nanoseconds{0}, wait);
    DisplayCall call(wait);
    events_waiting = shown_on->wait(wait);
}

// Not restarted: a blocked call returns, and the run ends at once.
void install_stop_handlers() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
}

bool write_snapshot_if_asked(int& status) {
    if (!settings.snapshot || !display.graphics) return true;
    std::string error;
    bool written = false;
    try {
        written = write_snapshot(*settings.snapshot, error);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    }
    if (!written) {
        std::fprintf(stderr, "%s: the snapshot %s could not be written: %s\n", program_name,
                     settings.snapshot->c_str(), error.c_str());
        status = 2;
    }
    return written;
}

}  // namespace

void display_lost(const char* why) {
    std::string message = std::string("the display was lost (") + why + ")";
    end_from_watchdog(2, message.c_str());
}

void set_graphics_mode() {
    for (auto& plane : display.planes) std::fill(std::begin(plane), std::end(plane), 0);
    display.sequencer_index = 0;
    display.map_mask = 0x0F;
    display.visible_page = 0;
    on_view_changed();
    if (!display.graphics) {
        std::string error;
#ifndef __EMSCRIPTEN__
        // A page has no threads and nothing to watch: its calls come back, or the
        // browser itself has stopped the run.
        static bool watched = false;
        if (shown_on->interactive && !watched) {
            watched = true;
            std::thread(watch).detach();
        }
#endif
        bool opened = false;
        {
            DisplayCall call;
            opened = shown_on->open(program_name, error);
        }
        if (!opened) {
            std::fprintf(stderr, "%s: no window could be opened (%s); EGA_DISPLAY=headless runs without one\n",
                         program_name, error.c_str());
            throw Exit{2, {}};
        }
        display_open = true;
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

void reset_machine(const std::vector<ScriptKey>& keys) {
    machine.adapter = {};
    machine.keyboard = {};
    script.assign(keys.begin(), keys.end());
    admit_script_keys();   // typed ahead: in the buffer before any key from the real keyboard
    WallClock clock = system_clock();
    clock.sleep = pause_for;
    pace = start_pace(std::move(clock), settings.speed);
    machine.pending_work = 0;
    machine.screen = {};
    machine.frame = {};
    machine.memory = {};
}

void type_key(Key key) {
    if (buffer.size() < buffer_capacity) buffer.push_back(key);
}

void settle() {
    const std::uint64_t work = machine.pending_work;
    machine.pending_work = 0;
    // Headless at `max` nothing waits and nothing is shown: only a signal counts,
    // and this runs very often, so not even the clock is read.
    if (!settings.speed && !shown_on->interactive) {
        if (stop_signal) throw Exit{0, {}};
        return;
    }
    try {
        settle_pace(pace, work, service);
    } catch (const std::bad_alloc&) {
        // The host's own work (a frame, an event), not the program's statements.
        std::fprintf(stderr, "%s: the host ran out of memory\n", program_name);
        throw Exit{2, {}};
    }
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
#ifdef __EMSCRIPTEN__
    shown_on = &web_display();   // a page has the one display, its canvas
#else
    shown_on = settings.display == DisplayKind::window ? &window_display() : &headless_display();
#endif
    install_stop_handlers();
    reset_machine(settings.keys);
}

int finish(int status) {
    Ending expected = Ending::running;
    if (!ending.compare_exchange_strong(expected, Ending::by_main))
        for (;;) pause();   // the watchdog is ending the run
    write_snapshot_if_asked(status);
    main_status = status;
    if (display_open) {
        DisplayCall call;
        shown_on->close();
        display_open = false;
    }
    return status;
}

}  // namespace host
