// SIGINT, SIGTERM, SIGHUP and SIGQUIT end a program as ESC does: snapshot written, exit status 0,
// promptly even in the middle of long work that polls no keys.
#include "tests/process.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct SignalCase {
    const char* probe;
    int signal;
};

TEST(Signals, EndTheProgramWithTheSnapshotWritten) {
    for (const SignalCase& test : {SignalCase{"keys", SIGINT}, {"keys", SIGTERM}, {"keys", SIGHUP}, {"keys", SIGQUIT},
                                   {"work", SIGINT}, {"work", SIGTERM}, {"work", SIGHUP}}) {
        SCOPED_TRACE(std::string(test.probe) + " " + strsignal(test.signal));
        const std::string directory = test::temporary_directory("signal");
        const std::string snapshot = directory + "/end.png";
        const pid_t pid = test::start_process({std::string(BIN_DIR) + "/probe"},
                                              {{"EGA_DISPLAY", "headless"},
                                               {"EGA_PROBE", test.probe},
                                               {"EGA_SNAPSHOT", snapshot},
                                               {"EGA_SPEED", "1"}},
                                              directory, directory + "/out");
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(test::catches_signal(pid, test.signal, 20s)) << "the probe never set up its handler";
        std::this_thread::sleep_for(300ms);   // under way
        const auto sent = std::chrono::steady_clock::now();
        kill(pid, test.signal);
        // A program that does not see the signal works on for ever (the work probe
        // never polls); how soon one that does ends is a figure, not a check, as a
        // loaded machine may take a second or more.
        const auto status = test::wait_for_exit(pid, 10s * test::slowdown);
        ASSERT_TRUE(status) << "still running 10 s after the signal";
        EXPECT_EQ(*status, 0);
        std::printf("%s %s: ended %lld ms after the signal\n", test.probe, strsignal(test.signal),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - sent)
                                               .count()));
        const test::Snapshot picture = test::read_snapshot(snapshot);
        EXPECT_EQ(picture.width, 640);
        EXPECT_EQ(picture.height, 350);
    }
}

}  // namespace
