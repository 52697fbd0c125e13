// A paste into the terminal display: 1, 4 and 16 MB of keys and sequences arriving
// 4096 bytes a read, as the terminal hands them over, each read's items taken
// before the next, as the display does between its polls. The time per byte
// stays the same at every size: the cost is in proportion to the paste.
#include "host/display/terminal/input.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Letters, a line end, a cursor key and an Alt key, over and over.
std::string paste_of(std::size_t size) {
    const std::string pattern = "The quick brown fox\r\x1b[A\x1b" "b";
    std::string paste;
    paste.reserve(size + pattern.size());
    while (paste.size() < size) paste += pattern;
    paste.resize(size);
    return paste;
}

void BM_Paste(benchmark::State& state) {
    const std::string paste = paste_of(static_cast<std::size_t>(state.range(0)) << 20);
    constexpr std::size_t read_size = 4096;
    std::size_t keys = 0;
    for (auto _ : state) {
        host::TerminalInput input;
        host::TerminalItem item;
        for (std::size_t at = 0; at < paste.size(); at += read_size) {
            input.append(std::string_view(paste).substr(at, read_size));
            while (host::take_terminal_item(input, std::chrono::nanoseconds{0}, item) == host::Take::item)
                keys += item.kind == host::TerminalItem::Kind::key;
        }
        benchmark::DoNotOptimize(keys);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * paste.size()));
    state.counters["ns_per_byte"] = benchmark::Counter(static_cast<double>(paste.size()),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_Paste)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
