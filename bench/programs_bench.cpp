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
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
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
            screen::fresh_machine({{poll, *host::key_named("Esc")}});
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
        screen::fresh_machine();
        return list;
    }();
    return steps;
}

// A headless host at full speed, the chart face on page 1, page 0 on view, no keys.
void prepare() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    screen::fresh_machine();
    set_screen(9, 1, 0);
    recorder::draw_face();
    set_screen(9, 0, 0);
}

// One sweep as the program's main loop starts it, with its variables fresh.
void sweep() {
    recorder::start_variables();
    recorder::sweep_traces();
}

// The pixels an arc lights, by the membership rule on its ellipse's quarter path,
// each handed to `visit` as its offset (u, w) from the centre, w upwards.
template <typename Visit>
void visit_lit_pixels(double radius, double start, double end, Visit visit) {
    const int rx = static_cast<int>(round_to_even(radius));
    const int ry = static_cast<int>(round_to_even(radius * static_cast<double>(default_aspect)));
    auto code_at = [&](double angle) {
        const int u = static_cast<int>(round_to_even(rx * std::cos(angle)));
        const int w = static_cast<int>(round_to_even(ry * std::sin(angle)));
        return angle_code(u, w);
    };
    const int s = code_at(start), e = code_at(end);
    for (const PathPoint& p : quarter_path(rx, ry))
        for (const auto& [u, w] : {std::pair{p.x, p.y}, {-p.x, p.y}, {p.x, -p.y}, {-p.x, -p.y}}) {
            const int c = angle_code(u, w);
            if (e > s ? (s <= c && c <= e) : (c >= s || c <= e)) visit(u, w);
        }
}

// How many: what the arcs' cost should follow.
int lit_pixels(double radius, double start, double end) {
    int count = 0;
    visit_lit_pixels(radius, start, end, [&](int, int) { ++count; });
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

// The reveals and their floors are read as ratios of their medians: many short
// repetitions, taken in a random order, spread each over the machine's slow and
// fast spells alike (at nine of 0.2 s, one of them could fall mostly in a slow
// spell and the other not).
constexpr int reveal_repetitions = 27;
constexpr double reveal_seconds = 0.05;

void BM_RecorderReveal(benchmark::State& bench) {
    prepare();
    for (auto _ : bench) {
        recorder::page_reveal();
        benchmark::DoNotOptimize(host::display.planes[0][0]);
    }
}
BENCHMARK(BM_RecorderReveal)->Unit(benchmark::kMicrosecond)->Repetitions(reveal_repetitions)->MinTime(reveal_seconds)->ReportAggregatesOnly();

void BM_ViewerReveal(benchmark::State& bench) {
    prepare();
    for (auto _ : bench) {
        set_screen(9, 0, 0);
        viewer::page_reveal();
        benchmark::DoNotOptimize(host::display.planes[0][0]);
    }
}
BENCHMARK(BM_ViewerReveal)->Unit(benchmark::kMicrosecond)->Repetitions(reveal_repetitions)->MinTime(reveal_seconds)->ReportAggregatesOnly();

// ---- The floor: the cycle's bare work as plain loops ----------------------------
//
// What no drawing of the same pixels can do without: the sweep as the lit pixels'
// scattered writes into four planes, the reveals as row copies of 80 bytes per
// plane. The programs' figures are read as multiples of these, measured in the
// same run, so that the machine's speed and load cancel out.

// One lit pixel of the sweep: its byte in each plane, its bit, its arc's colour.
// (Or, merged by byte, one byte of an arc and all of the arc's bits in it.)
struct LitPixel {
    int offset;
    std::uint8_t bits, colour;
};

const std::vector<LitPixel>& sweep_pixels() {
    static const std::vector<LitPixel> pixels = [] {
        std::vector<LitPixel> list;
        auto add_arc = [&](double radius, double start, double end, int colour) {
            visit_lit_pixels(radius, start, end, [&](int u, int w) {
                const int x = 180 + u, y = 174 - w;
                list.push_back({pixel_offset(0, x, y), pixel_bit(x), static_cast<std::uint8_t>(colour)});
            });
        };
        for (const SweepStep& step : sweep_steps()) {
            add_arc(100 + step.offset, step.angle, 0.1f + step.angle, 14);
            add_arc(120 + step.offset, step.angle, 0.05f + step.angle, 13);
        }
        return list;
    }();
    return pixels;
}

// The same pixels as a drawer that knows each arc's pixels whole would write them:
// one read-modify-write of each byte an arc touches, its lit bits merged.
const std::vector<LitPixel>& sweep_bytes() {
    static const std::vector<LitPixel> bytes = [] {
        std::vector<LitPixel> list;
        auto add_arc = [&](double radius, double start, double end, int colour) {
            const std::size_t first = list.size();
            visit_lit_pixels(radius, start, end, [&](int u, int w) {
                const int x = 180 + u, y = 174 - w, offset = pixel_offset(0, x, y);
                auto same = std::find_if(list.begin() + static_cast<std::ptrdiff_t>(first), list.end(),
                                         [&](const LitPixel& b) { return b.offset == offset; });
                if (same != list.end()) same->bits |= pixel_bit(x);
                else list.push_back({offset, pixel_bit(x), static_cast<std::uint8_t>(colour)});
            });
        };
        for (const SweepStep& step : sweep_steps()) {
            add_arc(100 + step.offset, step.angle, 0.1f + step.angle, 14);
            add_arc(120 + step.offset, step.angle, 0.05f + step.angle, 13);
        }
        return list;
    }();
    return bytes;
}

[[gnu::noinline]] void floor_sweep(const std::vector<LitPixel>& pixels) {
    auto& planes = host::display.planes;
    for (const LitPixel& p : pixels)
        for (int plane = 0; plane < host::plane_count; ++plane) {
            std::uint8_t& byte = planes[plane][p.offset];
            byte = (p.colour >> plane & 1) ? (byte | p.bits) : (byte & ~p.bits);
        }
}

// Rows 1 to 349 of page 1 through a buffer onto page 0, each plane's 80 bytes.
[[gnu::noinline]] void floor_reveal() {
    std::uint8_t row[host::row_bytes];
    for (int y = 1; y < host::screen_height; ++y)
        for (auto& plane : host::display.planes) {
            std::memcpy(row, plane + pixel_offset(1, 0, y), host::row_bytes);
            benchmark::DoNotOptimize(row);
            std::memcpy(plane + pixel_offset(0, 0, y), row, host::row_bytes);
        }
}

// Page 0 cleared, then the same rows put onto it by exclusive-or.
[[gnu::noinline]] void floor_viewer_reveal() {
    for (auto& plane : host::display.planes) std::memset(plane + pixel_offset(0, 0, 0), 0, host::screen_height * host::row_bytes);
    std::uint8_t row[host::row_bytes];
    for (int y = 1; y < host::screen_height; ++y)
        for (auto& plane : host::display.planes) {
            std::memcpy(row, plane + pixel_offset(1, 0, y), host::row_bytes);
            benchmark::DoNotOptimize(row);
            std::uint8_t* target = plane + pixel_offset(0, 0, y);
            for (int i = 0; i < host::row_bytes; ++i) target[i] ^= row[i];
        }
}

void BM_FloorRecorderCycle(benchmark::State& bench) {
    prepare();
    const std::vector<LitPixel>& pixels = sweep_pixels();
    for (auto _ : bench) {
        floor_sweep(pixels);
        floor_reveal();
        benchmark::ClobberMemory();
    }
    bench.counters["pixel_writes"] = static_cast<double>(pixels.size());
}
BENCHMARK(BM_FloorRecorderCycle)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly();

// The same cycle with the sweep's writes merged by byte within each arc: the floor
// the cycle's ratio is read against. (The one above, a write per lit pixel,
// over-counts what drawing the arcs needs.)
void BM_FloorRecorderCycleByBytes(benchmark::State& bench) {
    prepare();
    const std::vector<LitPixel>& bytes = sweep_bytes();
    for (auto _ : bench) {
        floor_sweep(bytes);
        floor_reveal();
        benchmark::ClobberMemory();
    }
    bench.counters["byte_writes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_FloorRecorderCycleByBytes)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly();

// The recorder's reveal alone: the rows copied.
void BM_FloorRecorderReveal(benchmark::State& bench) {
    prepare();
    for (auto _ : bench) {
        floor_reveal();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FloorRecorderReveal)->Unit(benchmark::kMicrosecond)->Repetitions(reveal_repetitions)->MinTime(reveal_seconds)->ReportAggregatesOnly();

void BM_FloorViewerReveal(benchmark::State& bench) {
    prepare();
    for (auto _ : bench) {
        floor_viewer_reveal();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FloorViewerReveal)->Unit(benchmark::kMicrosecond)->Repetitions(reveal_repetitions)->MinTime(reveal_seconds)->ReportAggregatesOnly();

// ---- The peer: cairo drawing the same cycle ---------------------------------------
//
// What a user would reach for to draw the same thing: the sweep's arcs stroked one
// pixel wide without antialiasing onto a 640×350 image, then the reveal as the 349
// rows copied in from an image of the face.

struct CairoImage {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, host::screen_width, host::screen_height);
    CairoImage() = default;
    CairoImage(const CairoImage&) = delete;
    CairoImage& operator=(const CairoImage&) = delete;
    ~CairoImage() { cairo_surface_destroy(surface); }
    std::uint8_t* row(int y) const {
        return cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    }
};

void cairo_sweep(cairo_t* cr) {
    const double aspect = default_aspect;
    auto arc = [&](double radius, double start, double end, double r, double g, double b) {
        cairo_new_path(cr);
        cairo_save(cr);
        // Angles counter-clockwise on the screen, the ellipse squashed by the aspect.
        cairo_translate(cr, 180, 174);
        cairo_scale(cr, 1, -aspect);
        cairo_arc(cr, 0, 0, radius, start, end);
        cairo_restore(cr);
        cairo_set_source_rgb(cr, r, g, b);
        cairo_stroke(cr);   // the pen one pixel wide on the screen, not squashed
    };
    for (const SweepStep& step : sweep_steps()) {
        arc(100 + step.offset, step.angle, 0.1f + step.angle, 1, 1, 1.0 / 3);
        arc(120 + step.offset, step.angle, 0.05f + step.angle, 1, 1.0 / 3, 1);
    }
}

void BM_CairoRecorderCycle(benchmark::State& bench) {
    sweep_steps();
    CairoImage face, screen;
    cairo_t* cr = cairo_create(screen.surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 1);
    const int row_length = host::screen_width * 4;
    for (auto _ : bench) {
        cairo_sweep(cr);
        cairo_surface_flush(screen.surface);
        for (int y = 1; y < host::screen_height; ++y) std::memcpy(screen.row(y), face.row(y), row_length);
        cairo_surface_mark_dirty(screen.surface);
        benchmark::DoNotOptimize(*screen.row(0));
    }
    cairo_destroy(cr);
}
BENCHMARK(BM_CairoRecorderCycle)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly();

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
