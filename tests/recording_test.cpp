// Recordings: the real recorder run headless with EGA_RECORD, the GIF read back
// frame by frame and laid over one another as a viewer would show them.
#include "host/keys.h"
#include "host/keyscript.h"
#include "recorder/recorder.h"
#include "tests/support.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

struct Played {
    int frames = 0;
    long long hundredths = 0;                 // the delays added up
    std::vector<std::uint8_t> last;           // the page after the last frame, colour numbers
    std::vector<host::Rgb> last_colours;      // the colour table of the last frame
    std::set<std::vector<std::uint32_t>> tables;   // every frame's colour table, as 0xRRGGBB
    bool colours_of_the_palette = true;       // every table entry a level 00h, 55h, AAh or FFh
    bool frames_inside = true;                // every frame within the 640×350 page
};

Played play(const std::string& path) {
    Played played;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) {
        ADD_FAILURE() << "cannot open " << path << ": " << GifErrorString(error);
        return played;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        ADD_FAILURE() << "cannot read " << path << ": " << GifErrorString(gif->Error);
        DGifCloseFile(gif, &error);
        return played;
    }
    EXPECT_EQ(gif->SWidth, 640);
    EXPECT_EQ(gif->SHeight, 350);
    played.last.assign(640 * 350, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        const GifImageDesc& where = image.ImageDesc;
        GraphicsControlBlock control{};
        DGifSavedExtensionToGCB(gif, i, &control);
        played.hundredths += control.DelayTime;
        const ColorMapObject* map = where.ColorMap ? where.ColorMap : gif->SColorMap;
        played.last_colours.clear();
        std::vector<std::uint32_t> table;
        for (int c = 0; c < map->ColorCount; ++c) {
            const GifColorType colour = map->Colors[c];
            played.last_colours.push_back({colour.Red, colour.Green, colour.Blue});
            table.push_back(std::uint32_t{colour.Red} << 16 | colour.Green << 8 | colour.Blue);
            for (int level : {colour.Red, colour.Green, colour.Blue})
                if (level % 0x55 != 0) played.colours_of_the_palette = false;
        }
        played.tables.insert(table);
        if (where.Left < 0 || where.Top < 0 || where.Left + where.Width > 640 || where.Top + where.Height > 350) {
            played.frames_inside = false;
            continue;
        }
        for (int y = 0; y < where.Height; ++y)
            for (int x = 0; x < where.Width; ++x)
                played.last[(where.Top + y) * 640 + where.Left + x] = image.RasterBits[y * where.Width + x];
    }
    played.frames = gif->ImageCount;
    DGifCloseFile(gif, &error);
    return played;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The emulated time the recorder spends until ESC at poll 620, run in this process.
long long emulated_milliseconds_until_esc_at_620() {
    test::fresh_machine({{620, host::key_named("Esc").value()}});
    test::run_statements(recorder::statements);
    return static_cast<long long>((host::machine.elapsed + host::machine.pending_work) / 1'000'000);
}

TEST(Recording, TheLastFrameIsTheSnapshotAndTheDelaysTheEmulatedTime) {
    const std::string directory = test::temporary_directory("record");
    const auto record = [&](const std::string& speed) {
        const test::RunResult result = test::run_binary(
            "recorder", {{"EGA_DISPLAY", "headless"}, {"EGA_SPEED", speed}, {"EGA_KEYS", "620:Esc"},
                         {"EGA_RECORD", "r-" + speed + ".gif"}, {"EGA_SNAPSHOT", "s-" + speed + ".png"}},
            directory);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        return directory + "/r-" + speed;
    };
    const std::string fastest = record("max");
    const Played played = play(fastest + ".gif");
    ASSERT_GT(played.frames, 100);
    EXPECT_TRUE(played.colours_of_the_palette);
    EXPECT_TRUE(played.frames_inside);
    // Every frame's table is the recorder's palette, all 16 entries in order, the
    // colours the chart does not show as well: the default colours of the display.
    const std::set<std::vector<std::uint32_t>> palette{{0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                                        0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                                        0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF}};
    EXPECT_EQ(played.tables, palette);

    const test::Snapshot snapshot = test::read_snapshot(directory + "/s-max.png");
    ASSERT_EQ(snapshot.pixels.size(), played.last.size());
    int differing = 0;
    for (std::size_t i = 0; i < played.last.size(); ++i) {
        const host::Rgb shown = played.last_colours.at(played.last[i]);
        const host::Rgb wanted = snapshot.palette.at(snapshot.pixels[i]);
        differing += shown.r != wanted.r || shown.g != wanted.g || shown.b != wanted.b;
    }
    EXPECT_EQ(differing, 0) << "pixels of the last frame unlike the snapshot";

    const long long emulated = emulated_milliseconds_until_esc_at_620();
    EXPECT_GT(emulated, 5000);
    EXPECT_NEAR(played.hundredths * 10, emulated, 20) << "within one frame";

    // Paced four times as fast, the same emulated time and so the same file.
    const std::string paced = record("4");
    EXPECT_TRUE(slurp(fastest + ".gif") == slurp(paced + ".gif")) << "speed 4 made another file";
}

TEST(Recording, APathThatCannotBeWrittenIsRefusedAtStartAndLeavesNothing) {
    const std::string directory = test::temporary_directory("record-refused");
    std::ofstream(directory + "/plain") << "before";
    for (const std::string path : {"missing/r.gif", "plain/r.gif"}) {
        SCOPED_TRACE(path);
        const test::RunResult result = test::run_binary(
            "recorder", {{"EGA_DISPLAY", "headless"}, {"EGA_SPEED", "max"}, {"EGA_KEYS", "Esc"}, {"EGA_RECORD", path}},
            directory);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err.rfind("recorder: EGA_RECORD: " + path + " cannot be written: ", 0), 0u) << result.err;
    }
    EXPECT_EQ(slurp(directory + "/plain"), "before");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory), {}), 1);
}

}  // namespace
