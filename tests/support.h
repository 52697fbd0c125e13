// Shared helpers of the tests: a fresh machine, runs of the real binaries through
// the headless host, snapshots read back as colour numbers and compared with the
// committed golden pictures, and failures that print readably.
#pragma once

#include "host/host.h"
#include "host/display/picture.h"
#include "screen/draw.h"
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace test {

// How many times longer waits for the programs may be: a sanitized build runs
// them about three times as slow.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr int slowdown = 3;
#else
inline constexpr int slowdown = 1;
#endif

// The machine as a program finds it at start, with `keys` the key script to come
// (display memory filled with a pattern, so that what clears it shows). In a test
// process the host is headless and unpaced unless a test starts it from the
// environment.
void fresh_machine(const std::vector<host::ScriptKey>& keys = {});

// Runs the statements as a program would, with the error stop or end caught.
// Returns the exit that ended them (status 0 and no report if they returned).
host::Exit run_statements(void (*statements)());
template <typename F>
host::Exit run(F&& statements) {
    static F* current;
    current = &statements;
    return run_statements([] { (*current)(); });
}

// A file's whole content; empty when it cannot be read.
std::string slurp(const std::string& path);
// `text` as one word for the shell.
std::string quoted(const std::string& text);

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs build/bin/<program> with these environment variables added (and a
// timeout), in `directory` when given.
RunResult run_binary(const std::string& program, const std::map<std::string, std::string>& environment,
                     const std::string& directory = {});

// Runs build/bin/<program> with these arguments and these environment variables
// added, in `directory` when given; its output and errors caught in a folder of
// the test's, and a run still going after two minutes killed.
RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& environment, const std::string& directory = {});

// Runs build/bin/<program> with these arguments in `directory` (and a timeout).
RunResult run_tool(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& directory);

struct Snapshot {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;   // colour numbers, row by row
    std::vector<host::Rgb> palette;
    std::uint32_t phys_x = 0, phys_y = 0;
    // -1 outside the picture (or for a picture that could not be read).
    int at(int x, int y) const {
        return x < 0 || y < 0 || x >= width || y >= height || pixels.size() < std::size_t(width) * height
                   ? -1
                   : pixels[y * width + x];
    }
};

// Reads an indexed PNG; fails the calling test if it cannot.
Snapshot read_snapshot(const std::string& path);

// A PNG of any colour type as 0xRRGGBB pixels, row by row.
struct RgbImage {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};
// Nothing when the file cannot be read as a PNG.
std::optional<RgbImage> read_rgb(const std::string& path);

// Writes an indexed PNG with the snapshot's palette (and pHYs when it has one).
// False if the file could not be written.
bool write_png(const std::string& path, const Snapshot& picture);

// The visible page of the emulated display as a snapshot of it would hold it.
Snapshot visible_page();

// A 640×350 snapshot of these colour numbers in the default palette.
Snapshot default_snapshot(const std::vector<std::uint8_t>& pixels);

// The running test's own folder, made at first use under $TMPDIR (else /tmp) with
// mkdtemp and named after the test. It is removed when the test passes; a failing
// test keeps it and prints where it is.
std::string test_folder();

// A fresh directory `name`-N in the test's folder.
std::string temporary_directory(const std::string& name);

// What a test starts that could outlive it, recorded in the test's folder (the
// file "started", one line each) so that whatever is left when the test ends, or
// after it crashed, is ended by these ids: at the test's end by the test itself,
// and after a whole ctest run by its cleanup fixture (tests/programs/end_leftovers).
//   process PID START   a process (START: its start time, so that a reused pid is let be)
//   tmux SOCKET         a tmux server, asked to end on its socket
//   xvfb PID DISPLAY    an X server: its lock and socket in /tmp, removed if left behind
//   socket PATH INODE   a socket made outside the folder, removed if still there
//   mount PATH          a file system mounted in the folder, unmounted
void record_started(const std::string& line);
void record_process(int pid);
// A process's start time (field 22 of /proc/PID/stat), or -1 if there is none.
long long process_start_time(int pid);

// Whether process `pid` runs: it exists and has not ended as a zombie waiting
// for its parent (a daemon's parent here may be slow to reap it).
bool running(int pid);

// Ends what `folder`'s "started" names and still runs, removes what it left.
void end_leftovers(const std::string& folder);

// Installs what ends each test's leftovers and removes or keeps its folder (the
// tests' main does).
void keep_test_folders();

// Removes a folder whole, modes that keep its owner out (an unsearchable folder a
// test made) undone first. False, with why in `error`, if something is left.
bool remove_folder(const std::string& folder, std::string& error);

// Size, palette, pixel aspect and every colour number. On a difference it writes
// expected.png, actual.png and difference.png (the expected picture dimmed, the
// differing pixels magenta) into a fresh folder and says where, how many pixels
// differ and which are the first.
::testing::AssertionResult same_picture(const Snapshot& expected, const Snapshot& actual, const std::string& name);

// The committed expected picture `name` (tests/golden/<name>.png).
std::string golden_path(const std::string& name);

// The actual picture against the golden one; a missing golden picture fails with
// how to make it. With REMAKE_GOLDEN=1 in the environment (./dev golden) the actual
// picture, the PNG at `actual_path`, becomes the golden one instead.
::testing::AssertionResult matches_golden(const std::string& name, const std::string& actual_path);

// Pixel positions (x, y); a difference lists the missing and the extra ones, first few of each.
using Pixels = std::set<std::pair<int, int>>;
::testing::AssertionResult same_pixels(const Pixels& actual, const Pixels& expected);

}  // namespace test

// How the value types print in failure messages.
namespace screen {
void PrintTo(const Point& point, std::ostream* out);
void PrintTo(const Rect& rect, std::ostream* out);
void PrintTo(const PathPoint& point, std::ostream* out);
void PrintTo(const Radii& radii, std::ostream* out);
}  // namespace screen

namespace host {
void PrintTo(const Key& key, std::ostream* out);
void PrintTo(const Tap& tap, std::ostream* out);
void PrintTo(const Rgb& rgb, std::ostream* out);
}  // namespace host
