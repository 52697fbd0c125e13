// Programs started alongside a test and watched while they run: for signals and
// for the window under a virtual X server.
#pragma once

#include "tests/support.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace test {

// Starts `argv` with these variables added to the environment, standard output
// into `out_path` and standard error into `err_path` (when given), in `directory`
// (when given). Returns the pid, or −1. `keep_fd` stays open in the child under
// the same number. The pid is recorded in the test's folder, so that the process
// is ended if the test leaves it running.
inline pid_t start_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                           const std::string& directory = {}, const std::string& out_path = {}, int keep_fd = -1,
                           const std::string& err_path = {}) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        const auto name = variable.substr(0, variable.find('='));
        if (!environment.count(name)) variables.push_back(variable);
    }
    for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
    std::vector<char*> env, args;
    for (auto& variable : variables) env.push_back(variable.data());
    env.push_back(nullptr);
    std::vector<std::string> arguments = argv;
    for (auto& argument : arguments) args.push_back(argument.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!out_path.empty()) posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!err_path.empty()) posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    if (keep_fd >= 0) posix_spawn_file_actions_adddup2(&actions, keep_fd, keep_fd);   // clears close-on-exec
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    record_process(pid);
    return pid;
}

// The exit status once the process ends, or nothing if it has not ended within
// `limit` (it is then killed).
inline std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int raw = 0;
        if (waitpid(pid, &raw, WNOHANG) == pid) return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &raw, 0);
            return std::nullopt;
        }
        usleep(5000);
    }
}

// Whether the process has come to catch `signal` (its handler installed, as
// /proc/PID/status shows) within `limit`: a signal sent before that would end it
// by the default action, and a loaded machine may take a while to get there.
inline bool catches_signal(pid_t pid, int signal, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigCgt:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1)) return true;
        usleep(5000);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// A line from `fd` (without its end), or nothing if none comes whole within `timeout`.
inline std::string read_line(int fd, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) != 1) return {};
        char byte;
        const ssize_t got = read(fd, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got != 1) return {};
        if (byte == '\n') return line;
        line += byte;
    }
}

// A virtual X server, 1280×1024 at 24 bits, keeping its screen as an XWD file in
// `framebuffer`: its process and display name (":N"), or a pid of -1 if it did
// not start. Its messages go to `framebuffer`/xvfb.log, so that a test that dies
// leaves none of ctest's pipes open in it.
struct Xvfb {
    pid_t pid = -1;
    std::string display;
};
inline Xvfb start_xvfb(const std::string& framebuffer, const std::string& screen = "1280x1024x24") {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return {};
    Xvfb server;
    server.pid = start_process({"Xvfb", "-displayfd", std::to_string(ends[1]), "-screen", "0", screen,
                                "-fbdir", framebuffer, "-nolisten", "tcp", "-noreset"},
                               {}, {}, "/dev/null", ends[1], framebuffer + "/xvfb.log");
    close(ends[1]);
    // Xvfb writes the number and the line end separately, and exits if the pipe
    // is closed before the second write: read up to the line end.
    const std::string number = server.pid > 0 ? read_line(ends[0], std::chrono::seconds(10)) : std::string();
    close(ends[0]);
    if (number.empty()) {
        if (server.pid > 0) {
            kill(server.pid, SIGKILL);
            waitpid(server.pid, nullptr, 0);
        }
        return {};
    }
    server.display = std::string(":").append(std::to_string(std::atoi(number.c_str())));   // not ":" + …: GCC 12 -Wrestrict
    // Killed, it leaves its lock and socket in /tmp.
    record_started("xvfb " + std::to_string(server.pid) + " " + server.display.substr(1));
    return server;
}

// The screen Xvfb keeps in its XWD file (a big-endian header, then 32-bit pixels
// in the server's byte order), as 0xRRGGBB; nothing while the file is not whole.
struct XvfbScreen {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;   // 0xRRGGBB
    // What lies at (x, y); `outside` beyond the screen (or the picture of a short file).
    static constexpr std::uint32_t outside = 0xFF000000;
    std::uint32_t at(int x, int y) const {
        return x < 0 || y < 0 || x >= width || y >= height || pixels.size() < std::size_t(width) * height
                   ? outside
                   : pixels[static_cast<std::size_t>(y) * width + x];
    }
};
inline std::optional<XvfbScreen> read_xvfb_screen(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 100) return std::nullopt;
    auto field = [&](int index) {
        const auto* p = reinterpret_cast<const unsigned char*>(file.data()) + 4 * index;
        return std::uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3];
    };
    const std::uint32_t header_size = field(0), width = field(4), height = field(5), byte_order = field(7),
                        bits_per_pixel = field(11), bytes_per_line = field(12), colours = field(19);
    const std::size_t data = header_size + 12 * colours;
    if (bits_per_pixel != 32 || file.size() < data + static_cast<std::size_t>(bytes_per_line) * height)
        return std::nullopt;
    XvfbScreen screen{static_cast<int>(width), static_cast<int>(height), {}};
    screen.pixels.resize(static_cast<std::size_t>(width) * height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(file.data()) + data + y * bytes_per_line + 4 * x;
            const std::uint32_t value = byte_order == 0 ? (p[2] << 16 | p[1] << 8 | p[0]) : (p[1] << 16 | p[2] << 8 | p[3]);
            screen.pixels[static_cast<std::size_t>(y) * width + x] = value;
        }
    return screen;
}

// Whether a command of this name is on the PATH.
inline bool have_command(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace test
