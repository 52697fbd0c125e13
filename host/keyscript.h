// The key script of EGA_KEYS: keys typed ahead, or typed just before a given poll.
#pragma once

#include "host/host.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace host {

struct ScriptKey {
    std::uint64_t poll = 0;   // enters just before this poll (1 = the first); 0 = typed ahead
    Key key;
};

// The script's keys in order, or the reason the script is refused.
std::variant<std::vector<ScriptKey>, std::string> parse_key_script(std::string_view script);

// Empties the type-ahead buffer and makes `keys` the script still to come (at start,
// and for tests).
void reset_keyboard(const std::vector<ScriptKey>& keys);

}  // namespace host
