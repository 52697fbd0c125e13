// Ends that a display cannot hold up.
//
// A display call that does not come back (a server that accepts the connection and
// never answers, one that froze) must not hang the run, and neither may a stop
// signal that arrives while the main thread is stuck in one. A watchdog thread
// times each call; whoever ends the run first (the main thread, or the watchdog
// for a stuck call) writes the run's files (recordings, snapshot), and the other
// never writes them.

#include "host/run.h"
#include "host/signals.h"

#include <cstdio>
#include <thread>

#include <unistd.h>

namespace host {

namespace {

constexpr auto display_allowance = std::chrono::seconds(5);      // for one display call
constexpr auto stop_allowance = std::chrono::milliseconds(1500); // from a stop signal to the end

// The end the watchdog makes: the main thread is stuck in the display.
[[noreturn]] void end_from_watchdog(int status, const char* why) {
    Ending expected = Ending::running;
    if (!run.ending.compare_exchange_strong(expected, Ending::by_watchdog)) {
        give_display_back();
        _exit(run.main_status);   // files written
    }
    if (why) std::fprintf(stderr, "%s: %s\n", run.program_name, why);
    write_files_of_the_run(status);
    give_display_back();
    _exit(status);
}

void watch() {
    constexpr auto nap = std::chrono::milliseconds(100);
    auto last = Clock::now();
    for (;;) {
        std::this_thread::sleep_for(nap);
        // Time the whole process spent stopped (Ctrl+Z, SIGSTOP) or the machine
        // asleep is no display call's fault: the call under way gets it back.
        const auto woken = Clock::now();
        const auto away = woken - last - nap;
        last = woken;
        if (away > std::chrono::milliseconds(500)) {
            auto deadline = run.call_deadline.load();
            if (deadline != 0) run.call_deadline.compare_exchange_strong(deadline, deadline + away.count());
        }
        const auto now = woken.time_since_epoch().count();
        const auto deadline = run.call_deadline.load();
        if (run.stop_signal && run.stop_seen == 0) run.stop_seen = now;
        if (deadline == 0) continue;
        if (run.stop_signal && now - run.stop_seen > Clock::duration(stop_allowance).count()) end_from_watchdog(0, nullptr);
        if (now > deadline) end_from_watchdog(2, "the display did not answer for 5 seconds; given up");
    }
}

}  // namespace

void watch_display_calls() {
    if (run.watched) return;
    run.watched = true;
    // The signals that end the process go to the main thread, whose temporaries are
    // made with them held; the stop signals may come here, as the main thread may
    // be held where no handler of its runs.
    sigset_t ending, previous;
    sigemptyset(&ending);
    for (int signal = 1; signal < NSIG; ++signal)
        if (ends_the_process(signal) && !is_stop_signal(signal)) sigaddset(&ending, signal);
    pthread_sigmask(SIG_BLOCK, &ending, &previous);
    std::thread(watch).detach();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

DisplayCall::DisplayCall(Nanoseconds own_wait) {
    run.call_deadline = (Clock::now() + own_wait + display_allowance).time_since_epoch().count();
}
DisplayCall::~DisplayCall() { run.call_deadline = 0; }

void display_lost(const char* why) {
    std::string message = std::string("the display was lost (") + why + ")";
    end_from_watchdog(2, message.c_str());
}

}  // namespace host
