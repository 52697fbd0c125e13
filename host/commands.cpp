// The host's own commands (screenshot, recording, pause, speed, fullscreen, look) and
// the title that says what the host is doing.
#include "host/run.h"

#include "host/files/captures.h"

#include <cstdio>

namespace host {

namespace {

constexpr Nanoseconds notice_time = std::chrono::seconds(4);

// `<program>-NNNN` where screenshots and recordings go, or empty (and told why).
std::string next_capture(const char* what) {
    const std::string folder = capture_folder();
    if (folder.empty()) {
        tell(std::string("no ") + what +
             " was saved: no file can be made in the current folder, XDG_PICTURES_DIR or the home folder");
        return {};
    }
    // No extension yet: the recording adds .gif itself, and the screenshot output is handed the
    // bare name.
    const std::string name = next_capture_name(folder, run.program_name);
    if (name.empty()) tell(std::string("no ") + what + " was saved: every number from 0001 to 9999 is taken");
    return name;
}

void save_screenshot() {
    // With no graphics mode set there is no page to save, and the command ends without a message.
    if (!display.graphics) return;
    const std::string name = next_capture("screenshot");
    if (name.empty()) return;
    std::string error;
    if (platform().outputs.screenshot(name, error)) tell("screenshot saved as " + name + ".png");
    else tell("the screenshot " + name + ".png could not be written: " + error);
}

void start_or_stop_recording() {
    std::string error;
    if (run.keyed_recording_on) {
        // Cleared before finishing, so a failed finish still leaves recording off and the next
        // command starts a new file.
        run.keyed_recording_on = false;
        settle_reasons_changed();
        const std::string target = run.keyed_recording.file.name();
        const bool any_frame = run.keyed_recording.started;
        if (platform().outputs.finish_recording(run.keyed_recording, emulated_now(), error))
            tell(any_frame ? "recording saved as " + target : "nothing was recorded");
        else tell("the recording " + target + " could not be written: " + error);
        return;
    }
    const std::string name = next_capture("recording");
    if (name.empty()) return;
    if (!platform().outputs.start_recording(run.keyed_recording, name + ".gif", true, error)) {
        tell("the recording " + name + ".gif could not be started: " + error);
        return;
    }
    // Set once the start has succeeded; after a failure the next command tries again instead of
    // stopping.
    run.keyed_recording_on = true;
    settle_reasons_changed();
}

void change_speed(std::optional<double> speed) {
    // Two empty speeds compare equal, so going from no limit to no limit also returns here.
    if (speed == machine.pace.speed) return;
    machine.pace.speed = speed;
    settle_reasons_changed();
    on_view_changed();   // the title says the speed
}

}  // namespace

// The message goes to standard error at once and into the title for notice_time; a newer one
// replaces it and starts the time again.
void tell(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", run.program_name, what.c_str());
    run.notice = what;
    run.notice_until = wall_clock().now() + notice_time;
}

void obey(Command command) {
    switch (command) {
    case Command::screenshot: save_screenshot(); break;
    case Command::fullscreen:
        // Asked on the way in, not out, so fullscreen can be left whatever the display says. With
        // a reason given, the break below leaves the switch before the toggle.
        if (const auto refused = run.shown_on->fullscreen_refused; refused && !run.fullscreen)
            if (const char* why = refused()) {
                tell(why);
                break;
            }
        run.fullscreen = !run.fullscreen;
        on_view_changed();
        break;
    case Command::pause: run.paused = !run.paused; break;
    case Command::speed_up: change_speed(faster(machine.pace.speed)); break;
    case Command::slow_down: change_speed(slower(machine.pace.speed)); break;
    case Command::starting_speed: change_speed(run.settings.speed); break;
    case Command::record: start_or_stop_recording(); break;
    case Command::look:
        run.look = run.look == Look::sharp ? Look::crt : Look::sharp;
        on_view_changed();
        break;
    }
}

// Joins the parts in a fixed order, such as "viewer - paused - speed 2.5 - recording"; now must
// come from the clock that tell reads, or the notice ends at the wrong time.
std::string title(Nanoseconds now) {
    std::string title = run.program_name;
    if (run.paused) title += " - paused";
    // No speed limit and speed 1 both add nothing.
    if (machine.pace.speed && *machine.pace.speed != 1) {
        char speed[32];
        std::snprintf(speed, sizeof speed, " - speed %.10g", *machine.pace.speed);
        title += speed;
    }
    // Asks look_shown because run.look holds what was chosen even where the display ignores it.
    if (look_shown() == Look::crt) title += " - crt";
    if (run.keyed_recording_on) title += " - recording";
    // tell's text stays in run.notice after its time, so the comparison decides whether it still
    // shows.
    if (!run.notice.empty() && now < run.notice_until) title += " - " + run.notice;
    return title;
}

}  // namespace host
