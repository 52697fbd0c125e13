// `viewer PICTURE` and `viewer FOLDER`: what the viewer shows is what it shows
// in a folder where planes make wrote the set; what it cannot use is refused
// before anything is shown; without an argument no JPEG library is loaded, and
// libpng only for a PNG.
#include "host/settings.h"
#include "tests/support.h"

#include <gtest/gtest.h>
#include <png.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using test::slurp;

// Each run below copies this map and adds its own keys, snapshot path or loader settings, so
// nothing set for one run reaches the next.
const std::map<std::string, std::string> headless = {{"EGA_DISPLAY", "headless"}, {"EGA_SPEED", "max"}};

// An RGB picture of smooth gradients, which the conversion has to dither.
void write_gradient_png(const fs::path& path, int width, int height) {
    // The cast comes first so that the whole product is computed as std::size_t; a 300 by 200
    // picture takes 180000 bytes, three to a pixel with no padding between rows.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
            // Red runs from 0 in the first column to 255 in the last: at width 300, x = 299 gives
            // 299 * 255 / 299 = 255. Width and height must both be at least 2, or the divisor here
            // or in the next statement is zero.
            pixel[0] = static_cast<std::uint8_t>(x * 255 / (width - 1));
            pixel[1] = static_cast<std::uint8_t>(y * 255 / (height - 1));
            // Blue climbs along the diagonals and wraps: in a 300 by 200 picture the far corner
            // has x + y = 498, which is stored as 242.
            pixel[2] = static_cast<std::uint8_t>((x + y) % 256);
        }
    // libpng's simplified interface needs the structure zeroed and its version set before the
    // call. The stride of 0 in the write below means tightly packed rows, which is how `pixels` is
    // laid out.
    png_image out{};
    out.version = PNG_IMAGE_VERSION;
    out.width = static_cast<png_uint_32>(width);
    out.height = static_cast<png_uint_32>(height);
    out.format = PNG_FORMAT_RGB;
    ASSERT_TRUE(png_image_write_to_file(&out, path.c_str(), 0, pixels.data(), 0, nullptr));
}

// The snapshot after G Esc of the viewer run in `directory` with `arguments`.
std::string shown_after_g(const fs::path& directory, const std::vector<std::string>& arguments,
                          const std::string& snapshot_name = "shown.png") {
    // `directory` is both the viewer's working folder and the place of the snapshot, so a test
    // that lists the folder afterwards must expect the snapshot there. The checks are EXPECTs
    // because ASSERT cannot be used in a function that returns a value; after a failed run the
    // snapshot is still read.
    auto environment = headless;
    environment["EGA_KEYS"] = "G Esc";
    environment["EGA_SNAPSHOT"] = (directory / snapshot_name).string();
    const test::RunResult run = test::run_program("viewer", arguments, environment, directory.string());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return slurp((directory / snapshot_name).string());
}

// The snapshot of the viewer in a folder where planes make made the set demo from `image`.
std::string shown_from_planes_make(const fs::path& image) {
    // This is the reference the other runs are compared with: planes converts the image in a new
    // folder and the viewer, started there without an argument, shows the set. planes runs inside
    // that folder, so `image` has to be a path that holds from there.
    const fs::path folder = test::temporary_directory("made");
    const test::RunResult made = test::run_tool("planes", {"make", image.string(), "demo"}, folder.string());
    EXPECT_EQ(made.status, 0) << made.err;
    return shown_after_g(folder, {});
}

// Names come back sorted and without their folder, so two listings compare equal whatever order
// the file system gives them in. Subfolders are named but not entered.
std::set<std::string> names_in(const fs::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
    return names;
}

// What ldd says the program in build/bin links, checked to be a real answer.
std::string libraries_linked(const std::string& program) {
    // Standard error is joined to standard output so that a complaint from ldd ends up in the
    // failure message. The quotes keep a build path with spaces as one shell word.
    std::FILE* ldd = ::popen(("ldd '" + std::string(BIN_DIR) + "/" + program + "' 2>&1").c_str(), "r");
    if (!ldd) {
        ADD_FAILURE() << "ldd could not be started";
        return {};
    }
    // The pipe is read until fread gives 0, before pclose waits for ldd; closing earlier could
    // stop ldd in the middle of its output and give a failing status.
    std::string linked;
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, ldd)) linked.append(buffer, got);
    EXPECT_EQ(::pclose(ldd), 0) << linked;
    // The callers look for names that must be absent, and an empty or failed answer would satisfy
    // them. Finding libc.so shows that a real list was read.
    EXPECT_NE(linked.find("libc.so"), std::string::npos) << linked;
    return linked;
}

}  // namespace

// The reference picture is made first through planes, then the same PNG is given straight to the
// viewer. Snapshots are compared as whole files, so one differing byte fails the test.
TEST(ViewerPicture, PngShowsAsPlanesMakeThenTheViewerShowIt) {
    const fs::path pictures = test::temporary_directory("pictures");
    write_gradient_png(pictures / "gradient.png", 300, 200);
    const std::string expected = shown_from_planes_make(pictures / "gradient.png");
    // Two empty results would compare equal, so the reference has to hold something before it is
    // used.
    ASSERT_GT(expected.size(), 100u);

    // From another folder, by a relative and by an absolute path: nothing is written there.
    const fs::path elsewhere = test::temporary_directory("elsewhere");
    EXPECT_EQ(shown_after_g(elsewhere, {(pictures / "gradient.png").string()}), expected);
    // The snapshot the test asked for is the one new name allowed; a converted plane file left
    // behind by the viewer would show up here.
    EXPECT_EQ(names_in(elsewhere), std::set<std::string>{"shown.png"});
    EXPECT_EQ(shown_after_g(pictures, {"gradient.png"}), expected);
    EXPECT_EQ(names_in(pictures), (std::set<std::string>{"gradient.png", "shown.png"}));
}

// The current folder holds a demo set made from the tall picture while the argument names the wide
// one. The two have different shapes, so their snapshots can be told apart.
TEST(ViewerPicture, ThePictureGoesBeforeADemoSetOfTheCurrentFolder) {
    const fs::path folder = test::temporary_directory("both");
    write_gradient_png(folder / "wide.png", 400, 100);
    write_gradient_png(folder / "tall.png", 100, 300);
    ASSERT_EQ(test::run_tool("planes", {"make", "tall.png", "demo"}, folder.string()).status, 0);
    const std::string tall = shown_after_g(folder, {}, "tall-shown.png");
    const std::string wide = shown_after_g(folder, {"wide.png"}, "wide-shown.png");
    // If the demo set won over the argument, both runs would show the tall picture and this would
    // fail. The next check then proves that the wide one was shown, and not merely something else.
    EXPECT_NE(wide, tall);
    EXPECT_EQ(wide, shown_from_planes_make(folder / "wide.png"));
}

TEST(ViewerPicture, FolderGivesItsDemoSetOrItsOnlySet) {
    const fs::path pictures = test::temporary_directory("pictures");
    write_gradient_png(pictures / "gradient.png", 320, 240);
    write_gradient_png(pictures / "other.png", 160, 300);
    // One reference serves every case, because the first set in each is made from gradient.png.
    // Where a second set exists it comes from other.png, so choosing the wrong set changes the
    // snapshot.
    const std::string expected = shown_from_planes_make(pictures / "gradient.png");
    const fs::path elsewhere = test::temporary_directory("elsewhere");

    struct Case {
        const char* what;
        std::vector<std::string> sets;   // BASE of each set planes makes there; the first from gradient.png
        // Pairs of old and new file name, applied after planes has written the set.
        std::vector<std::pair<std::string, std::string>> renamed;
    };
    const Case cases[] = {
        {"a demo set beside another", {"demo", "holiday"}, {}},
        {"a set of another name", {"holiday"}, {}},
        {"a set whose files' names are in other letter cases",
         {"holiday"},
         {{"holiday.BLU", "Holiday.blu"}, {"holiday.GRN", "HOLIDAY.grn"}, {"holiday.RED", "holiday.red"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = test::temporary_directory("sets");
        // A file that belongs to no set lies in each folder, so the search for sets has to pass
        // over it.
        std::ofstream(folder / "notes.txt") << "not a plane file\n";
        for (std::size_t i = 0; i < c.sets.size(); ++i) {
            const std::string image = (pictures / (i == 0 ? "gradient.png" : "other.png")).string();
            ASSERT_EQ(test::run_tool("planes", {"make", image, c.sets[i]}, folder.string()).status, 0);
        }
        // planes writes the extensions in capitals. The third case gives three of the four files
        // another mix of cases and leaves holiday.INT as it is, so the files agree in neither base
        // nor extension unless case is ignored.
        for (const auto& [from, to] : c.renamed) fs::rename(folder / from, folder / to);
        // Taken after the renames, so the comparison at the end covers just what the two viewer
        // runs did to the folder.
        const auto before = names_in(folder);
        EXPECT_EQ(shown_after_g(elsewhere, {folder.string()}), expected);
        // The same folder with a slash at its end must give the same picture, although the last
        // component of such a path is empty.
        EXPECT_EQ(shown_after_g(elsewhere, {folder.string() + "/"}), expected);
        EXPECT_EQ(names_in(folder), before);
    }
}

// A set in the folder with a plane missing stops as the viewer in that folder
// would, and the host's line names the file where it was looked for.
TEST(ViewerPicture, FolderWithAPlaneMissingStopsWithError53) {
    const fs::path pictures = test::temporary_directory("pictures");
    write_gradient_png(pictures / "gradient.png", 320, 240);
    // The set lies one level below the folder the viewer starts in, so the argument can be the
    // relative name `set`. The message then shows both forms: the full path where the file was
    // looked for and the typed path in the suggested command.
    const fs::path folder = pictures / "set";
    fs::create_directory(folder);
    ASSERT_EQ(test::run_tool("planes", {"make", "../gradient.png", "holiday"}, folder.string()).status, 0);
    fs::remove(folder / "holiday.RED");
    const test::RunResult run = test::run_program("viewer", {"set"}, headless, pictures.string());
    // Status 1 belongs to a stop inside the running program; arguments refused before the start
    // give 2 in the tests below.
    EXPECT_EQ(run.status, 1);
    // The number after pgm-ctr is written out here. It follows the place of the loading statement
    // in viewer/viewer.cpp, so moving that statement means changing this text too.
    EXPECT_EQ(run.err, "Error 53 at pgm-ctr: 61\nviewer: holiday.RED: no such file in " + folder.string() +
                           " (planes make IMAGE.png set/holiday makes one)\n");
}

TEST(ViewerPicture, WhatCannotBeUsedIsRefusedBeforeAnythingIsShown) {
    const fs::path folder = test::temporary_directory("refused");
    write_gradient_png(folder / "good.png", 64, 48);
    fs::copy_file(folder / "good.png", folder / "cut.png");
    // A PNG signature takes 8 bytes and the header chunk 25, so 60 bytes keep both. The file is
    // still recognised as a PNG and fails later, for being cut short, and not as an unknown type.
    fs::resize_file(folder / "cut.png", 60);
    std::ofstream(folder / "notes.txt") << "plain text\n";
    fs::create_directory(folder / "empty");
    fs::create_directory(folder / "two");
    for (const char* base : {"alpha", "beta"})
        ASSERT_EQ(test::run_tool("planes", {"make", "../good.png", base}, (folder / "two").string()).status, 0);
    fs::create_directory(folder / "partly");
    // One file of a set, with its extension in either case, is enough for its base to be counted.
    // gamma is created before delta, yet the message expected below names delta first: the bases
    // are listed in sorted order, not in the order of creation.
    std::ofstream(folder / "partly" / "gamma.BLU") << "x";
    std::ofstream(folder / "partly" / "delta.int") << "x";

    struct Case {
        std::vector<std::string> arguments;
        std::string message;   // the whole of standard error
    };
    // The last case needs `-x` to be absent from the folder, which is why the picture of that name
    // is copied in after the loop. Without `--` the same word is reported as an unknown option.
    const Case cases[] = {
        {{"missing.png"}, "viewer: missing.png: No such file or directory\n"},
        {{"notes.txt"}, "viewer: notes.txt: not a PNG or JPEG file\n"},
        {{"cut.png"}, "viewer: cut.png: unreadable PNG: the file ends too soon\n"},
        {{"empty"}, "viewer: empty: no plane picture set in this folder (BASE.BLU, BASE.GRN, BASE.RED, BASE.INT)\n"},
        {{"two"}, "viewer: two: several plane picture sets in this folder (alpha, beta) and none called demo\n"},
        {{"partly"}, "viewer: partly: several plane picture sets in this folder (delta, gamma) and none called demo\n"},
        {{"-x"}, "viewer: unknown option -x (viewer --help tells how to use it)\n"},
        {{"good.png", "good.png"}, "viewer: one PICTURE or FOLDER at a time, not 2 (viewer --help tells how to use it)\n"},
        {{""}, "viewer: an empty argument names no PICTURE or FOLDER (viewer --help tells how to use it)\n"},
        {{"--", "-x"}, "viewer: -x: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& argument : c.arguments) shown += " '" + argument + "'";
        SCOPED_TRACE("viewer" + shown);
        auto environment = headless;
        environment["EGA_KEYS"] = "G Esc";
        // The snapshot path is set although no picture is expected: its absence after the run is
        // the evidence that the viewer stopped before showing anything.
        environment["EGA_SNAPSHOT"] = (folder / "shown.png").string();
        const test::RunResult run = test::run_program("viewer", c.arguments, environment, folder.string());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fs::exists(folder / "shown.png")) << "the screen was set up";
    }
    // `--` lets a picture whose name begins with `-` through.
    fs::copy_file(folder / "good.png", folder / "-x");
    // The runs use separate snapshot names in the one folder. Equal bytes mean that the name `-x`
    // reached the same picture as good.png.
    EXPECT_EQ(shown_after_g(folder, {"--", "-x"}), shown_after_g(folder, {"good.png"}, "good-shown.png"));
}

TEST(ViewerPicture, UnreadableFolderIsRefused) {
    // File permissions do not stop root, so the refusal could not be produced.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any folder";
    const fs::path folder = test::temporary_directory("locked");
    fs::create_directory(folder / "locked");
    ::chmod((folder / "locked").c_str(), 0);
    // The permissions are given back directly after the run and before the checks, so the folder
    // can be opened and removed again whatever the checks find.
    const test::RunResult run = test::run_program("viewer", {"locked"}, headless, folder.string());
    ::chmod((folder / "locked").c_str(), 0755);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "viewer: locked: Permission denied\n");
}

// libjpeg and libexif are opened only for a JPEG: the viewer does not link
// them, and a start without a JPEG does not load them.
TEST(ViewerPicture, NoJpegLibraryWithoutAJpeg) {
    // Linking and loading are checked separately: ldd shows what the program asks for at its
    // start, but not a library that it opens by itself while running. The loop below covers that
    // second way.
    const std::string linked = libraries_linked("viewer");
    EXPECT_EQ(linked.find("libjpeg"), std::string::npos) << linked;
    EXPECT_EQ(linked.find("libexif"), std::string::npos) << linked;

    const fs::path folder = test::temporary_directory("loaded");
    write_gradient_png(folder / "gradient.png", 64, 48);
    auto environment = headless;
    environment["EGA_KEYS"] = "Esc";
    // This makes the glibc loader report the files it handles on standard error, so these runs
    // cannot expect standard error to be empty.
    environment["LD_DEBUG"] = "files";
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {(folder / "gradient.png").string()}}) {
        SCOPED_TRACE(arguments.empty() ? "no argument" : "a PNG");
        const test::RunResult run = test::run_program("viewer", arguments, environment, SOURCE_DIR "/viewer/demo");
        EXPECT_EQ(run.status, 0) << run.err;
        // The searches that follow pass on an empty text. Seeing libc.so in the report first shows
        // that the loader really was reporting.
        EXPECT_NE(run.err.find("file=libc.so"), std::string::npos) << "LD_DEBUG said nothing";
        EXPECT_EQ(run.err.find("libjpeg"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("libexif"), std::string::npos) << run.err;
    }
}

// libpng (and zlib beneath it) is opened when a PNG is first written or read:
// neither program links it, and a run that makes and reads no PNG never loads it.
TEST(ViewerPicture, PngLibraryOnlyWhenAPngIsWrittenOrRead) {
    for (const char* program : {"recorder", "viewer"}) {
        SCOPED_TRACE(program);
        const std::string linked = libraries_linked(program);
        EXPECT_EQ(linked.find("libpng"), std::string::npos) << linked;
        EXPECT_EQ(linked.find("libz"), std::string::npos) << linked;
    }

    const fs::path folder = test::temporary_directory("png-loaded");
    write_gradient_png(folder / "gradient.png", 64, 48);
    struct Case {
        const char* what;
        const char* program;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> settings;
        // Whether the run needs PNG code at all: writing a snapshot and reading a PNG do, while
        // starting up or showing plane files does not.
        bool loads_libpng;
    };
    const Case cases[] = {
        {"the recorder, nothing written", "recorder", {}, {}, false},
        {"the recorder, a snapshot", "recorder", {}, {{"EGA_SNAPSHOT", (folder / "shot.png").string()}}, true},
        {"the viewer, its picture set", "viewer", {}, {}, false},
        {"the viewer, a PNG", "viewer", {(folder / "gradient.png").string()}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto environment = headless;
        environment["EGA_KEYS"] = "Esc";
        environment["LD_DEBUG"] = "files";
        // Applied last, so a case can add to the common settings or replace one of them.
        for (const auto& [name, value] : c.settings) environment[name] = value;
        const test::RunResult run = test::run_program(c.program, c.arguments, environment, SOURCE_DIR "/viewer/demo");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("file=libc.so"), std::string::npos) << "LD_DEBUG said nothing";
        // Both directions are checked by one comparison: the library must appear where the case
        // needs it and must be missing where it does not.
        EXPECT_EQ(run.err.find("file=libpng16.so.16") != std::string::npos, c.loads_libpng) << run.err;
    }
    // Just the recorder's snapshot case names this file. Its presence shows that libpng was loaded
    // there for a picture that was really written.
    EXPECT_TRUE(fs::exists(folder / "shot.png"));
}

// Where libpng cannot be loaded (here a broken one found first), every PNG the
// programs would write or read is refused with the loader's reason, and nothing
// is left in the snapshot's place.
TEST(ViewerPicture, WithoutLibpngAPngIsRefusedWithTheReason) {
    const fs::path folder = test::temporary_directory("no-libpng");
    // The test program writes this picture with its own libpng. The changed library path below
    // goes to the child processes alone, so this call is not affected.
    write_gradient_png(folder / "gradient.png", 64, 48);
    const fs::path libraries = folder / "libraries";
    fs::create_directory(libraries);
    // The loader searches LD_LIBRARY_PATH before the system folders, so it meets this text file
    // first and fails to load it.
    std::ofstream(libraries / "libpng16.so.16") << "not a library\n";
    const std::string snapshot = (folder / "shot.png").string();
    const std::string picture = (folder / "gradient.png").string();
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> settings;
        std::string message;   // the start of the one line on standard error
    };
    const Case cases[] = {
        {"recorder", {}, {{"EGA_SNAPSHOT", snapshot}},
         "recorder: the snapshot " + snapshot + " could not be written: libpng is not installed ("},
        {"viewer", {picture}, {}, "viewer: " + picture + ": libpng is not installed ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        auto environment = headless;
        environment["EGA_KEYS"] = "Esc";
        environment["LD_LIBRARY_PATH"] = libraries.string();
        for (const auto& [name, value] : c.settings) environment[name] = value;
        const test::RunResult run = test::run_program(c.program, c.arguments, environment, SOURCE_DIR "/viewer/demo");
        EXPECT_EQ(run.status, 2) << run.err;
        // A search backwards from position 0 can match only at the start, so this asks whether
        // standard error begins with the message.
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
        // The search starts behind the expected message, so the library's name has to come from
        // the reason in the brackets and not from a path printed earlier.
        EXPECT_NE(run.err.find("libpng16.so.16", c.message.size()), std::string::npos) << "the loader's reason";
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    EXPECT_FALSE(fs::exists(snapshot));
}

// Calls the argument reader directly, without starting a program. The refusals here are the bare
// texts; when the viewer runs, they appear between its name and the hint about --help.
TEST(ViewerPicture, ArgumentsTakeOnePictureOrFolder) {
    struct Case {
        std::vector<std::string> arguments;
        bool taken;
        // No value means that no argument was given, which is a valid start; that is kept apart
        // from an empty string, which is refused.
        std::optional<std::string> argument;
        std::string error;
    };
    // The first `--` ends the options and is dropped, so in `-- --` the second one is a file name.
    // An unknown option is reported ahead of a wrong count: `photo.jpg --fast` holds two words,
    // but the message is about --fast.
    const Case cases[] = {
        {{}, true, std::nullopt, ""},
        {{"photo.jpg"}, true, "photo.jpg", ""},
        {{"-"}, true, "-", ""},   // a file called "-", not an option
        {{"--", "-photo.jpg"}, true, "-photo.jpg", ""},
        {{"--", "--"}, true, "--", ""},
        {{"--"}, true, std::nullopt, ""},
        {{"-x"}, false, std::nullopt, "unknown option -x"},
        {{"photo.jpg", "--fast"}, false, std::nullopt, "unknown option --fast"},
        {{"a", "b", "c"}, false, std::nullopt, "one PICTURE or FOLDER at a time, not 3"},
        {{""}, false, std::nullopt, "an empty argument names no PICTURE or FOLDER"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& argument : c.arguments) shown += " '" + argument + "'";
        SCOPED_TRACE(shown);
        // Both results start fresh for each case, so a value left by the case before cannot make
        // this one pass.
        std::optional<std::string> argument;
        std::string error;
        EXPECT_EQ(host::read_argument(c.arguments, argument, error), c.taken);
        EXPECT_EQ(error, c.error);
        // After a refusal the argument's value is left open; just the return value and the error
        // text are fixed.
        if (c.taken) {
            EXPECT_EQ(argument, c.argument);
        }
    }
}
