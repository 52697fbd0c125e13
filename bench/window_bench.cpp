// Converting the visible page to the window's pixels: the work of every frame
// shown. A whole frame (target: under 0.3 ms at the default 933×700 picture) is
// drawn when the palette, border, page or window changes; a frame of a sweep
// step draws only the few pixels the pen moved.
#include "host/host.h"
#include "host/display/picture.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

void random_page() {
    std::mt19937 random(1);
    for (auto& plane : host::display.planes)
        for (auto& byte : plane) byte = static_cast<std::uint8_t>(random());
    for (int i = 0; i < 16; ++i) host::display.palette[i] = static_cast<std::uint8_t>(i * 4);
}

void expand_visible_page(benchmark::State& state) {
    random_page();
    std::vector<std::uint32_t> pixels(host::screen_width * host::screen_height);
    for (auto _ : state) {
        host::expand_visible_page(pixels.data(), host::screen_width * 4);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel("time per frame, page only");
}
BENCHMARK(expand_visible_page)->Unit(benchmark::kMicrosecond);

// A whole frame at the window size given (width, height), in the look given
// (0 sharp, 1 crt), the vector way (1) or the plain one (0).
void whole_frame(benchmark::State& state) {
    random_page();
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    host::Shown shown;
    shown.look = state.range(2) ? host::Look::crt : host::Look::sharp;
    host::vector_scaling = state.range(3) != 0;
    for (auto _ : state) {
        shown.valid = false;
        benchmark::DoNotOptimize(host::draw_changes(shown, pixels.data(), width * 4, width, height));
        benchmark::ClobberMemory();
    }
    host::vector_scaling = true;
    state.SetLabel(std::string("time per whole frame, ") + (state.range(2) ? "crt" : "sharp") +
                   (state.range(3) ? ", vector" : ", plain"));
}
BENCHMARK(whole_frame)
    ->ArgsProduct({{933}, {700}, {0, 1}, {0, 1}})
    ->ArgsProduct({{1280}, {1024}, {0, 1}, {1}})
    ->ArgsProduct({{1440}, {1080}, {0, 1}, {0, 1}})
    ->ArgsProduct({{1920}, {1080}, {0, 1}, {1}})
    ->Unit(benchmark::kMicrosecond);

// A sweep step: the pen's few pixels on a dozen rows change, the rest stays.
void sweep_step(benchmark::State& state) {
    random_page();
    constexpr int width = 933, height = 700;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    host::Shown shown;
    host::draw_changes(shown, pixels.data(), width * 4, width, height);
    int step = 0;
    for (auto _ : state) {
        const int y = 100 + step % 150, column = 30 + step % 20;
        for (int row = y; row < y + 12; ++row) host::display.planes[step % 4][row * 80 + column + (row - y) / 6] ^= 0x18;
        ++step;
        benchmark::DoNotOptimize(host::draw_changes(shown, pixels.data(), width * 4, width, height));
        benchmark::ClobberMemory();
    }
    state.SetLabel("time per frame, 12 rows of a few pixels changed");
}
BENCHMARK(sweep_step)->Unit(benchmark::kMicrosecond);

// Nothing changed: the comparison with what is shown is all a frame costs.
void still_frame(benchmark::State& state) {
    random_page();
    constexpr int width = 933, height = 700;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    host::Shown shown;
    host::draw_changes(shown, pixels.data(), width * 4, width, height);
    for (auto _ : state) {
        benchmark::DoNotOptimize(host::draw_changes(shown, pixels.data(), width * 4, width, height));
        benchmark::ClobberMemory();
    }
    state.SetLabel("time per frame, nothing changed");
}
BENCHMARK(still_frame)->Unit(benchmark::kMicrosecond);

}  // namespace
