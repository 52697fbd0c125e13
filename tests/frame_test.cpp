#include "frame/frame.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace frame;

namespace {
// The line of the probe's source that holds `statement`: its location number.
int line_of(const std::string& statement) {
    std::ifstream source(std::string(SOURCE_DIR) + "/tests/programs/probe.cpp");
    std::string line;
    for (int number = 1; std::getline(source, line); ++number)
        if (line.find(statement) != std::string::npos) return number;
    return -1;
}
}  // namespace

TEST(ErrorStop, ProbeReportsRefusedLocateOnStandardError) {
    const auto result = test::run_binary("probe", {{"EGA_DISPLAY", "headless"}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Error 5 at pgm-ctr: " + std::to_string(line_of("locate(26, 1);")) + "\n");
    EXPECT_EQ(result.out, "");
}
