#include "host/keyboard.h"

#include "host/keys.h"

namespace host {
namespace {

// Where each key of a US keyboard sits: its USB usage and the PC scan code of
// the same key. The keypad's keys obey Num Lock; the grey cursor keys beside
// it give the same scan codes but ignore Shift and Num Lock, as on the PC.
struct Position {
    std::uint8_t usage;
    std::uint8_t scan;
    bool keypad = false;
};

constexpr Position positions[] = {
    {0x04, 0x1E}, {0x05, 0x30}, {0x06, 0x2E}, {0x07, 0x20}, {0x08, 0x12}, {0x09, 0x21},   // a–f
    {0x0A, 0x22}, {0x0B, 0x23}, {0x0C, 0x17}, {0x0D, 0x24}, {0x0E, 0x25}, {0x0F, 0x26},   // g–l
    {0x10, 0x32}, {0x11, 0x31}, {0x12, 0x18}, {0x13, 0x19}, {0x14, 0x10}, {0x15, 0x13},   // m–r
    {0x16, 0x1F}, {0x17, 0x14}, {0x18, 0x16}, {0x19, 0x2F}, {0x1A, 0x11}, {0x1B, 0x2D},   // s–x
    {0x1C, 0x15}, {0x1D, 0x2C},                                                           // y, z
    {0x1E, 0x02}, {0x1F, 0x03}, {0x20, 0x04}, {0x21, 0x05}, {0x22, 0x06}, {0x23, 0x07},   // 1–6
    {0x24, 0x08}, {0x25, 0x09}, {0x26, 0x0A}, {0x27, 0x0B},                               // 7–0
    {0x28, 0x1C}, {0x29, 0x01}, {0x2A, 0x0E}, {0x2B, 0x0F}, {0x2C, 0x39},                 // Enter Esc BS Tab Space
    {0x2D, 0x0C}, {0x2E, 0x0D}, {0x2F, 0x1A}, {0x30, 0x1B}, {0x31, 0x2B}, {0x32, 0x2B},   // - = [ ] \ (and #)
    {0x33, 0x27}, {0x34, 0x28}, {0x35, 0x29}, {0x36, 0x33}, {0x37, 0x34}, {0x38, 0x35},   // ; ' ` , . /
    {0x3A, 0x3B}, {0x3B, 0x3C}, {0x3C, 0x3D}, {0x3D, 0x3E}, {0x3E, 0x3F},                 // F1–F5
    {0x3F, 0x40}, {0x40, 0x41}, {0x41, 0x42}, {0x42, 0x43}, {0x43, 0x44},                 // F6–F10
    {0x49, 0x52}, {0x4A, 0x47}, {0x4B, 0x49}, {0x4C, 0x53}, {0x4D, 0x4F}, {0x4E, 0x51},   // Ins Home PgUp Del End PgDn
    {0x4F, 0x4D}, {0x50, 0x4B}, {0x51, 0x50}, {0x52, 0x48},                               // Right Left Down Up
    {0x54, 0x35}, {0x55, 0x37, true}, {0x56, 0x4A, true}, {0x57, 0x4E, true}, {0x58, 0x1C},   // keypad / * - + Enter
    {0x59, 0x4F, true}, {0x5A, 0x50, true}, {0x5B, 0x51, true}, {0x5C, 0x4B, true}, {0x5D, 0x4C, true},  // keypad 1–5
    {0x5E, 0x4D, true}, {0x5F, 0x47, true}, {0x60, 0x48, true}, {0x61, 0x49, true},                      // keypad 6–9
    {0x62, 0x52, true}, {0x63, 0x53, true},                                                              // keypad 0 .
};

const Position* position_of(int usage) {
    for (const Position& position : positions)
        if (position.usage == usage) return &position;
    return nullptr;
}

bool is_letter(std::uint8_t code) { return code >= 'a' && code <= 'z'; }

}  // namespace

std::optional<Key> translate_key(int usage, Modifiers modifiers) {
    const Position* position = position_of(usage);
    const PcKey* key = position ? pc_key_by_scan(position->scan) : nullptr;
    if (!key) return std::nullopt;
    const bool extended = key->normal == 0 && !position->keypad;
    // Alt with a letter gives its scan code alone; other Alt combinations reach no program.
    if (modifiers.alt) return is_letter(key->normal) ? std::optional<Key>(Key{0, key->scan}) : std::nullopt;
    if (modifiers.ctrl) {
        if (key->normal == 0) return Key{0, key->scan};
        if (key->ctrl == 0) return std::nullopt;
        return Key{key->ctrl, key->scan};
    }
    if (extended) return Key{0, key->scan};
    bool shifted = modifiers.shift;
    if (is_letter(key->normal)) shifted ^= modifiers.caps_lock;
    if (position->keypad && key->normal == 0) shifted ^= modifiers.num_lock;
    return Key{shifted ? key->shift : key->normal, key->scan};
}

}  // namespace host
