// The real keyboard: a physical key pressed, with the modifiers and locks in
// force, becomes the character code and scan code pair the PC BIOS delivered for
// it on a US keyboard (the key table of host/keys.h).
#pragma once

#include "host/host.h"

#include <optional>

namespace host {

struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool caps_lock = false;
    bool num_lock = false;
};

// `usage` is the key's position as a USB HID keyboard usage (SDL's scan codes are
// these). Nothing for a key the PC gave no code for (a lone modifier, F11, a Ctrl
// combination without a code).
std::optional<Key> translate_key(int usage, Modifiers modifiers);

}  // namespace host
