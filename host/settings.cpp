/*
 * Turns the environment variables and command line of a program into checked settings. Each
 * variable is read through the lookup given, and one that is unset leaves its default in place.
 * The first value that is not accepted ends the reading with a message, in which quoted_value
 * makes most of the refused values fit to print. The argument reader works the same way: a result,
 * or false and a reason.
 */
#include "host/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace host {

std::optional<Settings> read_settings(std::string& error, const Lookup& lookup) {
    Settings settings;
    // Null means unset. An empty string is a value like another, and is refused here and by the
    // other lists of words, shown as ''.
    if (const char* value = lookup("EGA_DISPLAY")) {
        const std::string_view kind = value;
        if (kind == "window") settings.display = DisplayKind::window;
        else if (kind == "terminal") settings.display = DisplayKind::terminal;
        else if (kind == "headless") settings.display = DisplayKind::headless;
        else {
            error = "EGA_DISPLAY is " + quoted_value(kind) + "; it accepts window, terminal or headless";
            return std::nullopt;
        }
    }
    if (const char* value = lookup("EGA_TERMINAL")) {
        const std::string_view mode = value;
        if (mode == "auto") settings.terminal = TerminalMode::automatic;
        else if (mode == "symbols") settings.terminal = TerminalMode::symbols;
        else if (mode == "sixel") settings.terminal = TerminalMode::sixel;
        else if (mode == "kitty") settings.terminal = TerminalMode::kitty;
        else {
            error = "EGA_TERMINAL is " + quoted_value(mode) + "; it accepts auto, symbols, sixel or kitty";
            return std::nullopt;
        }
    }
    if (const char* value = lookup("EGA_COLOURS")) {
        const std::string_view colours = value;
        if (colours == "truecolour") settings.colours = TerminalColours::truecolour;
        else if (colours == "256") settings.colours = TerminalColours::indexed_256;
        else if (colours == "16") settings.colours = TerminalColours::indexed_16;
        else {
            error = "EGA_COLOURS is " + quoted_value(colours) + "; it accepts truecolour, 256 or 16";
            return std::nullopt;
        }
    }
    if (const char* value = lookup("EGA_SPEED")) {
        const std::string_view speed = value;
        if (speed == "max") {
            // The default is 1.0, so no pacing has to be set by clearing it.
            settings.speed.reset();
        } else {
            char* end = nullptr;
            const double factor = std::strtod(value, &end);
            // strtod alone would also take blanks, signs, exponents, hexadecimal, inf and nan; the
            // list of characters refuses those, such as 1e3. The end check refuses what strtod
            // leaves unread: 1.2.3 stops after 1.2, and a lone point converts nothing.
            const bool decimal = !speed.empty() && end == value + speed.size() &&
                                 speed.find_first_not_of("0123456789.") == std::string_view::npos;
            // Beyond these the emulated clock would count in steps too coarse or too large for it.
            if (!decimal || !std::isfinite(factor) || factor < slowest_speed || factor > fastest_speed) {
                error = "EGA_SPEED is " + quoted_value(speed) +
                        "; it accepts a decimal factor from 0.001 to 1000000 (2 is twice as fast) or max";
                return std::nullopt;
            }
            settings.speed = factor;
        }
    }
    if (const char* value = lookup("EGA_KEYS")) {
        auto parsed = parse_key_script(value);
        // The parser returns either the reason as a string or the keys as a vector.
        if (auto* why = std::get_if<std::string>(&parsed)) {
            error = "EGA_KEYS: " + *why +
                    "; it accepts keys separated by blanks, each KEY or N:KEY (N a poll number from 1), "
                    "KEY a printable character or one of Esc Enter Space Tab Backspace F1-F10 Up Down Left "
                    "Right Home End PgUp PgDn Ins Del Ctrl-C";
            return std::nullopt;
        }
        settings.keys = std::get<std::vector<ScriptKey>>(std::move(parsed));
    }
    if (const char* value = lookup("EGA_SNAPSHOT")) {
        // Refused here, so that a path that cannot be written is reported at the start and not
        // when the file is due.
        if (*value == '\0') {
            error = "EGA_SNAPSHOT is empty; it accepts the path of a PNG file to write";
            return std::nullopt;
        }
        settings.snapshot = value;
    }
    if (const char* value = lookup("EGA_RECORD")) {
        if (*value == '\0') {
            error = "EGA_RECORD is empty; it accepts the path of a GIF file to write";
            return std::nullopt;
        }
        settings.record = value;
    }
    if (const char* value = lookup("EGA_SCALE")) {
        const std::string_view scale = value;
        if (scale == "fit") settings.scale = Scale::fit;
        else if (scale == "integer") settings.scale = Scale::integer;
        else {
            error = "EGA_SCALE is " + quoted_value(scale) + "; it accepts fit or integer";
            return std::nullopt;
        }
    }
    if (const char* value = lookup("EGA_LOOK")) {
        const std::string_view look = value;
        if (look == "sharp") settings.look = Look::sharp;
        else if (look == "crt") settings.look = Look::crt;
        else {
            error = "EGA_LOOK is " + quoted_value(look) + "; it accepts sharp or crt";
            return std::nullopt;
        }
    }
    return settings;
}

bool read_argument(const std::vector<std::string>& arguments, std::optional<std::string>& argument, std::string& error) {
    std::vector<std::string> operands;
    bool options_ended = false;
    for (const std::string& given : arguments) {
        // Only the first -- is dropped; after it, names such as -a.png or a second -- are
        // operands. A lone - is an operand too, by the size test. An empty argument is refused
        // even after --.
        if (!options_ended && given == "--") options_ended = true;
        else if (!options_ended && given.size() > 1 && given[0] == '-') {
            error = "unknown option " + given;
            return false;
        } else if (given.empty()) {
            error = "an empty argument names no PICTURE or FOLDER";
            return false;
        } else operands.push_back(given);
    }
    if (operands.size() > 1) {
        error = "one PICTURE or FOLDER at a time, not " + std::to_string(operands.size());
        return false;
    }
    // Reached only when all is accepted, so a failure leaves the caller's argument as it was.
    argument.reset();
    if (!operands.empty()) argument = operands.front();
    return true;
}

std::string quoted_value(std::string_view value) {
    constexpr std::size_t most_shown = 80;
    std::size_t shown = std::min(value.size(), most_shown);
    // Not in the middle of a UTF-8 character.
    while (shown < value.size() && shown > 0 && (static_cast<unsigned char>(value[shown]) & 0xC0) == 0x80) --shown;
    std::string quoted = "'";
    for (const char c : value.substr(0, shown)) {
        const auto byte = static_cast<unsigned char>(c);
        // Compared as unsigned, since bytes from 0x80 up could be negative as char and would be
        // escaped, breaking UTF-8 text. A tab becomes \x09. The cut was made before this, so
        // escapes can make the result longer than 80.
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    quoted += "'";
    // The count is of the whole value in bytes, not of the part left out.
    if (shown < value.size()) quoted += "... (" + std::to_string(value.size()) + " bytes)";
    return quoted;
}

const char* environment(const char* name) {
    const char* value = std::getenv(name);
    // The pointer is getenv's own, so a later change to the environment may invalidate it.
    return value && *value ? value : nullptr;
}

}  // namespace host
