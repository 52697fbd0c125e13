// The PC keyboard as the BIOS delivers it: for each key, its scan code and the
// character code it gives alone, with Shift and with Ctrl. One table serves the
// key script and the real keyboard.
#pragma once

#include "host/host.h"

#include <optional>
#include <span>
#include <string_view>

namespace host {

struct PcKey {
    std::uint8_t scan;
    std::uint8_t normal;   // character code; 0 for an extended key
    std::uint8_t shift;
    std::uint8_t ctrl;     // 0 where Ctrl gives nothing the programs could see
    const char* name;      // the key script's name, or nullptr for a printable key
};

std::span<const PcKey> pc_keys();

// The key with this scan code, if the table has it.
const PcKey* pc_key_by_scan(std::uint8_t scan);

// The key that a printable ASCII character (21h–7Eh) comes from, with its code.
std::optional<Key> key_for_character(char c);

// A key script name (`Esc`, `F1`, `Ctrl-C`, …), in any letter case.
std::optional<Key> key_named(std::string_view name);

}  // namespace host
