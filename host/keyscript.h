// The key script of EGA_KEYS: keys typed ahead, or typed just before a given poll.
#pragma once

#include "host/host.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace host {

// The script's keys in order, or the reason the script is refused.
std::variant<std::vector<ScriptKey>, std::string> parse_key_script(std::string_view script);

}  // namespace host
