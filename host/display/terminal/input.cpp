#include "host/display/terminal/input.h"

#include "host/keyboard.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace host {
namespace {

constexpr char esc = 0x1B;
constexpr std::size_t longest_answer = 64 * 1024;   // beyond this, a string sequence is not an answer

// USB usages of the keys below, as the key table's physical keys.
enum Usage : int {
    letter_a = 0x04, digit_1 = 0x1E, enter = 0x28, escape = 0x29, backspace = 0x2A, tab = 0x2B, space = 0x2C,
    f1 = 0x3A, f6 = 0x3F, f11 = 0x44, insert = 0x49, home = 0x4A, page_up = 0x4B, del = 0x4C, end = 0x4D,
    page_down = 0x4E, right = 0x4F, left = 0x50, down = 0x51, up = 0x52,
};

// The characters of a US keyboard, by the key they are on, without and with Shift.
constexpr struct {
    char plain, shifted;
    int usage;
} characters[] = {
    {'1', '!', 0x1E}, {'2', '@', 0x1F}, {'3', '#', 0x20}, {'4', '$', 0x21}, {'5', '%', 0x22}, {'6', '^', 0x23},
    {'7', '&', 0x24}, {'8', '*', 0x25}, {'9', '(', 0x26}, {'0', ')', 0x27}, {' ', ' ', 0x2C}, {'-', '_', 0x2D},
    {'=', '+', 0x2E}, {'[', '{', 0x2F}, {']', '}', 0x30}, {'\\', '|', 0x31}, {';', ':', 0x33}, {'\'', '"', 0x34},
    {'`', '~', 0x35}, {',', '<', 0x36}, {'.', '>', 0x37}, {'/', '?', 0x38},
};

TerminalItem key_item(int usage, Modifiers modifiers) {
    TerminalItem item;
    if (const auto key = translate_key(usage, modifiers)) {
        item.kind = TerminalItem::Kind::key;
        item.key = *key;
    }
    return item;
}

// The key a single byte comes from: a character, or a control code as Ctrl with a key.
TerminalItem byte_item(unsigned char byte, bool alt) {
    Modifiers modifiers{.alt = alt};
    switch (byte) {
    case 0x0D: return key_item(enter, modifiers);
    case 0x09: return key_item(tab, modifiers);
    case 0x08:
    case 0x7F: return key_item(backspace, modifiers);
    case 0x1B: return key_item(escape, modifiers);
    case 0x00: modifiers.ctrl = true; return key_item(space, modifiers);
    case 0x1C: modifiers.ctrl = true; return key_item(0x31, modifiers);   // Ctrl+\ .
    case 0x1D: modifiers.ctrl = true; return key_item(0x30, modifiers);   // Ctrl+]
    case 0x1E: modifiers.ctrl = true; return key_item(0x23, modifiers);   // Ctrl+^, on the 6
    case 0x1F: modifiers.ctrl = true; return key_item(0x2D, modifiers);   // Ctrl+_, on the -
    default: break;
    }
    if (byte >= 0x01 && byte <= 0x1A) {
        modifiers.ctrl = true;
        return key_item(letter_a + byte - 1, modifiers);
    }
    if (byte >= 'a' && byte <= 'z') return key_item(letter_a + byte - 'a', modifiers);
    if (byte >= 'A' && byte <= 'Z') {
        modifiers.shift = true;
        return key_item(letter_a + byte - 'A', modifiers);
    }
    for (const auto& character : characters) {
        if (byte == static_cast<unsigned char>(character.plain)) return key_item(character.usage, modifiers);
        if (byte == static_cast<unsigned char>(character.shifted)) {
            modifiers.shift = true;
            return key_item(character.usage, modifiers);
        }
    }
    return {};   // not a key of the PC's keyboard (the rest of a UTF-8 character, say)
}

// The xterm modifier parameter: 1 plus Shift 1, Alt 2, Ctrl 4 (Meta 8 counts as Alt).
Modifiers modifiers_of(int parameter) {
    const int bits = parameter > 1 ? parameter - 1 : 0;
    return {.shift = (bits & 1) != 0, .ctrl = (bits & 4) != 0, .alt = (bits & 10) != 0};
}

// The keys that end in a final letter (CSI or SS3), by that letter.
constexpr struct {
    char final;
    int usage;
} final_keys[] = {
    {'A', up}, {'B', down}, {'C', right}, {'D', left}, {'H', home}, {'F', end},
    {'P', f1}, {'Q', f1 + 1}, {'R', f1 + 2}, {'S', f1 + 3},
    {'M', enter},   // the keypad's Enter in application mode
};

// The keys of VT220-style CSI number ~ sequences, by that number.
constexpr struct {
    int number;
    int usage;
} numbered_keys[] = {
    {1, home}, {7, home}, {2, insert}, {3, del}, {4, end}, {8, end}, {5, page_up}, {6, page_down},
    {11, f1}, {12, f1 + 1}, {13, f1 + 2}, {14, f1 + 3}, {15, f1 + 4},
    {17, f6}, {18, f6 + 1}, {19, f6 + 2}, {20, f6 + 3}, {21, f6 + 4},
    {23, f11}, {24, f11 + 1},   // F11, F12: no code on the PC
};

std::optional<int> usage_of_final(char final) {
    for (const auto& key : final_keys)
        if (key.final == final) return key.usage;
    return std::nullopt;
}

std::optional<int> usage_of_number(int number) {
    for (const auto& key : numbered_keys)
        if (key.number == number) return key.usage;
    return std::nullopt;
}

std::vector<int> numbers_of(std::string_view parameters) {
    std::vector<int> numbers;
    int value = 0;
    bool any = false;
    for (const char c : parameters) {
        if (c >= '0' && c <= '9') {
            if (value < 100'000) value = value * 10 + (c - '0');
            any = true;
        } else if (c == ';') {
            numbers.push_back(value);
            value = 0;
            any = false;
        }
    }
    if (any || !numbers.empty()) numbers.push_back(value);
    return numbers;
}

// The host's own keys among the CSI number ~ sequences: Ctrl+F5 and Ctrl+Shift+F5,
// Ctrl+F10, Ctrl+F11 and Ctrl+F12.
constexpr struct {
    int number;
    bool shift;
    Command command;
} host_keys[] = {
    {15, false, Command::screenshot},     {15, true, Command::record},       {21, false, Command::starting_speed},
    {23, false, Command::slow_down},      {24, false, Command::speed_up},
};

std::optional<Command> host_command(int number, Modifiers modifiers) {
    if (!modifiers.ctrl || modifiers.alt) return std::nullopt;
    for (const auto& key : host_keys)
        if (key.number == number && key.shift == modifiers.shift) return key.command;
    return std::nullopt;
}

TerminalItem csi_item(std::string_view parameters, char final) {
    const bool private_marker = !parameters.empty() && (parameters[0] < '0' || parameters[0] > ';');
    const std::vector<int> numbers = numbers_of(parameters);
    auto number = [&](std::size_t i, int otherwise) { return i < numbers.size() ? numbers[i] : otherwise; };
    if (final == 'c' && !parameters.empty() && parameters[0] == '?') {
        return {.kind = TerminalItem::Kind::device_attributes, .numbers = numbers};
    }
    if (final == 't' && number(0, 0) == 6 && numbers.size() == 3) {
        return {.kind = TerminalItem::Kind::cell_size, .numbers = {numbers[1], numbers[2]}};
    }
    if (private_marker) return {};
    if (final == '~') {
        const Modifiers modifiers = modifiers_of(number(1, 1));
        if (const auto command = host_command(number(0, 0), modifiers)) return {.kind = TerminalItem::Kind::command, .command = *command};
        const auto usage = usage_of_number(number(0, 0));
        return usage ? key_item(*usage, modifiers_of(number(1, 1))) : TerminalItem{};
    }
    if (final == 'Z') return key_item(tab, {.shift = true});
    // The Linux console's Pause; other terminals send F1 as SS3 P, or CSI 1;m P with a modifier.
    if (final == 'P' && parameters.empty()) return {.kind = TerminalItem::Kind::command, .command = Command::pause};
    const auto usage = usage_of_final(final);
    if (!usage) return {};   // mouse, focus, or a report we did not ask for
    return key_item(*usage, modifiers_of(number(1, 1)));
}

bool is_final(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

// A string sequence (APC, DCS, OSC) from `start`: its end (past the terminator), or 0 if not yet whole.
std::size_t string_end(std::string_view bytes, bool bell_ends) {
    for (std::size_t i = 2; i < bytes.size(); ++i) {
        if (bell_ends && bytes[i] == '\a') return i + 1;
        if (bytes[i] == esc && i + 1 < bytes.size() && bytes[i + 1] == '\\') return i + 2;
    }
    return 0;
}

}  // namespace

void TerminalInput::append(std::string_view more) {
    if (front_ > 0 && front_ >= bytes_.size() / 2) {
        bytes_.erase(0, front_);
        front_ = 0;
    }
    bytes_.append(more.substr(0, room()));
}

void TerminalInput::take(std::size_t count) {
    front_ += std::min(count, size());
    if (front_ == bytes_.size()) clear();
}

void TerminalInput::clear() {
    bytes_.clear();
    front_ = 0;
}

Take take_terminal_item(TerminalInput& input, std::chrono::nanoseconds quiet, TerminalItem& item) {
    if (input.empty()) return Take::empty;
    const std::string_view bytes = input.unread();
    auto taken = [&](std::size_t length, TerminalItem what) {
        item = std::move(what);
        input.take(length);
        return Take::item;
    };
    // Once no more can come in, there is no rest to wait for.
    auto wait_or_drop = [&](std::chrono::nanoseconds wait, std::size_t length) {
        if (quiet < wait && input.room() > 0) return Take::incomplete;
        return taken(length, {});
    };
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (first != esc) return taken(1, byte_item(first, false));
    if (bytes.size() == 1) return quiet < escape_wait ? Take::incomplete : taken(1, byte_item(first, false));

    const char second = bytes[1];
    if (second == '[') {
        // Linux's console: F1–F5 as ESC [ [ A … E.
        if (bytes.size() >= 3 && bytes[2] == '[') {
            if (bytes.size() == 3) return wait_or_drop(escape_wait, 3);
            const char letter = bytes[3];
            if (letter >= 'A' && letter <= 'E') return taken(4, key_item(f1 + letter - 'A', {}));
            return taken(4, {});
        }
        std::size_t i = 2;
        while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x20 &&
               static_cast<unsigned char>(bytes[i]) <= 0x3F)
            ++i;
        if (i == bytes.size()) return wait_or_drop(escape_wait, i);
        const auto final = static_cast<unsigned char>(bytes[i]);
        if (!is_final(final)) return taken(i, {});   // broken off: what follows is read afresh
        return taken(i + 1, csi_item(bytes.substr(2, i - 2), static_cast<char>(final)));
    }
    if (second == 'O') {
        std::size_t i = 2;
        while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9') ++i;   // a modifier, as some send it
        if (i == bytes.size()) {
            if (quiet < escape_wait) return Take::incomplete;
            return i == 2 ? taken(2, byte_item('O', true)) : taken(i, {});
        }
        const auto usage = usage_of_final(bytes[i]);
        const int modifier = i > 2 ? numbers_of(bytes.substr(2, i - 2)).front() : 1;
        return taken(i + 1, usage ? key_item(*usage, modifiers_of(modifier)) : TerminalItem{});
    }
    if (second == '_' || second == 'P' || second == ']') {
        const std::size_t end = string_end(bytes, second == ']');
        if (end == 0) {
            if (bytes.size() > longest_answer) return taken(bytes.size(), {});
            return wait_or_drop(answer_wait, bytes.size());
        }
        TerminalItem answer;
        if (second == '_' && end > 3 && bytes[2] == 'G') {
            const std::string_view body = bytes.substr(3, end - 5);
            const auto semicolon = body.find(';');
            answer.kind = TerminalItem::Kind::graphics_answer;
            answer.text = semicolon == std::string_view::npos ? std::string() : std::string(body.substr(semicolon + 1));
        }
        return taken(end, std::move(answer));
    }
    if (second == esc) return taken(1, byte_item(first, false));
    if (second == 'p') return taken(2, {.kind = TerminalItem::Kind::command, .command = Command::pause});   // Alt+P
    return taken(2, byte_item(static_cast<unsigned char>(second), true));
}

}  // namespace host
