// The recorder end to end, headless and unpaced, checked on its snapshot against
// facts of the chart's drawing tables; and its sweep run in process, step by step.
#include "frame/frame.h"
#include "host/keys.h"
#include "host/keyscript.h"
#include "recorder/recorder.h"
#include "screen/screen.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>

namespace {

test::Snapshot run_recorder(const std::string& keys) {
    const std::string path = test::temporary_directory("recorder") + "/chart.png";
    const auto result = test::run_binary(
        "recorder", {{"EGA_DISPLAY", "headless"}, {"EGA_SPEED", "max"}, {"EGA_KEYS", keys}, {"EGA_SNAPSHOT", path}});
    EXPECT_EQ(result.status, 0) << keys << ": " << result.err;
    EXPECT_EQ(result.err, "") << keys;
    return test::read_snapshot(path);
}

bool in_legend(int x, int y) { return x >= 472 && x <= 615 && y >= 14 && y <= 41; }

// The pixels of a colour outside the legend cells.
test::Pixels trace_pixels(const test::Snapshot& chart, int colour) {
    test::Pixels pixels;
    for (int y = 0; y < chart.height; ++y)
        for (int x = 0; x < chart.width; ++x)
            if (chart.at(x, y) == colour && !in_legend(x, y)) pixels.insert({x, y});
    return pixels;
}

const test::Snapshot& face() {
    static const test::Snapshot chart = run_recorder("Esc");
    return chart;
}

}  // namespace

TEST(RecorderFace, BackgroundBorderFrameAndTheUnrevealedEdge) {
    const auto& chart = face();
    ASSERT_EQ(chart.width, 640);
    EXPECT_EQ(chart.at(500, 200), 8);
    EXPECT_EQ(chart.at(3, 3), 8);
    EXPECT_EQ(chart.at(349, 200), 8);   // just right of the square frame
    for (int x = 0; x < 640; ++x) EXPECT_EQ(chart.at(x, 0), 0) << "row 0, x " << x;
    for (int y = 0; y < 350; ++y) EXPECT_EQ(chart.at(0, y), 0) << "column 0, y " << y;
    for (int i = 1; i <= 2; ++i) {
        for (int x = i; x <= 639 - i; ++x) EXPECT_EQ(chart.at(x, 349 - i), 7) << x;
        for (int y = i; y <= 349 - i; ++y) EXPECT_EQ(chart.at(639 - i, y), 7) << y;
    }
    for (int x = 1; x <= 639; ++x) EXPECT_EQ(chart.at(x, 349), 7) << "bottom border, x " << x;
    for (int y = 1; y <= 349; ++y) EXPECT_EQ(chart.at(639, y), 7) << "right border, y " << y;
    for (int i = 1; i <= 2; ++i)
        for (int t = i; t <= 349 - i; ++t) {
            EXPECT_EQ(chart.at(t, i), 7);
            EXPECT_EQ(chart.at(349 - i, t), 7) << "square frame, y " << t;
        }
    EXPECT_EQ(chart.at(3, 200), 8);
}

TEST(RecorderFace, RingsAndSpokesInLightRed) {
    const auto& chart = face();
    const std::pair<int, int> points[] = {
        // rings of radius 10 and 150 at their extreme pixels
        {180, 167}, {180, 181}, {170, 174}, {190, 174}, {180, 65}, {180, 283}, {30, 174}, {330, 174},
        // the ends of spokes 0, 9, 10 and 18
        {180, 54}, {180, 294}, {61, 174}, {299, 174}, {62, 195}, {298, 153}, {179, 294}, {181, 54}};
    for (const auto& [x, y] : points) EXPECT_EQ(chart.at(x, y), 12) << x << "," << y;
    EXPECT_EQ(chart.at(180, 53), 8);   // spoke 0 stops at its end point
    EXPECT_EQ(chart.at(180, 174), 12);
}

TEST(RecorderFace, LegendsAndTitleInTheirColoursOnColour0) {
    const auto& chart = face();
    struct Area {
        int x1, y1, x2, y2, colour;
    };
    for (const Area a : {Area{472, 14, 615, 27, 14}, Area{472, 28, 615, 41, 13}, Area{88, 14, 271, 27, 15}}) {
        int lit = 0;
        for (int y = a.y1; y <= a.y2; ++y)
            for (int x = a.x1; x <= a.x2; ++x) {
                const int colour = chart.at(x, y);
                EXPECT_TRUE(colour == 0 || colour == a.colour) << x << "," << y << " is " << colour;
                lit += colour == a.colour;
            }
        EXPECT_GT(lit, 200) << a.colour;
        EXPECT_EQ(chart.at(a.x1 - 1, a.y1), 8);
        EXPECT_EQ(chart.at(a.x2 + 1, a.y2), 8);
    }
    EXPECT_TRUE(trace_pixels(chart, 13).empty());
    EXPECT_TRUE(trace_pixels(chart, 14).empty());
}

TEST(RecorderSweep, FirstStepDrawsItsArcsAtRadius100And120) {
    const auto chart = run_recorder("3:Esc");   // ends at step 1's poll: only step 0 drawn
    test::Pixels humidity, temperature;
    for (int y = 167; y <= 174; ++y) humidity.insert({280, y});
    for (int y = 170; y <= 174; ++y) temperature.insert({300, y});
    EXPECT_TRUE(test::same_pixels(trace_pixels(chart, 14), humidity));
    EXPECT_TRUE(test::same_pixels(trace_pixels(chart, 13), temperature));
}

TEST(RecorderSweep, OtherKeysAreConsumedAndIgnored) {
    const auto plain = run_recorder("4:Esc");
    const auto with_keys = run_recorder("F1 x Up Esc");   // one key per poll: Esc is the fourth
    EXPECT_EQ(plain.pixels, with_keys.pixels);
    EXPECT_EQ(run_recorder("Ctrl-C PgDn g Enter 5:Esc").pixels, run_recorder("5:Esc").pixels);
}

TEST(RecorderSweep, TracesGrowUntilTheSweepEndsThenTheRestoreWipesThem) {
    const auto early = run_recorder("300:Esc");
    const auto swept = run_recorder("620:Esc");
    const auto restored = run_recorder("621:Esc");
    const auto early_humidity = trace_pixels(early, 14);
    const auto humidity = trace_pixels(swept, 14);
    EXPECT_GT(early_humidity.size(), 100u);
    EXPECT_GT(humidity.size(), early_humidity.size() + 100);
    EXPECT_GT(trace_pixels(swept, 13).size(), 500u);
    // The first sweep's last humidity arc ends at 6.27 rad: just above the start on the right.
    EXPECT_TRUE(humidity.count({278, 175}) || humidity.count({278, 176})) << "the trace near the end of the turn";
    for (const auto& [x, y] : early_humidity) EXPECT_LE(y, 174) << "step 297 is still in the upper half";
    EXPECT_EQ(restored.pixels, face().pixels);
    EXPECT_EQ(run_recorder("1240:Esc").pixels, swept.pixels) << "the second sweep draws the same";
}

// The program run in process until ESC at a given poll; the sweep's variables as
// it left them. ESC at the poll of sweep step k (poll k + 2 of the first sweep)
// stops it before that step's arcs: they hold step k's angle and the offset its
// arcs use. The expected values come from the sweep's table of stored constants.
struct SweepState {
    frame::real angle, offset;
};

SweepState state_at_poll(int poll) {
    test::fresh_machine({{static_cast<std::uint64_t>(poll), host::key_named("Esc").value()}});
    const host::Exit exit = test::run_statements(recorder::statements);
    EXPECT_EQ(exit.status, 0) << "poll " << poll;
    EXPECT_EQ(exit.report, "") << "poll " << poll;
    return {recorder::current_sweep_angle(), recorder::current_trace_offset()};
}

SweepState sweep_step(int k) { return state_at_poll(k + 2); }

TEST(RecorderSweep, AnglesOfTheStepsAreRunningSinglePrecisionSums) {
    const struct {
        int step;
        frame::real angle;
    } cases[] = {{0, 0}, {1, 0.00999999978f}, {2, 0.0199999996f}, {100, 0.999999344f}, {600, 6.00004244f},
                 {617, 6.17004633f}};
    for (const auto& c : cases) EXPECT_EQ(sweep_step(c.step).angle, c.angle) << "step " << c.step;
    // Where the last arcs end: the single-precision sums with the arc lengths.
    EXPECT_EQ(frame::store(double(6.17004633f) + 0.1f), 6.27004623f);
    EXPECT_EQ(frame::store(double(6.17004633f) + 0.05f), 6.22004652f);
}

TEST(RecorderSweep, OffsetOfEachStepLagsOneStepBehindItsSine) {
    struct Span {
        int first, last;
        frame::real offset;
    };
    for (const Span s : {Span{0, 9, 0}, Span{10, 10, 1}, Span{117, 199, 11}, Span{307, 315, 0}, Span{316, 316, -1},
                         Span{432, 513, -12}, Span{613, 617, -2}})
        for (int k = s.first; k <= s.last; ++k) EXPECT_EQ(sweep_step(k).offset, s.offset) << "step " << k;
    EXPECT_NE(sweep_step(11).offset, 0);
    EXPECT_NE(sweep_step(306).offset, 0);
}

TEST(RecorderSweep, After618StepsTheSweepEndsAndTheNextStartsAfresh) {
    const struct {
        int poll;
        SweepState expected;
        const char* what;
    } cases[] = {
        {620, {6.18004656f, -2}, "the poll of the step past the limit: no arcs, the sweep ends"},
        {621, {6.18004656f, 0}, "the main loop's poll after the restore: the offset back to 0"},
        {622, {0, 0}, "step 0 of the second sweep"},
        {623, {0.00999999978f, 0}, "step 1 of the second sweep"},
    };
    for (const auto& c : cases) {
        const SweepState state = state_at_poll(c.poll);
        EXPECT_EQ(state.angle, c.expected.angle) << c.what;
        EXPECT_EQ(state.offset, c.expected.offset) << c.what;
    }
}

// The 19 spokes of the face, both ends of each, and none after: the spoke table
// worked from the stored step 0.174 and end 3.14.
TEST(RecorderFace, NineteenSpokesEndWhereTheirTableSays) {
    const auto& chart = face();
    const int ends[19][4] = {{180, 54, 180, 294}, {160, 56, 200, 292}, {140, 62, 220, 286}, {121, 70, 239, 278},
                             {104, 82, 256, 266}, {89, 97, 271, 251},  {77, 114, 283, 234}, {68, 133, 292, 215},
                             {62, 153, 298, 195}, {61, 174, 299, 174}, {62, 195, 298, 153}, {67, 215, 293, 133},
                             {76, 234, 284, 114}, {88, 251, 272, 97},  {103, 266, 257, 82}, {120, 278, 240, 70},
                             {138, 287, 222, 61}, {159, 292, 201, 56}, {179, 294, 181, 54}};
    for (int spoke = 0; spoke < 19; ++spoke) {
        EXPECT_EQ(chart.at(ends[spoke][0], ends[spoke][1]), 12) << "spoke " << spoke;
        EXPECT_EQ(chart.at(ends[spoke][2], ends[spoke][3]), 12) << "spoke " << spoke;
    }
    // A twentieth spoke, at 3.306, would end at (200, 293) and (160, 55).
    EXPECT_EQ(chart.at(200, 293), 8);
    EXPECT_EQ(chart.at(160, 55), 8);
}

// The program's statements in process draw what the binary shows.
TEST(RecorderInProcess, StatementsShowTheWholeSweepAsTheBinaryDoes) {
    test::fresh_machine({{620, host::key_named("Esc").value()}});
    EXPECT_EQ(test::run_statements(recorder::statements).report, "");
    EXPECT_TRUE(test::same_picture(test::read_snapshot(test::golden_path("recorder-620-esc")), test::visible_page(),
                                   "recorder-in-process"));
}

// ---- Emulated time ------------------------------------------------------------

// What each kind of work costs the emulated machine, in nanoseconds at speed 1:
// the host's cost table as it stands, written out here so that a change to it
// shows as a change of the programs' pace.
constexpr long long statement_check = 200, poll = 50'000, mode_call = 2'000, path_point = 44'000,
                    block_byte = 6'500;

long long emulated_now() { return static_cast<long long>(host::machine.elapsed + host::machine.pending_work); }

// The number of points on the quarter path of the ellipse with radii rx and ry,
// generated step by step as the ellipse generator is specified.
long long quarter_path_points(std::int32_t rx, std::int32_t ry) {
    const std::int64_t k = 100LL * std::max(rx, ry) * std::max(rx, ry);
    const std::int32_t bx = static_cast<std::int32_t>(k / rx / rx), by = static_cast<std::int32_t>(k / ry / ry);
    std::int32_t f = by * ry * ry - static_cast<std::int32_t>(k), u = 2 * by * ry, t = 0, y = ry;
    long long points = 0;
    do {
        ++points;
        if (2 * f + 2 * (t + bx) >= u - by) y -= 1, f -= u - by, u -= 2 * by;
        f += t + bx, t += 2 * bx;
    } while (t < u);
    do {
        ++points;
        if (f + (t + bx) / 2 <= u - by) f += t + bx, t += 2 * bx;
        y -= 1, f -= u - by, u -= 2 * by;
    } while (y >= 0);
    return points;
}

// A trace arc of radius r, with the default aspect: its quarter path's points.
long long arc_path_points(int r) {
    const double aspect = 0.7299999594688416;   // the single-precision 3F3AE147h
    return quarter_path_points(r, static_cast<std::int32_t>(std::nearbyint(r * aspect)));
}

TEST(RecorderPace, TheQuarterPathsOfTheWorkedRadii) {
    // (0, 7) … (10, 0): 13 points for radius 10.
    EXPECT_EQ(arc_path_points(10), 13);
}

// The wipe: 349 rows, each captured from page 1 (639 pixels: a 4-byte header and
// 80 bytes in each of 4 planes) and placed on page 0, with two mode calls and
// three statement checks.
TEST(RecorderPace, TheWipeTakesItsRowsCostInEmulatedTime) {
    test::fresh_machine();
    recorder::start_variables();
    long long took = -1;
    const host::Exit exit = test::run([&] {
        screen::set_screen(9, 1, 0);
        const long long start = emulated_now();
        recorder::page_reveal();
        took = emulated_now() - start;
    });
    ASSERT_EQ(exit.report, "");
    const long long row = 3 * statement_check + 2 * mode_call + 2 * (4 + 4 * 80) * block_byte;
    EXPECT_EQ(row, 4'216'600);
    EXPECT_EQ(took, 349 * row);
    EXPECT_EQ(took, 1'471'593'400) << "about 1.5 s";
}

// One sweep: 618 steps, each a poll, six statement checks and two arcs that cost
// their quarter paths, at radii 100 and 120 plus the step's offset (the floor of
// 12 × the sine of the step before's angle, angles being running single-precision
// sums of 0.01); then the poll of the step past the limit, with three checks.
TEST(RecorderPace, ASweepTakesItsStepsCostInEmulatedTime) {
    long long expected = 0, points = 0;
    float angle = 0, offset = 0;
    for (int step = 0; step < 618; ++step) {
        const long long step_points = arc_path_points(100 + static_cast<int>(offset)) +
                                      arc_path_points(120 + static_cast<int>(offset));
        points += step_points;
        expected += poll + 6 * statement_check + step_points * path_point;
        offset = static_cast<float>(std::floor(12 * std::sin(double(angle))));
        angle = static_cast<float>(double(angle) + double(0.01f));
    }
    expected += poll + 3 * statement_check;
    EXPECT_EQ(angle, 6.18004656f) << "the angle past the limit";

    test::fresh_machine();
    recorder::start_variables();
    long long took = -1;
    const host::Exit exit = test::run([&] {
        screen::set_screen(9, 0, 0);
        const long long start = emulated_now();
        recorder::sweep_traces();
        took = emulated_now() - start;
    });
    ASSERT_EQ(exit.report, "");
    EXPECT_EQ(points, 168'914);
    // 618 × (50 000 + 6 × 200) + (50 000 + 3 × 200) + 168 914 × 44 000: about 7.5 s.
    EXPECT_EQ(expected, 7'463'908'200);
    EXPECT_EQ(took, expected);
}
