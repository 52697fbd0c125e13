// What terminals send, read back as PC keys and answers: the sequences of the
// common terminals for each key, the answers to the start-up questions, and a
// lone ESC told from the start of a sequence by the time that follows it.
#include "host/display/terminal/input.h"

#include <gtest/gtest.h>

#include <optional>

#include <string>
#include <vector>

namespace {

using host::Take;
using host::TerminalItem;
using Kind = host::TerminalItem::Kind;
using namespace std::chrono_literals;

using host::TerminalInput;

TerminalInput input_of(std::string_view bytes) {
    TerminalInput input;
    input.append(bytes);
    return input;
}

std::vector<TerminalItem> items_of(std::string_view bytes, std::chrono::nanoseconds quiet) {
    std::vector<TerminalItem> items;
    TerminalItem item;
    TerminalInput input = input_of(bytes);
    while (host::take_terminal_item(input, quiet, item) == Take::item)
        if (item.kind != Kind::nothing) items.push_back(item);
    return items;
}

std::string keys_of(const std::string& bytes, std::chrono::nanoseconds quiet = 1s) {
    std::string text;
    for (const TerminalItem& item : items_of(bytes, quiet)) {
        char pair[16];
        if (item.kind == Kind::key) std::snprintf(pair, sizeof pair, "%s%02X %02X", text.empty() ? "" : " | ", item.key.code, item.key.scan);
        else std::snprintf(pair, sizeof pair, "%s(answer)", text.empty() ? "" : " | ");
        text += pair;
    }
    return text;
}

TEST(TerminalKeys, SequencesOfTheCommonTerminalsBecomePcKeys) {
    struct Case {
        const char* what;
        const char* bytes;
        const char* keys;   // character code and scan code of each key
    };
    const Case cases[] = {
        {"letter", "g", "67 22"},
        {"capital", "G", "47 22"},
        {"digit and its shift", "1!", "31 02 | 21 02"},
        {"punctuation", "-_=+[{;:'\",</?", "2D 0C | 5F 0C | 3D 0D | 2B 0D | 5B 1A | 7B 1A | 3B 27 | 3A 27 | 27 28 | 22 28 | 2C 33 | 3C 33 | 2F 35 | 3F 35"},
        {"space", " ", "20 39"},
        {"Enter", "\r", "0D 1C"},
        {"Tab, Shift+Tab", "\t\x1b[Z", "09 0F | 00 0F"},
        {"Backspace (DEL and BS)", "\x7f\b", "08 0E | 08 0E"},
        {"Ctrl+C and Ctrl+A", "\x03\x01", "03 2E | 01 1E"},
        {"arrows, normal mode", "\x1b[A\x1b[B\x1b[C\x1b[D", "00 48 | 00 50 | 00 4D | 00 4B"},
        {"arrows, application mode", "\x1bOA\x1bOB\x1bOC\x1bOD", "00 48 | 00 50 | 00 4D | 00 4B"},
        {"Home and End, xterm", "\x1b[H\x1b[F\x1bOH\x1bOF", "00 47 | 00 4F | 00 47 | 00 4F"},
        {"Home and End, VT220 and rxvt", "\x1b[1~\x1b[4~\x1b[7~\x1b[8~", "00 47 | 00 4F | 00 47 | 00 4F"},
        {"Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", "00 52 | 00 53 | 00 49 | 00 51"},
        {"F1-F4, xterm", "\x1bOP\x1bOQ\x1bOR\x1bOS", "00 3B | 00 3C | 00 3D | 00 3E"},
        {"F1-F5, VT220", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", "00 3B | 00 3C | 00 3D | 00 3E | 00 3F"},
        {"F1-F5, Linux console", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", "00 3B | 00 3C | 00 3D | 00 3E | 00 3F"},
        {"F6-F10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", "00 40 | 00 41 | 00 42 | 00 43 | 00 44"},
        {"F11 and F12 give the PC nothing", "\x1b[23~\x1b[24~", ""},
        {"Ctrl+Up, Shift+F1", "\x1b[1;5A\x1b[1;2P", "00 48 | 00 3B"},
        {"Alt+x", "\x1bx", "00 2D"},
        {"Esc then Esc", "\x1b\x1b", "1B 01 | 1B 01"},
        {"a UTF-8 character is no key", "\xc3\xa9z", "7A 2C"},
        {"mouse and focus reports are no keys", "\x1b[<0;3;4M\x1b[I\x1b[O", ""},
        {"an unknown sequence is passed over", "\x1b[99~a", "61 1E"},
    };
    for (const Case& c : cases) EXPECT_EQ(keys_of(c.bytes), c.keys) << c.what;
}

TEST(TerminalKeys, ALoneEscIsEscOnlyOnceNothingHasFollowedForAWhile) {
    TerminalInput pending = input_of("\x1b");
    TerminalItem item;
    EXPECT_EQ(host::take_terminal_item(pending, 10ms, item), Take::incomplete);
    EXPECT_EQ(host::take_terminal_item(pending, host::escape_wait, item), Take::item);
    EXPECT_EQ(item.kind, Kind::key);
    EXPECT_EQ(item.key.code, 0x1B);
    EXPECT_EQ(item.key.scan, 0x01);
    EXPECT_EQ(host::take_terminal_item(pending, 1s, item), Take::empty);

    // Half a sequence waits for the rest; cut off, it is dropped, not typed.
    pending = input_of("\x1b[1;5");
    EXPECT_EQ(host::take_terminal_item(pending, 10ms, item), Take::incomplete);
    pending.append("A");
    EXPECT_EQ(host::take_terminal_item(pending, 0ms, item), Take::item);
    EXPECT_EQ(item.key.scan, 0x48);
    EXPECT_EQ(keys_of("\x1b[1;5", 1s), "");
}

TEST(TerminalKeys, AnswersToTheStartUpQuestionsAreNeverKeys) {
    const auto items = items_of("\x1b_Gi=31;OK\x1b\\" "\x1b[6;20;10t" "\x1b[?63;1;2;4;6;9;15;22c" "q", 0ms);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].kind, Kind::graphics_answer);
    EXPECT_EQ(items[0].text, "OK");
    EXPECT_EQ(items[1].kind, Kind::cell_size);
    EXPECT_EQ(items[1].numbers, (std::vector<int>{20, 10}));
    EXPECT_EQ(items[2].kind, Kind::device_attributes);
    EXPECT_EQ(items[2].numbers, (std::vector<int>{63, 1, 2, 4, 6, 9, 15, 22}));
    EXPECT_EQ(items[3].kind, Kind::key);
    EXPECT_EQ(items[3].key.code, 'q');

    // An answer that arrives in pieces waits for its end, then still is no key.
    TerminalInput pending = input_of("\x1b_Gi=31;EINVAL:bad");
    TerminalItem item;
    EXPECT_EQ(host::take_terminal_item(pending, host::escape_wait, item), Take::incomplete);
    pending.append("\x1b\\");
    EXPECT_EQ(host::take_terminal_item(pending, 0ms, item), Take::item);
    EXPECT_EQ(item.kind, Kind::graphics_answer);
    EXPECT_EQ(keys_of("\x1b]11;rgb:0000/0000/0000\a\x1bP1$r0m\x1b\\", 0ms), "");
}

// The host's keys are commands, never keys for the program; their neighbours stay keys.
TEST(TerminalKeys, TheHostsKeysAreCommands) {
    using host::Command;
    const struct {
        const char* name;
        const char* bytes;
        std::optional<Command> command;   // none: a key
    } cases[] = {
        {"Ctrl+F5", "\x1b[15;5~", Command::screenshot},
        {"Ctrl+Shift+F5", "\x1b[15;6~", Command::record},
        {"Ctrl+F10", "\x1b[21;5~", Command::starting_speed},
        {"Ctrl+F11", "\x1b[23;5~", Command::slow_down},
        {"Ctrl+F12", "\x1b[24;5~", Command::speed_up},
        {"Alt+P", "\x1bp", Command::pause},
        {"Pause, Linux console", "\x1b[P", Command::pause},
        {"F5", "\x1b[15~", std::nullopt},
        {"Ctrl+Alt+F5", "\x1b[15;7~", std::nullopt},
        {"Shift+F10", "\x1b[21;2~", std::nullopt},
        {"Alt+Shift+P", "\x1bP", std::nullopt},   // the start of a string sequence: no key at all
        {"F1, xterm", "\x1bOP", std::nullopt},
        {"Ctrl+F1", "\x1b[1;5P", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto items = items_of(c.bytes, 1s);
        if (c.command) {
            ASSERT_EQ(items.size(), 1u) << c.name;
            EXPECT_EQ(items[0].kind, Kind::command) << c.name;
            EXPECT_EQ(items[0].command, *c.command) << c.name;
        } else {
            for (const auto& item : items) EXPECT_NE(item.kind, Kind::command) << c.name;
        }
    }
}

// A paste far larger than any program takes in: what does not fit is dropped as
// it arrives, what fits is taken at a cost in proportion to its length, and keys
// that come once there is room again are taken as ever.
TEST(TerminalKeys, APasteBeyondTheBoundIsDroppedAndKeysAfterItStillCome) {
    TerminalInput input;
    const std::string piece(4096, 'a');
    std::size_t kept = 0;
    for (int i = 0; i < 1024; ++i) {   // 4 MB, as a terminal delivers it
        input.append(piece);
        kept = input.size();
    }
    EXPECT_EQ(kept, TerminalInput::most_unread);
    EXPECT_EQ(input.room(), 0u);
    TerminalItem item;
    std::size_t keys = 0;
    while (host::take_terminal_item(input, 0ms, item) == Take::item) ++keys;
    EXPECT_EQ(keys, TerminalInput::most_unread);
    EXPECT_TRUE(input.empty());
    input.append("\x1b");
    ASSERT_EQ(host::take_terminal_item(input, host::escape_wait, item), Take::item);
    EXPECT_EQ(item.key.scan, 0x01);

    // Taking half, then appending, keeps the order of the bytes.
    input.append("abcd");
    ASSERT_EQ(host::take_terminal_item(input, 0ms, item), Take::item);
    EXPECT_EQ(item.key.code, 'a');
    input.append("e");
    EXPECT_EQ(input.unread(), "bcde");

    // A sequence cut off by the bound waits for nothing: no more can come.
    TerminalInput full;
    full.append("\x1b[" + std::string(TerminalInput::most_unread, '1'));
    EXPECT_EQ(host::take_terminal_item(full, 0ms, item), Take::item);
    EXPECT_EQ(item.kind, Kind::nothing);
}

}  // namespace
