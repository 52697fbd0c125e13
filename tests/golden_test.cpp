// The programs' whole pictures, pinned: each case runs the real binary headless and
// compares its snapshot with the committed one in tests/golden/. `./dev golden`
// remakes them on purpose; nothing else does.
#include "tests/support.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct Case {
    const char* golden;
    const char* program;
    const char* keys;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.program << " with EGA_KEYS=" << c.keys; }

// The recorder by poll (see the poll numbering of the host contract): the face
// alone, step 0 only, steps 0 to 297, the whole sweep, and after the restore. The
// viewer on the shipped demo set: the menu, the revealed picture, then cleared.
const Case cases[] = {
    {"recorder-esc", "recorder", "Esc"},
    {"recorder-3-esc", "recorder", "3:Esc"},
    {"recorder-300-esc", "recorder", "300:Esc"},
    {"recorder-620-esc", "recorder", "620:Esc"},
    {"recorder-621-esc", "recorder", "621:Esc"},
    {"viewer-menu", "viewer", "Esc"},
    {"viewer-g", "viewer", "G 2:Esc"},
    {"viewer-g-e", "viewer", "G 2:E 3:Esc"},
};

class Golden : public ::testing::TestWithParam<Case> {};

TEST_P(Golden, SnapshotMatchesTheCommittedPicture) {
    const Case& c = GetParam();
    const std::string snapshot = test::temporary_directory(c.golden) + "/snapshot.png";
    const auto run = test::run_binary(
        c.program, {{"EGA_DISPLAY", "headless"}, {"EGA_SPEED", "max"}, {"EGA_KEYS", c.keys}, {"EGA_SNAPSHOT", snapshot}},
        std::string(SOURCE_DIR) + "/viewer/demo");
    ASSERT_EQ(run.status, 0) << c.program << " " << c.keys << ": " << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(test::matches_golden(c.golden, snapshot)) << c.program << " with EGA_KEYS=" << c.keys;
}

INSTANTIATE_TEST_SUITE_P(Programs, Golden, ::testing::ValuesIn(cases),
                         [](const auto& case_info) {
                             std::string name = case_info.param.golden;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

}  // namespace
