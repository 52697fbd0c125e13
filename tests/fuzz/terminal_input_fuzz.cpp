// The terminal's input parser fed arbitrary bytes, in arbitrary pieces and with
// arbitrary pauses, and pastes far larger than it holds: it must take every byte
// in the end, never loop, never hold more than its bound, and give only keys of
// the key table.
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
    host::TerminalInput pending;
    std::size_t at = 0;
    while (at < size) {
        // A control byte: how many bytes arrive next, and whether a pause follows;
        // with both pause bits, the piece arrives 4096 times over, a paste far
        // beyond what the input holds.
        const std::uint8_t control = data[at++];
        const std::size_t piece = std::min<std::size_t>(control & 0x3F, size - at);
        const bool paste = (control & 0xC0) == 0xC0;
        for (int copy = 0; copy < (paste ? 4096 : 1); ++copy) {
            pending.append({reinterpret_cast<const char*>(data + at), piece});
            check(pending.size() <= host::TerminalInput::most_unread);
        }
        at += piece;
        const auto quiet = paste ? 0ms : control & 0x40 ? 1s : control & 0x80 ? host::escape_wait : 0ms;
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
