#include "host/host.h"

#include "host/files/captures.h"
#include "host/costs.h"
#include "host/keyscript.h"
#include "host/pace.h"
#include "host/settings.h"
#include "host/display.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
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
bool paused = false;
std::string shown_title;      // the title the display has last been given

// A word in the title for a few seconds: where a file was saved, or why not.
std::string notice;
Nanoseconds notice_until{};
constexpr Nanoseconds notice_time = std::chrono::seconds(4);

// The recording EGA_RECORD asks for, and the one the record key starts and stops.
Recording asked_recording, keyed_recording;
bool asked_recording_on = false, keyed_recording_on = false;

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
// for a stuck call) writes the run's files (recordings, snapshot), and the other
// never writes them.

using Clock = std::chrono::steady_clock;
constexpr auto display_allowance = std::chrono::seconds(5);      // for one display call
constexpr auto stop_allowance = std::chrono::milliseconds(1500); // from a stop signal to the end

enum class Ending { running, by_main, by_watchdog };
std::atomic<Ending> ending{Ending::running};
std::atomic<int> main_status{0};                        // the status the main thread ends with
std::atomic<Clock::rep> call_deadline{0};               // of the display call under way; 0: none
std::atomic<Clock::rep> stop_seen{0};                   // when the watchdog saw the stop signal

void write_files_of_the_run(int& status);

// The end the watchdog makes: the main thread is stuck in the display.
[[noreturn]] void end_from_watchdog(int status, const char* why) {
    Ending expected = Ending::running;
    if (!ending.compare_exchange_strong(expected, Ending::by_watchdog)) _exit(main_status);   // files written
    if (why) std::fprintf(stderr, "%s: %s\n", program_name, why);
    write_files_of_the_run(status);
    _exit(status);
}

void watch() {
    constexpr auto nap = std::chrono::milliseconds(100);
    auto last = Clock::now();
    for (;;) {
        std::this_thread::sleep_for(nap);
        // Time the whole process spent stopped (Ctrl+Z, SIGSTOP) or the machine
        // asleep is no display call's fault: the call under way gets it back.
        const auto woken = Clock::now();
        const auto away = woken - last - nap;
        last = woken;
        if (away > std::chrono::milliseconds(500)) {
            auto deadline = call_deadline.load();
            if (deadline != 0) call_deadline.compare_exchange_strong(deadline, deadline + away.count());
        }
        const auto now = woken.time_since_epoch().count();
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

const WallClock& wall_clock() {
    static const WallClock system = system_clock();
    return system;
}

// Tells the user, on standard error and in the title for a few seconds.
void tell(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", program_name, what.c_str());
    notice = what;
    notice_until = wall_clock().now() + notice_time;
}

std::uint64_t emulated_now() { return machine.elapsed + machine.pending_work; }

// `<program>-NNNN` where screenshots and recordings go, or empty (and told why).
std::string next_capture(const char* what) {
    const std::string name = next_capture_name(capture_folder(), program_name);
    if (name.empty()) tell(std::string("no ") + what + " was saved: every number from 0001 to 9999 is taken");
    return name;
}

void save_screenshot() {
    if (!display.graphics) return;
    const std::string name = next_capture("screenshot");
    if (name.empty()) return;
    std::string error;
    if (platform().outputs.screenshot(name, error)) tell("screenshot saved as " + name + ".png");
    else tell("the screenshot " + name + ".png could not be written: " + error);
}

void start_or_stop_recording() {
    std::string error;
    if (keyed_recording_on) {
        keyed_recording_on = false;
        const std::string target = keyed_recording.file.name();
        const bool any_frame = keyed_recording.started;
        if (platform().outputs.finish_recording(keyed_recording, emulated_now(), error))
            tell(any_frame ? "recording saved as " + target : "nothing was recorded");
        else tell("the recording " + target + " could not be written: " + error);
        return;
    }
    const std::string name = next_capture("recording");
    if (name.empty()) return;
    if (!platform().outputs.start_recording(keyed_recording, name + ".gif", true, error)) {
        tell("the recording " + name + ".gif could not be started: " + error);
        return;
    }
    keyed_recording_on = true;
}

void change_speed(std::optional<double> speed) {
    if (speed == pace.speed) return;
    pace.speed = speed;
    on_view_changed();   // the title says the speed
}

void obey(Command command) {
    switch (command) {
    case Command::screenshot: save_screenshot(); break;
    case Command::fullscreen:
        fullscreen = !fullscreen;
        on_view_changed();
        break;
    case Command::pause: paused = !paused; break;
    case Command::speed_up: change_speed(faster(pace.speed)); break;
    case Command::slow_down: change_speed(slower(pace.speed)); break;
    case Command::record: start_or_stop_recording(); break;
    }
}

// The program's name, and what the host is doing that the user should know.
std::string title(Nanoseconds now) {
    std::string title = program_name;
    if (paused) title += " - paused";
    if (pace.speed && *pace.speed != 1) {
        char speed[32];
        std::snprintf(speed, sizeof speed, " - speed %.10g", *pace.speed);
        title += speed;
    }
    if (keyed_recording_on) title += " - recording";
    if (!notice.empty() && now < notice_until) title += " - " + notice;
    return title;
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
        case Event::Kind::key: type_key(event.key, event.repeat); break;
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

void present(Nanoseconds now) {
    shown_title = title(now);
    DisplayCall call;
    shown_on->present(
        {.adapter = display, .title = shown_title.c_str(), .fullscreen = fullscreen, .scale = settings.scale});
}

// Shows a frame when something on view (or in the title) changed, at most at the frame rate.
void show(Nanoseconds now) {
    if (now - last_frame >= frame_interval && (display.changed || title(now) != shown_title)) {
        display.changed = false;
        last_frame = now;
        present(now);
    }
}

// While paused the machine and its clock stand still; the display is still
// looked after, so that the window answers and the same key goes on.
void hold_while_paused() {
    const Nanoseconds began = wall_clock().now();
    Nanoseconds now = began;
    while (paused) {
        if (stop_signal) throw Exit{0, {}};
        show(now);
        {
            DisplayCall call(frame_interval);
            shown_on->wait(frame_interval);
        }
        now = wall_clock().now();
        take_events(now);
    }
    pace.emulated += now - began;
    last_events = now;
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
        if (paused) hold_while_paused();
    }
    show(now);
}

const std::function<void(Nanoseconds)> serve{service};   // made once: settle runs very often

// The pace's sleep: the display's wait, which a key or a close ends early, and so
// does the time of the next frame when something on view changed.
void pause_for(Nanoseconds wait) {
    if (display.changed) wait = std::clamp(last_frame + frame_interval - wall_clock().now(), Nanoseconds{0}, wait);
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

// Ends a recording that is on at the end of the run; false (and told why) when
// it could not be written. One started by the key says where it went.
bool end_recording(Recording& recording, bool& on, bool keyed) {
    if (!on) return true;
    on = false;
    const std::string target = recording.file.name();
    const bool any_frame = recording.started;
    std::string error;
    if (platform().outputs.finish_recording(recording, emulated_now(), error)) {
        if (keyed && any_frame) std::fprintf(stderr, "%s: recording saved as %s\n", program_name, target.c_str());
        return true;
    }
    std::fprintf(stderr, "%s: the recording %s could not be written: %s\n", program_name, target.c_str(),
                 error.c_str());
    return false;
}

// The files the run leaves: the recordings to its end, and the snapshot. One
// that cannot be written says why and makes the status 2.
void write_files_of_the_run(int& status) {
    try {
        if (!end_recording(keyed_recording, keyed_recording_on, true)) status = 2;
        if (!end_recording(asked_recording, asked_recording_on, false)) status = 2;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: a recording could not be written: out of memory\n", program_name);
        status = 2;
    }
    if (!settings.snapshot || !display.graphics) return;
    std::string error;
    bool written = false;
    try {
        written = platform().outputs.snapshot(*settings.snapshot, error);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    }
    if (!written) {
        std::fprintf(stderr, "%s: the snapshot %s could not be written: %s\n", program_name,
                     settings.snapshot->c_str(), error.c_str());
        status = 2;
    }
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
        std::string message;
        static bool watched = false;
        if (platform().calls_can_hang && settings.display != DisplayKind::headless && !watched) {
            watched = true;
            std::thread(watch).detach();
        }
        const Display* opened = nullptr;
        {
            DisplayCall call;
            opened = platform().open_display(settings, program_name, message);
        }
        if (!opened) {
            std::fprintf(stderr, "%s: %s\n", program_name, message.c_str());
            throw Exit{2, {}};
        }
        shown_on = opened;
        display_open = true;
    }
    display.graphics = true;
}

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
    if (stop_signal) throw Exit{0, {}};
    admit_script_keys();
    machine.keyboard.waited = buffer.empty();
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
    machine.elapsed = 0;
    machine.memory = {};
}

void type_key(Key key, bool repeat) {
    if (repeat && !(buffer.empty() && machine.keyboard.waited)) return;
    if (buffer.size() < buffer_capacity) buffer.push_back(key);
}

void settle() {
    const std::uint64_t work = machine.pending_work;
    machine.pending_work = 0;
    machine.elapsed += work;
    if (asked_recording_on) platform().outputs.sample_recording(asked_recording, machine.elapsed);
    if (keyed_recording_on) platform().outputs.sample_recording(keyed_recording, machine.elapsed);
    // At `max` this runs very often. Headless nothing waits and nothing is shown:
    // only a signal counts, so not even the clock is read.
    if (!pace.speed) {
        if (stop_signal) throw Exit{0, {}};
        if (!shown_on->interactive) return;
    }
    try {
        settle_pace(pace, work, serve);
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
    // Which display is chosen when the mode is set; until then nothing is shown.
    shown_on = &headless_display();
    if (settings.display == DisplayKind::terminal && (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))) {
        std::fprintf(stderr, "%s: EGA_DISPLAY is terminal, but standard input and output are not both terminals\n",
                     program);
        std::exit(2);
    }
    if (settings.record) {
        if (!platform().outputs.start_recording(asked_recording, *settings.record, false, error)) {
            std::fprintf(stderr, "%s: EGA_RECORD: %s cannot be written: %s\n", program, settings.record->c_str(),
                         error.c_str());
            std::exit(2);
        }
        asked_recording_on = true;
    }
    install_stop_handlers();
    reset_machine(settings.keys);
}

int finish(int status) {
    Ending expected = Ending::running;
    if (!ending.compare_exchange_strong(expected, Ending::by_main))
        for (;;) pause();   // the watchdog is ending the run
    write_files_of_the_run(status);
    main_status = status;
    if (display_open) {
        DisplayCall call;
        shown_on->close();
        display_open = false;
    }
    return status;
}

}  // namespace host
