// The two programs' repeating work as the screen services do it, in process: the
// recorder's cycle (a sweep of 1236 arcs, then the restoring reveal) and the
// viewer's reveal. bench/run-all.sh holds the figures against their targets.
#include "frame/frame.h"
#include "host/host.h"
#include "screen/blocks.h"
#include "screen/draw.h"
#include "screen/screen.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace screen;

namespace {

constexpr PointArg centre = at(180, 174);

// One step of a sweep: its angle and the radius offset its arcs use, worked in
// single precision as the recorder stores them.
struct SweepStep {
    float angle = 0, offset = 0;
};

const std::vector<SweepStep>& sweep_steps() {
    static const std::vector<SweepStep> steps = [] {
        std::vector<SweepStep> list;
        float angle = 0, offset = 0;
        while (angle <= 6.18f) {
            list.push_back({angle, offset});
            offset = static_cast<float>(std::floor(12 * std::sin(static_cast<double>(angle))));
            angle += 0.01f;
        }
        return list;
    }();
    return steps;
}

// A headless host at full speed, the chart face on page 1, page 0 on view.
void prepare() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    host::reset_machine();
    set_screen(9, 1, 0);
    draw_line({at(0, 0), at(639, 349), 8, Form::filled_box});
    draw_line({at(0, 0), at(639, 349), 7, Form::box});
    for (int radius = 10; radius <= 150; radius += 20) draw_circle({centre, static_cast<double>(radius), 12});
    for (float a = 0; a <= 3.14f; a += 0.174f) {
        const double dx = std::floor(120 * std::sin(static_cast<double>(a)));
        const double dy = std::floor(120 * std::cos(static_cast<double>(a)));
        draw_line({at(180 - dx, 174 - dy), at(180 + dx, 174 + dy), 12});
    }
    set_screen(9, 0, 0);
}

void sweep() {
    for (const SweepStep& step : sweep_steps()) {
        draw_circle({centre, 100 + step.offset, 14, step.angle, 0.1f + step.angle});
        draw_circle({centre, 120 + step.offset, 13, step.angle, 0.05f + step.angle});
    }
}

void page_reveal(RealArray& row, int action) {
    for (int y = 1; y <= 349; ++y) {
        set_screen(9, 1, 0);
        capture_block(at(1, y), at(639, y), row);
        set_screen(9, 0, 0);
        place_block(at(1, y), row, action);
    }
}

// The pixels an arc lights, by the membership rule on its ellipse's quarter path:
// what the arcs' cost should follow.
int lit_pixels(double radius, double start, double end) {
    const int rx = static_cast<int>(round_to_even(radius));
    const int ry = static_cast<int>(round_to_even(radius * static_cast<double>(default_aspect)));
    auto code_at = [&](double angle) {
        const int u = static_cast<int>(round_to_even(rx * std::cos(angle)));
        const int w = static_cast<int>(round_to_even(ry * std::sin(angle)));
        return angle_code(u, w);
    };
    const int s = code_at(start), e = code_at(end);
    int count = 0;
    for (const PathPoint& p : quarter_path(rx, ry))
        for (const auto& [u, w] : {std::pair{p.x, p.y}, {-p.x, p.y}, {p.x, -p.y}, {-p.x, -p.y}}) {
            const int c = angle_code(u, w);
            count += e > s ? (s <= c && c <= e) : (c >= s || c <= e);
        }
    return count;
}

int sweep_lit_pixels() {
    int count = 0;
    for (const SweepStep& step : sweep_steps()) {
        count += lit_pixels(100 + step.offset, step.angle, 0.1f + step.angle);
        count += lit_pixels(120 + step.offset, step.angle, 0.05f + step.angle);
    }
    return count;
}

void BM_RecorderCycle(benchmark::State& bench) {
    prepare();
    RealArray chart_row(1, 5000);
    for (auto _ : bench) {
        sweep();
        page_reveal(chart_row, replace);
        benchmark::DoNotOptimize(host::display.planes[0][0]);
    }
    bench.counters["arcs"] = static_cast<double>(2 * sweep_steps().size());
}
BENCHMARK(BM_RecorderCycle)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly();

void BM_RecorderSweep(benchmark::State& bench) {
    prepare();
    for (auto _ : bench) {
        sweep();
        benchmark::DoNotOptimize(host::display.planes[0][0]);
    }
    const int lit = sweep_lit_pixels();
    bench.counters["lit_pixels"] = lit;
    bench.counters["ns_per_lit_pixel"] =
        benchmark::Counter(lit, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RecorderSweep)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly();

void BM_RecorderReveal(benchmark::State& bench) {
    prepare();
    RealArray chart_row(1, 5000);
    for (auto _ : bench) {
        page_reveal(chart_row, replace);
        benchmark::DoNotOptimize(host::display.planes[0][0]);
    }
}
BENCHMARK(BM_RecorderReveal)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly();

void BM_ViewerReveal(benchmark::State& bench) {
    prepare();
    RealArray picture_row(0, 5000);
    for (auto _ : bench) {
        set_screen(9, 0, 0);
        clear_screen();
        page_reveal(picture_row, exclusive_or);
        benchmark::DoNotOptimize(host::display.planes[0][0]);
    }
}
BENCHMARK(BM_ViewerReveal)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly();

// One arc of radius 100 from angle 1 on, of a given length in hundredths of a
// radian: if arcs cost by lit pixels, the time per lit pixel stays level while
// the length grows, and a short arc costs far less than its whole ellipse.
void BM_ArcByLength(benchmark::State& bench) {
    prepare();
    const double length = static_cast<double>(bench.range(0)) / 100;
    for (auto _ : bench) {
        draw_circle({centre, 100, 14, 1.0, 1.0 + length});
        benchmark::DoNotOptimize(host::display.planes[0][0]);
    }
    const int lit = lit_pixels(100, 1.0, 1.0 + length);
    bench.counters["lit_pixels"] = lit;
    bench.counters["ns_per_lit_pixel"] =
        benchmark::Counter(lit, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ArcByLength)->Arg(5)->Arg(10)->Arg(50)->Arg(150)->Arg(300)->Arg(600)->Unit(benchmark::kNanosecond);

void BM_WholeEllipse(benchmark::State& bench) {
    prepare();
    for (auto _ : bench) {
        draw_circle({centre, 100, 14});
        benchmark::DoNotOptimize(host::display.planes[0][0]);
    }
}
BENCHMARK(BM_WholeEllipse)->Unit(benchmark::kNanosecond);

}  // namespace
