#include "host/display/terminal/tty.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace host::tty {
namespace {

// Alternate screen, cursor hidden, autowrap off, screen cleared.
constexpr char enter_sequence[] = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
// First ends whatever an interrupted write left open (a sixel image, an escape
// sequence), then the modes back and the main screen.
constexpr char leave_sequence[] = "\x1b\\\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

struct State {
    int output = -1;
    bool taken = false;
    bool gone = false;
    termios saved{};
    std::string queue;
    struct sigaction previous_crash[std::size(crash_signals)];
    struct sigaction previous_winch, previous_tstp, previous_cont;
};
State state;

volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t stop_asked = 0;
volatile std::sig_atomic_t any_signal = 0;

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

// What every end does, and only what a signal handler may: write and tcsetattr.
void restore_modes() {
    if (!state.taken) return;
    state.taken = false;
    write_fully(state.output, leave_sequence, sizeof leave_sequence - 1);
    tcsetattr(STDIN_FILENO, TCSANOW, &state.saved);
}

extern "C" void on_crash(int signal_number) {
    restore_modes();
    raise(signal_number);   // the handler was reset: the default action, a core as before
}

extern "C" void on_resize(int) {
    resized = 1;
    any_signal = 1;
}

extern "C" void on_stop(int) {
    stop_asked = 1;
    any_signal = 1;
}

extern "C" void on_continue(int) {
    // Stopped from outside (SIGSTOP): the terminal may have been used meanwhile.
    stop_asked = stop_asked ? stop_asked : 2;
    any_signal = 1;
}

void install(int signal_number, void (*handler)(int), int flags, struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal_number, &action, previous);
}

bool enter_modes(std::string& error) {
    termios raw = state.saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        error = std::string("the terminal's modes could not be set: ") + std::strerror(errno);
        return false;
    }
    state.taken = true;
    write_fully(state.output, enter_sequence, sizeof enter_sequence - 1);
    return true;
}

}  // namespace

bool take(std::string& error) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        error = "standard input and output are not both terminals";
        return false;
    }
    if (tcgetattr(STDIN_FILENO, &state.saved) != 0) {
        error = std::string("the terminal's modes could not be read: ") + std::strerror(errno);
        return false;
    }
    // An open file description of our own, so that not blocking on it leaves the
    // shell's standard output as it was.
    const char* name = ttyname(STDOUT_FILENO);
    state.output = name ? open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (state.output < 0) {
        error = std::string("the terminal could not be opened for writing: ") + std::strerror(errno);
        return false;
    }
    for (std::size_t i = 0; i < std::size(crash_signals); ++i)
        install(crash_signals[i], on_crash, SA_RESETHAND | SA_NODEFER, &state.previous_crash[i]);
    install(SIGWINCH, on_resize, 0, &state.previous_winch);
    install(SIGTSTP, on_stop, 0, &state.previous_tstp);
    install(SIGCONT, on_continue, 0, &state.previous_cont);
    state.gone = false;
    if (!enter_modes(error)) {
        give_back();
        return false;
    }
    return true;
}

void give_back() {
    if (state.output < 0) return;
    state.queue.clear();
    restore_modes();
    for (std::size_t i = 0; i < std::size(crash_signals); ++i)
        sigaction(crash_signals[i], &state.previous_crash[i], nullptr);
    sigaction(SIGWINCH, &state.previous_winch, nullptr);
    sigaction(SIGTSTP, &state.previous_tstp, nullptr);
    sigaction(SIGCONT, &state.previous_cont, nullptr);
    close(state.output);
    state.output = -1;
}

void send(std::string_view bytes) {
    if (state.gone) return;
    state.queue.append(bytes);
    flush();
}

void flush() {
    std::size_t done = 0;
    while (done < state.queue.size() && !state.gone) {
        const ssize_t written = write(state.output, state.queue.data() + done, state.queue.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno == EAGAIN) {
            break;
        } else {
            state.gone = true;   // EIO once the terminal hangs up
        }
    }
    state.queue.erase(0, done);
    if (state.gone) state.queue.clear();
}

bool behind() { return !state.queue.empty(); }
void discard() { state.queue.clear(); }
bool hung_up() { return state.gone; }

void read_input(std::string& into) {
    char bytes[4096];
    for (;;) {
        pollfd ready{STDIN_FILENO, POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0) return;
        if (ready.revents & (POLLHUP | POLLERR | POLLNVAL) && !(ready.revents & POLLIN)) {
            state.gone = true;
            return;
        }
        const ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
        if (count > 0) {
            into.append(bytes, static_cast<std::size_t>(count));
            if (count < static_cast<ssize_t>(sizeof bytes)) return;
        } else if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            return;
        } else {
            state.gone = true;   // end of input, or EIO: the terminal hung up
            return;
        }
    }
}

int input_fd() { return STDIN_FILENO; }
int output_fd() { return state.output; }

Size size() {
    Size found;
    winsize window{};
    if (ioctl(state.output >= 0 ? state.output : STDOUT_FILENO, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 &&
        window.ws_row > 0) {
        found = {window.ws_col, window.ws_row, window.ws_xpixel, window.ws_ypixel};
    }
    return found;
}

bool take_resized() {
    if (!resized) return false;
    resized = 0;
    return true;
}

bool stop_if_asked() {
    if (!stop_asked) return false;
    const bool by_us = stop_asked == 1;
    stop_asked = 0;
    if (by_us && state.taken) {
        state.queue.clear();
        restore_modes();
        // Stops with the default action; execution goes on here after `fg`.
        struct sigaction ours;
        install(SIGTSTP, SIG_DFL, 0, &ours);
        raise(SIGTSTP);
        sigaction(SIGTSTP, &ours, nullptr);
    }
    std::string ignored;
    if (!state.taken) {
        tcgetattr(STDIN_FILENO, &state.saved);   // the shell may have changed them while we were stopped
        enter_modes(ignored);
    }
    stop_asked = 0;
    return true;
}

bool signalled() {
    if (!any_signal) return false;
    any_signal = 0;
    return true;
}

}  // namespace host::tty
