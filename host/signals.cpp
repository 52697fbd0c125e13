#include "host/signals.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace host {

namespace {

// What the handler reads. A slot's path is written while the signals are held,
// and only then marked as in use.
constexpr int most_temporaries = 16;
struct Temporary {
    char path[PATH_MAX];
    volatile sig_atomic_t in_use;
};
Temporary temporaries[most_temporaries];

std::atomic<void (*)()> display_give_back{nullptr};

volatile sig_atomic_t stops_received = 0;
void (*stop_handler)(int) = nullptr;

extern "C" void count_stop_signal(int signal) {
    stops_received = stops_received + 1;
    if (stop_handler) stop_handler(signal);
}

#ifndef __EMSCRIPTEN__
// A stack of its own, so that a stack overflow's SIGSEGV still ends cleanly.
alignas(16) char handler_stack[64 * 1024];
#endif

extern "C" void end_cleanly(int signal) {
    for (Temporary& temporary : temporaries)
        if (temporary.in_use) ::unlink(temporary.path);
    give_display_back();
    // Ended as the signal would have ended it: by it, once this handler returns
    // (it is held until then), or at once for a fault that comes again.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(signal, &default_action, nullptr);
    ::raise(signal);
}

bool ignored_at_start(int signal) {
    struct sigaction now {};
    return ::sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

}  // namespace

bool is_stop_signal(int signal) {
    return signal == SIGINT || signal == SIGTERM || signal == SIGHUP || signal == SIGQUIT;
}

bool ends_the_process(int signal) {
    switch (signal) {
    case SIGKILL: case SIGSTOP:                                 // not to be caught
    case SIGCHLD: case SIGCONT: case SIGURG: case SIGWINCH:     // ignored by default
    case SIGTSTP: case SIGTTIN: case SIGTTOU:                   // stop, not end
        return false;
    default:
        return signal > 0 && signal < NSIG;
    }
}

void ignore_write_signals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

namespace {

// The clean end for every signal but the stop ones. Until there is something to
// clean (a temporary, a display to give back) it would end the process just as
// the signal's default does, so it is put in then: some fifty system calls that
// a run which makes nothing never pays for.
void install_clean_ends() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        sigset_t all;
        ::sigemptyset(&all);
        for (int signal = 1; signal < NSIG; ++signal)
            if (ends_the_process(signal)) ::sigaddset(&all, signal);
        for (int signal = 1; signal < NSIG; ++signal) {
            if (!ends_the_process(signal) || is_stop_signal(signal) || signal == SIGPIPE || signal == SIGXFSZ ||
                ignored_at_start(signal))
                continue;
            struct sigaction action {};
            action.sa_handler = end_cleanly;
            action.sa_mask = all;   // one end at a time
            action.sa_flags = SA_ONSTACK;
            ::sigaction(signal, &action, nullptr);   // fails for the few the C library keeps
        }
    });
}

// Set by install_end_handlers: a program's run, not a tool that keeps its own.
std::atomic<bool> clean_ends_wanted{false};

void clean_ends_needed() {
    if (clean_ends_wanted) install_clean_ends();
}

}  // namespace

void install_end_handlers(void (*on_stop)(int)) {
    stop_handler = on_stop;
#ifndef __EMSCRIPTEN__
    // The main thread's, where the clean end runs (a stack of a thread's own).
    stack_t stack{};
    stack.ss_sp = handler_stack;
    stack.ss_size = sizeof handler_stack;
    ::sigaltstack(&stack, nullptr);
#endif
    ignore_write_signals();
    for (int signal = 1; signal < NSIG; ++signal) {
        if (!is_stop_signal(signal) || ignored_at_start(signal)) continue;
        // Not restarted: a blocked call returns, and the run ends at once.
        struct sigaction action {};
        action.sa_handler = count_stop_signal;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
    clean_ends_wanted = true;
}

int stop_signals_received() { return stops_received; }

void set_display_give_back(void (*give_back)()) {
    if (give_back) clean_ends_needed();
    display_give_back = give_back;
}

void give_display_back() {
    if (void (*give_back)() = display_give_back.exchange(nullptr)) give_back();
}

int remove_at_signal(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    clean_ends_needed();
    for (int slot = 0; slot < most_temporaries; ++slot) {
        Temporary& temporary = temporaries[slot];
        if (temporary.in_use) continue;
        std::memcpy(temporary.path, path.c_str(), path.size() + 1);
        temporary.in_use = 1;
        return slot;
    }
    return -1;
}

void forget_at_signal(int slot) {
    if (slot >= 0 && slot < most_temporaries) temporaries[slot].in_use = 0;
}

SignalsHeld::SignalsHeld() {
    sigset_t all;
    ::sigemptyset(&all);
    for (int signal = 1; signal < NSIG; ++signal)
        if (ends_the_process(signal)) ::sigaddset(&all, signal);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous_);
}

SignalsHeld::~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace host
