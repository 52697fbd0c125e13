// The window: where the picture lies in it, how the planes become its pixels,
// and a real window under a virtual X server (skipped without Xvfb and xdotool).
#include "host/files/captures.h"
#include "host/display/picture.h"
#include "tests/process.h"
#include "tests/support.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

// What a window manager sends when the close button is pressed (close_window.cpp).
bool ask_to_close(const std::string& display_name, const std::string& window);
bool destroy_window(const std::string& display_name, const std::string& window);

namespace {

using test::slurp;

using namespace std::chrono_literals;

// ---- The shape of the picture ------------------------------------------------

TEST(PictureLayout, WholeMultiplesOf350LinesAtFourThirdsWidth) {
    struct Case {
        int area_width, area_height;
        host::PictureLayout expected;
    };
    const Case cases[] = {
        {933, 700, {0, 0, 933, 700, 2, 2}},        // the default window: exactly the picture
        {1000, 800, {33, 50, 933, 700, 2, 2}},      // more room, not enough for 1050 lines: border round it
        {1920, 1080, {260, 15, 1400, 1050, 3, 3}},  // full HD full screen
        {2560, 1440, {346, 20, 1867, 1400, 3, 4}},
        {640, 480, {86, 65, 467, 350, 1, 1}},
        {2000, 400, {766, 25, 467, 350, 1, 1}},     // wide and low: the height decides
        {1300, 1400, {183, 350, 933, 700, 2, 2}},   // narrow: the width decides the multiple
        {400, 600, {0, 150, 400, 300, 1, 1}},       // too narrow for 350 lines: fit it smoothly
        {466, 350, {0, 0, 465, 349, 1, 1}},         // 350 lines would be 467 wide
        {300, 200, {16, 0, 267, 200, 1, 1}},
    };
    for (const Case& test : cases) {
        const host::PictureLayout layout = host::picture_layout(test.area_width, test.area_height, host::Scale::integer);
        SCOPED_TRACE(std::to_string(test.area_width) + "x" + std::to_string(test.area_height));
        EXPECT_EQ(layout.x, test.expected.x);
        EXPECT_EQ(layout.y, test.expected.y);
        EXPECT_EQ(layout.width, test.expected.width);
        EXPECT_EQ(layout.height, test.expected.height);
        EXPECT_EQ(layout.across, test.expected.across);
        EXPECT_EQ(layout.down, test.expected.down);
        // The sharp picture is never narrower than the window's: the smooth step only shrinks.
        EXPECT_GE(640 * layout.across, layout.width);
    }
}

TEST(PictureLayout, DefaultWindowIsTheLargestWholeMultipleThatFits) {
    struct Case {
        int usable_width, usable_height, width, height;
    };
    // The desktops' usable areas; a title bar of 32 rows is left above the window.
    // Where only 350 lines fit, the window is 80 % of the desktop's height.
    for (const Case& test : {Case{1280, 1024, 933, 700}, {1920, 1040, 933, 700}, {1920, 1082, 1400, 1050},
                             {2560, 1400, 1400, 1050}, {3840, 2132, 2800, 2100}, {800, 600, 640, 480},
                             {1280, 720, 768, 576}, {1024, 768, 933, 700}, {400, 332, 400, 300}}) {
        const host::WindowSize size = host::default_window_size(test.usable_width, test.usable_height, 32);
        EXPECT_EQ(size.width, test.width) << test.usable_width << "x" << test.usable_height;
        EXPECT_EQ(size.height, test.height) << test.usable_width << "x" << test.usable_height;
    }
}

// ---- The planes through the palette ------------------------------------------

TEST(ExpandVisiblePage, EveryPixelIsItsColourThroughThePalette) {
    std::mt19937 random(7);
    for (auto& plane : host::display.planes)
        for (auto& byte : plane) byte = static_cast<std::uint8_t>(random());
    for (int i = 0; i < 16; ++i) host::display.palette[i] = static_cast<std::uint8_t>((i * 37 + 5) & 63);
    for (int page : {0, 1}) {
        host::display.visible_page = page;
        constexpr int pitch_pixels = 648;   // a buffer's rows may be longer than the picture's
        std::vector<std::uint32_t> pixels(pitch_pixels * 350, 0x12345678);
        host::expand_visible_page(pixels.data(), pitch_pixels * 4);
        int wrong = 0;
        for (int y = 0; y < 350; ++y) {
            for (int x = 0; x < 640; ++x) {
                const host::Rgb rgb = host::rgb_of(host::display.palette[host::pixel_colour(page, x, y)]);
                const std::uint32_t expected = 0xFF000000u | rgb.r << 16 | rgb.g << 8 | rgb.b;
                wrong += pixels[y * pitch_pixels + x] != expected;
            }
            wrong += pixels[y * pitch_pixels + 640] != 0x12345678;   // past the row: untouched
        }
        EXPECT_EQ(wrong, 0) << "page " << page;
    }
    host::display.visible_page = 0;
}

TEST(Screenshot, TakesTheLowestNumberNoneOfWhoseFilesExists) {
    const std::string directory = test::temporary_directory("screenshots");
    EXPECT_EQ(host::next_capture_name(directory, "viewer"), directory + "/viewer-0001");
    std::ofstream(directory + "/viewer-0001.png") << "x";
    std::ofstream(directory + "/viewer-0002-raw.png") << "x";
    std::ofstream(directory + "/viewer-0003.gif") << "x";
    std::ofstream(directory + "/viewer-0005.png") << "x";
    std::ofstream(directory + "/recorder-0004.png") << "x";
    EXPECT_EQ(host::next_capture_name(directory, "viewer"), directory + "/viewer-0004");
    EXPECT_EQ(host::next_capture_name(directory, "recorder"), directory + "/recorder-0001");
}

TEST(Window, WithoutADisplayTheProgramSaysSoAndStops) {
    const test::RunResult result = test::run_binary(
        "probe", {{"EGA_DISPLAY", "window"}, {"EGA_PROBE", "keys"}, {"EGA_KEYS", "Esc"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""},
                  {"XDG_RUNTIME_DIR", ""}, {"SDL_VIDEODRIVER", ""}});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err.rfind("probe: no window could be opened (", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("); EGA_DISPLAY=headless runs without one\n"), std::string::npos) << result.err;
}

// ---- A real window under Xvfb ---------------------------------------------------

// One line from `fd`, without its line end: empty if none came whole before the deadline.
std::string output_of(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        pclose(pipe);
    }
    return output;
}


bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s * test::slowdown) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The virtual screen, as Xvfb keeps it in an XWD file under -fbdir.
using Screen = test::XvfbScreen;

struct Geometry {
    int x = -1, y = -1, width = 0, height = 0;
};

// ---- A display that accepts the connection and never answers --------------------

// A listening socket where X server number `number` would be, which accepts and
// never says a word.
struct SilentServer {
    int listener = -1;
    std::string path;
    explicit SilentServer(int number) {
        mkdir("/tmp/.X11-unix", 01777);
        path = std::string("/tmp/.X11-unix/X").append(std::to_string(number));
        unlink(path.c_str());
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4) != 0) {
            close(listener);
            listener = -1;
            return;
        }
        // Outside the test's folder: removed by the test's cleanup if the test dies first.
        struct stat made;
        if (lstat(path.c_str(), &made) == 0) test::record_started("socket " + path + " " + std::to_string(made.st_ino));
    }
    ~SilentServer() {
        if (listener >= 0) close(listener);
        unlink(path.c_str());
    }
};

TEST(SilentDisplay, IsGivenUpWithStatus2OrEndedByASignal) {
    const int number = 700 + getpid() % 200;
    SilentServer server(number);
    ASSERT_GE(server.listener, 0) << "no socket at " << server.path;
    for (const bool interrupted : {false, true}) {
        SCOPED_TRACE(interrupted ? "SIGINT while it waits" : "left to wait");
        const std::string directory = test::temporary_directory("silent");
        const pid_t pid = test::start_process({std::string(BIN_DIR) + "/probe"},
                                              {{"DISPLAY", std::string(":").append(std::to_string(number))},
                                               {"EGA_DISPLAY", "window"},
                                               {"EGA_PROBE", "keys"},
                                               {"ASAN_OPTIONS", "detect_leaks=0"}},
                                              directory, directory + "/out", -1, directory + "/err");
        ASSERT_GT(pid, 0);
        if (interrupted) {
            ASSERT_TRUE(test::catches_signal(pid, SIGINT, 20s)) << "the probe never set up its handler";
            std::this_thread::sleep_for(1s);
            kill(pid, SIGINT);
        }
        const auto status = test::wait_for_exit(pid, 20s);
        ASSERT_TRUE(status) << "still waiting for the display";
        EXPECT_EQ(*status, interrupted ? 0 : 2) << slurp(directory + "/err");
        if (!interrupted) {
            EXPECT_NE(slurp(directory + "/err").find("the display did not answer"), std::string::npos);
        }
    }
}

class WindowUnderXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::have_command("Xvfb") || !test::have_command("xdotool"))
            GTEST_SKIP() << "needs Xvfb and xdotool (Debian packages xvfb, xdotool)";
        framebuffer_ = test::temporary_directory("framebuffer");
        directory_ = test::temporary_directory("run");
        const test::Xvfb server = test::start_xvfb(framebuffer_, screen_size());
        ASSERT_GT(server.pid, 0) << "Xvfb did not start: " << slurp(framebuffer_ + "/xvfb.log");
        xvfb_ = server.pid;
        display_ = server.display;
    }
    void TearDown() override {
        if (program_ > 0) test::wait_for_exit(program_, 1ms);
        if (xvfb_ > 0) {
            kill(xvfb_, SIGTERM);
            test::wait_for_exit(xvfb_, 5s);
        }
    }

    void start_program(const std::string& program, const std::string& directory) {
        program_ = test::start_process({std::string(BIN_DIR) + "/" + program},
                                       {{"DISPLAY", display_}, {"EGA_DISPLAY", "window"}, {"ASAN_OPTIONS", "detect_leaks=0"}},
                                       directory, directory_ + "/out", -1, directory_ + "/err");
        ASSERT_GT(program_, 0);
    }
    void start_probe(const std::string& mode, const std::string& snapshot = {},
                     const std::map<std::string, std::string>& more = {}) {
        // The X, D-Bus and GL libraries under SDL leave allocations at exit that
        // the leak checker of a sanitized build would report as the probe's.
        std::map<std::string, std::string> environment{{"DISPLAY", display_},
                                                       {"EGA_DISPLAY", "window"},
                                                       {"EGA_PROBE", mode},
                                                       {"ASAN_OPTIONS", "detect_leaks=0"}};
        if (!snapshot.empty()) environment["EGA_SNAPSHOT"] = snapshot;
        environment.insert(more.begin(), more.end());
        program_ = test::start_process({std::string(BIN_DIR) + "/probe"}, environment, directory_, directory_ + "/out",
                                       -1, directory_ + "/err");
        ASSERT_GT(program_, 0);
    }
    std::string xdotool(const std::string& arguments) {
        return output_of("DISPLAY=" + display_ + " timeout 10 xdotool " + arguments + " 2>/dev/null");
    }
    // The program's window, found by its title; focused, so that typed keys reach it.
    std::string find_window(const std::string& program = "probe") {
        // A search may fail outright while windows come and go: ask again.
        std::string window;
        eventually([&] {
            window = xdotool("search --onlyvisible --name '^" + program + "$'");
            window = window.substr(0, window.find('\n'));
            return !window.empty();
        });
        if (!window.empty()) xdotool("windowfocus --sync " + window);
        // SDL takes the modifiers' state from the server when it handles the focus:
        // let it do so before keys are pressed, or a Shift held then counts early.
        std::this_thread::sleep_for(300ms);
        return window;
    }
    Geometry geometry(const std::string& window) {
        Geometry geometry;
        std::istringstream lines(xdotool("getwindowgeometry --shell " + window));
        for (std::string line; std::getline(lines, line);) {
            const auto value = [&line] { return std::atoi(line.c_str() + line.find('=') + 1); };
            if (line.rfind("X=", 0) == 0) geometry.x = value();
            if (line.rfind("Y=", 0) == 0) geometry.y = value();
            if (line.rfind("WIDTH=", 0) == 0) geometry.width = value();
            if (line.rfind("HEIGHT=", 0) == 0) geometry.height = value();
        }
        return geometry;
    }
    std::optional<Screen> screen() { return test::read_xvfb_screen(framebuffer_ + "/Xvfb_screen0"); }
    // Whether the screen comes to pass `check` (an AssertionResult of a Screen) within
    // the wait; if not, the last screen's failure says why.
    template <typename Check>
    ::testing::AssertionResult screen_comes_to(Check check) {
        std::optional<Screen> shot;
        if (eventually([&] {
                shot = screen();
                return shot && check(*shot);
            }))
            return ::testing::AssertionSuccess();
        return shot ? check(*shot) : ::testing::AssertionFailure() << "no screen";
    }
    std::optional<int> exit_status() {
        const auto status = test::wait_for_exit(program_, 10s);
        program_ = -1;
        return status;
    }
    std::string title(const std::string& window) {
        const std::string name = xdotool("getwindowname " + window);
        return name.substr(0, name.find('\n'));
    }
    bool titled(const std::string& window, const std::string& wanted) {
        return eventually([&] { return title(window) == wanted; });
    }
    std::string output() { return slurp(directory_ + "/out"); }
    std::string errors() { return slurp(directory_ + "/err"); }

    virtual std::string screen_size() const { return "1280x1024x24"; }

    std::string framebuffer_, directory_, display_;
    pid_t xvfb_ = -1, program_ = -1;
};

TEST_F(WindowUnderXvfb, KeysArriveInOrderAndEscEnds) {
    start_probe("keys");
    const std::string window = find_window();
    ASSERT_FALSE(window.empty()) << "no window titled probe: " << errors();
    // Alt+Enter is the host's (full screen; without a window manager nothing changes).
    xdotool("key --delay 30 g shift+g alt+Return F1 Escape");
    const auto status = exit_status();
    ASSERT_TRUE(status) << "ESC did not end the program";
    EXPECT_EQ(*status, 0) << errors();
    EXPECT_EQ(output(), "67\n47\n00 3B\n1B\n") << errors();
}

TEST_F(WindowUnderXvfb, ClosingTheWindowEndsLikeEsc) {
    start_probe("keys");
    const std::string window = find_window();
    ASSERT_FALSE(window.empty()) << "no window titled probe: " << errors();
    ASSERT_TRUE(ask_to_close(display_, window));
    const auto status = exit_status();
    ASSERT_TRUE(status) << "closing the window did not end the program";
    EXPECT_EQ(*status, 0) << errors();
    EXPECT_EQ(output(), "") << "no key reaches the program";
}

TEST_F(WindowUnderXvfb, SigtermClosesTheWindowAndWritesTheSnapshot) {
    const std::string snapshot = directory_ + "/end.png";
    start_probe("picture", snapshot);
    const std::string window = find_window();
    ASSERT_FALSE(window.empty()) << "no window titled probe: " << errors();
    kill(program_, SIGTERM);
    const auto status = exit_status();
    ASSERT_TRUE(status) << "SIGTERM did not end the program";
    EXPECT_EQ(*status, 0) << errors();
    EXPECT_EQ(test::read_snapshot(snapshot).at(639, 349), 9);
    EXPECT_EQ(xdotool("search --name '^probe$'"), "");
}

// Ctrl+F5 saves the picture under a number of its own: a name taken by a link, even
// one leading nowhere, is passed over, and the link is not followed.
TEST_F(WindowUnderXvfb, CtrlF5SavesAScreenshotUnderAFreeNumber) {
    std::filesystem::create_symlink(directory_ + "/elsewhere.png", directory_ + "/probe-0001.png");
    std::ofstream(directory_ + "/probe-0002.png") << "kept";
    start_probe("picture");
    const std::string window = find_window();
    ASSERT_FALSE(window.empty()) << "no window titled probe: " << errors();
    xdotool("key ctrl+F5");
    eventually([&] { return errors().find('\n') != std::string::npos; });
    xdotool("key Escape");
    const auto status = exit_status();
    ASSERT_TRUE(status) << "ESC did not end the program";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(errors(), "probe: screenshot saved as probe-0003.png\n");
    EXPECT_EQ(output(), "1B\n") << "the host's key never reaches the program";
    EXPECT_EQ(test::read_snapshot(directory_ + "/probe-0003-raw.png").at(639, 349), 9);
    EXPECT_FALSE(std::filesystem::exists(directory_ + "/elsewhere.png")) << "the link was followed";
    EXPECT_EQ(slurp(directory_ + "/probe-0002.png"), "kept");
}

// The display going away under the program: status 2, a message naming it, and
// the snapshot still written.
TEST_F(WindowUnderXvfb, ALostDisplayEndsWithStatus2AndTheSnapshot) {
    for (const bool server_dies : {true, false}) {
        SCOPED_TRACE(server_dies ? "the X server killed" : "the window destroyed by another client");
        if (xvfb_ < 0) SetUp();
        const std::string snapshot = directory_ + "/lost.png";
        std::filesystem::remove(snapshot);
        start_probe("picture", snapshot);
        const std::string window = find_window();
        ASSERT_FALSE(window.empty()) << "no window titled probe: " << errors();
        if (server_dies) {
            kill(xvfb_, SIGKILL);
            test::wait_for_exit(xvfb_, 5s);
            xvfb_ = -1;
        } else {
            ASSERT_TRUE(destroy_window(display_, window));
        }
        const auto status = exit_status();
        ASSERT_TRUE(status) << "a lost display did not end the program";
        EXPECT_EQ(*status, 2) << errors();
        EXPECT_NE(errors().find("probe: the display was lost ("), std::string::npos) << errors();
        EXPECT_EQ(test::read_snapshot(snapshot).at(639, 349), 9);
    }
}

constexpr std::uint32_t blue = 0x0000AA, light_red = 0xFF5555, yellow = 0xFFFF55, light_blue = 0x5555FF,
                        green = 0x00AA00, red = 0xAA0000;

// Whether the probe's four quarters fill the picture at (x, y), 933×700, with the
// first quarter in `first`. The rows meet exactly; where the columns meet one
// pixel may be a blend.
::testing::AssertionResult shows_picture(const Screen& screen, int x, int y, std::uint32_t first) {
    const std::uint32_t quarters[2][2] = {{first, light_red}, {yellow, light_blue}};
    for (int half_y = 0; half_y < 2; ++half_y)
        for (int half_x = 0; half_x < 2; ++half_x) {
            const int left = half_x ? 467 : 0, right = half_x ? 933 : 466;
            for (int row = half_y * 350; row < half_y * 350 + 350; ++row)
                for (int column = left; column < right; ++column)
                    if (screen.at(x + column, y + row) != quarters[half_y][half_x])
                        return ::testing::AssertionFailure()
                               << "picture pixel (" << column << ", " << row << ") is " << std::hex
                               << screen.at(x + column, y + row) << ", not " << quarters[half_y][half_x];
        }
    return ::testing::AssertionSuccess();
}

// The window grown to 1000×800 at whole multiples: the same 700 lines, centred,
// with the border round them.
TEST_F(WindowUnderXvfb, AtWholeMultiplesALargerWindowGetsABorderRoundTheSameLines) {
    start_probe("picture", {}, {{"EGA_SCALE", "integer"}});
    const std::string window = find_window();
    ASSERT_FALSE(window.empty()) << "no window titled probe: " << errors();
    xdotool("windowsize --sync " + window + " 1000 800");
    const Geometry where = geometry(window);
    ASSERT_EQ(where.width, 1000);
    auto bordered = [&](const Screen& shot) {
        for (auto [x, y] : {std::pair{0, 0}, {999, 799}, {32, 400}, {500, 49}, {966, 400}, {500, 750}})
            if (shot.at(where.x + x, where.y + y) != green)
                return ::testing::AssertionFailure() << "border at " << x << ", " << y << " is " << std::hex
                                                     << shot.at(where.x + x, where.y + y);
        return shows_picture(shot, where.x + 33, where.y + 50, blue);
    };
    // Frames drawn while the window grows may show for a moment.
    EXPECT_TRUE(screen_comes_to(bordered));
    xdotool("key Escape");
    EXPECT_EQ(exit_status(), 0);
}

// Any window size: the largest 4:3 picture that fits fills its height or its width.
TEST_F(WindowUnderXvfb, ThePictureFillsAnyWindowAtFourThirds) {
    start_probe("picture");
    const std::string window = find_window();
    ASSERT_FALSE(window.empty()) << "no window titled probe: " << errors();
    struct Case {
        int width, height, picture_width, picture_height;
    };
    for (const Case test : {Case{1280, 690, 920, 690}, {800, 600, 800, 600}, {1000, 400, 533, 400}}) {
        SCOPED_TRACE(std::to_string(test.width) + "x" + std::to_string(test.height));
        xdotool("windowsize --sync " + window + " " + std::to_string(test.width) + " " + std::to_string(test.height));
        const Geometry where = geometry(window);
        ASSERT_EQ(where.width, test.width);
        ASSERT_EQ(where.height, test.height);
        const int left = (test.width - test.picture_width) / 2, top = (test.height - test.picture_height) / 2;
        const int right = left + test.picture_width - 1, bottom = top + test.picture_height - 1;
        // The picture's corner pixels are its quarters' colours; beside them the border.
        auto fills = [&](const Screen& shot) {
            const auto at = [&](int x, int y) { return shot.at(where.x + x, where.y + y); };
            std::vector<std::tuple<int, int, std::uint32_t>> expected = {
                {left, top, blue}, {right, top, light_red}, {left, bottom, yellow}, {right, bottom, light_blue}};
            if (left > 0) expected.insert(expected.end(), {{left - 1, top, green}, {right + 1, bottom, green}});
            if (top > 0) expected.insert(expected.end(), {{left, top - 1, green}, {right, bottom + 1, green}});
            for (auto [x, y, colour] : expected)
                if (at(x, y) != colour)
                    return ::testing::AssertionFailure()
                           << "pixel " << x << ", " << y << " is " << std::hex << at(x, y) << ", not " << colour;
            return ::testing::AssertionSuccess();
        };
        EXPECT_TRUE(screen_comes_to(fills));
    }
    xdotool("key Escape");
    EXPECT_EQ(exit_status(), 0);
}

TEST_F(WindowUnderXvfb, ShowsThePictureThroughThePaletteAtFourThirdsShape) {
    start_probe("picture");
    const std::string window = find_window();
    ASSERT_FALSE(window.empty()) << "no window titled probe: " << errors();
    Geometry where = geometry(window);
    ASSERT_EQ(where.width, 933);
    ASSERT_EQ(where.height, 700);
    EXPECT_TRUE(screen_comes_to([&](const Screen& shot) { return shows_picture(shot, where.x, where.y, blue); }))
        << errors();

    // Palette entry 1 changes: every pixel of colour 1 shows it at once.
    xdotool("key p");
    EXPECT_TRUE(screen_comes_to([&](const Screen& shot) { return shows_picture(shot, where.x, where.y, red); }));

    // Ctrl+F5 saves the picture as shown and the visible page, and does not reach
    // the program; the title says so for a while.
    xdotool("key ctrl+F5");
    const std::string screenshot = directory_ + "/probe-0001";
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(screenshot + "-raw.png"); }));
    EXPECT_TRUE(titled(window, "probe - screenshot saved as probe-0001.png")) << title(window);
    // Ctrl+Shift+F5 twice: a recording, with the next number.
    xdotool("key ctrl+shift+F5");
    EXPECT_TRUE(titled(window, "probe - recording")) << title(window);
    xdotool("key p ctrl+shift+F5");
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(directory_ + "/probe-0002.gif"); }));
    EXPECT_EQ(slurp(directory_ + "/probe-0002.gif").substr(0, 6), "GIF89a");
    xdotool("key Escape");
    const auto status = exit_status();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0) << errors();
    EXPECT_EQ(output(), "70\n70\n1B\n");

    const test::Snapshot saved = test::read_snapshot(screenshot + "-raw.png");
    ASSERT_EQ(saved.width, 640);
    ASSERT_EQ(saved.height, 350);
    EXPECT_EQ(saved.at(0, 0), 1);
    EXPECT_EQ(saved.at(639, 0), 12);
    EXPECT_EQ(saved.at(0, 349), 14);
    EXPECT_EQ(saved.at(639, 349), 9);
    EXPECT_EQ(saved.palette.at(1).r, 0xAA);
    EXPECT_EQ(saved.palette.at(1).b, 0);
    EXPECT_EQ(saved.phys_x, 48u);
    EXPECT_EQ(saved.phys_y, 35u);
    const auto shown = test::read_rgb(screenshot + ".png");
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->width, 1400);
    ASSERT_EQ(shown->height, 1050);
    ASSERT_EQ(shown->pixels.size(), 1400u * 1050);
    const auto at = [&](int x, int y) { return shown->pixels[static_cast<std::size_t>(y) * 1400 + x]; };
    EXPECT_EQ(at(0, 0), red) << "no border";
    EXPECT_EQ(at(1399, 0), light_red);
    EXPECT_EQ(at(0, 1049), yellow);
    EXPECT_EQ(at(1399, 1049), light_blue);
    EXPECT_EQ(at(0, 524), red) << "each page row three rows tall";
    EXPECT_EQ(at(0, 525), yellow);
}

// Ctrl+F7 switches the look, and the title says so; a screenshot then shows the
// look in force, its raw page still the exact page.
TEST_F(WindowUnderXvfb, CtrlF7SwitchesTheLookAndTheScreenshotShowsIt) {
    start_probe("picture");
    const std::string window = find_window();
    ASSERT_FALSE(window.empty()) << "no window titled probe: " << errors();
    const Geometry where = geometry(window);
    EXPECT_TRUE(screen_comes_to([&](const Screen& shot) { return shows_picture(shot, where.x, where.y, blue); }))
        << errors();
    xdotool("key ctrl+F7");
    EXPECT_TRUE(titled(window, "probe - crt")) << title(window);
    EXPECT_TRUE(screen_comes_to([&](const Screen& shot) {
        return shows_picture(shot, where.x, where.y, blue) ? ::testing::AssertionFailure() << "still sharp"
                                                            : ::testing::AssertionSuccess();
    }));
    xdotool("key ctrl+F5");
    const std::string screenshot = directory_ + "/probe-0001";
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(screenshot + "-raw.png"); }));
    xdotool("key ctrl+F7");
    EXPECT_TRUE(screen_comes_to([&](const Screen& shot) { return shows_picture(shot, where.x, where.y, blue); }))
        << "back to sharp";
    xdotool("key Escape");
    EXPECT_EQ(exit_status(), 0) << errors();

    const test::Snapshot saved = test::read_snapshot(screenshot + "-raw.png");
    EXPECT_EQ(saved.at(0, 0), 1);
    EXPECT_EQ(saved.at(639, 349), 9);
    const auto shown = test::read_rgb(screenshot + ".png");
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->pixels.size(), 1400u * 1050);
    // Each page row three picture rows tall, the scanline brightest in its upper part.
    const auto at = [&](int x, int y) { return shown->pixels[static_cast<std::size_t>(y) * 1400 + x]; };
    EXPECT_NE(at(350, 300), at(350, 302)) << "no scanlines in the screenshot";
    EXPECT_EQ(at(350, 300), at(350, 303)) << "scanlines three rows apart";
}

// Paused, the machine stands still: the picture and the polls; the same key goes on.
TEST_F(WindowUnderXvfb, PauseStopsTheMachineAndTheSpeedKeysShowInTheTitle) {
    start_probe("steps");
    const std::string window = find_window();
    ASSERT_FALSE(window.empty()) << "no window titled probe: " << errors();
    xdotool("key c Pause");
    ASSERT_TRUE(titled(window, "probe - paused")) << title(window);
    std::this_thread::sleep_for(200ms);   // a frame drawn as the pause began
    const std::optional<Screen> before = screen();
    std::this_thread::sleep_for(2s);
    const std::optional<Screen> after = screen();
    ASSERT_TRUE(before && after);
    EXPECT_TRUE(before->pixels == after->pixels) << "the picture moved while paused";
    // A key typed while paused waits for the machine.
    xdotool("key c alt+p");
    ASSERT_TRUE(titled(window, "probe")) << title(window);

    xdotool("key ctrl+F12");
    EXPECT_TRUE(titled(window, "probe - speed 2")) << title(window);
    xdotool("key ctrl+F11 ctrl+F11");
    EXPECT_TRUE(titled(window, "probe - speed 0.5")) << title(window);
    xdotool("key ctrl+F11 ctrl+F10");
    EXPECT_TRUE(titled(window, "probe")) << "Ctrl+F10 returns to the starting speed: " << title(window);
    xdotool("key Escape");
    EXPECT_EQ(exit_status(), 0);
    // About 3 steps pass between the first "c" and Pause; the 2 s paused would be
    // 175 more. The bound leaves room for a loaded machine.
    std::istringstream steps(output());
    int first = -1, second = -1;
    steps >> first >> second;
    ASSERT_GE(first, 0) << output();
    EXPECT_LT(second - first, 120) << output();
}

// G held for 3 s piles up no reveals: ESC after it ends the viewer within the
// reveal under way.
TEST_F(WindowUnderXvfb, AKeyHeldDownLeavesNoBacklog) {
    start_program("viewer", std::string(SOURCE_DIR) + "/viewer/demo");
    const std::string window = find_window("viewer");
    ASSERT_FALSE(window.empty()) << "no window titled viewer: " << errors();
    xdotool("keydown g");
    std::this_thread::sleep_for(3s);
    xdotool("keyup g");
    const auto pressed = std::chrono::steady_clock::now();
    xdotool("key Escape");
    const auto status = test::wait_for_exit(program_, 20s);
    program_ = -1;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed);
    ASSERT_TRUE(status) << "ESC did not end the viewer";
    EXPECT_EQ(*status, 0);
    std::printf("ESC ended the viewer after %lld ms\n", static_cast<long long>(took.count()));
    // One reveal under way takes at most about 1.5 s; a backlog of the 3 s of
    // repeats would be dozens of them. The bound leaves room for a loaded machine.
    EXPECT_LT(took, 10s) << "a reveal takes about 1.5 s";
}

}  // namespace

// ---- The first window on small desktops, its icon, fullscreen without a manager --

struct Desktop {
    const char* screen;
    int width, height;   // the first window, 80 % of the desktop's height
};

class FirstWindow : public WindowUnderXvfb, public ::testing::WithParamInterface<Desktop> {
protected:
    std::string screen_size() const override { return GetParam().screen; }
};

TEST_P(FirstWindow, OpensAtFourFifthsOfASmallDesktop) {
    start_program("recorder", directory_);
    const std::string window = find_window("recorder");
    ASSERT_FALSE(window.empty()) << "no window titled recorder: " << errors();
    const Geometry size = geometry(window);
    EXPECT_EQ(size.width, GetParam().width) << GetParam().screen;
    EXPECT_EQ(size.height, GetParam().height) << GetParam().screen;
    xdotool("key Escape");
    EXPECT_EQ(exit_status(), 0) << errors();
}

INSTANTIATE_TEST_SUITE_P(Desktops, FirstWindow,
                         ::testing::Values(Desktop{"1280x720x24", 768, 576}, Desktop{"800x600x24", 640, 480}),
                         [](const ::testing::TestParamInfo<Desktop>& desktop) {
                             std::string name = desktop.param.screen;
                             return name.substr(0, name.rfind('x'));
                         });

// The window carries the program's own icon, the 64×64 one its desktop entry shows.
TEST_F(WindowUnderXvfb, HasTheProgramsOwnIcon) {
    if (!test::have_command("xprop")) GTEST_SKIP() << "needs xprop (Debian package x11-utils)";
    const std::string icon_file = std::string(BIN_DIR) + "/../desktop/icons/64x64/org.ega_display_programs.viewer.png";
    png_image icon{};
    icon.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&icon, icon_file.c_str())) << icon_file;
    icon.format = PNG_FORMAT_BGRA;
    std::vector<std::uint32_t> expected(icon.width * icon.height);   // 0xAARRGGBB, as the property holds them
    ASSERT_TRUE(png_image_finish_read(&icon, nullptr, expected.data(), 0, nullptr));
    ASSERT_EQ(icon.width, 64u);

    start_program("viewer", std::string(SOURCE_DIR) + "/viewer/demo");
    const std::string window = find_window("viewer");
    ASSERT_FALSE(window.empty()) << "no window titled viewer: " << errors();
    // As numbers: width, height, then a pixel each.
    const std::string property =
        output_of("DISPLAY=" + display_ + " timeout 10 xprop -id " + window + " -f _NET_WM_ICON 32c _NET_WM_ICON");
    xdotool("key Escape");
    EXPECT_EQ(exit_status(), 0) << errors();
    const auto equals = property.find('=');
    ASSERT_NE(equals, std::string::npos) << property;
    std::istringstream numbers(property.substr(equals + 1));
    std::vector<std::uint32_t> values;
    for (std::string number; std::getline(numbers, number, ',');) values.push_back(std::stoul(number));
    ASSERT_EQ(values.size(), 2 + expected.size()) << property.substr(0, 200);
    EXPECT_EQ(values[0], 64u);
    EXPECT_EQ(values[1], 64u);
    int wrong = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) wrong += values[2 + i] != expected[i];
    EXPECT_EQ(wrong, 0) << "pixels of the icon differ from " << icon_file;
}

// Under a bare X server no window manager can make the window fullscreen: Alt+Enter
// says so in the title instead of doing nothing.
TEST_F(WindowUnderXvfb, FullscreenWithoutAWindowManagerSaysWhy) {
    start_probe("keys");
    const std::string window = find_window();
    ASSERT_FALSE(window.empty()) << "no window titled probe: " << errors();
    xdotool("key alt+Return");
    EXPECT_TRUE(titled(window, "probe - fullscreen needs a window manager, and none is running")) << title(window);
    xdotool("key Escape");
    EXPECT_EQ(exit_status(), 0) << errors();
}
