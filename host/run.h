// The host's run: what the core keeps from the start to the end of a program's
// run, beside the emulated machine, in one record; and the parts of the core
// that share it (the run's loop, the host's commands, the watchdog).
#pragma once

#include "host/display.h"
#include "host/files/recording.h"
#include "host/pace.h"
#include "host/settings.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>

namespace host {

using Clock = std::chrono::steady_clock;
enum class Ending { running, by_main, by_watchdog };

struct Run {
    // Until start() reads the environment (in tests and benchmarks) the host is
    // headless and unpaced.
    Settings settings{.display = DisplayKind::headless, .speed = std::nullopt};
    const char* program_name = "program";
    const Display* shown_on = &headless_display();   // the display the run uses
    bool display_open = false;
    bool fullscreen = false;
    bool paused = false;
    Look look = Look::sharp;   // the look in force: EGA_LOOK's, then as the user switches it
    std::string shown_title;   // the title the display has last been given

    // A word in the title for a few seconds: where a file was saved, or why not.
    std::string notice;
    Nanoseconds notice_until{};

    // The recording EGA_RECORD asks for, and the one the record key starts and stops.
    Recording asked_recording, keyed_recording;
    bool asked_recording_on = false, keyed_recording_on = false;

    // The frames shown and the events read, each at its own rate.
    Nanoseconds last_frame{};
    Nanoseconds last_events{};
    bool events_waiting = false;

    volatile std::sig_atomic_t stop_signal = 0;   // SIGINT, SIGTERM, SIGHUP or SIGQUIT came

    // Who ends the run (see watchdog.cpp).
    bool watched = false;                          // the watchdog has started
    std::atomic<Ending> ending{Ending::running};
    std::atomic<int> main_status{0};               // the status the main thread ends with
    std::atomic<Clock::rep> call_deadline{0};      // of the display call under way; 0: none
    std::atomic<Clock::rep> stop_seen{0};          // when the watchdog saw the stop signal
};
extern Run run;

// The look as the display shows it: sharp where the display ignores the look.
inline Look look_shown() { return run.shown_on->shows_look ? run.look : Look::sharp; }

const WallClock& wall_clock();
inline std::uint64_t emulated_now() { return machine.elapsed + machine.pending_work; }

// ---- The run's loop (run.cpp) -----------------------------------------------

// The pace's sleep, and its service: events read, frames shown.
void pause_for(Nanoseconds wait);
extern const std::function<void(Nanoseconds)> serve;

// The files the run leaves: the recordings to its end, and the snapshot. One
// that cannot be written says why and makes the status 2.
void write_files_of_the_run(int& status);

// ---- The host's commands (commands.cpp) ---------------------------------------

// Tells the user, on standard error and in the title for a few seconds.
void tell(const std::string& what);
void obey(Command command);
// The program's name, and what the host is doing that the user should know.
std::string title(Nanoseconds now);

// ---- The watchdog (watchdog.cpp) --------------------------------------------

// Starts the thread that times each display call, once.
void watch_display_calls();

// A call into the display, watched for as long as it lasts.
struct DisplayCall {
    explicit DisplayCall(Nanoseconds own_wait = {});
    ~DisplayCall();
    DisplayCall(const DisplayCall&) = delete;
    DisplayCall& operator=(const DisplayCall&) = delete;
};

}  // namespace host
