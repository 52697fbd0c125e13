#include "host/pace.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace host {

WallClock system_clock() {
    return {[] { return std::chrono::duration_cast<Nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()); },
            [](Nanoseconds wait) {
                const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
                const timespec span{static_cast<time_t>(seconds.count()), static_cast<long>((wait - seconds).count())};
                nanosleep(&span, nullptr);   // not resumed after a signal: the host looks at it at once
            }};
}

Pace start_pace(WallClock clock, std::optional<double> speed) {
    Pace pace{std::move(clock), speed, {}, {}};
    pace.emulated = pace.lookout.last = pace.clock.now();
    return pace;
}

// The clock read: the next look comes after as much work as would have taken
// `look_period` at the pace seen since the last one. Looks draw nearer at once but
// move apart at most twice as far each time, so that work that slows down is
// followed closely and one quick stretch does not send the next look far off.
void look(Pace& pace, const std::function<void(Nanoseconds now)>& service) {
    const Nanoseconds now = pace.clock.now();
    Lookout& lookout = pace.lookout;
    const auto gone = static_cast<std::uint64_t>(std::max<Nanoseconds::rep>((now - lookout.last).count(), 1));
    const double fitting = static_cast<double>(lookout.unlooked) * static_cast<double>(look_period.count()) /
                           static_cast<double>(gone);
    const std::uint64_t most = std::min(most_between_looks, std::max(2 * lookout.between, settled_work));
    lookout.between = static_cast<std::uint64_t>(std::min(fitting, static_cast<double>(most)));
    lookout.unlooked = 0;
    lookout.last = now;
    service(now);
}

void keep_pace(Pace& pace, std::uint64_t work, const std::function<void(Nanoseconds now)>& service) {
    Nanoseconds now = pace.clock.now();
    pace.emulated += Nanoseconds(std::llround(static_cast<double>(work) / *pace.speed));
    pace.emulated = std::max(pace.emulated, now - catch_up_limit);
    if (pace.emulated - now < sleep_slack) {
        service(now);
        return;
    }
    for (;;) {
        service(now);
        if (pace.emulated <= now) return;
        pace.clock.sleep(std::min(pace.emulated - now, sleep_slice));
        now = pace.clock.now();
    }
}

// Doubling and halving are exact in binary floating point, so every step lands on
// the starting speed times a power of two, and a step back undoes a step.
std::optional<double> faster(std::optional<double> speed) {
    if (!speed || *speed * 2 > fastest_speed) return speed;
    return *speed * 2;
}

std::optional<double> slower(std::optional<double> speed) {
    if (!speed || *speed / 2 < slowest_speed) return speed;
    return *speed / 2;
}

void catch_up(Pace& pace, Nanoseconds now) { pace.emulated = std::min(pace.emulated, now); }

}  // namespace host
