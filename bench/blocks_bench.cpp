// One page reveal's worth of image-block work: the 639-pixel rows 1 to 349 of
// page 1 captured and placed on page 0, as the recorder and the viewer do it.
#include "screen/blocks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

using namespace screen;

namespace {

constexpr int first_row = 1, last_row = 349;

// The machine is shared: the fastest of several repetitions is the figure to compare.
double fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

// A headless host at full speed, the screen set and page 1 holding a random picture.
void prepare() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    set_screen(9, 1, 0);
    std::mt19937 random(349);
    for (auto& plane : host::display.planes)
        for (int i = 0; i < host::screen_height * host::row_bytes; ++i)
            plane[page_offset(1) + i] = static_cast<std::uint8_t>(random());
}

// The recorder's restoring reveal: page switches, capture, replace.
void BM_RecorderReveal(benchmark::State& bench) {
    prepare();
    RealArray chart_row(1, 5000);
    for (auto _ : bench) {
        for (int y = first_row; y <= last_row; ++y) {
            set_screen(9, 1, 0);
            capture_block(at(1, y), at(639, y), chart_row);
            set_screen(9, 0, 0);
            place_block(at(1, y), chart_row, replace);
        }
        benchmark::DoNotOptimize(host::display.planes[0][0]);
    }
}
BENCHMARK(BM_RecorderReveal)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly()->ComputeStatistics("min", fastest);

// The viewer's reveal: page 0 cleared, then each row copied by exclusive-or.
void BM_ViewerReveal(benchmark::State& bench) {
    prepare();
    RealArray picture_row(0, 5000);
    for (auto _ : bench) {
        set_screen(9, 0, 0);
        clear_screen();
        for (int y = first_row; y <= last_row; ++y) {
            set_screen(9, 1, 0);
            capture_block(at(1, y), at(639, y), picture_row);
            set_screen(9, 0, 0);
            place_block(at(1, y), picture_row, exclusive_or);
        }
        benchmark::DoNotOptimize(host::display.planes[0][0]);
    }
}
BENCHMARK(BM_ViewerReveal)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly()->ComputeStatistics("min", fastest);

// The 698 page switches of a reveal alone, to see their share.
void BM_RevealPageSwitches(benchmark::State& bench) {
    prepare();
    for (auto _ : bench) {
        for (int y = first_row; y <= last_row; ++y) {
            set_screen(9, 1, 0);
            set_screen(9, 0, 0);
        }
        benchmark::DoNotOptimize(state.active_page);
    }
}
BENCHMARK(BM_RevealPageSwitches)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly()->ComputeStatistics("min", fastest);

}  // namespace
