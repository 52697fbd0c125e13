#include "host/display/terminal/tty.h"

#include "host/display/terminal/input.h"
#include "host/signals.h"

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace host::tty {
namespace {

// The title saved on the terminal's title stack, alternate screen, cursor
// hidden, autowrap off, screen cleared.
constexpr char enter_sequence[] = "\x1b[22;0t\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
// First ends whatever an interrupted write left open (a sixel image, an escape
// sequence), then the modes back, the main screen and the title as it was.
constexpr char leave_sequence[] = "\x1b\\\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l\x1b[23;0t";

struct State {
    int output = -1;
    bool taken = false;
    bool gone = false;
    termios saved{};
    std::string queue;
    // While the terminal is taken, standard error, when it is that same terminal,
    // goes to `kept` and is written out once the terminal is given back.
    int kept = -1, saved_stderr = -1;
    const char* also_leaving = nullptr;
    struct sigaction previous_winch, previous_tstp, previous_cont;
    // Set by the signal handlers, taken by the display.
    volatile std::sig_atomic_t resized = 0;
    volatile std::sig_atomic_t stop_asked = 0;   // 1: stopped by Ctrl+Z; 2: continued after a stop from outside
    volatile std::sig_atomic_t any_signal = 0;
};
State tty_state;

// Writes all of `bytes`, as far as a terminal that has gone allows: only for the
// few bytes of giving back, where waiting briefly is right.
void write_fully(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t written = write(fd, bytes, length);
        if (written > 0) {
            bytes += written;
            length -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EAGAIN) {
            usleep(1000);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

// Standard error into `kept` while the picture is shown.
void keep_stderr() {
    if (tty_state.kept >= 0 && tty_state.saved_stderr >= 0) dup2(tty_state.kept, STDERR_FILENO);
}

// Standard error back, and what was kept written to it. Only what a signal
// handler may call.
void release_stderr() {
    if (tty_state.kept < 0 || tty_state.saved_stderr < 0) return;
    dup2(tty_state.saved_stderr, STDERR_FILENO);
    char bytes[4096];
    for (off_t at = 0;;) {
        const ssize_t count = pread(tty_state.kept, bytes, sizeof bytes, at);
        if (count <= 0) break;
        write_fully(STDERR_FILENO, bytes, static_cast<std::size_t>(count));
        at += count;
    }
    ftruncate(tty_state.kept, 0);
    lseek(tty_state.kept, 0, SEEK_SET);
}

// What every end does, and only what a signal handler may: write, dup2 and tcsetattr.
void restore_modes() {
    if (!tty_state.taken) return;
    tty_state.taken = false;
    write_fully(tty_state.output, leave_sequence, 2);   // what an interrupted write left open ended first
    if (const char* also = tty_state.also_leaving) write_fully(tty_state.output, also, std::strlen(also));
    write_fully(tty_state.output, leave_sequence + 2, sizeof leave_sequence - 3);
    tcsetattr(STDIN_FILENO, TCSANOW, &tty_state.saved);
    release_stderr();
}

// Whether standard error is the terminal the picture is shown on.
bool stderr_is_shown_terminal() {
    struct stat error_file {}, output_file {};
    return isatty(STDERR_FILENO) && fstat(STDERR_FILENO, &error_file) == 0 && fstat(STDOUT_FILENO, &output_file) == 0 &&
           error_file.st_rdev == output_file.st_rdev;
}

extern "C" void on_resize(int) {
    tty_state.resized = 1;
    tty_state.any_signal = 1;
}

extern "C" void on_stop(int) {
    tty_state.stop_asked = 1;
    tty_state.any_signal = 1;
}

extern "C" void on_continue(int) {
    // Stopped from outside (SIGSTOP): the terminal may have been used meanwhile.
    tty_state.stop_asked = tty_state.stop_asked ? tty_state.stop_asked : 2;
    tty_state.any_signal = 1;
}

void install(int signal_number, void (*handler)(int), int flags, struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal_number, &action, previous);
}

bool enter_modes(std::string& error) {
    termios raw = tty_state.saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        error = std::string("the terminal's modes could not be set: ") + std::strerror(errno);
        return false;
    }
    tty_state.taken = true;
    write_fully(tty_state.output, enter_sequence, sizeof enter_sequence - 1);
    keep_stderr();
    return true;
}

}  // namespace

bool take(std::string& error) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        error = "standard input and output are not both terminals";
        return false;
    }
    if (tcgetattr(STDIN_FILENO, &tty_state.saved) != 0) {
        error = std::string("the terminal's modes could not be read: ") + std::strerror(errno);
        return false;
    }
    // An open file description of our own, so that not blocking on it leaves the
    // shell's standard output as it was.
    const char* name = ttyname(STDOUT_FILENO);
    tty_state.output = name ? open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (tty_state.output < 0) {
        error = std::string("the terminal could not be opened for writing: ") + std::strerror(errno);
        return false;
    }
    // Every other end (a signal's, the watchdog's) gives it back through the host.
    set_display_give_back(restore_modes);
    install(SIGWINCH, on_resize, 0, &tty_state.previous_winch);
    install(SIGTSTP, on_stop, 0, &tty_state.previous_tstp);
    install(SIGCONT, on_continue, 0, &tty_state.previous_cont);
    tty_state.gone = false;
    if (stderr_is_shown_terminal()) {
        tty_state.kept = memfd_create("kept standard error", MFD_CLOEXEC);
        tty_state.saved_stderr = tty_state.kept >= 0 ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3) : -1;
    }
    if (!enter_modes(error)) {
        give_back();
        return false;
    }
    return true;
}

void also_when_leaving(const char* sequence) { tty_state.also_leaving = sequence; }

void give_back() {
    if (tty_state.output < 0) return;
    tty_state.queue.clear();
    set_display_give_back(nullptr);
    restore_modes();
    tty_state.also_leaving = nullptr;
    sigaction(SIGWINCH, &tty_state.previous_winch, nullptr);
    sigaction(SIGTSTP, &tty_state.previous_tstp, nullptr);
    sigaction(SIGCONT, &tty_state.previous_cont, nullptr);
    close(tty_state.output);
    tty_state.output = -1;
    for (int* fd : {&tty_state.kept, &tty_state.saved_stderr})
        if (*fd >= 0) close(*fd), *fd = -1;
}

void send(std::string_view bytes) {
    if (tty_state.gone) return;
    tty_state.queue.append(bytes);
    flush();
}

void flush() {
    std::size_t done = 0;
    while (done < tty_state.queue.size() && !tty_state.gone) {
        const ssize_t written = write(tty_state.output, tty_state.queue.data() + done, tty_state.queue.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno == EAGAIN) {
            break;
        } else {
            tty_state.gone = true;   // EIO once the terminal hangs up
        }
    }
    tty_state.queue.erase(0, done);
    if (tty_state.gone) tty_state.queue.clear();
}

bool behind() { return !tty_state.queue.empty(); }
void discard() { tty_state.queue.clear(); }
bool hung_up() { return tty_state.gone; }

void read_input(TerminalInput& into) {
    char bytes[4096];
    // A paste that goes on arriving is drained only so far at a time, so that
    // reading it never holds up the run.
    std::size_t left = 2 * TerminalInput::most_unread;
    while (left > 0) {
        pollfd ready{STDIN_FILENO, POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0) return;
        if (ready.revents & (POLLHUP | POLLERR | POLLNVAL) && !(ready.revents & POLLIN)) {
            tty_state.gone = true;
            return;
        }
        const ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
        if (count > 0) {
            into.append({bytes, static_cast<std::size_t>(count)});
            left -= std::min(left, static_cast<std::size_t>(count));
            if (count < static_cast<ssize_t>(sizeof bytes)) return;
        } else if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            return;
        } else {
            tty_state.gone = true;   // end of input, or EIO: the terminal hung up
            return;
        }
    }
}

int input_fd() { return STDIN_FILENO; }
int output_fd() { return tty_state.output; }

Size size() {
    Size found;
    winsize window{};
    if (ioctl(tty_state.output >= 0 ? tty_state.output : STDOUT_FILENO, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 &&
        window.ws_row > 0) {
        found = {window.ws_col, window.ws_row, window.ws_xpixel, window.ws_ypixel};
    }
    return found;
}

bool take_resized() {
    if (!tty_state.resized) return false;
    tty_state.resized = 0;
    return true;
}

bool stop_if_asked() {
    if (!tty_state.stop_asked) return false;
    const bool by_us = tty_state.stop_asked == 1;
    tty_state.stop_asked = 0;
    if (by_us && tty_state.taken) {
        tty_state.queue.clear();
        restore_modes();
        // Stops with the default action; execution goes on here after `fg`.
        struct sigaction ours;
        install(SIGTSTP, SIG_DFL, 0, &ours);
        raise(SIGTSTP);
        sigaction(SIGTSTP, &ours, nullptr);
    }
    std::string ignored;
    if (!tty_state.taken) {
        tcgetattr(STDIN_FILENO, &tty_state.saved);   // the shell may have changed them while we were stopped
        enter_modes(ignored);
    }
    tty_state.stop_asked = 0;
    return true;
}

bool signalled() {
    if (!tty_state.any_signal) return false;
    tty_state.any_signal = 0;
    return true;
}

}  // namespace host::tty
