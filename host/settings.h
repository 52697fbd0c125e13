// The host settings, read from the environment at start.
#pragma once

#include "host/keyscript.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace host {

enum class DisplayKind { window, headless };

// The range of EGA_SPEED's factor.
constexpr double slowest_speed = 0.001;
constexpr double fastest_speed = 1'000'000;

struct Settings {
    DisplayKind display = DisplayKind::window;
    std::optional<double> speed = 1.0;   // none: `max`, no pacing at all
    std::vector<ScriptKey> keys;
    std::optional<std::string> snapshot;
};

using Lookup = std::function<const char*(const char* name)>;

// The settings, or nothing with `error` naming the variable and what it accepts.
std::optional<Settings> read_settings(std::string& error, const Lookup& lookup = std::getenv);

}  // namespace host
