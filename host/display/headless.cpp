// The display that shows nothing: for scripts and tests. Its wait is a sleep.
#include "host/display.h"
#include "host/pace.h"

namespace host {

namespace {

bool open(const char*, std::string&) { return true; }
void present(const View&) {}
bool next_event(Event&) { return false; }
bool wait(std::chrono::nanoseconds span) {
    static const WallClock clock = system_clock();
    clock.sleep(span);
    return false;
}
void close() {}

}  // namespace

const Display& headless_display() {
    static const Display headless{open, present, next_event, wait, close, false};
    return headless;
}

}  // namespace host
