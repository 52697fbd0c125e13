// The terminal's input parser fed arbitrary bytes, in arbitrary pieces and with
// arbitrary pauses: it must take every byte in the end, never loop, and give only
// keys of the key table.
#include "host/keys.h"
#include "host/display/terminal/input.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace std::chrono_literals;
    std::string pending;
    std::size_t at = 0;
    while (at < size) {
        // A control byte: how many bytes arrive next, and whether a pause follows.
        const std::uint8_t control = data[at++];
        const std::size_t piece = std::min<std::size_t>(control & 0x3F, size - at);
        pending.append(reinterpret_cast<const char*>(data + at), piece);
        at += piece;
        const auto quiet = control & 0x40 ? 1s : control & 0x80 ? host::escape_wait : 0ms;
        host::TerminalItem item;
        std::size_t before = pending.size() + 1;
        for (;;) {
            const host::Take taken = host::take_terminal_item(pending, quiet, item);
            if (taken != host::Take::item) break;
            check(pending.size() < before);   // every item takes bytes
            before = pending.size();
            if (item.kind == host::TerminalItem::Kind::key) check(item.key.scan == 0 || host::pc_key_by_scan(item.key.scan));
        }
    }
    // Once the terminal has been quiet long enough, everything has been taken.
    host::TerminalItem item;
    while (host::take_terminal_item(pending, 1s, item) == host::Take::item) {
    }
    check(pending.empty());
    return 0;
}
