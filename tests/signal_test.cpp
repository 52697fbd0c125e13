// SIGINT, SIGTERM, SIGHUP and SIGQUIT end a program as ESC does: snapshot written, exit status 0,
// promptly even in the middle of long work that polls no keys. Every other signal that ends a
// process ends it as that signal would, leaving nothing behind.
#include "tests/process.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

struct SignalCase {
    const char* probe;
    int signal;
    const char* speed = "1";
};

// At `max` headless, with no recording, the signal is the settle's one reason to
// look beyond counting the work: raised mid-run, it must still be seen.
TEST(Signals, EndTheProgramWithTheSnapshotWritten) {
    for (const SignalCase& test : {SignalCase{"keys", SIGINT}, {"keys", SIGTERM}, {"keys", SIGHUP}, {"keys", SIGQUIT},
                                   {"work", SIGINT}, {"work", SIGTERM}, {"work", SIGHUP}, {"work", SIGINT, "max"},
                                   {"keys", SIGTERM, "max"}}) {
        SCOPED_TRACE(std::string(test.probe) + " " + strsignal(test.signal) + " at speed " + test.speed);
        const std::string directory = test::temporary_directory("signal");
        const std::string snapshot = directory + "/end.png";
        const pid_t pid = test::start_process({std::string(BIN_DIR) + "/probe"},
                                              {{"EGA_DISPLAY", "headless"},
                                               {"EGA_PROBE", test.probe},
                                               {"EGA_SNAPSHOT", snapshot},
                                               {"EGA_SPEED", test.speed}},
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

namespace {

std::string file_bytes(const std::filesystem::path& path) { return test::slurp(path.string()); }

ino_t inode_of(const std::filesystem::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_ino;
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

bool has_temporary(const std::filesystem::path& folder) {
    for (const std::string& name : names_in(folder))
        if (name.starts_with(".rec.gif.new-")) return true;
    return false;
}

// Any other signal whose default ends the process ends the program by that signal
// (the shell's 128+N), the recording's temporary removed, no snapshot written and
// the files that were there left as they were, the same inode and content.
TEST(Signals, OthersEndTheProgramAsTheyWouldLeavingNothingBehind) {
    for (const int signal : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                             SIGSYS, SIGTRAP, SIGRTMIN + 1}) {
        SCOPED_TRACE(strsignal(signal));
        const std::filesystem::path directory = test::temporary_directory("signal-other");
        for (const char* name : {"rec.gif", "end.png"}) {
            std::FILE* file = std::fopen((directory / name).c_str(), "w");
            ASSERT_NE(file, nullptr);
            std::fputs("what was there before\n", file);
            std::fclose(file);
        }
        const ino_t recording_inode = inode_of(directory / "rec.gif"), snapshot_inode = inode_of(directory / "end.png");
        // No core file in the folder, whatever the machine's settings.
        const pid_t pid = test::start_process({"sh", "-c", std::string("ulimit -c 0; exec ") + BIN_DIR + "/recorder"},
                                              {{"EGA_DISPLAY", "headless"},
                                               {"EGA_SPEED", "1"},
                                               {"EGA_RECORD", "rec.gif"},
                                               {"EGA_SNAPSHOT", "end.png"}},
                                              directory.string(), "/dev/null", -1, (directory / "err").string());
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(test::catches_signal(pid, signal, 20s)) << "no handler for it";
        // The recording is made under a temporary from the start, once the handlers are in.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!has_temporary(directory) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(has_temporary(directory)) << "no recording under way";
        std::this_thread::sleep_for(300ms);   // under way
        kill(pid, signal);
        const auto status = test::wait_for_exit(pid, 10s * test::slowdown);
        ASSERT_TRUE(status) << "still running 10 s after the signal";
        EXPECT_EQ(*status, 128 + signal);
        EXPECT_EQ(names_in(directory), (std::vector<std::string>{"end.png", "err", "rec.gif"}));
        EXPECT_EQ(file_bytes(directory / "rec.gif"), "what was there before\n");
        EXPECT_EQ(file_bytes(directory / "end.png"), "what was there before\n");
        EXPECT_EQ(inode_of(directory / "rec.gif"), recording_inode);
        EXPECT_EQ(inode_of(directory / "end.png"), snapshot_inode);
        EXPECT_EQ(file_bytes(directory / "err"), "");
    }
}

// A file size limit (SIGXFSZ ignored) and a reader that has gone (SIGPIPE ignored)
// are write errors that name the file: status 2, the old file as it was, no
// temporary left.
TEST(Signals, WriteSignalsAreWriteErrors) {
    const std::filesystem::path directory = test::temporary_directory("signal-write");
    std::FILE* file = std::fopen((directory / "rec.gif").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("what was there before\n", file);
    std::fclose(file);
    const ino_t inode = inode_of(directory / "rec.gif");
    const pid_t pid = test::start_process({"sh", "-c", std::string("ulimit -f 8; exec ") + BIN_DIR + "/recorder"},
                                          {{"EGA_DISPLAY", "headless"},
                                           {"EGA_SPEED", "max"},
                                           {"EGA_KEYS", "620:Esc"},
                                           {"EGA_RECORD", "rec.gif"}},
                                          directory.string(), "/dev/null", -1, (directory / "err").string());
    ASSERT_GT(pid, 0);
    const auto status = test::wait_for_exit(pid, 30s * test::slowdown);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 2);
    EXPECT_EQ(file_bytes(directory / "err"), "recorder: the recording rec.gif could not be written: File too large\n");
    EXPECT_EQ(names_in(directory), (std::vector<std::string>{"err", "rec.gif"}));
    EXPECT_EQ(file_bytes(directory / "rec.gif"), "what was there before\n");
    EXPECT_EQ(inode_of(directory / "rec.gif"), inode);

    // The pipe's reader gone before the snapshot is written.
    const std::filesystem::path piped = test::temporary_directory("signal-pipe");
    const pid_t writer = test::start_process(
        {"sh", "-c",
         std::string("{ while [ ! -e closed ]; do sleep 0.01; done; exec ") + BIN_DIR +
             "/recorder; } | { exec <&-; touch closed; sleep 1; }"},
        {{"EGA_DISPLAY", "headless"}, {"EGA_SPEED", "max"}, {"EGA_KEYS", "620:Esc"}, {"EGA_SNAPSHOT", "/dev/stdout"}},
        piped.string(), "/dev/null", -1, (piped / "err").string());
    const auto pipe_status = test::wait_for_exit(writer, 30s * test::slowdown);
    ASSERT_TRUE(pipe_status);
    EXPECT_EQ(file_bytes(piped / "err"), "recorder: the snapshot /dev/stdout could not be written: Broken pipe\n");
}

// A stop signal that was ignored when the program began (nohup; a script's `&`
// ignores SIGINT and SIGQUIT) stays ignored: the run goes on, and SIGTERM ends it.
TEST(Signals, OneIgnoredAtTheStartStaysIgnored) {
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string directory = test::temporary_directory("signal-ignored");
        const std::string ignore = "trap '' " + std::to_string(signal) + "; exec " + BIN_DIR + "/recorder";
        const pid_t pid = test::start_process({"sh", "-c", ignore}, {{"EGA_DISPLAY", "headless"}, {"EGA_SPEED", "1"}},
                                              directory, directory + "/out");
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(test::catches_signal(pid, SIGTERM, 20s)) << "the recorder never set up its handlers";
        kill(pid, signal);
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(test::running(pid)) << "ended by a signal it was to ignore";
        kill(pid, SIGTERM);
        const auto status = test::wait_for_exit(pid, 10s * test::slowdown);
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 0);
    }
}

}  // namespace
