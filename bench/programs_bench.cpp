// The two programs' repeating work, run in process by the programs' own code: the
// recorder's cycle (a sweep of 1236 arcs, then the restoring reveal) and the
// viewer's reveal. bench/run-all.sh holds the figures against their targets.
#include "frame/frame.h"
#include "host/host.h"
#include "host/keys.h"
#include "host/keyscript.h"
#include "recorder/recorder.h"
#include "screen/draw.h"
#include "screen/screen.h"
#include "viewer/viewer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace screen;

namespace {

constexpr PointArg centre = at(180, 174);

// One step of a sweep: its angle and the radius offset its arcs use.
struct SweepStep {
    float angle = 0, offset = 0;
};

// The program's own sweep, stopped by ESC at the poll of each step in turn: what
// its variables then hold. (Only for the lit-pixel figures, outside the timing.)
const std::vector<SweepStep>& sweep_steps() {
    static const std::vector<SweepStep> steps = [] {
        std::vector<SweepStep> list;
        for (std::uint64_t poll = 1;; ++poll) {
            host::reset_machine({{poll, *host::key_named("Esc")}});
            set_screen(9, 0, 0);
            recorder::start_variables();
            try {
                recorder::sweep_traces();
                break;   // this poll was past the sweep's end
            } catch (const host::Exit&) {
            }
            list.push_back({recorder::current_sweep_angle(), recorder::current_trace_offset()});
        }
        list.pop_back();   // the step past the limit polls but draws nothing
        host::reset_machine();
        return list;
    }();
    return steps;
}

// A headless host at full speed, the chart face on page 1, page 0 on view, no keys.
void prepare() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    host::reset_machine();
    set_screen(9, 1, 0);
    recorder::draw_face();
    set_screen(9, 0, 0);
}

// One sweep as the program's main loop starts it, with its variables fresh.
void sweep() {
    recorder::start_variables();
    recorder::sweep_traces();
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
    for (auto _ : bench) {
        sweep();
        recorder::page_reveal();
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
    for (auto _ : bench) {
        recorder::page_reveal();
        benchmark::DoNotOptimize(host::display.planes[0][0]);
    }
}
BENCHMARK(BM_RecorderReveal)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly();

void BM_ViewerReveal(benchmark::State& bench) {
    prepare();
    for (auto _ : bench) {
        set_screen(9, 0, 0);
        viewer::page_reveal();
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
