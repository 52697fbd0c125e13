// The recorder end to end, headless and unpaced, checked on its snapshot against
// facts of the chart's drawing tables.
#include "frame/frame.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <cmath>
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
std::set<std::pair<int, int>> trace_pixels(const test::Snapshot& chart, int colour) {
    std::set<std::pair<int, int>> pixels;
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
    std::set<std::pair<int, int>> humidity, temperature;
    for (int y = 167; y <= 174; ++y) humidity.insert({280, y});
    for (int y = 170; y <= 174; ++y) temperature.insert({300, y});
    EXPECT_EQ(trace_pixels(chart, 14), humidity);
    EXPECT_EQ(trace_pixels(chart, 13), temperature);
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

// The sweep's counts come from single-precision sums of the stored constants.
TEST(RecorderSweep, ArithmeticOfTheSweep) {
    using frame::real;
    using frame::store;
    std::vector<real> angles;
    std::vector<real> offsets;   // the offset each step's arcs use
    real trace_offset = 0;
    for (real angle = 0; !(angle > 6.18f); angle = store(double(angle) + 0.01f)) {
        angles.push_back(angle);
        offsets.push_back(trace_offset);
        trace_offset = store(std::floor(12 * std::sin(double(angle))));
    }
    ASSERT_EQ(angles.size(), 618u);
    EXPECT_EQ(angles[100], 0.999999344f);
    EXPECT_EQ(angles[600], 6.00004244f);
    EXPECT_EQ(angles[617], 6.17004633f);
    EXPECT_EQ(store(double(angles[617]) + 0.1f), 6.27004623f);
    EXPECT_EQ(store(double(angles[617]) + 0.05f), 6.22004652f);
    struct Span {
        int first, last;
        real offset;
    };
    for (const Span s : {Span{0, 9, 0}, Span{10, 10, 1}, Span{117, 199, 11}, Span{307, 315, 0}, Span{316, 316, -1},
                         Span{432, 513, -12}, Span{613, 617, -2}})
        for (int k = s.first; k <= s.last; ++k) EXPECT_EQ(offsets[k], s.offset) << "step " << k;
    EXPECT_NE(offsets[11], 0);
    EXPECT_NE(offsets[306], 0);

    int spokes = 0;
    for (real a = 0; a <= 3.14f; a = store(double(a) + 0.174f)) ++spokes;
    EXPECT_EQ(spokes, 19);
}
