// The displays of a native build, beside the headless one.
#pragma once

#include "host/display.h"

namespace host {

const Display& window_display();
// The terminal the program runs in, drawn the way `mode` asks.
const Display& terminal_display(TerminalMode mode, TerminalColours colours);

}  // namespace host
