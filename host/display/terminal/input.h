// What a terminal sends: key presses as byte sequences, and its answers to the
// display's questions. Both are told apart here, so that an answer never reaches
// a program as keys; keys become PC keys through the key table (US layout).
#pragma once

#include "host/display.h"
#include "host/host.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct TerminalItem {
    enum class Kind {
        key,                  // `key`: a PC key
        device_attributes,    // the answer to a primary device attributes query; `numbers` its parameters
        graphics_answer,      // the kitty graphics answer; `text` what it says after the ';'
        cell_size,            // the cell size report; `numbers` holds height, width in pixels
        command,              // `command`: one of the host's keys (screenshot, pause, speed, record)
        nothing,              // bytes that mean nothing here (an unknown sequence, a lone modifier)
    };
    Kind kind = Kind::nothing;
    Key key{};
    Command command{};
    std::vector<int> numbers;
    std::string text;
};

// How long a lone ESC waits for the rest of a sequence before it is the Esc key,
// and how long an answer (a string sequence) may take to arrive whole.
constexpr auto escape_wait = std::chrono::milliseconds(25);
constexpr auto answer_wait = std::chrono::milliseconds(500);

// The bytes read from the terminal and not yet understood. Items are taken off
// the front by moving a mark, and the bytes behind it are let go only once they
// are half of what is held, so that a paste of n bytes costs time in proportion
// to n. At most `most_unread` bytes wait: more than a program can use as keys (the
// PC's buffer held 15), more than the longest answer; what comes beyond is dropped,
// as the PC dropped keys it had no room for.
class TerminalInput {
public:
    static constexpr std::size_t most_unread = 128 * 1024;

    std::string_view unread() const { return std::string_view(bytes_).substr(front_); }
    bool empty() const { return front_ == bytes_.size(); }
    std::size_t size() const { return bytes_.size() - front_; }
    // Room for this many bytes more.
    std::size_t room() const { return most_unread > size() ? most_unread - size() : 0; }
    // Appends as much of `more` as there is room for; the rest is dropped.
    void append(std::string_view more);
    void take(std::size_t count);
    void clear();

private:
    std::string bytes_;
    std::size_t front_ = 0;
};

enum class Take { item, incomplete, empty };

// Takes the first whole item off the front of `input`. `incomplete` when the
// bytes may be the start of a longer sequence; once nothing more has come for
// `quiet` (the waits above), a sequence is taken as it stands: a lone ESC is the
// Esc key, a cut-off sequence is dropped.
Take take_terminal_item(TerminalInput& input, std::chrono::nanoseconds quiet, TerminalItem& item);

}  // namespace host
