// A display: where the visible page is shown and where keys and the user's own
// commands come from. Each display is one file of host/ that fills in these few
// functions; the host core never asks which one it has.
#pragma once

#include "host/files/outputs.h"
#include "host/host.h"
#include "host/settings.h"

#include <chrono>
#include <string>

namespace host {

// The host's own commands, whatever gesture a display has for them.
enum class Command { screenshot, fullscreen, pause, speed_up, slow_down, starting_speed, record, look };

struct Event {
    enum class Kind { key, closed, command, lost };
    Kind kind = Kind::key;
    Key key{};              // kind key: the PC key pressed
    bool repeat = false;    // kind key (or command): an automatic repeat of a held key
    Command command{};      // kind command
    std::string why;        // kind lost: what happened to the display
};

// What the host core wants on view: the page, and how the display should show it.
struct View {
    const Adapter& adapter;
    const char* title;   // the program, and what the host is doing: paused, speed, a file saved
    bool fullscreen = false;
    Scale scale = Scale::fit;
    Look look = Look::sharp;
};

struct Display {
    // Opens the display for `program`; false with the reason when it cannot be had.
    bool (*open)(const char* program, std::string& error);
    // Shows the view, drawing only what changed since the last frame.
    void (*present)(const View& view);
    // The next event that is waiting; false when none is.
    bool (*next_event)(Event& event);
    // Waits up to `wait`, less when an event comes: true if one may be waiting.
    bool (*wait)(std::chrono::nanoseconds wait);
    // Gives the display back at the run's end. The process ends right after: what
    // it frees by ending (memory, connections) may be left to it.
    void (*close)();
    // False for a display that shows nothing and reads nothing: an unpaced run
    // need not stop to look at it.
    bool interactive = true;
    // Why fullscreen cannot be had here, or null when it can (or the display has
    // no such thing); asked when the user toggles it, so that the title can say so.
    const char* (*fullscreen_refused)() = nullptr;
    // False for a display that shows the page in its own way (the terminal's
    // cells) and so ignores the look: the title and the shown screenshot then
    // show the sharp page.
    bool shows_look = true;
};

// For a display that finds itself lost where it cannot return an event (inside
// its library's fatal error hook): ends the run with status 2 and the message,
// the snapshot written.
[[noreturn]] void display_lost(const char* why);

const Display& headless_display();

// The displays a build has, and where its files go: a native build's window,
// terminal and headless display with files in folders (host/display/native.cpp),
// or a page's canvas with downloads (host/display/page/). Each build compiles
// exactly one of them; nothing else of the host asks which build it is.
struct Platform {
    // Opens the display `settings` ask for, for `program`; null with the message
    // saying why there is none.
    const Display* (*open_display)(const Settings& settings, const char* program, std::string& message);
    Outputs outputs;
    // Whether a call of the display `settings` ask for can fail to come back (a
    // server that stops answering): then a watchdog times each call.
    bool (*calls_can_hang)(const Settings& settings);
    // Why the display `settings` ask for cannot be had here, before anything is
    // shown; empty when it can.
    std::string (*refused)(const Settings& settings);
};
const Platform& platform();

}  // namespace host
