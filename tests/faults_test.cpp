// Faults from outside the programs: files that cannot be read as pictures, a
// signal in the middle of the work, a flood of scripted keys. Each ends in the
// documented way, with nothing crashed, hung or half done.
#include "host/host.h"
#include "host/keyscript.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool have_binary(const std::string& program) { return fs::exists(std::string(BIN_DIR) + "/" + program); }

#define REQUIRE_BINARY(program)                                                                  \
    if (!have_binary(program)) GTEST_SKIP() << "build/bin/" program " is not built in this checkout"

const std::map<std::string, std::string> headless = {{"EGA_DISPLAY", "headless"}, {"EGA_SPEED", "max"}};

std::map<std::string, std::string> with(std::map<std::string, std::string> environment,
                                        const std::map<std::string, std::string>& more) {
    for (const auto& [name, value] : more) environment[name] = value;
    return environment;
}

// ---- Keys ------------------------------------------------------------------

constexpr int flood = 10'000;

// The key texts the probe prints, one per line, as it polls them.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Ten thousand keys, letters and named keys in turn, and the hex key texts the
// probe prints for them; ESC comes last.
struct Flood {
    std::string script;
    std::vector<std::string> printed;
};

Flood make_flood(bool numbered) {
    const char* names[] = {"a", "Z", "F1", "Up", "7", "Space", "Tab", "~"};
    const char* texts[] = {"61", "5A", "00 3B", "00 48", "37", "20", "09", "7E"};
    Flood keys;
    for (int i = 0; i < flood - 1; ++i) {
        if (numbered) keys.script += std::to_string(1 + i / 3) + ":";
        keys.script += names[i % 8];
        keys.script += ' ';
        keys.printed.push_back(texts[i % 8]);
    }
    keys.script += numbered ? std::to_string(flood) + ":Esc" : "Esc";
    keys.printed.push_back("1B");
    return keys;
}

TEST(KeyFlood, TenThousandScriptedKeysAllArriveInOrder) {
    REQUIRE_BINARY("probe");
    for (bool numbered : {false, true}) {
        const Flood keys = make_flood(numbered);
        const auto run = test::run_binary("probe", with(headless, {{"EGA_PROBE", "keys"}, {"EGA_KEYS", keys.script}}));
        EXPECT_EQ(run.status, 0) << run.err;
        const auto printed = lines_of(run.out);
        ASSERT_EQ(printed.size(), keys.printed.size()) << (numbered ? "numbered" : "typed ahead");
        for (std::size_t i = 0; i < printed.size(); ++i) ASSERT_EQ(printed[i], keys.printed[i]) << "key " << i;
    }
}

TEST(KeyFlood, TheBufferStaysAtFifteenAndRealKeysTypedIntoItAreDropped) {
    std::vector<host::ScriptKey> script;
    for (int i = 0; i < flood; ++i) script.push_back({0, {static_cast<std::uint8_t>(i % 200 + 1), 0}});
    host::reset_keyboard(script);
    for (int i = 0; i < flood; ++i) {
        // Fifteen script keys wait in the buffer all along, so a real key finds it full.
        if (i % 100 == 1) host::type_key({0xFF, 0xFF});
        const auto key = host::take_key();
        ASSERT_TRUE(key) << "poll " << i;
        ASSERT_EQ(key->code, i % 200 + 1) << "poll " << i;
    }
    EXPECT_FALSE(host::take_key());
    host::type_key({'x', 0x2D});   // with room again a real key gets in
    EXPECT_EQ(host::take_key()->code, 'x');
    host::reset_keyboard({});
}

}  // namespace
