// One sweep of the recorder's traces: 618 steps of a humidity and a temperature arc
// about the chart centre, as the recorder draws them.
#include "frame/frame.h"
#include "host/host.h"
#include "screen/draw.h"
#include "screen/screen.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

struct SweepStep {
    float angle, offset;
};

std::vector<SweepStep> sweep_steps() {
    std::vector<SweepStep> steps;
    float angle = 0, offset = 0;
    for (int step = 0; step < 618; ++step) {
        steps.push_back({angle, offset});
        offset = static_cast<float>(std::floor(12 * std::sin(static_cast<double>(angle))));
        angle += 0.01f;
    }
    return steps;
}

// In a benchmark process the host is headless and unpaced from the start.
void start_headless() {
    screen::fresh_machine();
    screen::set_screen(9, 0, 0);
}

void recorder_sweep(benchmark::State& state) {
    start_headless();
    const std::vector<SweepStep> steps = sweep_steps();
    for (auto _ : state) {
        for (const SweepStep& step : steps) {
            screen::draw_circle({screen::at(180, 174), 100 + step.offset, 14, step.angle, 0.1f + step.angle});
            screen::draw_circle({screen::at(180, 174), 120 + step.offset, 13, step.angle, 0.05f + step.angle});
        }
        benchmark::ClobberMemory();
    }
    state.counters["arcs"] = static_cast<double>(2 * steps.size());
}
BENCHMARK(recorder_sweep)->Unit(benchmark::kMicrosecond);

// The chart face's rings, whole ellipses about the centre.
void chart_rings(benchmark::State& state) {
    start_headless();
    for (auto _ : state) {
        for (int r = 10; r <= 150; r += 20) screen::draw_circle({screen::at(180, 174), static_cast<double>(r), 12});
        benchmark::ClobberMemory();
    }
}
BENCHMARK(chart_rings)->Unit(benchmark::kMicrosecond);

}  // namespace
