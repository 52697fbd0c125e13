/*
 * Turns a script of blank-separated keys, each with an optional poll number before a colon, into a
 * list in script order. The items are read left to right with the last poll number carried along,
 * and the first bad item ends the parse with a message in place of the list.
 */
#include "host/keyscript.h"

#include "host/keys.h"
#include "host/settings.h"

#include <algorithm>
#include <cctype>

namespace host {
namespace {

std::vector<std::string_view> blank_separated(std::string_view text) {
    std::vector<std::string_view> items;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        std::size_t end = i;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
        if (end > i) items.push_back(text.substr(i, end - i));
        i = end;
    }
    return items;
}

std::optional<Key> key_of(std::string_view name) {
    if (name.size() == 1) return key_for_character(name[0]);
    return key_named(name);
}

}  // namespace

std::variant<std::vector<ScriptKey>, std::string> parse_key_script(std::string_view script) {
    std::vector<ScriptKey> keys;
    std::uint64_t last_poll = 0;
    for (std::string_view item : blank_separated(script)) {
        ScriptKey entry;
        std::string_view name = item;
        const auto colon = item.find(':');
        // A colon counts only with text on both sides, so a lone ':' is still a key; the first
        // colon splits, so 5:: types a colon at poll 5.
        if (colon != std::string_view::npos && colon > 0 && colon + 1 < item.size()) {
            std::string_view number = item.substr(0, colon);
            const bool negative = number.size() > 1 && number[0] == '-';
            if (negative || (number.size() > 1 && number[0] == '+')) number.remove_prefix(1);
            const bool digits = std::all_of(number.begin(), number.end(),
                                            [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
            // A prefix that is not a number leaves the whole item to be looked up as a name.
            if (digits) {
                const std::string quoted = quoted_value(item);
                if (negative) return "poll number in " + quoted + " is negative (polls count from 1)";
                std::uint64_t poll = 0;
                for (char c : number) {
                    // Tested before the multiplication, which could wrap: after
                    // 1844674407370955161 a digit 5 still fits, a 6 is refused.
                    if (poll > (UINT64_MAX - static_cast<std::uint64_t>(c - '0')) / 10)
                        return "poll number in " + quoted + " is too large (at most " + std::to_string(UINT64_MAX) + ")";
                    poll = poll * 10 + static_cast<std::uint64_t>(c - '0');
                }
                if (poll == 0) return "poll number 0 in " + quoted + " (polls count from 1)";
                // Equal numbers pass, so several keys can enter before one poll.
                if (poll < last_poll) return "poll number in " + quoted + " is below the one before it";
                entry.poll = last_poll = poll;
                name = item.substr(colon + 1);
            }
        }
        const auto key = key_of(name);
        if (!key) return "unknown key " + quoted_value(name) + " in " + quoted_value(item);
        // Poll 0 means typed ahead, so such keys must come first: in "a 3:b c" the c is refused.
        if (entry.poll == 0 && last_poll > 0)
            return "key " + quoted_value(item) + " without a poll number after a numbered one";
        entry.key = *key;
        keys.push_back(entry);
    }
    return keys;
}

}  // namespace host
