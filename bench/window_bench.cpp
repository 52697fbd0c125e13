// Converting the visible page to the window's pixels: the work of every frame
// shown (target: under 0.3 ms a frame).
#include "host/host.h"
#include "host/window.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

void expand_visible_page(benchmark::State& state) {
    std::mt19937 random(1);
    for (auto& plane : host::display.planes)
        for (auto& byte : plane) byte = static_cast<std::uint8_t>(random());
    for (int i = 0; i < 16; ++i) host::display.palette[i] = static_cast<std::uint8_t>(i * 4);
    std::vector<std::uint32_t> pixels(host::screen_width * host::screen_height);
    for (auto _ : state) {
        host::expand_visible_page(pixels.data(), host::screen_width * 4);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel("time per frame");
}
BENCHMARK(expand_visible_page)->Unit(benchmark::kMicrosecond);

}  // namespace
