// The host settings, read from the environment at start.
#pragma once

#include "host/keyscript.h"
#include "host/pace.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// `automatic`: a window where a window system answers, else the terminal.
enum class DisplayKind { automatic, window, terminal, headless };
enum class TerminalMode { automatic, symbols, sixel };

// How the picture fills a window: the largest 4:3 picture, or whole multiples of 350 lines.
enum class Scale { fit, integer };

struct Settings {
    DisplayKind display = DisplayKind::automatic;
    TerminalMode terminal = TerminalMode::automatic;
    std::optional<double> speed = 1.0;   // none: `max`, no pacing at all
    std::vector<ScriptKey> keys;
    std::optional<std::string> snapshot;
    std::optional<std::string> record;   // a GIF path
    Scale scale = Scale::fit;
};

using Lookup = std::function<const char*(const char* name)>;

// The value of the environment variable `name`, or null when it is unset or empty.
const char* environment(const char* name);

// A value as a message shows it: in single quotes, control characters written as
// \xNN (nothing raw reaches the terminal, no line is split), and cut at about 80
// characters, saying how long it was.
std::string quoted_value(std::string_view value);

// The settings, or nothing with `error` naming the variable and what it accepts.
std::optional<Settings> read_settings(std::string& error, const Lookup& lookup = std::getenv);

}  // namespace host
