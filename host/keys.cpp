/*
 * Holds one constant table of keys and answers lookups in it by scan code, by character and by
 * name. The lookups walk the table from the top and take the first match, so the order of rows
 * decides which key wins where a character occurs twice.
 */
#include "host/keys.h"

#include <algorithm>
#include <cctype>

namespace host {
namespace {

// The main block's rows must stay ahead of the keypad's: '7' stands in rows 0x08 and 0x47, and '*'
// in 0x09 and 0x37, and a character gives the first of each.
constexpr PcKey table[] = {
    {0x01, 27, 27, 27, "Esc"},
    {0x02, '1', '!', 0, nullptr},   {0x03, '2', '@', 0, nullptr},  {0x04, '3', '#', 0, nullptr},
    {0x05, '4', '$', 0, nullptr},   {0x06, '5', '%', 0, nullptr},  {0x07, '6', '^', 30, nullptr},
    {0x08, '7', '&', 0, nullptr},   {0x09, '8', '*', 0, nullptr},  {0x0A, '9', '(', 0, nullptr},
    {0x0B, '0', ')', 0, nullptr},   {0x0C, '-', '_', 31, nullptr}, {0x0D, '=', '+', 0, nullptr},
    {0x0E, 8, 8, 127, "Backspace"}, {0x0F, 9, 0, 0, "Tab"},
    {0x10, 'q', 'Q', 17, nullptr},  {0x11, 'w', 'W', 23, nullptr}, {0x12, 'e', 'E', 5, nullptr},
    {0x13, 'r', 'R', 18, nullptr},  {0x14, 't', 'T', 20, nullptr}, {0x15, 'y', 'Y', 25, nullptr},
    {0x16, 'u', 'U', 21, nullptr},  {0x17, 'i', 'I', 9, nullptr},  {0x18, 'o', 'O', 15, nullptr},
    {0x19, 'p', 'P', 16, nullptr},  {0x1A, '[', '{', 27, nullptr}, {0x1B, ']', '}', 29, nullptr},
    {0x1C, 13, 13, 10, "Enter"},
    {0x1E, 'a', 'A', 1, nullptr},   {0x1F, 's', 'S', 19, nullptr}, {0x20, 'd', 'D', 4, nullptr},
    {0x21, 'f', 'F', 6, nullptr},   {0x22, 'g', 'G', 7, nullptr},  {0x23, 'h', 'H', 8, nullptr},
    {0x24, 'j', 'J', 10, nullptr},  {0x25, 'k', 'K', 11, nullptr}, {0x26, 'l', 'L', 12, nullptr},
    {0x27, ';', ':', 0, nullptr},   {0x28, '\'', '"', 0, nullptr}, {0x29, '`', '~', 0, nullptr},
    {0x2B, '\\', '|', 28, nullptr},
    {0x2C, 'z', 'Z', 26, nullptr},  {0x2D, 'x', 'X', 24, nullptr}, {0x2E, 'c', 'C', 3, nullptr},
    {0x2F, 'v', 'V', 22, nullptr},  {0x30, 'b', 'B', 2, nullptr},  {0x31, 'n', 'N', 14, nullptr},
    {0x32, 'm', 'M', 13, nullptr},  {0x33, ',', '<', 0, nullptr},  {0x34, '.', '>', 0, nullptr},
    {0x35, '/', '?', 0, nullptr},   {0x37, '*', '*', 0, nullptr},  {0x39, ' ', ' ', ' ', "Space"},
    {0x3B, 0, 0, 0, "F1"}, {0x3C, 0, 0, 0, "F2"}, {0x3D, 0, 0, 0, "F3"}, {0x3E, 0, 0, 0, "F4"},
    {0x3F, 0, 0, 0, "F5"}, {0x40, 0, 0, 0, "F6"}, {0x41, 0, 0, 0, "F7"}, {0x42, 0, 0, 0, "F8"},
    {0x43, 0, 0, 0, "F9"}, {0x44, 0, 0, 0, "F10"},
    // The keypad: cursor keys, or with Shift (and Num Lock) its digits.
    {0x47, 0, '7', 0, "Home"}, {0x48, 0, '8', 0, "Up"},    {0x49, 0, '9', 0, "PgUp"}, {0x4A, '-', '-', 0, nullptr},
    {0x4B, 0, '4', 0, "Left"}, {0x4C, 0, '5', 0, nullptr}, {0x4D, 0, '6', 0, "Right"}, {0x4E, '+', '+', 0, nullptr},
    {0x4F, 0, '1', 0, "End"},  {0x50, 0, '2', 0, "Down"},  {0x51, 0, '3', 0, "PgDn"},
    {0x52, 0, '0', 0, "Ins"},  {0x53, 0, '.', 0, "Del"},
};

bool same_letters(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts keep tolower defined for characters above 7Fh where char is signed.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::span<const PcKey> pc_keys() { return table; }

const PcKey* pc_key_by_scan(std::uint8_t scan) {
    for (const PcKey& key : table)
        if (key.scan == scan) return &key;
    return nullptr;
}

std::optional<Key> key_for_character(char c) {
    const auto code = static_cast<std::uint8_t>(c);
    // Without this check code 0 would match Tab's empty Shift column, and 8, 9, 13 and 27 the
    // named keys; Space too is left to its name.
    if (code <= 0x20 || code >= 0x7F) return std::nullopt;
    for (const PcKey& key : table)
        if (key.normal == code || key.shift == code) return Key{code, key.scan};
    return std::nullopt;
}

std::optional<Key> key_named(std::string_view name) {
    // C's row has no name and holds 3 only in its Ctrl column, so this combination is answered
    // apart from the table.
    if (same_letters(name, "Ctrl-C")) return Key{3, 0x2E};
    // Rows without a name are skipped before a string_view is made from a null pointer. The code
    // is the unshifted one: Home gives {0, 0x47}, not '7'.
    for (const PcKey& key : table)
        if (key.name && same_letters(name, key.name)) return Key{key.normal, key.scan};
    return std::nullopt;
}

}  // namespace host
