// The pace against a fake wall clock: what the emulated machine's work costs in
// sleeps, at each speed.
#include "host/pace.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

using namespace std::chrono_literals;
using host::Nanoseconds;

struct FakeWallClock {
    Nanoseconds now = 1000s;
    std::vector<Nanoseconds> sleeps;
    double sleep_share = 1.0;   // how much of each sleep the wall clock really moves on
    host::WallClock clock() {
        return {[this] { return now; },
                [this](Nanoseconds wait) {
                    sleeps.push_back(wait);
                    now += std::max<Nanoseconds>(1us, Nanoseconds(static_cast<long long>(wait.count() * sleep_share)));
                }};
    }
    Nanoseconds slept() const { return std::accumulate(sleeps.begin(), sleeps.end(), Nanoseconds{}); }
};

struct Services {
    std::vector<Nanoseconds> times;
    void operator()(Nanoseconds now) { times.push_back(now); }
};

std::uint64_t ns(Nanoseconds span) { return static_cast<std::uint64_t>(span.count()); }

TEST(Pace, SleepsUntilTheWallClockCatchesUp) {
    FakeWallClock wall;
    host::Pace pace = host::start_pace(wall.clock(), 1.0);
    Services services;
    host::settle_pace(pace, ns(100ms), std::ref(services));
    EXPECT_EQ(wall.slept(), 100ms);
    for (Nanoseconds sleep : wall.sleeps) EXPECT_LE(sleep, host::sleep_slice);
    // Serviced before every sleep and once caught up.
    EXPECT_EQ(services.times.size(), wall.sleeps.size() + 1);
    EXPECT_EQ(services.times.back(), 1000s + 100ms);
}

TEST(Pace, SmallChargesAddUpBeforeASleep) {
    FakeWallClock wall;
    host::Pace pace = host::start_pace(wall.clock(), 1.0);
    Services services;
    for (int i = 0; i < 1000; ++i) host::settle_pace(pace, ns(1ms), std::ref(services));
    // Never asleep while less than the slack ahead; the rest of the work is owed.
    EXPECT_GT(wall.slept(), 1000ms - host::sleep_slack);
    EXPECT_LE(wall.slept(), 1000ms);
    EXPECT_LT(wall.sleeps.size(), 1000u / 10);
    EXPECT_EQ(services.times.size(), 1000u + wall.sleeps.size());
}

TEST(Pace, SpeedDividesTheWait) {
    for (const auto& [speed, expected] : {std::pair{2.0, 50ms}, {0.5, 200ms}, {4.0, 25ms}}) {
        FakeWallClock wall;
        host::Pace pace = host::start_pace(wall.clock(), speed);
        host::settle_pace(pace, ns(100ms), [](Nanoseconds) {});
        EXPECT_EQ(wall.slept(), expected) << "speed " << speed;
    }
}

TEST(Pace, SpeedKeysDoubleAndHalveTheFactorWithinItsRange) {
    FakeWallClock wall;
    host::Pace pace = host::start_pace(wall.clock(), 1.0);
    pace.speed = host::faster(pace.speed);
    host::settle_pace(pace, ns(100ms), [](Nanoseconds) {});
    EXPECT_EQ(wall.slept(), 50ms) << "twice as fast";
    pace.speed = host::slower(host::slower(pace.speed));
    host::settle_pace(pace, ns(100ms), [](Nanoseconds) {});
    EXPECT_EQ(wall.slept(), 50ms + 200ms) << "then half as fast";

    EXPECT_FALSE(host::faster(std::nullopt)) << "max stays max";
    EXPECT_FALSE(host::slower(std::nullopt));
}

// A step that would leave 0.001–1000000 does nothing, so that the steps keep to the
// starting speed times powers of two and come back through it.
TEST(Pace, SpeedStepsStayOnPowersOfTwoOfTheStart) {
    struct Case { double start, after_limit; };
    for (const Case c : {Case{1.0, 524'288.0}, Case{600'000.0, 600'000.0}, Case{3.0, 786'432.0}}) {
        std::optional<double> speed = c.start;
        for (int step = 0; step < 40; ++step) speed = host::faster(speed);
        EXPECT_EQ(speed, c.after_limit) << "start " << c.start;
        for (int step = 0; step < 40; ++step) speed = host::slower(speed);
        std::optional<double> back = speed;
        while (back != c.start && back && *back < c.start) back = host::faster(back);
        EXPECT_EQ(back, c.start) << "from the bottom, steps pass through the start " << c.start;
    }
    // The ends of the range themselves, and one step short of them.
    EXPECT_EQ(host::faster(host::fastest_speed), host::fastest_speed);
    EXPECT_EQ(host::faster(600'000.0), 600'000.0);
    EXPECT_EQ(host::faster(500'000.0), 1'000'000.0);
    EXPECT_EQ(host::slower(host::slowest_speed), host::slowest_speed);
    EXPECT_EQ(host::slower(0.0015), 0.0015);
    EXPECT_EQ(host::slower(0.002), 0.001);
    EXPECT_EQ(host::slower(1.024), 0.512);
    EXPECT_EQ(host::faster(0.512), 1.024);
}

TEST(Pace, MaxNeverWaits) {
    FakeWallClock wall;
    host::Pace pace = host::start_pace(wall.clock(), std::nullopt);
    Services services;
    for (int i = 0; i < 10; ++i) host::settle_pace(pace, ns(1s), std::ref(services));
    EXPECT_TRUE(wall.sleeps.empty());
    EXPECT_EQ(services.times.size(), 10u);
}

// At `max` the clock is read about every look period of real time, however fast
// the work goes (but never less than once per `most_between_looks` of work), and
// soon again after the work slows down.
TEST(Pace, AtMaxTheClockIsReadAboutEveryLookPeriod) {
    FakeWallClock wall;
    host::Pace pace = host::start_pace(wall.clock(), std::nullopt);
    Services services;
    // Settles of 1 ms of work, each taking `real` of the wall clock.
    auto work = [&](Nanoseconds real, int settles) {
        services.times.clear();
        for (int i = 0; i < settles; ++i) {
            wall.now += real;
            host::settle_pace(pace, ns(1ms), std::ref(services));
        }
        std::vector<Nanoseconds> gaps;
        for (std::size_t i = 1; i < services.times.size(); ++i) gaps.push_back(services.times[i] - services.times[i - 1]);
        return gaps;
    };
    const Nanoseconds most = host::most_between_looks / ns(1ms) * 100ns;
    struct Stretch {
        Nanoseconds real;   // per settle
        Nanoseconds first_gap_at_most, later_gaps_at_most;
    };
    for (const Stretch& stretch : {
             Stretch{100ns, 1s, most},                            // fast: the limit of work between looks
             Stretch{10us, 256 * 10us, 2 * host::look_period},    // slowed down: one late look, then on time
             Stretch{100ns, most, most},                          // fast again: back at the limit
             Stretch{2ms, 2ms, 2ms},                              // slower than a look period: every settle
             Stretch{1us, 2 * host::look_period, 2 * host::look_period},
         }) {
        SCOPED_TRACE(testing::Message() << stretch.real.count() << " ns a settle");
        const std::vector<Nanoseconds> gaps = work(stretch.real, 20'000);
        ASSERT_GT(gaps.size(), 10u);
        EXPECT_LE(gaps.front(), stretch.first_gap_at_most);
        for (std::size_t i = 10; i < gaps.size(); ++i) EXPECT_LE(gaps[i], stretch.later_gaps_at_most) << "look " << i;
        EXPECT_GE(gaps.back(), std::min(stretch.later_gaps_at_most / 4, stretch.real)) << "looks no oftener than needed";
    }
    EXPECT_TRUE(wall.sleeps.empty());
}

TEST(Pace, ShortSleepsAreMadeUpFor) {
    FakeWallClock wall;
    wall.sleep_share = 0.25;   // every sleep ends early (a signal, a key)
    host::Pace pace = host::start_pace(wall.clock(), 1.0);
    host::settle_pace(pace, ns(100ms), [](Nanoseconds) {});
    EXPECT_GE(wall.now, 1000s + 100ms);
    EXPECT_LE(wall.now, 1000s + 100ms + 1us);
    EXPECT_GT(wall.sleeps.size(), 100ms / host::sleep_slice);
}

TEST(Pace, AMachineFarBehindGoesOnRatherThanRacing) {
    FakeWallClock wall;
    host::Pace pace = host::start_pace(wall.clock(), 1.0);
    wall.now += 5s;   // a stall: all but the last 100 ms of it are forgotten
    host::settle_pace(pace, ns(150ms), [](Nanoseconds) {});
    EXPECT_TRUE(wall.sleeps.empty());
    host::settle_pace(pace, ns(host::catch_up_limit + 50ms), [](Nanoseconds) {});
    EXPECT_EQ(wall.slept(), 50ms);
}

TEST(Pace, CatchingUpEndsTheWaitAndLetsTheNextWorkRun) {
    FakeWallClock wall;
    host::Pace pace = host::start_pace(wall.clock(), 1.0);
    int calls = 0;
    auto key_on_third = [&](Nanoseconds now) {
        if (++calls == 3) host::catch_up(pace, now);
    };
    host::settle_pace(pace, ns(100ms), key_on_third);
    EXPECT_EQ(wall.sleeps.size(), 2u);
    EXPECT_EQ(wall.slept(), 2 * host::sleep_slice);
    // What was owed is forgotten: the next work below the slack runs without a sleep.
    host::settle_pace(pace, ns(host::sleep_slack - 1ms), [](Nanoseconds) {});
    EXPECT_EQ(wall.sleeps.size(), 2u);
}

TEST(Pace, AServiceThatEndsTheRunStopsTheSleep) {
    FakeWallClock wall;
    host::Pace pace = host::start_pace(wall.clock(), 1.0);
    int calls = 0;
    auto ending = [&calls](Nanoseconds) {
        if (++calls == 3) throw 42;
    };
    EXPECT_THROW(host::settle_pace(pace, ns(10s), ending), int);
    EXPECT_EQ(wall.sleeps.size(), 2u);
}

}  // namespace
