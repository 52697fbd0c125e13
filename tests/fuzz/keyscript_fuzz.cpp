// The key script parser fed arbitrary bytes. A script it accepts must keep its
// poll numbers in order, and poured through the keyboard it must come out whole
// and in order, never more than 15 keys waiting at a time.
#include "host/host.h"
#include "host/keyscript.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

namespace {

// Polls a script whose last key enters within this many polls; beyond, the keys
// are only checked as parsed.
constexpr std::uint64_t poll_limit = 20'000;

void check(bool holds) {
    if (!holds) std::abort();
}

void pour_through_keyboard(const std::vector<host::ScriptKey>& keys) {
    host::reset_machine(keys);
    std::size_t next = 0;   // the script key expected next
    for (std::uint64_t poll = 1; next < keys.size(); ++poll) {
        check(poll <= poll_limit + keys.size() + 1);
        const auto key = host::take_key();
        if (!key) {
            check(keys[next].poll > poll);   // a due key is never held back
            continue;
        }
        check(*key == keys[next].key);
        check(keys[next].poll <= poll);       // nor let in early
        ++next;
    }
    check(!host::take_key());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view script(reinterpret_cast<const char*>(data), size);
    const auto parsed = host::parse_key_script(script);
    if (const auto* reason = std::get_if<std::string>(&parsed)) {
        check(!reason->empty());
        return 0;
    }
    const auto& keys = std::get<std::vector<host::ScriptKey>>(parsed);
    std::uint64_t last = 0;
    for (const auto& key : keys) {
        check(key.poll == 0 ? last == 0 : key.poll >= last);
        last = key.poll;
    }
    if (last <= poll_limit) pour_through_keyboard(keys);
    return 0;
}
