/*
 * Checks the host layer from key script text to finished snapshot. Scripts are parsed into lists
 * of keys, reset_machine takes such a list, and each take_key call counts as one poll that may let
 * further keys in. The keyboard and the machine's memory are shared by the whole test process, so
 * the tests that use them begin by resetting them. Settings are read through a lookup function
 * passed in, which leaves the real environment alone. Where exit status and error output matter,
 * the probe binary runs as a process of its own.
 */
#include "host/keyscript.h"
#include "host/settings.h"
#include "host/files/snapshot.h"
#include "screen/screen.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string_view>
#include <map>

using host::Key;

namespace {

// A refused script is recorded as a failure with its reason; std::get then throws
// std::bad_variant_access, which ends the calling test instead of letting it go on with an empty
// list.
std::vector<host::ScriptKey> parsed(const std::string& script) {
    auto result = host::parse_key_script(script);
    if (auto* why = std::get_if<std::string>(&result)) ADD_FAILURE() << script << ": " << *why;
    return std::get<std::vector<host::ScriptKey>>(result);
}

// Looks only at which alternative came back: a string is a reason for refusal, a vector is an
// accepted script, even an empty one. The wording of the reasons is checked in
// RefusalsSayWhatIsWrong.
bool refused(const std::string& script) {
    return std::holds_alternative<std::string>(host::parse_key_script(script));
}

}  // namespace

TEST(KeyScript, ItemsBecomePcKeys) {
    struct Case {
        const char* item;
        std::uint64_t poll;
        Key key;
    };
    // Poll 0 stands for an item without a number. Key names match in either case, while single
    // characters keep theirs: g and G share scan code 0x22 and differ in the character code. Keys
    // without a character have code 0 and are told apart by scan code alone. A colon parts number
    // from key only when a number precedes it, so ':' is a key by itself and '7::' is that key at
    // poll 7; likewise '1' is a key, not a number.
    const Case cases[] = {
        {"Esc", 0, {27, 0x01}},     {"esc", 0, {27, 0x01}},      {"ENTER", 0, {13, 0x1C}},
        {"Space", 0, {32, 0x39}},   {"Tab", 0, {9, 0x0F}},       {"Backspace", 0, {8, 0x0E}},
        {"F1", 0, {0, 59}},         {"f10", 0, {0, 68}},         {"Up", 0, {0, 0x48}},
        {"Down", 0, {0, 0x50}},     {"Left", 0, {0, 0x4B}},      {"Right", 0, {0, 0x4D}},
        {"Home", 0, {0, 0x47}},     {"End", 0, {0, 0x4F}},       {"PgUp", 0, {0, 0x49}},
        {"PgDn", 0, {0, 0x51}},     {"Ins", 0, {0, 0x52}},       {"Del", 0, {0, 0x53}},
        {"Ctrl-C", 0, {3, 0x2E}},   {"g", 0, {'g', 0x22}},       {"G", 0, {'G', 0x22}},
        {"1", 0, {'1', 0x02}},      {"!", 0, {'!', 0x02}},       {":", 0, {':', 0x27}},
        {"~", 0, {'~', 0x29}},      {"300:Esc", 300, {27, 0x01}}, {"7::", 7, {':', 0x27}},
        {"12:1", 12, {'1', 0x02}},
    };
    for (const Case& c : cases) {
        const auto keys = parsed(c.item);
        ASSERT_EQ(keys.size(), 1u) << c.item;
        EXPECT_EQ(keys[0].poll, c.poll) << c.item;
        EXPECT_EQ(keys[0].key, c.key) << c.item;
    }
}

// Spaces, tabs and runs of them separate items, and blanks at either end add none. Two keys may
// share a poll number, as c and d do at 3, and an empty script is a valid list of no keys.
TEST(KeyScript, OrderAndBlanks) {
    const auto keys = parsed("  a b\t3:c  3:d 10:Esc ");
    ASSERT_EQ(keys.size(), 5u);
    EXPECT_EQ(keys[0].key.code, 'a');
    EXPECT_EQ(keys[2].poll, 3u);
    EXPECT_EQ(keys[3].poll, 3u);
    EXPECT_EQ(keys[4].poll, 10u);
    EXPECT_TRUE(parsed("").empty());
}

// Besides unknown names, the list covers the numbering rules: numbers start at 1, may not fall (9
// then 3), must fit their type, and once an item has a number a later one may not go without ('3:a
// b').
TEST(KeyScript, BadItemsAreRefused) {
    for (const char* script : {"Escape", "ab", "0:a", "5:", "5:Foo", "F11", "x:a", "9:a 3:b", "3:a b",
                               "99999999999999999999999:a", "\x80"})
        EXPECT_TRUE(refused(script)) << script;
}

TEST(Keyboard, ScriptKeysEnterByPollNumberAndWaitWhenTheBufferIsFull) {
    std::vector<host::ScriptKey> script;
    // Twenty keys due at once are five more than the buffer's fifteen, so the last ones must wait
    // outside and enter as polls make room.
    for (int i = 0; i < 20; ++i) script.push_back({0, {static_cast<std::uint8_t>('a' + i), 0}});
    script.push_back({3, {'!', 0}});
    host::reset_machine(script);
    for (int i = 0; i < 20; ++i) {
        const auto key = host::take_key();
        ASSERT_TRUE(key);
        EXPECT_EQ(key->code, 'a' + i);   // none dropped, order kept
    }
    // This is the 21st poll. The key was due from the third, but it stands behind the twenty in
    // the script and may not overtake them.
    EXPECT_EQ(host::take_key()->code, '!');
    EXPECT_FALSE(host::take_key());
    // The reset also starts the poll count again; had it run on from the 22 polls above, x would
    // be due at the first call instead of the third.
    host::reset_machine({{3, {'x', 0}}});
    EXPECT_FALSE(host::take_key());
    EXPECT_FALSE(host::take_key());
    EXPECT_EQ(host::take_key()->code, 'x');   // just before the third poll
    // Leaves no script behind for whatever uses the shared keyboard next.
    host::reset_machine({});
}

// Unlike script keys, typed keys do not wait for room: of the 17 from 'a' to 'q', the first
// fifteen up to 'o' stay and the last two are lost.
TEST(Keyboard, TypedKeysBeyondFifteenAreDropped) {
    host::reset_machine({});
    for (int i = 0; i < 17; ++i) host::type_key({static_cast<std::uint8_t>('a' + i), 0});
    for (int i = 0; i < 15; ++i) EXPECT_EQ(host::take_key()->code, 'a' + i);
    EXPECT_FALSE(host::take_key());
}

TEST(Keyboard, AHeldKeysRepeatsEnterOnlyABufferThePollFoundEmpty) {
    host::reset_machine({});
    const host::Key g{'g', 0x22}, esc{27, 0x01};
    host::type_key(g);
    // The first g is still waiting, so none of the thirty repeats enters; otherwise they would
    // fill the buffer and the Esc below would be dropped.
    for (int i = 0; i < 30; ++i) host::type_key(g, true);   // held: the repeats pile up no backlog
    host::type_key(esc);                                     // pressed anew: it enters behind
    EXPECT_EQ(host::take_key()->code, 'g');
    EXPECT_EQ(host::take_key()->code, 27);
    // Taking Esc emptied the buffer, but no poll has come back empty-handed yet, and that is what
    // admits a repeat. The next take_key is such a poll, so the repeat after it enters.
    host::type_key(g, true);                                 // not yet polled empty: the program is busy
    EXPECT_FALSE(host::take_key());
    host::type_key(g, true);                                 // polled empty: a repeat enters
    EXPECT_EQ(host::take_key()->code, 'g');
}

// A reset gives the program a data area of zeros and the load segment at the data
// segment, whatever the run before wrote there; one that was never used stays so.
TEST(Machine, ResetClearsTheDataAreaAfterItWasUsed) {
    struct Case {
        const char* what;
        int offset;               // a byte written before the reset; -1 for none
        std::uint16_t segment;    // the load segment set before it
    };
    // The offsets reach both ends of the data area, to catch a clearing that starts late or stops
    // early, and the first case leaves the area untouched.
    const Case cases[] = {
        {"nothing used", -1, host::data_segment},
        {"the first byte", 0, host::data_segment},
        {"the middle", 0x8000, 0xA000},
        {"the last byte", host::data_area_size - 1, 0x2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host::reset_machine({});
        if (c.offset >= 0) host::memory().data_area[c.offset] = 0x5A;
        host::memory().load_segment = c.segment;
        host::reset_machine({});
        host::reset_machine({});   // a second reset of an unused area changes nothing
        const host::Memory& memory = host::memory();
        // Written as a number rather than as host::data_segment, so a change of that constant
        // shows up here.
        EXPECT_EQ(memory.load_segment, 0x1F00);
        // Counts the zeros over the whole area: a single surviving 0x5A would leave the count one
        // short.
        EXPECT_EQ(std::count(std::begin(memory.data_area), std::end(memory.data_area), 0), host::data_area_size);
    }
}

TEST(Settings, ValuesAndRefusals) {
    // A name missing from the map gives a null pointer, as getenv does for an unset variable. That
    // differs from an empty value: an unset EGA_DISPLAY means automatic, an empty one is refused
    // below.
    auto read = [](std::map<std::string, std::string> environment, std::string& error) {
        return host::read_settings(error, [&environment](const char* name) -> const char* {
            const auto found = environment.find(name);
            return found == environment.end() ? nullptr : found->second.c_str();
        });
    };
    std::string error;
    const auto defaults = read({}, error);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->display, host::DisplayKind::automatic);
    EXPECT_EQ(defaults->terminal, host::TerminalMode::automatic);
    EXPECT_EQ(defaults->speed, 1.0);
    const auto set = read({{"EGA_DISPLAY", "headless"}, {"EGA_SPEED", "2.5"}, {"EGA_SNAPSHOT", "a.png"}}, error);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->display, host::DisplayKind::headless);
    EXPECT_EQ(set->speed, 2.5);
    EXPECT_EQ(set->snapshot, "a.png");
    // With max there is no factor to hold, so speed tests false, whereas the default is 1.0.
    EXPECT_FALSE(read({{"EGA_SPEED", "max"}}, error)->speed);
    EXPECT_EQ(defaults->scale, host::Scale::fit);
    EXPECT_FALSE(defaults->record);
    const auto more = read({{"EGA_SPEED", "0.001"}, {"EGA_SCALE", "integer"}, {"EGA_RECORD", "run.gif"}}, error);
    ASSERT_TRUE(more);
    EXPECT_EQ(more->speed, 0.001);
    EXPECT_EQ(more->scale, host::Scale::integer);
    EXPECT_EQ(more->record, "run.gif");
    EXPECT_EQ(defaults->look, host::Look::sharp);
    EXPECT_EQ(read({{"EGA_LOOK", "crt"}}, error)->look, host::Look::crt);
    EXPECT_EQ(read({{"EGA_LOOK", "sharp"}}, error)->look, host::Look::sharp);
    EXPECT_EQ(read({{"EGA_SPEED", "1000000"}}, error)->speed, 1e6);

    // Values must match exactly: case counts, blanks are not trimmed, and a speed is plain
    // decimal, so '1e3' is refused although 1000 lies in range. 0.0009 and 1000001 lie just
    // outside the limits accepted above.
    const std::pair<const char*, const char*> bad[] = {
        {"EGA_DISPLAY", "Window"}, {"EGA_DISPLAY", ""}, {"EGA_SPEED", "0"},   {"EGA_SPEED", "-1"},
        {"EGA_SPEED", "fast"},     {"EGA_SPEED", "1e3"}, {"EGA_SPEED", " 2"}, {"EGA_SPEED", ""},
        {"EGA_KEYS", "Escape"},    {"EGA_SNAPSHOT", ""}, {"EGA_SPEED", "0.0009"}, {"EGA_SPEED", "1000001"},
        {"EGA_RECORD", ""},        {"EGA_SCALE", "Fit"}, {"EGA_SCALE", "2"},
        {"EGA_LOOK", "CRT"},       {"EGA_LOOK", "tv"},
    };
    for (const auto& [name, value] : bad) {
        // Emptied each time, so that the name found below comes from this refusal and not from the
        // one before.
        error.clear();
        EXPECT_FALSE(read({{name, value}}, error)) << name << "=" << value;
        EXPECT_NE(error.find(name), std::string::npos) << error;
    }
}

// The limits are named, and the fault of a poll number is said as it is.
TEST(Settings, RefusalsSayWhatIsWrong) {
    // Answers for one name and reports every other as unset, so a refusal can only come from the
    // value under test.
    auto read = [](const char* name, const char* value, std::string& error) {
        return host::read_settings(error, [&](const char* asked) -> const char* {
            return std::string_view(asked) == name ? value : nullptr;
        });
    };
    std::string error;
    for (const char* speed : {"0.001", "1000000"}) EXPECT_TRUE(read("EGA_SPEED", speed, error)) << speed << ": " << error;
    const char* const speed_range = "it accepts a decimal factor from 0.001 to 1000000 (2 is twice as fast) or max";
    const std::pair<const char*, std::string> cases[] = {
        {"0.0000000000001", speed_range},
        {"0.0009", speed_range},
        {"1000001", speed_range},
        {"1000000.5", speed_range},
    };
    for (const auto& [speed, expected] : cases) {
        error.clear();
        EXPECT_FALSE(read("EGA_SPEED", speed, error)) << speed;
        EXPECT_EQ(error, "EGA_SPEED is '" + std::string(speed) + "'; " + expected);
    }
    // The largest poll number is that of 64 unsigned bits, 2^64 - 1; the third script is one above
    // it, and the largest itself is accepted after the loop. A leading sign is read as part of the
    // number, so '+0' is reported as zero and '-1' as negative, not as unknown keys.
    const std::pair<const char*, const char*> scripts[] = {
        {"-1:Esc", "EGA_KEYS: poll number in '-1:Esc' is negative (polls count from 1)"},
        {"99999999999999999999:Esc",
         "EGA_KEYS: poll number in '99999999999999999999:Esc' is too large (at most 18446744073709551615)"},
        {"18446744073709551616:Esc",
         "EGA_KEYS: poll number in '18446744073709551616:Esc' is too large (at most 18446744073709551615)"},
        {"+0:Esc", "EGA_KEYS: poll number 0 in '+0:Esc' (polls count from 1)"},
        {"3:Up 2:Esc", "EGA_KEYS: poll number in '2:Esc' is below the one before it"},
        {"5:Escape", "EGA_KEYS: unknown key 'Escape' in '5:Escape'"},
    };
    for (const auto& [script, expected] : scripts) {
        error.clear();
        EXPECT_FALSE(read("EGA_KEYS", script, error)) << script;
        // Only the beginning is compared, so a message may go on after the expected text.
        EXPECT_EQ(error.substr(0, std::string_view(expected).size()), expected);
    }
    EXPECT_TRUE(read("EGA_KEYS", "18446744073709551615:Esc", error)) << error;

    // A value is shown quoted, its control characters escaped and cut at 80
    // characters: a 100 kB line, a line end, an escape sequence.
    const std::string long_value(100'000, 'x');
    const std::string eighty(80, 'x');
    // The count in brackets is the length of the whole value in bytes, not of the part shown: in
    // the last case 79 + 2 + 2 = 83. A value that is not cut has neither dots nor count.
    const std::pair<std::pair<const char*, std::string>, std::string> shown[] = {
        {{"EGA_DISPLAY", long_value},
         "EGA_DISPLAY is '" + eighty + "'... (100000 bytes); it accepts window, terminal or headless"},
        {{"EGA_SCALE", "fit\nEGA_SCALE is fine"}, "EGA_SCALE is 'fit\\x0AEGA_SCALE is fine'; it accepts fit or integer"},
        {{"EGA_TERMINAL", "\x1b]2;owned\x07\x1b[2J"},
         "EGA_TERMINAL is '\\x1B]2;owned\\x07\\x1B[2J'; it accepts auto, symbols, sixel or kitty"},
        {{"EGA_SPEED", "2\r"}, "EGA_SPEED is '2\\x0D'; " + std::string(speed_range)},
        {{"EGA_KEYS", "\x1b[31m"}, "EGA_KEYS: unknown key '\\x1B[31m' in '\\x1B[31m'"},
        // Cut before a character, never within one: the 80th byte begins a 2-byte é.
        {{"EGA_SCALE", std::string(79, 'x') + "\xc3\xa9" + "yy"},
         "EGA_SCALE is '" + std::string(79, 'x') + "'... (83 bytes); it accepts fit or integer"},
    };
    for (const auto& [setting, expected] : shown) {
        error.clear();
        EXPECT_FALSE(read(setting.first, setting.second.c_str(), error)) << setting.first;
        EXPECT_EQ(error.substr(0, expected.size()), expected) << setting.first;
        // The comparison above stops at the expected text; this bound catches a message that
        // repeats the 100,000 bytes after it.
        EXPECT_LT(error.size(), 400u) << setting.first;
    }
}

TEST(Settings, BadSettingEndsWithStatus2BeforeAnythingIsShown) {
    const std::string directory = test::temporary_directory("bad");
    const auto result = test::run_binary(
        "probe", {{"EGA_DISPLAY", "headless"}, {"EGA_SPEED", "slow"}, {"EGA_SNAPSHOT", directory + "/s.png"}});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("EGA_SPEED"), std::string::npos) << result.err;
    // The first line end must be the last character. Empty output would pass as well, since npos
    // equals 0 - 1, but the check before it fails then.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line";
    EXPECT_FALSE(std::ifstream(directory + "/s.png").good());
}

TEST(Snapshot, ReadsBackColourByColour) {
    test::fresh_machine();
    screen::set_screen(9, 1, 1);
    // As 7 is odd, any 16 neighbouring pixels in a row take all sixteen colours, and each row
    // starts 3 colours after the one above, so shifted pixels or swapped neighbouring rows show up
    // as differences.
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x) screen::plot(x, y, (x * 7 + y * 3) % 16);
    screen::set_colour(15, 0x3F);   // palette entry 0 shows white
    const std::string path = test::temporary_directory("snap") + "/s.png";
    std::string error;
    ASSERT_TRUE(host::write_snapshot(path, error)) << error;
    const auto snapshot = test::read_snapshot(path);
    ASSERT_EQ(snapshot.width, 640);
    ASSERT_EQ(snapshot.height, 350);
    // The PNG pixel density, 48 across to 35 down, makes pixels taller than wide: 350 rows count
    // as 350 × 48 / 35 = 480, which shows the 640 columns at 4:3.
    EXPECT_EQ(snapshot.phys_x, 48u);
    EXPECT_EQ(snapshot.phys_y, 35u);
    ASSERT_EQ(snapshot.palette.size(), 16u);
    EXPECT_EQ(snapshot.palette[0].r, 0xFF);
    EXPECT_EQ(snapshot.palette[6].r, 0xAA);   // brown: AAh, 55h, 00h
    EXPECT_EQ(snapshot.palette[6].g, 0x55);
    EXPECT_EQ(snapshot.palette[6].b, 0x00);
    EXPECT_EQ(snapshot.palette[8].g, 0x55);
    // Counted rather than expected pixel by pixel, so a bad picture gives one failure instead of
    // up to 224,000. It also shows that the palette change after drawing left the stored colour
    // numbers alone.
    int wrong = 0;
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x) wrong += snapshot.at(x, y) != (x * 7 + y * 3) % 16;
    EXPECT_EQ(wrong, 0);
}

// A snapshot that cannot be written ends the program with status 2, the same as a bad setting, and
// the message must name the path.
TEST(Snapshot, UnwritablePathIsAHostFailure) {
    const auto result = test::run_binary(
        "probe", {{"EGA_DISPLAY", "headless"}, {"EGA_SNAPSHOT", "/nonexistent-dir/s.png"}});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("/nonexistent-dir/s.png"), std::string::npos) << result.err;
}
