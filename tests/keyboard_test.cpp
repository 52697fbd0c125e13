// The real keyboard's keys as the PC BIOS delivered them on a US keyboard.
#include "host/keyboard.h"
#include "host/keys.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using host::Key;
using host::Modifiers;
using host::translate_key;

// USB HID keyboard usages (SDL's scan codes) of the keys below.
enum Usage : int {
    // Letters run in alphabetical order from 04h, so g, six places after a, is 0Ah. The enum is
    // unscoped so that its values pass as the plain int that translate_key takes.
    a = 0x04, c = 0x06, g = 0x0A, z = 0x1D, one = 0x1E, two = 0x1F, enter = 0x28, esc = 0x29, backspace = 0x2A,
    tab = 0x2B, space = 0x2C, minus = 0x2D, equals = 0x2E, left_bracket = 0x2F, apostrophe = 0x34, grave = 0x35,
    f1 = 0x3A, f5 = 0x3E, f10 = 0x43, f11 = 0x44, insert = 0x49, home = 0x4A, page_up = 0x4B, del = 0x4C, end = 0x4D,
    page_down = 0x4E, right = 0x4F, left = 0x50, down = 0x51, up = 0x52, keypad_divide = 0x54, keypad_multiply = 0x55,
    keypad_minus = 0x56, keypad_plus = 0x57, keypad_enter = 0x58, keypad_5 = 0x5D, keypad_7 = 0x5F,
    keypad_period = 0x63, left_shift = 0xE1, left_ctrl = 0xE0,
};

// Designated initializers must keep the order in which Modifiers declares its members, which is
// why shift stands first in the combined ones.
constexpr Modifiers none{};
constexpr Modifiers shift{.shift = true};
constexpr Modifiers ctrl{.ctrl = true};
constexpr Modifiers alt{.alt = true};
constexpr Modifiers caps{.caps_lock = true};
constexpr Modifiers caps_shift{.shift = true, .caps_lock = true};
constexpr Modifiers num{.num_lock = true};
constexpr Modifiers num_shift{.shift = true, .num_lock = true};

// An expected value of nullopt means that the press must give the program no key at all; what is
// printed when a case fails.
struct Case {
    const char* what;
    int usage;
    Modifiers modifiers;
    std::optional<Key> expected;
};

// A Key holds the character code and then the scan code; the code is 0 for keys that have no
// character, such as F1 with scan code 59. Shift and Caps Lock cancel each other on letters, as
// Shift and Num Lock do on the keypad's digits. Ctrl turns a letter into its place in the
// alphabet: g is the seventh, so it gives 7, with or without Shift. The separate Home key ignores
// Num Lock, while keypad 7 follows it.
const Case cases[] = {
    {"g", g, none, Key{'g', 0x22}},
    {"Shift g", g, shift, Key{'G', 0x22}},
    {"Caps Lock g", g, caps, Key{'G', 0x22}},
    {"Caps Lock Shift g", g, caps_shift, Key{'g', 0x22}},
    {"1", one, none, Key{'1', 0x02}},
    {"Shift 1", one, shift, Key{'!', 0x02}},
    {"Caps Lock leaves digits", one, caps, Key{'1', 0x02}},
    {"Shift 2", two, shift, Key{'@', 0x03}},
    {"-", minus, none, Key{'-', 0x0C}},
    {"Shift =", equals, shift, Key{'+', 0x0D}},
    {"Shift '", apostrophe, shift, Key{'"', 0x28}},
    {"`", grave, none, Key{'`', 0x29}},
    {"Esc", esc, none, Key{27, 0x01}},
    {"Enter", enter, none, Key{13, 0x1C}},
    {"keypad Enter", keypad_enter, none, Key{13, 0x1C}},
    {"Backspace", backspace, none, Key{8, 0x0E}},
    {"Tab", tab, none, Key{9, 0x0F}},
    {"Shift Tab", tab, shift, Key{0, 0x0F}},
    {"Space", space, none, Key{' ', 0x39}},
    {"Ctrl a", a, ctrl, Key{1, 0x1E}},
    {"Ctrl c", c, ctrl, Key{3, 0x2E}},
    {"Ctrl z", z, ctrl, Key{26, 0x2C}},
    {"Ctrl Shift g", g, Modifiers{.shift = true, .ctrl = true}, Key{7, 0x22}},
    {"Ctrl Enter", enter, ctrl, Key{10, 0x1C}},
    {"Ctrl Backspace", backspace, ctrl, Key{127, 0x0E}},
    {"Ctrl [", left_bracket, ctrl, Key{27, 0x1A}},
    {"Ctrl 1 gives nothing", one, ctrl, std::nullopt},
    {"F1", f1, none, Key{0, 59}},
    {"F5", f5, none, Key{0, 63}},
    {"F10", f10, none, Key{0, 68}},
    {"F11 gives nothing", f11, none, std::nullopt},
    {"Home", home, none, Key{0, 0x47}},
    {"Shift Home", home, shift, Key{0, 0x47}},
    {"Home with Num Lock", home, num, Key{0, 0x47}},
    {"End", end, none, Key{0, 0x4F}},
    {"PgUp", page_up, none, Key{0, 0x49}},
    {"PgDn", page_down, none, Key{0, 0x51}},
    {"Ins", insert, none, Key{0, 0x52}},
    {"Del", del, none, Key{0, 0x53}},
    {"Up", up, none, Key{0, 0x48}},
    {"Down", down, none, Key{0, 0x50}},
    {"Left", left, none, Key{0, 0x4B}},
    {"Right", right, none, Key{0, 0x4D}},
    {"keypad 7", keypad_7, none, Key{0, 0x47}},
    {"keypad 7 with Num Lock", keypad_7, num, Key{'7', 0x47}},
    {"Shift keypad 7", keypad_7, shift, Key{'7', 0x47}},
    {"Shift keypad 7 with Num Lock", keypad_7, num_shift, Key{0, 0x47}},
    {"keypad 5 with Num Lock", keypad_5, num, Key{'5', 0x4C}},
    {"keypad . with Num Lock", keypad_period, num, Key{'.', 0x53}},
    {"keypad /", keypad_divide, none, Key{'/', 0x35}},
    {"keypad *", keypad_multiply, none, Key{'*', 0x37}},
    {"keypad -", keypad_minus, none, Key{'-', 0x4A}},
    {"keypad +", keypad_plus, none, Key{'+', 0x4E}},
    {"Ctrl keypad 7", keypad_7, ctrl, Key{0, 0x47}},
    {"Alt g", g, alt, Key{0, 0x22}},
    {"Alt 1 gives nothing", one, alt, std::nullopt},
    {"Shift alone", left_shift, shift, std::nullopt},
    {"Ctrl alone", left_ctrl, ctrl, std::nullopt},
    {"no such key", 0x00, none, std::nullopt},
};

TEST(KeyTranslation, TranslatesKeysAsThePcBiosDelivered) {
    for (const Case& test : cases) {
        const auto key = translate_key(test.usage, test.modifiers);
        // Both must be present or both absent. This has to be an ASSERT, since the lines below
        // dereference expected whenever key holds a value; it also means that the first such
        // mismatch ends the test and leaves later cases untried.
        ASSERT_EQ(key.has_value(), test.expected.has_value()) << test.what;
        if (key) {
            EXPECT_EQ(key->code, test.expected->code) << test.what;
            EXPECT_EQ(key->scan, test.expected->scan) << test.what;
        }
    }
}

// Every printable key's position gives the character the key script gives for
// it, with the same scan code: the two meet in one key table.
TEST(KeyTranslation, PrintableKeysAgreeWithTheKeyScript) {
    // Each string lists its characters in the order of their usages, so a character's index added
    // to the first usage gives its key.
    constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz";
    // 0 comes last, as on the keyboard: 1 is 1Eh and 0 is 1Eh + 9 = 27h.
    constexpr std::string_view digits = "1234567890";
    // The literal holds two backslashes, for 31h and 32h. Dropping one would shift all that
    // follows: the semicolon is at index 6 and so at 33h, the grave accent at index 8 and so at
    // 35h.
    constexpr std::string_view punctuation = "-=[]\\\\;'`,./";   // 0x2D to 0x38, the non-US # as backslash
    // The parameter c hides the enumerator of the same name. An ASSERT inside the lambda leaves
    // only the lambda, so one bad character does not keep the others from being checked.
    auto check = [](int usage, char c) {
        const auto key = translate_key(usage, none);
        const auto scripted = host::key_for_character(c);
        ASSERT_TRUE(key && scripted) << c;
        EXPECT_EQ(*key, *scripted) << c;
    };
    for (std::size_t i = 0; i < letters.size(); ++i) check(0x04 + static_cast<int>(i), letters[i]);
    for (std::size_t i = 0; i < digits.size(); ++i) check(0x1E + static_cast<int>(i), digits[i]);
    for (std::size_t i = 0; i < punctuation.size(); ++i) check(0x2D + static_cast<int>(i), punctuation[i]);
}

TEST(KeyTranslation, NamedKeysAgreeWithTheKeyScript) {
    // These are keys pressed without modifiers, each beside the name the key script has for it.
    const std::pair<int, const char*> named[] = {
        {esc, "Esc"}, {enter, "Enter"}, {space, "Space"}, {tab, "Tab"}, {backspace, "Backspace"}, {f1, "F1"},
        {f10, "F10"}, {up, "Up"}, {down, "Down"}, {left, "Left"}, {right, "Right"}, {home, "Home"}, {end, "End"},
        {page_up, "PgUp"}, {page_down, "PgDn"}, {insert, "Ins"}, {del, "Del"},
    };
    for (const auto& [usage, name] : named) EXPECT_EQ(translate_key(usage, none), host::key_named(name)) << name;
    // Ctrl-C stands apart from the table because it needs a modifier; here c is the enumerator,
    // usage 06h.
    EXPECT_EQ(translate_key(c, ctrl), host::key_named("Ctrl-C"));
}

}  // namespace
