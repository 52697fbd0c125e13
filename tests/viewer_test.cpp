/*
 * Runs the viewer headless on plane files of random bytes and compares its snapshot with a picture
 * computed here. While writing the files, the helper also builds the picture they stand for;
 * further helpers derive from it what the reveal should show, or draw the menu from the font. A
 * run returns both the process result and the snapshot, so a test can judge a failed run as well
 * as a good one. The cases of the key test share one set on disk, and the old snapshot is removed
 * before each run.
 */
#include "screen/font.h"
#include "tests/support.h"
#include "viewer/memory_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Picture = std::vector<std::uint8_t>;

namespace {

constexpr int width = host::screen_width;
constexpr int height = host::screen_height;

// A random picture set in `directory`; returns the picture it holds.
Picture write_random_set(const fs::path& directory, unsigned seed) {
    // A fixed seed gives the same bytes on each run and platform, so a failing picture can be made
    // again.
    std::mt19937 random(seed);
    Picture picture(width * height, 0);
    for (const viewer::PlaneFile& file : viewer::plane_files) {
        std::vector<std::uint8_t> data(viewer::picture_bytes);
        for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
        // The planes are read as one run of bits, leftmost pixel in the top bit: pixel 10 is bit
        // 0x20 of byte 1. This works across rows because a row of 640 pixels fills whole bytes.
        // Each plane adds its own bit to the colour number, so plane 3 adds 8.
        for (int i = 0; i < width * height; ++i)
            if (data[i / 8] & (0x80 >> (i % 8))) picture[i] |= static_cast<std::uint8_t>(1 << file.plane);
        const auto bytes = viewer::image_file_bytes(viewer::display_segment, viewer::picture_offset, data);
        std::ofstream(directory / ("demo" + std::string(file.extension)), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return picture;
}

// What the reveal shows of a picture: rows 1–349, columns 1–639; row 0 and column 0 stay 0.
Picture revealed(const Picture& picture) {
    // Random data lights pixels in row 0 and column 0 too, so a reveal that copied them would be
    // noticed.
    Picture shown(width * height, 0);
    for (int y = 1; y < height; ++y)
        for (int x = 1; x < width; ++x) shown[y * width + x] = picture[y * width + x];
    return shown;
}

// Draws the expected text from the same font the screen code uses, in colour 15 on 0. Rows and
// columns count from 1 and a cell is 8 by 14 pixels, so the text at (10, 10) begins at x = 72, y =
// 126.
Picture menu() {
    Picture shown(width * height, 0);
    auto print = [&](int row, int column, const std::string& text) {
        for (std::size_t i = 0; i < text.size(); ++i)
            for (int line = 0; line < 14; ++line)
                for (int bit = 0; bit < 8; ++bit)
                    if (screen::font_8x14[static_cast<std::uint8_t>(text[i])][line] & (0x80 >> bit))
                        shown[((row - 1) * 14 + line) * width + (column - 1 + static_cast<int>(i)) * 8 + bit] = 15;
    };
    print(10, 10, "Press 'G' to start");
    print(11, 10, "Press 'E' to Clear Screen");
    print(13, 10, "Press ESC to exit to DOS");
    return shown;
}

// Finds the first line of the viewer's source that contains `statement`, counting from 1, so the
// expected error text follows the source when it is edited. If the statement is gone the result is
// -1, which matches no real message.
int line_of(const std::string& statement) {
    std::ifstream source(std::string(SOURCE_DIR) + "/viewer/viewer.cpp");
    std::string line;
    for (int number = 1; std::getline(source, line); ++number)
        if (line.find(statement) != std::string::npos) return number;
    return -1;
}

struct Shown {
    test::RunResult run;
    test::Snapshot snapshot;
};

Shown run_viewer(const fs::path& directory, const std::string& keys) {
    const std::string snapshot = (directory / "shown.png").string();
    // Tests run the viewer several times in one folder; without this, a run that wrote nothing
    // would be judged by the snapshot of the run before.
    fs::remove(snapshot);
    Shown shown;
    shown.run = test::run_binary("viewer",
                                 {{"EGA_DISPLAY", "headless"}, {"EGA_SPEED", "max"}, {"EGA_KEYS", keys},
                                  {"EGA_SNAPSHOT", snapshot}},
                                 directory.string());
    shown.snapshot = test::read_snapshot(snapshot);
    return shown;
}

void expect_shows(const Shown& shown, const Picture& expected, const std::string& name) {
    EXPECT_EQ(shown.run.status, 0) << shown.run.err;
    // The sizes are asserted before the pixels are compared, so a missing or wrongly sized
    // snapshot ends the check here.
    ASSERT_EQ(shown.snapshot.width, width);
    ASSERT_EQ(shown.snapshot.height, height);
    EXPECT_TRUE(test::same_picture(test::default_snapshot(expected), shown.snapshot, name));
}

TEST(Viewer, KeysAndWhatTheyShow) {
    const fs::path directory = test::temporary_directory("set");
    const Picture picture = write_random_set(directory, 1987);
    const Picture blank(width * height, 0);
    // Keys act in order, so the last G or E decides what remains: `G E` ends blank and `E G` ends
    // revealed. Other keys leave the menu standing.
    const struct {
        const char* keys;
        Picture expected;
    } cases[] = {
        {"G Esc", revealed(picture)},
        {"g Esc", revealed(picture)},
        {"Esc", menu()},
        {"E Esc", blank},
        {"e Esc", blank},
        {"G E Esc", blank},
        {"E G Esc", revealed(picture)},
        {"G G Esc", revealed(picture)},
        {"F1 Up Esc", menu()},
        {"x 5:Esc", menu()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        expect_shows(run_viewer(directory, c.keys), c.expected, "viewer");
    }
}

TEST(Viewer, MissingPlaneFileStopsBeforeTheMenu) {
    const fs::path directory = test::temporary_directory("set");
    write_random_set(directory, 7);
    fs::remove(directory / "demo.RED");
    const Shown shown = run_viewer(directory, "Esc");
    EXPECT_EQ(shown.run.status, 1);
    // The viewer got no argument, so the error stands alone, without the extra line that follows
    // it when a folder was named.
    EXPECT_EQ(shown.run.err,
              "Error 53 at pgm-ctr: " + std::to_string(line_of("load_plane_picture(prefix, base);")) + "\n");
    // The snapshot is there even after the error stop and must be blank. The comparison is made
    // inside EXPECT_TRUE, so a failure prints the message and not the whole picture.
    EXPECT_TRUE(shown.snapshot.pixels == Picture(width * height, 0)) << "the menu or the picture was shown";
}

TEST(Viewer, FindsTheDemoSetNextToTheBinaries) {
    // The set has to lie in the binaries' folder, since the run below starts there without an
    // argument and finds its files by the current folder.
    for (const viewer::PlaneFile& file : viewer::plane_files)
        EXPECT_TRUE(fs::exists(fs::path(BIN_DIR) / ("demo" + std::string(file.extension))));
    const auto result = test::run_binary("viewer", {{"EGA_DISPLAY", "headless"}, {"EGA_SPEED", "max"},
                                                    {"EGA_KEYS", "G Esc"}},
                                         BIN_DIR);
    EXPECT_EQ(result.status, 0) << result.err;
}

}  // namespace
