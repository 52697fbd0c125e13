// Shared helpers of the tests: a fresh screen, runs of the real binaries through
// the headless host, and snapshots read back as colour numbers.
#pragma once

#include "host/host.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace test {

// Frame, screen and display as a program finds them at start. In a test process the
// host is headless and unpaced unless a test starts it from the environment.
void fresh_machine();

// Runs the statements as a program would, with the error stop or end caught.
// Returns the exit that ended them (status 0 and no report if they returned).
host::Exit run_statements(void (*statements)());
template <typename F>
host::Exit run(F&& statements) {
    static F* current;
    current = &statements;
    return run_statements([] { (*current)(); });
}

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs build/bin/<program> with these environment variables added (and a
// timeout), in `directory` when given.
RunResult run_binary(const std::string& program, const std::map<std::string, std::string>& environment,
                     const std::string& directory = {});

struct Snapshot {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;   // colour numbers, row by row
    std::vector<host::Rgb> palette;
    std::uint32_t phys_x = 0, phys_y = 0;
    int at(int x, int y) const { return pixels[y * width + x]; }
};

// Reads an indexed PNG; fails the calling test if it cannot.
Snapshot read_snapshot(const std::string& path);

// A fresh directory under the test's temporary area.
std::string temporary_directory(const std::string& name);

// Writes the actual picture and a diff (wrong pixels in magenta) next to the test
// output and returns where they are, for a failure message.
std::string save_mismatch(const std::string& name, const Snapshot& actual, const std::vector<std::uint8_t>& expected);

}  // namespace test
