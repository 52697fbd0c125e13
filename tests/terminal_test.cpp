// The terminal display end to end: the real binaries in a detached tmux session of
// a fixed size on a socket of the test's own, what they draw read back with
// `capture-pane -e`, keys sent as a user types them, and the terminal's state
// (modes, alternate screen, cursor, autowrap) checked after every kind of end.
// Every wait is for a condition, never a fixed time, so load only slows them.
#include "tests/process.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

const std::string bin = BIN_DIR;
const std::string demo = std::string(SOURCE_DIR) + "/viewer/demo";

std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, count);
        pclose(pipe);
    }
    return out;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Within a test's time limit, with room for the test's other waits.
bool eventually(const std::function<bool()>& holds, std::chrono::seconds limit = std::chrono::seconds(25) * test::slowdown) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (holds()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return holds();
}

struct Rgb {
    int r = -1, g = -1, b = -1;
};

// A colour sent by index: 'p' for the 256-colour palette (38;5;N), 'a' for the
// sixteen ANSI colours (30–37, 90–97 and their backgrounds), none for RGB or default.
struct Index {
    char kind = 0;
    int number = -1;
    friend bool operator==(const Index&, const Index&) = default;
};

struct Cell {
    Rgb foreground, background;
    Index foreground_index, background_index;
    bool bold = false;
    char32_t symbol = U' ';
};

using Screen = std::vector<std::vector<Cell>>;

// The cells of `capture-pane -e -p`: its SGR colours followed along each line.
Screen parse_capture(const std::string& text) {
    Screen screen;
    std::istringstream lines(text);
    std::string line;
    Cell pen;   // tmux writes a code only where the colours change, from one line to the next too
    while (std::getline(lines, line)) {
        std::vector<Cell> row;
        for (std::size_t i = 0; i < line.size();) {
            if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
                const std::size_t end = line.find_first_of("ABCDEFGHJKSTfmhl", i + 2);
                if (end == std::string::npos) break;
                if (line[end] == 'm') {
                    std::vector<int> numbers;
                    std::stringstream parameters(line.substr(i + 2, end - i - 2));
                    std::string number;
                    while (std::getline(parameters, number, ';')) numbers.push_back(number.empty() ? 0 : std::atoi(number.c_str()));
                    if (numbers.empty()) numbers.push_back(0);
                    for (std::size_t n = 0; n < numbers.size(); ++n) {
                        const int p = numbers[n];
                        if (p == 0) pen.foreground = pen.background = {}, pen.foreground_index = pen.background_index = {}, pen.bold = false;
                        else if (p == 1) pen.bold = true;
                        else if (p == 22) pen.bold = false;
                        else if (p == 39) pen.foreground = {}, pen.foreground_index = {};
                        else if (p == 49) pen.background = {}, pen.background_index = {};
                        else if ((p == 38 || p == 48) && n + 4 < numbers.size() + 0 && numbers[n + 1] == 2) {
                            (p == 38 ? pen.foreground : pen.background) = {numbers[n + 2], numbers[n + 3], numbers[n + 4]};
                            (p == 38 ? pen.foreground_index : pen.background_index) = {};
                            n += 4;
                        } else if ((p == 38 || p == 48) && n + 2 < numbers.size() && numbers[n + 1] == 5) {
                            (p == 38 ? pen.foreground_index : pen.background_index) = {'p', numbers[n + 2]};
                            (p == 38 ? pen.foreground : pen.background) = {};
                            n += 2;
                        } else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97)) {
                            pen.foreground_index = {'a', p % 10 + (p >= 90 ? 8 : 0)}, pen.foreground = {};
                        } else if ((p >= 40 && p <= 47) || (p >= 100 && p <= 107)) {
                            pen.background_index = {'a', p % 10 + (p >= 100 ? 8 : 0)}, pen.background = {};
                        }
                    }
                }
                i = end + 1;
                continue;
            }
            // One UTF-8 character, one cell.
            const unsigned char lead = static_cast<unsigned char>(line[i]);
            const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            char32_t symbol = length == 1 ? lead : lead & (0x7F >> length);
            for (int k = 1; k < length && i + k < line.size(); ++k) symbol = symbol << 6 | (line[i + k] & 0x3F);
            pen.symbol = symbol;
            row.push_back(pen);
            i += static_cast<std::size_t>(length);
        }
        screen.push_back(row);
    }
    return screen;
}

// A tmux server of the test's own with one pane of `columns` × `rows` running bash,
// its socket in the test's folder; the server and the pane's shell are recorded
// there, so that a test that dies leaves neither behind.
// The pane's title before a run, which every end must leave as it was.
const std::string shell_title = "the shell";

class Tmux {
public:
    Tmux(int columns, int rows) : socket_(test::test_folder() + "/tmux-" + std::to_string(++made_)) {
        // A socket's path has room for little more than 100 bytes.
        if (socket_.size() > 100) throw std::runtime_error("the test folder's path is too long for a socket: " + socket_);
        test::record_started("tmux " + socket_);
        const std::string shell = "env -u DISPLAY -u WAYLAND_DISPLAY HISTFILE= PS1='$ ' bash --norc --noprofile -i";
        run("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
            shell_quoted(shell));
        for (const char* format : {"#{pid}", "#{pane_pid}"}) {
            const int pid = std::atoi(pane(format).c_str());
            test::record_process(pid);
            if (pid > 0) pids_.push_back(pid);
        }
        run("set-option -g status off");
        run("select-pane -T " + shell_quoted(shell_title));
        run("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
    }
    // The server and the shell gone before the test's folder is.
    ~Tmux() {
        run("kill-server");
        for (const int pid : pids_) eventually([pid] { return !test::running(pid); }, std::chrono::seconds(10));
    }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    std::string run(const std::string& arguments) const {
        return output_of("tmux -S " + shell_quoted(socket_) + " " + arguments + " 2>/dev/null");
    }
    // Types a line into the shell.
    void type_line(const std::string& line) const { run("send-keys -l " + shell_quoted(line) + " \\; send-keys Enter"); }
    void keys(const std::string& names) const { run("send-keys " + names); }
    std::string pane(const std::string& format) const {
        std::string value = run("display-message -p " + shell_quoted(format));
        while (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }
    Screen capture() const { return parse_capture(run("capture-pane -e -p -N")); }

private:
    static inline int made_ = 0;
    std::string socket_;
    std::vector<int> pids_;
};

// Where the picture lies in the 100 × 40 pane: tmux gives no pixel size, so the
// cells count as twice as tall as wide; the last row is the host's words, and of
// the 39 above the 4:3 picture takes 100 × 38 cells from row 0.
constexpr int pane_columns = 100, pane_rows = 40;
constexpr int picture_columns = 100, picture_rows = 38, picture_top = 0;

// The colour numbers of the page pixels that cell (row, column) of the picture is
// made from, and how many of those pixels have each.
struct Under {
    std::vector<int> colours;
    std::vector<int> counts;
    int share(int colour) const {
        int all = 0, of = 0;
        for (std::size_t i = 0; i < colours.size(); ++i) all += counts[i], of += colours[i] == colour ? counts[i] : 0;
        return all ? 100 * of / all : 0;
    }
};
Under colours_under(const test::Snapshot& page, int row, int column) {
    std::vector<int> count(256, 0);
    const int x_from = column * page.width / picture_columns;
    const int x_to = ((column + 1) * page.width + picture_columns - 1) / picture_columns;
    const int y_from = row * page.height / picture_rows;
    const int y_to = ((row + 1) * page.height + picture_rows - 1) / picture_rows;
    for (int y = y_from; y < std::min(y_to, page.height); ++y)
        for (int x = x_from; x < std::min(x_to, page.width); ++x)
            if (const int colour = page.at(x, y); colour >= 0) ++count[colour];
    Under under;
    for (int colour = 0; colour < 256; ++colour)
        if (count[colour]) under.colours.push_back(colour), under.counts.push_back(count[colour]);
    return under;
}

bool near(const Rgb& shown, const host::Rgb& wanted, int tolerance = 2) {
    return std::abs(shown.r - wanted.r) <= tolerance && std::abs(shown.g - wanted.g) <= tolerance &&
           std::abs(shown.b - wanted.b) <= tolerance;
}

// Cell (row, column) of the pane, or none where the capture has no such cell: a
// fresh pane's capture may come back with empty lines, or fewer of them.
const Cell* pane_cell(const Screen& screen, int row, int column) {
    if (row < 0 || column < 0 || row >= static_cast<int>(screen.size()) ||
        column >= static_cast<int>(screen[row].size()))
        return nullptr;
    return &screen[row][column];
}

// Cell (row, column) of the picture, which starts at pane row `picture_top`.
const Cell* cell_at(const Screen& screen, int row, int column) { return pane_cell(screen, picture_top + row, column); }

// Whether the capture is `columns` × `rows` cells on every line but the last,
// the host's words, which end where the words do.
bool whole_capture(const Screen& screen, int columns, int rows) {
    return static_cast<int>(screen.size()) == rows &&
           std::all_of(screen.begin(), screen.end() - 1, [&](const auto& line) { return int(line.size()) == columns; });
}

// The colour a cell of one colour shows: its background for a space, else both
// of its colours must be it (chafa may pick any symbol for a flat cell).
bool shows_flat(const Cell& cell, const host::Rgb& wanted) {
    if (cell.symbol == U' ') return near(cell.background, wanted);
    if (cell.symbol == U'█') return near(cell.foreground, wanted);
    return near(cell.foreground, wanted) || near(cell.background, wanted);
}

struct Tally {
    int checked = 0, wrong = 0;
    std::string first_wrong;
    void add(bool right, int row, int column, const Cell* cell) {
        ++checked;
        if (right) return;
        if (wrong++ > 0) return;
        first_wrong = "row " + std::to_string(row) + " column " + std::to_string(column);
        if (!cell) return;
        auto text = [](const Rgb& c) { return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b); };
        first_wrong += " (U+" + std::to_string(static_cast<unsigned>(cell->symbol)) + " on " + text(cell->background) +
                       " in " + text(cell->foreground) + ")";
    }
};

// Every cell of the picture made from pixels of one colour (in `page`, and where
// `other` is given, only the cells that are the same there, or with `differ` only
// those that differ there)
// shows that colour; every cell made of colours `ring` and `ground` alone, a
// quarter or more of it `ring`, shows a colour of `ring`'s hue.
struct Check {
    Tally flat, ring_cells;
};
Check compare(const Screen& screen, const test::Snapshot& page, const test::Snapshot* other, int ring, int ground,
              bool differ = false) {
    Check check;
    for (int row = 0; row < picture_rows; ++row)
        for (int column = 0; column < picture_columns; ++column) {
            const Under under = colours_under(page, row, column);
            const std::vector<int>& colours = under.colours;
            if (other && (colours_under(*other, row, column).colours != colours) != differ) continue;
            const Cell* cell = cell_at(screen, row, column);
            if (colours.size() == 1) {
                check.flat.add(cell && shows_flat(*cell, page.palette[colours[0]]), row, column, cell);
            } else if (ring >= 0 && colours == std::vector<int>{std::min(ring, ground), std::max(ring, ground)} &&
                       under.share(ring) >= 25) {
                // Light red on grey blends to a red above the grey's green and blue.
                auto reddish = [](const Rgb& c) { return c.r >= c.g + 30 && std::abs(c.g - c.b) <= 4; };
                check.ring_cells.add(cell && (reddish(cell->foreground) || reddish(cell->background)), row, column, cell);
            }
        }
    return check;
}

// The mean colour of the page pixels a cell is made from.
std::array<double, 3> mean_under(const test::Snapshot& page, int row, int column) {
    const Under under = colours_under(page, row, column);
    std::array<double, 3> mean{};
    int all = 0;
    for (std::size_t i = 0; i < under.colours.size(); ++i) {
        const host::Rgb c = page.palette[under.colours[i]];
        mean[0] += c.r * under.counts[i], mean[1] += c.g * under.counts[i], mean[2] += c.b * under.counts[i];
        all += under.counts[i];
    }
    for (double& channel : mean) channel /= all;
    return mean;
}

// How far `mean` lies from every blend of the cell's two colours: a cell shows
// its pixels' mean colour as some share of foreground over background.
double distance_from_blends(const Cell& cell, const std::array<double, 3>& mean) {
    const double f[3] = {double(cell.foreground.r), double(cell.foreground.g), double(cell.foreground.b)};
    const double b[3] = {double(cell.background.r), double(cell.background.g), double(cell.background.b)};
    double along = 0, length = 0;
    for (int i = 0; i < 3; ++i) along += (mean[i] - b[i]) * (f[i] - b[i]), length += (f[i] - b[i]) * (f[i] - b[i]);
    const double share = length > 0 ? std::clamp(along / length, 0.0, 1.0) : 0.0;
    double distance = 0;
    for (int i = 0; i < 3; ++i) distance += std::pow(b[i] + share * (f[i] - b[i]) - mean[i], 2);
    return std::sqrt(distance);
}

// Of the cells whose mean colour differs between `before` and `after` (by more
// than chafa's blending can hide), how many show `after`'s mean, and of how many.
std::pair<int, int> cells_showing_change(const Screen& screen, const test::Snapshot& before, const test::Snapshot& after) {
    int showing = 0, changed = 0;
    for (int row = 0; row < picture_rows; ++row)
        for (int column = 0; column < picture_columns; ++column) {
            const auto was = mean_under(before, row, column), now = mean_under(after, row, column);
            const double change = std::hypot(now[0] - was[0], now[1] - was[1], now[2] - was[2]);
            if (change < 60) continue;
            ++changed;
            const Cell* cell = cell_at(screen, row, column);
            if (cell && cell->foreground.r >= 0 && cell->background.r >= 0 && distance_from_blends(*cell, now) < 30)
                ++showing;
        }
    return {showing, changed};
}

struct Paths {
    std::string directory;
    std::string at(const char* name) const { return directory + "/" + name; }
};

// A shell command (for inside single quotes) that records the shell's process in
// the test's folder, as the program it then becomes.
std::string record_this_shell() {
    return "echo \"process $$ $(cut -d\" \" -f22 /proc/$$/stat)\" >> " + test::test_folder() + "/started";
}

// The command line that runs `program` on the terminal display, its pid written
// first, in `where`.
std::string program_line(const Paths& paths, const std::string& program, const std::string& settings,
                         const std::string& where) {
    return "cd " + shell_quoted(where) + " && sh -c 'echo $$ > " + paths.at("pid") + "; " + record_this_shell() +
           "; exec env COLORTERM=truecolor EGA_DISPLAY=terminal EGA_TERMINAL=symbols " + settings + " " + bin + "/" +
           program + " 2>" + paths.at("err") + "'";
}

// What the shell sees of the terminal before and after a run, and how the run ended.
void record_modes(const Tmux& tmux, const Paths& paths, const char* name) {
    tmux.type_line(std::string("stty -g > ") + paths.at(name));
    ASSERT_TRUE(eventually([&] { return !file_text(paths.at(name)).empty(); })) << name;
}

void expect_given_back(const Tmux& tmux, const Paths& paths, const std::string& what) {
    EXPECT_EQ(file_text(paths.at("before")), file_text(paths.at("after"))) << what << ": stty -g changed";
    EXPECT_EQ(tmux.pane("#{alternate_on} #{cursor_flag} #{wrap_flag}"), "0 1 1")
        << what << ": alternate screen, cursor shown, autowrap";
    EXPECT_EQ(tmux.pane("#{pane_title}"), shell_title) << what << ": the title";
}

bool on_alternate_screen(const Tmux& tmux) { return tmux.pane("#{alternate_on}") == "1"; }

// Whether the program whose number the run wrote has ended and been reaped by its
// shell. Off the alternate screen alone is not enough: a run that is not shown
// first is off it before it has even started.
bool program_ended(const Paths& paths) {
    const std::string pid = file_text(paths.at("pid"));
    return !pid.empty() && kill(std::stoi(pid), 0) != 0 && errno == ESRCH;
}

test::Snapshot golden(const std::string& name) { return test::read_snapshot(test::golden_path(name)); }

// Whether a snapshot read back is a whole page, so that its pixels and colours can be looked up.
::testing::AssertionResult whole_page(const test::Snapshot& page) {
    if (page.width == 640 && page.height == 350 && page.pixels.size() == 640u * 350 && page.palette.size() == 16 &&
        std::all_of(page.pixels.begin(), page.pixels.end(), [](int colour) { return colour < 16; }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "a snapshot of " << page.width << "x" << page.height << " with "
                                         << page.palette.size() << " colours";
}

TEST(TerminalSymbols, RecorderShowsTheFaceInTruecolourAndEscEndsIt) {
    const Paths paths{test::temporary_directory("terminal-recorder")};
    Tmux tmux(pane_columns, pane_rows);
    record_modes(tmux, paths, "before");
    tmux.type_line(program_line(paths, "recorder", "EGA_SNAPSHOT=" + paths.at("end.png"), paths.directory) +
                   "; echo $? > " + paths.at("status"));
    const test::Snapshot face = golden("recorder-3-esc");
    ASSERT_TRUE(whole_page(face));
    const int grey = face.at(320, 300), light_red = face.at(180, 55);
    ASSERT_TRUE(near({face.palette[grey].r, face.palette[grey].g, face.palette[grey].b}, {85, 85, 85}, 0));
    ASSERT_TRUE(near({face.palette[light_red].r, face.palette[light_red].g, face.palette[light_red].b}, {255, 85, 85}, 0));
    // The face is on view once its flat and ring cells all show.
    Check shown;
    const bool face_shown = eventually([&] {
        shown = compare(tmux.capture(), face, nullptr, light_red, grey);
        return shown.flat.wrong == 0 && shown.ring_cells.wrong == 0;
    });
    EXPECT_TRUE(face_shown) << shown.flat.wrong << " of " << shown.flat.checked << " flat cells wrong, first at "
                            << shown.flat.first_wrong << "; " << shown.ring_cells.wrong << " of "
                            << shown.ring_cells.checked << " ring cells, first at " << shown.ring_cells.first_wrong;
    EXPECT_GT(shown.flat.checked, 1500);
    EXPECT_GT(shown.ring_cells.checked, 40);
    // The background is the chart's grey exactly.
    const Screen screen = tmux.capture();
    const Cell* background = cell_at(screen, 30, 75);
    ASSERT_NE(background, nullptr);
    EXPECT_TRUE(shows_flat(*background, {85, 85, 85}));

    const std::string raw_before = tmux.run("capture-pane -e -p -N");
    const Screen before_esc = parse_capture(raw_before);
    tmux.keys("Escape");
    std::ofstream(paths.directory + "/before-esc.txt") << raw_before;   // kept with the folder when the test fails
    ASSERT_TRUE(eventually([&] { return !file_text(paths.at("status")).empty(); }));
    EXPECT_EQ(file_text(paths.at("status")), "0\n") << file_text(paths.at("err"));
    EXPECT_EQ(file_text(paths.at("err")), "");
    record_modes(tmux, paths, "after");
    expect_given_back(tmux, paths, "Esc");
    // What was on view just before Esc is what the program ended with.
    const test::Snapshot end = test::read_snapshot(paths.at("end.png"));
    ASSERT_TRUE(whole_page(end));
    const Check last = compare(before_esc, end, &face, light_red, grey);
    EXPECT_EQ(last.flat.wrong, 0) << last.flat.first_wrong;
}

// The index each of the sixteen default colours is sent as, worked out by hand:
// at 256 the nearest of the cube (levels 0, 95, 135, 175, 215, 255) or the grey
// ramp (8 + 10k), never 0–15; at 16 the ANSI colour of the same meaning (red and
// blue swapped, brown as yellow, dark grey as bright black).
struct Expected {
    host::Rgb rgb;
    int at_256, at_16;
};
constexpr Expected expected_indices[16] = {
    {{0x00, 0x00, 0x00}, 16, 0},  {{0x00, 0x00, 0xAA}, 19, 4},  {{0x00, 0xAA, 0x00}, 34, 2},
    {{0x00, 0xAA, 0xAA}, 37, 6},  {{0xAA, 0x00, 0x00}, 124, 1}, {{0xAA, 0x00, 0xAA}, 127, 5},
    {{0xAA, 0x55, 0x00}, 130, 3}, {{0xAA, 0xAA, 0xAA}, 248, 7}, {{0x55, 0x55, 0x55}, 240, 8},
    {{0x55, 0x55, 0xFF}, 63, 12}, {{0x55, 0xFF, 0x55}, 83, 10}, {{0x55, 0xFF, 0xFF}, 87, 14},
    {{0xFF, 0x55, 0x55}, 203, 9}, {{0xFF, 0x55, 0xFF}, 207, 13}, {{0xFF, 0xFF, 0x55}, 227, 11},
    {{0xFF, 0xFF, 0xFF}, 231, 15},
};

Index expected_index(const host::Rgb& rgb, char kind) {
    for (const Expected& e : expected_indices)
        if (e.rgb.r == rgb.r && e.rgb.g == rgb.g && e.rgb.b == rgb.b) return {kind, kind == 'p' ? e.at_256 : e.at_16};
    return {};
}

// A cell of one colour shows its index: the background of a space, else one of its colours.
bool shows_index(const Cell& cell, const Index& wanted) {
    if (cell.symbol == U' ') return cell.background_index == wanted;
    if (cell.symbol == U'█') return cell.foreground_index == wanted;
    return cell.foreground_index == wanted || cell.background_index == wanted;
}

struct Depth {
    const char* name;
    const char* settings;
    char kind;
    bool console = false;          // only the symbols the Linux console's font has
    const char* terminfo = "";     // the source of a terminfo entry of the test's own, TERMINFO then its folder
    bool bold = false;             // no bright codes: bright foregrounds by bold and 30–37, backgrounds dark
};

// The background each ANSI colour is sent as without bright codes: the dark
// colours as they are, the bright ones as their dark ones, dark grey as light grey.
constexpr int dark_background[16] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 1, 2, 3, 4, 5, 6, 7};

// What a cell of one ANSI colour `wanted` shows without bright codes: a bright
// foreground as bold and its dark code, a bright background as a dark one.
bool shows_index_in_bold(const Cell& cell, const Index& wanted) {
    const bool foreground = cell.foreground_index.kind == 'a' && cell.bold == (wanted.number >= 8) &&
                            cell.foreground_index.number == wanted.number % 8;
    const bool background =
        cell.background_index.kind == 'a' && cell.background_index.number == dark_background[wanted.number];
    if (cell.symbol == U' ') return background;
    if (cell.symbol == U'█') return foreground;
    return foreground || background;
}

bool in_console_font(char32_t symbol) {
    return symbol == U' ' || symbol == U'█' || symbol == U'▀' || symbol == U'▄' || symbol == U'▌' || symbol == U'▐';
}

class TerminalDepth : public ::testing::TestWithParam<Depth> {};

// At 256 and 16 colours every code sent is of that depth, and every cell made of
// one page colour has exactly that colour's index.
TEST_P(TerminalDepth, EveryColourCodeIsOfTheDepthAndEachPageColourItsIndex) {
    const Depth& depth = GetParam();
    const Paths paths{test::temporary_directory(std::string("terminal-depth-") + depth.name)};
    std::string settings = std::string("COLORTERM= ") + depth.settings;
    if (*depth.terminfo) {
        const std::string source = paths.at("entry.src"), folder = paths.at("terminfo");
        std::ofstream(source) << depth.terminfo;
        ASSERT_EQ(std::system(("tic -x -o " + shell_quoted(folder) + " " + shell_quoted(source)).c_str()), 0);
        settings += " TERMINFO=" + folder;
    }
    Tmux tmux(pane_columns, pane_rows);
    record_modes(tmux, paths, "before");
    tmux.type_line(program_line(paths, "recorder", settings, paths.directory) + "; echo $? > " + paths.at("status"));
    const test::Snapshot face = golden("recorder-3-esc");
    ASSERT_TRUE(whole_page(face));
    const int grey = face.at(320, 300), light_red = face.at(180, 55);
    const Index grey_index = expected_index(face.palette[grey], depth.kind);
    const Index light_red_index = expected_index(face.palette[light_red], depth.kind);
    ASSERT_EQ(grey_index.number, depth.kind == 'p' ? 240 : 8);
    ASSERT_EQ(light_red_index.number, depth.kind == 'p' ? 203 : 9);
    Tally flat, codes, symbols;
    int grey_cells = 0, light_red_cells = 0;
    const bool face_shown = eventually([&] {
        const Screen screen = tmux.capture();
        flat = {}, codes = {}, symbols = {}, grey_cells = 0, light_red_cells = 0;
        for (int row = 0; row < picture_rows; ++row)
            for (int column = 0; column < picture_columns; ++column) {
                const Cell* cell = cell_at(screen, row, column);
                codes.add(cell && cell->foreground.r < 0 && cell->background.r < 0 &&
                              (cell->foreground_index.kind == depth.kind || cell->foreground_index.kind == 0) &&
                              cell->background_index.kind == depth.kind &&
                              (!depth.bold || (cell->foreground_index.number < 8 && cell->background_index.number < 8)),
                          row, column, cell);
                if (depth.console) symbols.add(cell && in_console_font(cell->symbol), row, column, cell);
                // The grid's thin lines make no flat cell: any cell in light red counts.
                light_red_cells += cell && (depth.bold ? shows_index_in_bold(*cell, light_red_index)
                                                       : cell->foreground_index == light_red_index ||
                                                             cell->background_index == light_red_index);
                const Under under = colours_under(face, row, column);
                if (under.colours.size() != 1) continue;
                const Index wanted = expected_index(face.palette[under.colours[0]], depth.kind);
                flat.add(cell && wanted.kind && (depth.bold ? shows_index_in_bold(*cell, wanted) : shows_index(*cell, wanted)),
                         row, column, cell);
                grey_cells += under.colours[0] == grey;
            }
        return flat.wrong == 0 && codes.wrong == 0 && symbols.wrong == 0;
    });
    EXPECT_TRUE(face_shown) << flat.wrong << " of " << flat.checked << " flat cells wrong, first at "
                            << flat.first_wrong << "; " << codes.wrong << " cells with codes of another depth, first at "
                            << codes.first_wrong << "; " << symbols.wrong << " symbols not in the console's font, first at "
                            << symbols.first_wrong;
    EXPECT_GT(flat.checked, 1500);
    EXPECT_GT(grey_cells, 1000);
    EXPECT_GT(light_red_cells, 10);   // at 256 most of the grid's cells are blends
    tmux.keys("Escape");
    ASSERT_TRUE(eventually([&] { return !file_text(paths.at("status")).empty(); }));
    EXPECT_EQ(file_text(paths.at("status")), "0\n") << file_text(paths.at("err"));
    record_modes(tmux, paths, "after");
    expect_given_back(tmux, paths, depth.name);
}

const Depth depths[] = {
    {"Tmux256", "TERM=tmux-256color", 'p'},
    {"Screen", "TERM=screen", 'a'},
    // The console's entry has eight colours and no bright codes.
    {"Linux", "TERM=linux", 'a', true, "", true},
    {"Forced16", "TERM=xterm-256color EGA_COLOURS=16", 'a'},
    {"Forced256", "COLORTERM=truecolor EGA_COLOURS=256", 'p'},
    // 256 colours by the terminfo entry alone: its name does not say so.
    {"Terminfo256", "TERM=egawide", 'p', false, "egawide|a terminal of 256 colours,\n\tuse=xterm-256color,\n"},
    // Eight colours and no bright codes by the entry alone, whatever the name.
    {"Terminfo8", "TERM=egaeight", 'a', false, "egaeight|a terminal of 8 colours,\n\tcolors#8, pairs#64, setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm,\n", true},
};
INSTANTIATE_TEST_SUITE_P(Every, TerminalDepth, ::testing::ValuesIn(depths),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(TerminalSymbols, ViewerRevealsThePictureOnG) {
    const Paths paths{test::temporary_directory("terminal-viewer")};
    Tmux tmux(pane_columns, pane_rows);
    record_modes(tmux, paths, "before");
    tmux.type_line(program_line(paths, "viewer", "", demo) + "; echo $? > " + paths.at("status"));
    const test::Snapshot menu = golden("viewer-menu"), picture = golden("viewer-g");
    ASSERT_TRUE(whole_page(menu));
    ASSERT_TRUE(whole_page(picture));
    Check shown;
    ASSERT_TRUE(eventually([&] {
        shown = compare(tmux.capture(), menu, nullptr, -1, -1);
        return shown.flat.wrong == 0;
    })) << "the menu: " << shown.flat.wrong << " wrong, first at " << shown.flat.first_wrong;
    tmux.keys("G");
    // chafa blends the picture's dithering: nearly every cell that the picture
    // changes shows a blend of its colours (a few at edges of the sampling differ).
    std::pair<int, int> count;
    const bool revealed = eventually([&] {
        count = cells_showing_change(tmux.capture(), menu, picture);
        return count.first >= count.second * 95 / 100;
    });
    EXPECT_TRUE(revealed) << count.first << " of " << count.second << " changed cells show the picture";
    EXPECT_GT(count.second, 1000);
    tmux.keys("Escape");
    ASSERT_TRUE(eventually([&] { return !file_text(paths.at("status")).empty(); }));
    EXPECT_EQ(file_text(paths.at("status")), "0\n") << file_text(paths.at("err"));
    record_modes(tmux, paths, "after");
    expect_given_back(tmux, paths, "viewer");
}

// The host's words in the pane's last row; empty until the capture is whole.
std::string words_row(const Tmux& tmux) {
    const Screen screen = tmux.capture();
    std::string text;
    if (screen.size() == pane_rows)
        for (const Cell& cell : screen.back()) text += cell.symbol < 0x80 ? static_cast<char>(cell.symbol) : '?';
    while (!text.empty() && text.back() == ' ') text.pop_back();   // cleared to the end of the row
    return text;
}

// The share of an RGB PNG's pixels that have its commonest colour; 0 when it
// cannot be read. A sharp picture of the chart is mostly one flat colour; the
// crt look's scanlines and mask leave little of any one.
double commonest_colour_share(const std::string& path) {
    const auto image = test::read_rgb(path);
    if (!image || image->pixels.empty()) return 0;
    std::map<std::uint32_t, std::size_t> counts;
    std::size_t most = 0;
    for (const std::uint32_t pixel : image->pixels) most = std::max(most, ++counts[pixel]);
    return static_cast<double>(most) / static_cast<double>(image->pixels.size());
}

// The host's words are the terminal's title and its last row, never in the
// picture's cells; the title is the one found once the run ends, and a line the
// host wrote to standard error, the terminal, is printed after it is given back.
// The terminal ignores the crt look: the title never says it, and the shown
// screenshot is the sharp page.
TEST(TerminalWords, InTheTitleAndLastRowAndAfterTheEnd) {
    const Paths paths{test::temporary_directory("terminal-words")};
    Tmux tmux(pane_columns, pane_rows);
    record_modes(tmux, paths, "before");
    tmux.type_line("cd " + shell_quoted(paths.directory) + " && sh -c 'echo $$ > " + paths.at("pid") + "; " +
                   record_this_shell() + "; exec env COLORTERM=truecolor EGA_DISPLAY=terminal EGA_TERMINAL=symbols EGA_LOOK=crt " +
                   bin + "/recorder'; echo $? > " + paths.at("status"));
    auto last_row = [&] { return words_row(tmux); };
    ASSERT_TRUE(eventually([&] {
        const Screen screen = tmux.capture();
        const Cell* cell = cell_at(screen, 30, 75);
        return cell && shows_flat(*cell, {85, 85, 85}) && last_row() == "recorder";
    })) << last_row();
    EXPECT_EQ(tmux.pane("#{pane_title}"), "recorder");
    tmux.keys("C-F5");
    const std::string saved = "recorder - screenshot saved as recorder-0001.png";
    EXPECT_TRUE(eventually([&] { return last_row() == saved && tmux.pane("#{pane_title}") == saved; }))
        << last_row() << " / " << tmux.pane("#{pane_title}");
    EXPECT_GT(commonest_colour_share(paths.directory + "/recorder-0001.png"), 0.6)
        << "the shown screenshot has the crt look";
    // No letter of the words anywhere in the picture's rows.
    const Screen screen = tmux.capture();
    int letters = 0;
    for (int row = 0; row < pane_rows - 1; ++row)
        for (const Cell& cell : screen[row]) letters += cell.symbol > U' ' && cell.symbol < 0x80;
    EXPECT_EQ(letters, 0);
    tmux.keys("Escape");
    ASSERT_TRUE(eventually([&] { return !file_text(paths.at("status")).empty(); }));
    EXPECT_EQ(file_text(paths.at("status")), "0\n");
    record_modes(tmux, paths, "after");
    expect_given_back(tmux, paths, "words");
    EXPECT_NE(tmux.run("capture-pane -p").find("recorder: screenshot saved as recorder-0001.png"), std::string::npos)
        << tmux.run("capture-pane -p");
}

// The host's keys as a terminal sends them: Alt+P pauses (nothing on view
// changes) and goes on, the speed keys change the speed the words show, and
// Ctrl+Shift+F5 twice records a GIF.
TEST(TerminalHostKeys, PauseSpeedAndRecord) {
    const Paths paths{test::temporary_directory("terminal-host-keys")};
    Tmux tmux(pane_columns, pane_rows);
    record_modes(tmux, paths, "before");
    tmux.type_line(program_line(paths, "recorder", "", paths.directory) + "; echo $? > " + paths.at("status"));
    auto words = [&] { return words_row(tmux); };
    auto picture = [&] {
        std::string rows = tmux.run("capture-pane -e -p -N");
        return rows.substr(0, rows.rfind('\n', rows.size() - 2));   // all but the words
    };
    ASSERT_TRUE(eventually([&] { return words() == "recorder"; })) << words();
    // Paused: the picture stays as it is while a sweep would have moved on.
    tmux.keys("M-p");
    ASSERT_TRUE(eventually([&] { return words() == "recorder - paused"; })) << words();
    const std::string paused = picture();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(picture(), paused);
    tmux.keys("M-p");
    EXPECT_TRUE(eventually([&] { return words() == "recorder" && picture() != paused; })) << words();
    const struct {
        const char* key;
        const char* words;
    } speeds[] = {
        {"C-F12", "recorder - speed 2"}, {"C-F12", "recorder - speed 4"}, {"C-F11", "recorder - speed 2"},
        {"C-F11", "recorder"},           {"C-F11", "recorder - speed 0.5"}, {"C-F10", "recorder"},
    };
    for (const auto& speed : speeds) {
        tmux.keys(speed.key);
        EXPECT_TRUE(eventually([&] { return words() == speed.words; })) << speed.key << ": " << words();
    }
    tmux.keys("C-S-F5");
    EXPECT_TRUE(eventually([&] { return words() == "recorder - recording"; })) << words();
    // A frame made while recording: the sweep moves on.
    const std::string recording = picture();
    EXPECT_TRUE(eventually([&] { return picture() != recording; }));
    tmux.keys("C-S-F5");
    EXPECT_TRUE(eventually([&] { return words() == "recorder - recording saved as recorder-0001.gif"; })) << words();
    tmux.keys("Escape");
    ASSERT_TRUE(eventually([&] { return !file_text(paths.at("status")).empty(); }));
    EXPECT_EQ(file_text(paths.at("status")), "0\n") << file_text(paths.at("err"));
    record_modes(tmux, paths, "after");
    expect_given_back(tmux, paths, "host keys");
    const std::string gif = file_text(paths.directory + "/recorder-0001.gif");
    ASSERT_GT(gif.size(), 800u);
    EXPECT_EQ(gif.substr(0, 6), "GIF89a");
    EXPECT_EQ(gif.back(), ';');   // the trailer: the file was finished
}

// Without a terminal, or with a mode it does not offer, the terminal display is refused.
TEST(TerminalChoice, RefusedWithStatus2AndWhy) {
    const struct {
        std::map<std::string, std::string> settings;
        const char* message;
    } cases[] = {
        {{{"EGA_DISPLAY", "terminal"}},
         "recorder: EGA_DISPLAY is terminal, but standard input and output are not both terminals\n"},
        {{{"EGA_DISPLAY", "terminal"}, {"EGA_TERMINAL", "kitty"}},
         "recorder: EGA_DISPLAY is terminal, but standard input and output are not both terminals\n"},
        {{{"EGA_TERMINAL", "ascii"}}, "recorder: EGA_TERMINAL is 'ascii'; it accepts auto, symbols, sixel or kitty\n"},
        {{{"EGA_COLOURS", "88"}}, "recorder: EGA_COLOURS is '88'; it accepts truecolour, 256 or 16\n"},
    };
    for (const auto& c : cases) {
        const test::RunResult run = test::run_binary("recorder", c.settings);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_EQ(run.err, c.message);
    }
    // Neither a window system nor a terminal: no display at all.
    const test::RunResult none = test::run_binary("recorder", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err.rfind("recorder: no window could be opened (", 0), 0u) << none.err;
}

// A run in the tmux pane with `settings` (and EGA_DISPLAY unset unless they set it).
struct PaneRun {
    Paths paths;
    Tmux tmux{pane_columns, pane_rows};
    explicit PaneRun(const char* name) : paths{test::temporary_directory(name)} {}
    void start(const std::string& settings) {
        record_modes(tmux, paths, "before");
        tmux.type_line("cd " + shell_quoted(paths.directory) + " && sh -c '" + record_this_shell() +
                       "; exec env -u EGA_DISPLAY -u EGA_TERMINAL " + settings + " " + bin + "/recorder 2>" +
                       paths.at("err") + "'; echo $? > " + paths.at("status"));
    }
    std::string ended() {
        EXPECT_TRUE(eventually([&] { return !file_text(paths.at("status")).empty(); }));
        record_modes(tmux, paths, "after");
        expect_given_back(tmux, paths, "run");
        return file_text(paths.at("status"));
    }
};

TEST(TerminalChoice, ALeftOverDisplayWithNoServerFallsBackToTheTerminal) {
    PaneRun run("terminal-choice-fallback");
    // No server there: this test's own display number. The D-Bus library under SDL
    // leaves allocations at exit that a sanitized build's leak checker would report.
    run.start("DISPLAY=:398 COLORTERM=truecolor ASAN_OPTIONS=detect_leaks=0");
    EXPECT_TRUE(eventually([&] {
        const Screen screen = run.tmux.capture();
        const Cell* cell = cell_at(screen, 30, 75);
        return on_alternate_screen(run.tmux) && cell && shows_flat(*cell, {85, 85, 85});
    })) << file_text(run.paths.at("err"));
    run.tmux.keys("Escape");
    EXPECT_EQ(run.ended(), "0\n") << file_text(run.paths.at("err"));
}

// tmux answers neither graphics question: sixel and kitty are refused there.
TEST(TerminalChoice, GraphicsWhereTheTerminalHasNoneAreRefused) {
    for (const char* mode : {"sixel", "kitty"}) {
        PaneRun run(mode);
        run.start(std::string("EGA_DISPLAY=terminal EGA_TERMINAL=") + mode);
        EXPECT_EQ(run.ended(), "2\n");
        const std::string graphics = mode == std::string("sixel") ? "sixel graphics" : "kitty graphics";
        EXPECT_EQ(file_text(run.paths.at("err")), "recorder: the terminal could not be used (EGA_TERMINAL is " +
                                                      std::string(mode) + ", but this terminal does not offer " +
                                                      graphics + "); EGA_DISPLAY=headless runs without one\n");
    }
}

// Every end gives the terminal back as it was found.
struct End {
    const char* name;
    const char* program;   // the recorder, or the probe that stops with an error
    const char* settings;
    std::function<void(const Tmux&, const Paths&)> make;
    const char* status;
    bool shown_first = true;   // whether the run is on view before it is ended
};

void signal_program(const Paths& paths, const char* signal) {
    const std::string pid = file_text(paths.at("pid"));
    std::system(("kill -" + std::string(signal) + " " + pid).c_str());
}

// The program run under a tracer: the process the shell started, whose only
// child the program is.
void signal_child(const Paths& paths, const char* signal) {
    std::string pid = file_text(paths.at("pid"));
    pid.erase(pid.find_last_not_of(" \n") + 1);
    std::string child;
    ASSERT_TRUE(eventually([&] {
        child = file_text("/proc/" + pid + "/task/" + pid + "/children");
        return !child.empty();
    })) << "no child of " << pid;
    std::system(("kill -" + std::string(signal) + " " + child).c_str());
}

// A display call that does not come back: every write to the terminal after the
// first few held by the tracer for 10 s, beyond the watchdog's allowance. The
// program's end waits for the held call to come back before the process is gone.
// That end comes while chafa's worker threads still run: a sanitizer build's leak
// check would count their buffers as leaks and change the status.
constexpr char stuck_writes[] =
    "env ASAN_OPTIONS=detect_leaks=0 strace -o /dev/null -e trace=write -e inject=write:delay_enter=10s:when=12+";

// A paste far larger than the program can use (16 MB), then Esc, sent again until
// it lands after the paste: the run still ends with 0, under a memory limit.
void paste_then_escape(const Tmux& tmux, const Paths& paths) {
    const std::string paste = paths.at("paste");
    {
        std::FILE* file = std::fopen(paste.c_str(), "w");
        ASSERT_NE(file, nullptr);
        const std::string block(1 << 16, 'a');
        for (int i = 0; i < 256; ++i) std::fwrite(block.data(), 1, block.size(), file);
        std::fclose(file);
    }
    tmux.run("load-buffer " + shell_quoted(paste) + " \\; paste-buffer -d");
    EXPECT_TRUE(eventually([&] {
        tmux.keys("Escape");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return program_ended(paths);
    })) << "Esc after the paste never ended the run";
    std::remove(paste.c_str());
}

// The paste's run under a memory limit of 64 MB, four times the paste; the address
// sanitizer reserves far more address space than any such limit allows.
#if defined(__SANITIZE_ADDRESS__)
constexpr char paste_limit[] = "";
#else
constexpr char paste_limit[] = "prlimit --as=67108864";
#endif

const End ends[] = {
    {"Esc", "recorder", "", [](const Tmux& tmux, const Paths&) { tmux.keys("Escape"); }, "0\n"},
    {"EscAfterA16MegabytePaste", "recorder", paste_limit,
     [](const Tmux& tmux, const Paths& paths) { paste_then_escape(tmux, paths); }, "0\n"},
    {"SIGTERMWhileTheDisplayIsStuck", "recorder", stuck_writes,
     [](const Tmux&, const Paths& paths) { signal_child(paths, "TERM"); }, "0\n"},
    {"SIGUSR1", "recorder", "", [](const Tmux&, const Paths& paths) { signal_program(paths, "USR1"); }, "138\n"},
    {"SIGXCPU", "recorder", "", [](const Tmux&, const Paths& paths) { signal_program(paths, "XCPU"); }, "152\n"},
    {"SIGABRT", "recorder", "", [](const Tmux&, const Paths& paths) { signal_program(paths, "ABRT"); }, "134\n"},
    {"SIGALRM", "recorder", "", [](const Tmux&, const Paths& paths) { signal_program(paths, "ALRM"); }, "142\n"},
    {"ErrorStop", "probe", "EGA_PROBE=locate", [](const Tmux&, const Paths&) {}, "1\n", false},
    {"CtrlC", "recorder", "", [](const Tmux& tmux, const Paths&) { tmux.keys("C-c"); }, "0\n"},
    {"SIGTERM", "recorder", "", [](const Tmux&, const Paths& paths) { signal_program(paths, "TERM"); }, "0\n"},
    {"SIGHUP", "recorder", "", [](const Tmux&, const Paths& paths) { signal_program(paths, "HUP"); }, "0\n"},
    {"SIGSEGV", "recorder", "", [](const Tmux&, const Paths& paths) { signal_program(paths, "SEGV"); }, "139\n"},
    {"CtrlZThenFg", "recorder", "",
     [](const Tmux& tmux, const Paths& paths) {
         tmux.keys("C-z");
         ASSERT_TRUE(eventually([&] { return !on_alternate_screen(tmux); })) << "stopped";
         record_modes(tmux, paths, "stopped");
         EXPECT_EQ(file_text(paths.at("before")), file_text(paths.at("stopped"))) << "stopped: stty -g changed";
         EXPECT_EQ(tmux.pane("#{cursor_flag} #{wrap_flag}"), "1 1") << "stopped";
         // Stopped for longer than a display call may take: that is no hung display.
         std::this_thread::sleep_for(std::chrono::seconds(6));
         tmux.type_line("fg");
         ASSERT_TRUE(eventually([&] { return on_alternate_screen(tmux); })) << "taken again";
         // Drawn again whole: the chart's grey fills the cells once more.
         EXPECT_TRUE(eventually([&] {
             const Screen screen = tmux.capture();
             const Cell* cell = cell_at(screen, 30, 75);
             return cell && shows_flat(*cell, {85, 85, 85});
         })) << "redrawn";
         tmux.keys("Escape");
     },
     "0\n"},
};

class TerminalEnds : public ::testing::TestWithParam<End> {};

TEST_P(TerminalEnds, GiveTheTerminalBack) {
    const End& end = GetParam();
    const Paths paths{test::temporary_directory(std::string("terminal-end-") + end.name)};
    Tmux tmux(pane_columns, pane_rows);
    record_modes(tmux, paths, "before");
    tmux.type_line(program_line(paths, end.program, end.settings, paths.directory));
    // Running: the terminal taken and the first frame drawn.
    if (end.shown_first) {
        ASSERT_TRUE(eventually([&] {
            const Screen screen = tmux.capture();
            return on_alternate_screen(tmux) && !file_text(paths.at("pid")).empty() && screen.size() > 5 &&
                   !screen[5].empty() && screen[5][0].background.r >= 0;
        })) << end.name << ": never shown";
    }
    end.make(tmux, paths);
    // Ended: anything typed before that would reach the program.
    ASSERT_TRUE(eventually([&] { return program_ended(paths) && !on_alternate_screen(tmux); }))
        << end.name << ": still running";
    tmux.type_line("echo $? > " + paths.at("status"));
    ASSERT_TRUE(eventually([&] { return !file_text(paths.at("status")).empty(); })) << end.name;
    EXPECT_EQ(file_text(paths.at("status")), end.status) << end.name << ": " << file_text(paths.at("err"));
    record_modes(tmux, paths, "after");
    expect_given_back(tmux, paths, end.name);
}

INSTANTIATE_TEST_SUITE_P(Every, TerminalEnds, ::testing::ValuesIn(ends),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// A resized terminal gets the picture laid out again: at 100 × 40 cells it is
// 100 × 38 with a row of border below; at 80 × 30, 77 × 29 between border columns.
// The last row is the host's words in both.
TEST(TerminalResized, LaysThePictureOutAgain) {
    PaneRun run("terminal-resized");
    run.start("EGA_DISPLAY=terminal EGA_TERMINAL=symbols COLORTERM=truecolor");
    const host::Rgb grey{85, 85, 85};
    // A capture is taken as it comes until it is whole and shows the picture.
    auto shows = [](const Screen& screen, int row, int column, const host::Rgb& wanted) {
        const Cell* cell = pane_cell(screen, row, column);
        return cell && shows_flat(*cell, wanted);
    };
    Screen screen;
    ASSERT_TRUE(eventually([&] {
        screen = run.tmux.capture();
        return whole_capture(screen, 100, 40) && shows(screen, 30, 75, grey) && shows(screen, 38, 75, {0, 0, 0});
    })) << screen.size() << " lines captured, the first of " << (screen.empty() ? 0 : screen[0].size()) << " cells";
    run.tmux.run("resize-window -x 80 -y 30");
    EXPECT_TRUE(eventually([&] {
        screen = run.tmux.capture();
        return whole_capture(screen, 80, 30) && shows(screen, 25, 60, grey) &&
               shows(screen, 27, 60, grey) && shows(screen, 10, 0, {0, 0, 0}) && !shows(screen, 29, 60, grey);
    })) << screen.size() << " lines captured, the first of " << (screen.empty() ? 0 : screen[0].size()) << " cells";
    run.tmux.keys("Escape");
    EXPECT_EQ(run.ended(), "0\n") << file_text(run.paths.at("err"));
}

// The terminal gone (its tmux closed under the program): the run ends as on
// SIGHUP, the snapshot written.
TEST(TerminalGone, EndsTheRunWithTheSnapshot) {
    const Paths paths{test::temporary_directory("terminal-gone")};
    auto tmux = std::make_unique<Tmux>(pane_columns, pane_rows);
    tmux->type_line(program_line(paths, "recorder", "EGA_SNAPSHOT=" + paths.at("end.png"), paths.directory));
    ASSERT_TRUE(eventually([&] { return on_alternate_screen(*tmux) && !file_text(paths.at("pid")).empty(); }));
    const std::string pid = file_text(paths.at("pid"));
    tmux.reset();   // kill-server: the pane's terminal hangs up
    EXPECT_TRUE(eventually([&] { return !test::running(std::atoi(pid.c_str())); })) << "still running";
    const test::Snapshot end = test::read_snapshot(paths.at("end.png"));
    EXPECT_EQ(end.width, 640);
}

// ---- Sixel in xterm ----------------------------------------------------------

// A pixel of Xvfb's screen as RGB.
Rgb rgb_at(const test::XvfbScreen& screen, int x, int y) {
    const std::uint32_t value = screen.at(x, y);
    return {int(value >> 16 & 0xFF), int(value >> 8 & 0xFF), int(value & 0xFF)};
}

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    void add(int x, int y) { left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y); }
    bool empty() const { return right < 0; }
};

class GraphicsUnderXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::have_command("Xvfb") || !test::have_command("xterm"))
            GTEST_SKIP() << "needs Xvfb and xterm (Debian packages xvfb, xterm)";
        directory_ = test::temporary_directory("terminal-sixel");
        const test::Xvfb server = test::start_xvfb(directory_);
        ASSERT_GT(server.pid, 0) << "Xvfb did not start";
        xvfb_ = server.pid;
        display_ = server.display;
    }
    void TearDown() override {
        if (xterm_ > 0) {
            kill(xterm_, SIGTERM);
            test::wait_for_exit(xterm_, std::chrono::seconds(5));
        }
        if (xvfb_ > 0) {
            kill(xvfb_, SIGTERM);
            test::wait_for_exit(xvfb_, std::chrono::seconds(5));
        }
    }
    std::string directory_, display_;
    pid_t xvfb_ = -1, xterm_ = -1;
};

// Whether the screen holds the face's palette colours (each level within 2, as
// sixel's whole per cents allow) where the page has them, scaled: every screen
// pixel of a wanted colour lies where the page has it (give or take a page
// pixel), and there are plenty of each. Empty when it does, else what is wrong.
std::string palette_colours_in_place(const test::Snapshot& face, const test::XvfbScreen& screen) {
    const struct {
        const char* name;
        host::Rgb rgb;
    } wanted[] = {{"grey", {0x55, 0x55, 0x55}}, {"light red", {0xFF, 0x55, 0x55}},
                  {"yellow", {0xFF, 0xFF, 0x55}}, {"light magenta", {0xFF, 0x55, 0xFF}}};
    // Where the page's grey lies, on the page and on the screen: the one maps onto the other.
    const int grey = face.at(320, 300);
    Box page_grey, screen_grey;
    for (int y = 0; y < face.height; ++y)
        for (int x = 0; x < face.width; ++x)
            if (face.at(x, y) == grey) page_grey.add(x, y);
    // Rows with a few grey pixels only are no part of the picture: the words
    // below it, drawn smooth, have some of that grey at their edges.
    for (int y = 0; y < screen.height; ++y) {
        Box row;
        for (int x = 0; x < screen.width; ++x)
            if (near(rgb_at(screen, x, y), wanted[0].rgb)) row.add(x, y);
        if (!row.empty() && row.right - row.left > screen.width / 4) screen_grey.add(row.left, y), screen_grey.add(row.right, y);
    }
    if (screen_grey.empty()) return "no picture";
    const double scale_x = double(screen_grey.right - screen_grey.left) / (page_grey.right - page_grey.left);
    const double scale_y = double(screen_grey.bottom - screen_grey.top) / (page_grey.bottom - page_grey.top);
    for (const auto& colour : wanted) {
        const int number = [&] {
            for (int i = 0; i < 16; ++i)
                if (face.palette[i].r == colour.rgb.r && face.palette[i].g == colour.rgb.g && face.palette[i].b == colour.rgb.b) return i;
            return -1;
        }();
        int right_place = 0, wrong_place = 0;
        for (int y = screen_grey.top; y <= screen_grey.bottom; ++y)
            for (int x = screen_grey.left; x <= screen_grey.right; ++x) {
                if (!near(rgb_at(screen, x, y), colour.rgb)) continue;
                const int page_x = page_grey.left + static_cast<int>((x - screen_grey.left) / scale_x + 0.5);
                const int page_y = page_grey.top + static_cast<int>((y - screen_grey.top) / scale_y + 0.5);
                bool found = false;
                for (int dy = -1; dy <= 1 && !found; ++dy)
                    for (int dx = -1; dx <= 1 && !found; ++dx) {
                        const int px = page_x + dx, py = page_y + dy;
                        found = px >= 0 && py >= 0 && px < face.width && py < face.height && face.at(px, py) == number;
                    }
                ++(found ? right_place : wrong_place);
            }
        if (right_place < 200 || wrong_place > right_place / 100)
            return std::string(colour.name) + ": " + std::to_string(right_place) + " pixels in place, " +
                   std::to_string(wrong_place) + " elsewhere";
    }
    return "";
}

TEST_F(GraphicsUnderXvfb, RecorderFaceInThePalettesColours) {
    const std::string command = "exec env -u DISPLAY EGA_DISPLAY=terminal EGA_TERMINAL=sixel " + bin +
                                "/recorder 2>" + directory_ + "/err";
    xterm_ = test::start_process({"xterm", "-ti", "vt340", "-geometry", "100x40+0+0", "-e", "sh", "-c", command},
                                 {{"DISPLAY", display_}}, directory_, "/dev/null", -1, directory_ + "/xterm-err");
    ASSERT_GT(xterm_, 0);
    const test::Snapshot face = golden("recorder-3-esc");
    ASSERT_TRUE(whole_page(face));
    std::string failure = "no picture";
    const bool shown = eventually([&] {
        const auto screen = test::read_xvfb_screen(directory_ + "/Xvfb_screen0");
        if (!screen) return false;
        failure = palette_colours_in_place(face, *screen);
        return failure.empty();
    });
    EXPECT_TRUE(shown) << failure << "; " << file_text(directory_ + "/err");
}

// Kitty's graphics: the picture in the palette's colours where the page has
// them, and once the recorder has ended (by Esc, typed by its key script) no
// image is left on the screen.
TEST_F(GraphicsUnderXvfb, KittyShowsThePaletteColoursAndEscLeavesNoImage) {
    if (!test::have_command("kitty")) GTEST_SKIP() << "needs kitty (Debian packages kitty, libgl1-mesa-dri, libglx-mesa0)";
    const std::string command = "env -u DISPLAY EGA_DISPLAY=terminal EGA_TERMINAL=kitty EGA_KEYS=900:Esc " + bin +
                                "/recorder 2>" + directory_ + "/err; echo $? > " + directory_ + "/status; sleep 60";
    xterm_ = test::start_process({"kitty", "--config", "NONE", "-o", "font_size=10", "-o", "remember_window_size=no", "-o",
                                  "initial_window_width=800", "-o", "initial_window_height=600", "sh", "-c", command},
                                 {{"DISPLAY", display_}, {"LIBGL_ALWAYS_SOFTWARE", "1"}}, directory_, "/dev/null", -1,
                                 directory_ + "/kitty-err");
    ASSERT_GT(xterm_, 0);
    const test::Snapshot face = golden("recorder-3-esc");
    ASSERT_TRUE(whole_page(face));
    std::string failure = "no picture";
    const bool shown = eventually([&] {
        if (!file_text(directory_ + "/status").empty()) return false;
        const auto screen = test::read_xvfb_screen(directory_ + "/Xvfb_screen0");
        if (!screen) return false;
        failure = palette_colours_in_place(face, *screen);
        return failure.empty();
    });
    EXPECT_TRUE(shown) << failure << "; " << file_text(directory_ + "/err") << file_text(directory_ + "/kitty-err");
    ASSERT_TRUE(eventually([&] { return !file_text(directory_ + "/status").empty(); }));
    EXPECT_EQ(file_text(directory_ + "/status"), "0\n") << file_text(directory_ + "/err");
    // Given back: the main screen, and not one pixel of the chart's grey on it.
    int grey_pixels = -1;
    EXPECT_TRUE(eventually([&] {
        const auto screen = test::read_xvfb_screen(directory_ + "/Xvfb_screen0");
        if (!screen) return false;
        grey_pixels = 0;
        for (int y = 0; y < screen->height; ++y)
            for (int x = 0; x < screen->width; ++x) grey_pixels += near(rgb_at(*screen, x, y), {0x55, 0x55, 0x55}, 0);
        return grey_pixels == 0;
    })) << grey_pixels << " grey pixels left";
}

}  // namespace
