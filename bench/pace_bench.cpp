// The pace at EGA_SPEED=1: the wall time of the recorder's reveal and sweep and
// the viewer's reveal, charged as the programs charge them (349 rows of two page
// switches, a 324-byte capture and place and their checks; 618 sweep steps of two
// polls, two arcs of about rx + ry quarter-path points and their checks).
// Targets: reveals 1–2 s, a sweep 6–10 s.
#include "host/costs.h"
#include "host/host.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace host;

void start_at_speed_1() {
    static bool started = false;
    if (started) return;
    setenv("EGA_DISPLAY", "headless", 1);
    setenv("EGA_SPEED", "1", 1);
    unsetenv("EGA_KEYS");
    unsetenv("EGA_SNAPSHOT");
    host::start("pace_bench");
    started = true;
}

constexpr int reveal_rows = 349;
constexpr int row_block_bytes = 324;   // 4 planes × 81 bytes of x 1 to 639
constexpr int sweep_steps = 618;
constexpr int arc_points = (100 + 73) + (120 + 88);

void reveal(benchmark::State& state) {
    start_at_speed_1();
    for (auto _ : state) {
        for (int row = 0; row < reveal_rows; ++row) {
            charge(2 * cost::mode_call);
            charge(2 * row_block_bytes * cost::block_byte);
            for (int check = 0; check < 5; ++check) charge(cost::statement_check);
        }
        settle();
    }
}
BENCHMARK(reveal)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void sweep(benchmark::State& state) {
    start_at_speed_1();
    for (auto _ : state) {
        for (int step = 0; step < sweep_steps; ++step) {
            take_key();
            take_key();
            charge(arc_points * cost::path_point);
            for (int check = 0; check < 6; ++check) charge(cost::statement_check);
        }
        settle();
    }
}
BENCHMARK(sweep)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
