// A native build: the window, the terminal or nothing, and files in folders.
#include "host/display/native.h"

#include "host/files/screenshot.h"
#include "host/files/snapshot.h"

#include <unistd.h>

namespace host {

namespace {

// The display the settings ask for; with none asked, the window where a window
// system answers, else the terminal where standard input and output are one.
const Display* open_display(const Settings& settings, const char* program, std::string& message) {
    std::string error;
    const Display* window = &window_display();
    const Display* terminal = &terminal_display(settings.terminal, settings.colours);
    auto opened = [&](const Display* display) { return display->open(program, error); };
    auto no_window = [&]() -> const Display* {
        message = "no window could be opened (" + error + "); EGA_DISPLAY=headless runs without one";
        return nullptr;
    };
    switch (settings.display) {
    case DisplayKind::headless: return opened(&headless_display()) ? &headless_display() : nullptr;
    case DisplayKind::window: return opened(window) ? window : no_window();
    case DisplayKind::terminal:
        if (opened(terminal)) return terminal;
        message = "the terminal could not be used (" + error + "); EGA_DISPLAY=headless runs without one";
        return nullptr;
    case DisplayKind::automatic: break;
    }
    if ((environment("DISPLAY") || environment("WAYLAND_DISPLAY")) && opened(window)) return window;
    if (error.empty()) error = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return no_window();
    const std::string window_error = error;
    error.clear();
    if (opened(terminal)) return terminal;
    error = window_error + "; nor the terminal: " + error;
    return no_window();
}

bool snapshot(const std::string& path, std::string& error) { return write_snapshot(path, error); }

// The headless display shows nothing and waits for nothing that could hang.
bool calls_can_hang(const Settings& settings) { return settings.display != DisplayKind::headless; }

std::string refused(const Settings& settings) {
    if (settings.display == DisplayKind::terminal && (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)))
        return "EGA_DISPLAY is terminal, but standard input and output are not both terminals";
    return {};
}

}  // namespace

const Platform& platform() {
    static const Platform native{
        .open_display = open_display,
        .outputs = {snapshot, write_screenshot, start_recording, sample_recording, finish_recording},
        .calls_can_hang = calls_can_hang,
        .refused = refused,
    };
    return native;
}

}  // namespace host
