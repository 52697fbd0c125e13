// The emulated machine's clock. Work charges emulated time; the host waits while
// the emulated clock runs ahead of the wall clock, so that drawing reaches the
// screen at the pace of the machine the programs were written for. The wall
// clock is passed in, so that the pace can be run against a fake one.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace host {

using Nanoseconds = std::chrono::nanoseconds;

struct WallClock {
    std::function<Nanoseconds()> now;           // monotonic
    std::function<void(Nanoseconds)> sleep;     // may return early
};

// The process's steady clock; its sleep ends early on a signal.
WallClock system_clock();

// At `max` nothing waits, and the wall clock matters only for what the host looks
// after (the display's events and frames, due every few milliseconds). Work is
// settled every emulated millisecond, a fraction of a microsecond of real time
// there, so reading the clock each time would cost the run a good share of its
// time. The clock is read instead after as much work as took about `look_period`
// of real time before, learnt from look to look: promptly whatever the work and
// the machine, and at most `most_between_looks` of emulated work apart.
constexpr Nanoseconds look_period = std::chrono::microseconds(250);
constexpr std::uint64_t most_between_looks = 256'000'000;   // emulated nanoseconds
constexpr std::uint64_t settled_work = 1'000'000;          // charges add up to this before a settle

struct Lookout {
    std::uint64_t between = 0;     // emulated work from one look to the next (0: every settle)
    std::uint64_t unlooked = 0;    // emulated work since the last look
    Nanoseconds last{};            // the wall clock at the last look
};

struct Pace {
    WallClock clock;
    std::optional<double> speed;   // none: `max`, never waits
    Nanoseconds emulated{};        // where the emulated clock stands, on the wall clock's scale
    Lookout lookout;               // at `max`: when to read the clock
};

// Longest single sleep: the host services the window and signals between
// sleeps (and a key or a signal cuts a sleep short).
constexpr Nanoseconds sleep_slice = std::chrono::milliseconds(16);
// How far the emulated clock may run ahead before the host sleeps. Waking costs
// far more than a poll, so the host sleeps about once a frame: drawing reaches
// the screen in bursts no longer than a frame, which no one can see.
constexpr Nanoseconds sleep_slack = std::chrono::milliseconds(16);
// How far it may fall behind (a stall, a debugger, a slow frame) and still be
// caught up: beyond that the machine goes on at its pace rather than racing.
constexpr Nanoseconds catch_up_limit = std::chrono::milliseconds(100);

// The speeds a pace runs at: EGA_SPEED's range, and the speed keys'.
constexpr double slowest_speed = 0.001;
constexpr double fastest_speed = 1e6;

// Twice or half the speed; a step that would leave the range does nothing, and
// `max` stays as it is.
std::optional<double> faster(std::optional<double> speed);
std::optional<double> slower(std::optional<double> speed);

// A pace whose emulated clock starts at the wall clock's present.
Pace start_pace(WallClock clock, std::optional<double> speed);

// settle_pace's two ways, below: at a speed, and at `max` the look at the clock
// that is due.
void keep_pace(Pace& pace, std::uint64_t work, const std::function<void(Nanoseconds now)>& service);
void look(Pace& pace, const std::function<void(Nanoseconds now)>& service);

// Adds `work` emulated nanoseconds and, when the emulated clock is then at least
// `sleep_slack` ahead, sleeps until the wall clock has caught up, in slices of at
// most `sleep_slice`. `service` runs with the wall clock's time before each slice
// and once at the end (it ends the run by throwing). At `max`, it runs only when
// the lookout is due to read the clock: inline, as most settles there only count
// the work.
inline void settle_pace(Pace& pace, std::uint64_t work, const std::function<void(Nanoseconds now)>& service) {
    if (pace.speed) return keep_pace(pace, work, service);
    pace.lookout.unlooked += work;
    if (pace.lookout.unlooked >= pace.lookout.between) look(pace, service);
}

// Forgets how far the emulated clock is ahead of `now`, ending the wait: a key
// typed on the real keyboard reaches the program's next poll at once instead of
// after up to a frame's sleep and the work before that poll.
void catch_up(Pace& pace, Nanoseconds now);

}  // namespace host
