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
enum class TerminalMode { automatic, symbols, sixel, kitty };
// How many colours the terminal display sends; `automatic`: as the terminal says.
enum class TerminalColours { automatic, truecolour, indexed_256, indexed_16 };

// How the picture fills a window: the largest 4:3 picture, or whole multiples of 350 lines.
enum class Scale { fit, integer };

// How the picture looks: the exact page sharp-scaled, or the period's monitor.
enum class Look { sharp, crt };

struct Settings {
    DisplayKind display = DisplayKind::automatic;
    TerminalMode terminal = TerminalMode::automatic;
    TerminalColours colours = TerminalColours::automatic;
    std::optional<double> speed = 1.0;   // none: `max`, no pacing at all
    std::vector<ScriptKey> keys;
    std::optional<std::string> snapshot;
    std::optional<std::string> record;   // a GIF path
    Scale scale = Scale::fit;
    Look look = Look::sharp;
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

// The one argument of a program that takes one (the viewer's PICTURE or
// FOLDER), once --help and --version have been answered: none when none is
// given; false with the reason for an unknown option or more than one. `--`
// ends the options, for a file whose name begins with `-`.
bool read_argument(const std::vector<std::string>& arguments, std::optional<std::string>& argument, std::string& error);

}  // namespace host
