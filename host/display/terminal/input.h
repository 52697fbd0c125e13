// What a terminal sends: key presses as byte sequences, and its answers to the
// display's questions. Both are told apart here, so that an answer never reaches
// a program as keys; keys become PC keys through the key table (US layout).
#pragma once

#include "host/host.h"

#include <chrono>
#include <string>
#include <vector>

namespace host {

struct TerminalItem {
    enum class Kind {
        key,                  // `key`: a PC key
        device_attributes,    // the answer to a primary device attributes query; `numbers` its parameters
        graphics_answer,      // the kitty graphics answer; `text` what it says after the ';'
        cell_size,            // the cell size report; `numbers` holds height, width in pixels
        screenshot,           // Ctrl+F5: the host's screenshot key
        nothing,              // bytes that mean nothing here (an unknown sequence, a lone modifier)
    };
    Kind kind = Kind::nothing;
    Key key{};
    std::vector<int> numbers;
    std::string text;
};

// How long a lone ESC waits for the rest of a sequence before it is the Esc key,
// and how long an answer (a string sequence) may take to arrive whole.
constexpr auto escape_wait = std::chrono::milliseconds(25);
constexpr auto answer_wait = std::chrono::milliseconds(500);

enum class Take { item, incomplete, empty };

// Takes the first whole item off the front of `pending`, the bytes read and not
// yet understood. `incomplete` when they may be the start of a longer sequence;
// once nothing more has come for `quiet` (the waits above), a sequence is taken
// as it stands: a lone ESC is the Esc key, a cut-off sequence is dropped.
Take take_terminal_item(std::string& pending, std::chrono::nanoseconds quiet, TerminalItem& item);

}  // namespace host
