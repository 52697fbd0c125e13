// The run's start and end, and its loop: while the program works, the display's
// events are read and frames shown, each at its own rate.
#include "host/run.h"
#include "host/signals.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <signal.h>
#include <unistd.h>

namespace host {

Run run;

namespace {

constexpr Nanoseconds frame_interval{16'666'667};   // at most 60 frames a second
// How often the display's events are read while the machine runs without waiting
// (at `max`, or when it cannot keep up): often enough that ESC is never late.
constexpr Nanoseconds events_interval = std::chrono::milliseconds(4);

extern "C" void on_stop_signal(int) {
    run.stop_signal = 1;
    settle_reasons.fetch_or(settle_for_stop, std::memory_order_relaxed);
}

// Every event that is waiting: keys into the buffer, commands carried out; a
// close ends the run as ESC does.
void take_events(Nanoseconds now) {
    const std::size_t waiting = machine.keyboard.buffer.size();
    Event event;
    for (;;) {
        {
            DisplayCall call;
            if (!run.shown_on->next_event(event)) break;
        }
        switch (event.kind) {
        case Event::Kind::key: type_key(event.key, event.repeat); break;
        case Event::Kind::closed: throw Exit{0, {}};
        case Event::Kind::lost:
            std::fprintf(stderr, "%s: the display was lost (%s)\n", run.program_name, event.why.c_str());
            throw Exit{2, {}};
        case Event::Kind::command:
            if (!event.repeat) obey(event.command);
            break;
        }
    }
    if (machine.keyboard.buffer.size() > waiting) catch_up(machine.pace, now);
}

void present(Nanoseconds now) {
    run.shown_title = title(now);
    DisplayCall call;
    run.shown_on->present(
        {.adapter = display, .title = run.shown_title.c_str(), .fullscreen = run.fullscreen, .scale = run.settings.scale,
         .look = look_shown()});
}

// Shows a frame when something on view (or in the title) changed, at most at the frame rate.
void show(Nanoseconds now) {
    if (now - run.last_frame >= frame_interval && (display.changed || title(now) != run.shown_title)) {
        display.changed = false;
        run.last_frame = now;
        present(now);
    }
}

// While paused the machine and its clock stand still; the display is still
// looked after, so that the window answers and the same key goes on.
void hold_while_paused() {
    const Nanoseconds began = wall_clock().now();
    Nanoseconds now = began;
    while (run.paused) {
        if (run.stop_signal) throw Exit{0, {}};
        show(now);
        {
            DisplayCall call(frame_interval);
            run.shown_on->wait(frame_interval);
        }
        now = wall_clock().now();
        take_events(now);
    }
    machine.pace.emulated += now - began;
    run.last_events = now;
}

// Ends the run on a signal; reads the display's events and shows a frame when
// something on view changed, each at most at its own rate.
void service(Nanoseconds now) {
    if (run.stop_signal) throw Exit{0, {}};
    if (!run.display_open) return;
    if (run.events_waiting || now - run.last_events >= events_interval) {
        run.last_events = now;
        run.events_waiting = false;
        take_events(now);
        if (run.paused) hold_while_paused();
    }
    show(now);
}

// Ends a recording that is on at the end of the run; false (and told why) when
// it could not be written. One started by the key says where it went.
bool end_recording(Recording& recording, bool& on, bool keyed) {
    if (!on) return true;
    on = false;
    settle_reasons_changed();
    const std::string target = recording.file.name();
    const bool any_frame = recording.started;
    std::string error;
    if (platform().outputs.finish_recording(recording, emulated_now(), error)) {
        if (keyed && any_frame) std::fprintf(stderr, "%s: recording saved as %s\n", run.program_name, target.c_str());
        return true;
    }
    std::fprintf(stderr, "%s: the recording %s could not be written: %s\n", run.program_name, target.c_str(),
                 error.c_str());
    return false;
}

}  // namespace

const std::function<void(Nanoseconds)> serve{service};   // made once: settle runs very often

const WallClock& wall_clock() {
    static const WallClock system = system_clock();
    return system;
}

// The display's wait, which a key or a close ends early, and so does the time of
// the next frame when something on view changed.
void pause_for(Nanoseconds wait) {
    if (display.changed) wait = std::clamp(run.last_frame + frame_interval - wall_clock().now(), Nanoseconds{0}, wait);
    DisplayCall call(wait);
    run.events_waiting = run.shown_on->wait(wait);
}

void write_files_of_the_run(int& status) {
    try {
        if (!end_recording(run.keyed_recording, run.keyed_recording_on, true)) status = 2;
        if (!end_recording(run.asked_recording, run.asked_recording_on, false)) status = 2;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: a recording could not be written: out of memory\n", run.program_name);
        status = 2;
    }
    if (!run.settings.snapshot || !display.graphics) return;
    std::string error;
    bool written = false;
    try {
        written = platform().outputs.snapshot(*run.settings.snapshot, error);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    }
    if (!written) {
        std::fprintf(stderr, "%s: the snapshot %s could not be written: %s\n", run.program_name,
                     run.settings.snapshot->c_str(), error.c_str());
        status = 2;
    }
}

void set_graphics_mode() {
    for (auto& plane : display.planes) std::fill(std::begin(plane), std::end(plane), 0);
    display.sequencer_index = 0;
    display.map_mask = 0x0F;
    display.visible_page = 0;
    on_view_changed();
    if (!display.graphics) {
        std::string message;
        if (platform().calls_can_hang(run.settings)) watch_display_calls();
        const Display* opened = nullptr;
        {
            DisplayCall call;
            opened = platform().open_display(run.settings, run.program_name, message);
        }
        if (!opened) {
            std::fprintf(stderr, "%s: %s\n", run.program_name, message.c_str());
            throw Exit{2, {}};
        }
        run.shown_on = opened;
        run.display_open = true;
        settle_reasons_changed();
    }
    display.graphics = true;
}

void start(const char* program, const std::vector<std::string>& arguments, ArgumentUse use_argument) {
    run.program_name = program;
    std::string error;
    auto parsed = read_settings(error);
    if (!parsed) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        std::exit(2);
    }
    run.settings = *parsed;
    run.look = run.settings.look;
    // Which display is chosen when the mode is set; until then nothing is shown.
    run.shown_on = &headless_display();
    settle_reasons_changed();
    if (const std::string why = platform().refused(run.settings); !why.empty()) {
        std::fprintf(stderr, "%s: %s\n", program, why.c_str());
        std::exit(2);
    }
    if (use_argument) {
        std::optional<std::string> argument;
        if (!read_argument(arguments, argument, error)) {
            std::fprintf(stderr, "%s: %s (%s --help tells how to use it)\n", program, error.c_str(), program);
            std::exit(2);
        }
        std::string warning;
        if (argument && !use_argument(*argument, error, warning)) {
            std::fprintf(stderr, "%s: %s: %s\n", program, argument->c_str(), error.c_str());
            std::exit(2);
        }
        if (!warning.empty())
            std::fprintf(stderr, "%s: %s: warning: %s; the picture is made of what could be read\n", program,
                         argument->c_str(), warning.c_str());
    }
    // Before anything is made that a signal's end must remove.
    install_end_handlers(on_stop_signal);
    if (run.settings.record) {
        if (!platform().outputs.start_recording(run.asked_recording, *run.settings.record, false, error)) {
            std::fprintf(stderr, "%s: EGA_RECORD: %s cannot be written: %s\n", program, run.settings.record->c_str(),
                         error.c_str());
            std::exit(2);
        }
        run.asked_recording_on = true;   // (the settle's reasons worked out by reset_machine)
    }
    reset_machine(run.settings.keys);
}

int finish(int status) {
    Ending expected = Ending::running;
    if (!run.ending.compare_exchange_strong(expected, Ending::by_main))
        for (;;) pause();   // the watchdog is ending the run
    write_files_of_the_run(status);
    run.main_status = status;
    if (run.display_open) {
        DisplayCall call;
        run.shown_on->close();
        run.display_open = false;
    }
    return status;
}

}  // namespace host
