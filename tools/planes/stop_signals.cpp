/*
 * Keeps a table of file paths that a signal handler removes before the process ends. The
 * constructor installs the handler, add() fills the table, and the destructor empties it and
 * restores the earlier actions without removing files. All state is global, so only one
 * RemovedAtSignal may live at a time.
 */
#include "tools/planes/stop_signals.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>

namespace planes {

namespace {

using host::ends_the_process;

// What the handler reads: written only while the signals are held.
constexpr int most_files = 8;
// Fixed storage, because a signal handler must not allocate memory.
char files[most_files][PATH_MAX];
volatile sig_atomic_t file_count = 0;

struct sigaction before[NSIG];
bool handled[NSIG];
sigset_t handled_set;

// The signal is blocked while its own handler runs, so the raised one stays pending and takes the
// default action on return.
void remove_and_end(int signal) {
    for (int i = 0; i < file_count; ++i) ::unlink(files[i]);
    // Ended as the signal would have ended it: by it, once this handler returns.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(signal, &default_action, nullptr);
    ::raise(signal);
}

}  // namespace

RemovedAtSignal::RemovedAtSignal() {
    file_count = 0;
    ::sigemptyset(&handled_set);
    // Two passes, because sa_mask needs the complete set before the first handler is installed.
    for (int signal = 1; signal < NSIG; ++signal) {
        handled[signal] = false;
        if (!ends_the_process(signal) || ::sigaction(signal, nullptr, &before[signal]) != 0 ||
            before[signal].sa_handler == SIG_IGN)
            continue;
        ::sigaddset(&handled_set, signal);
    }
    struct sigaction action {};
    action.sa_handler = remove_and_end;
    action.sa_mask = handled_set;   // one handler at a time
    for (int signal = 1; signal < NSIG; ++signal)
        if (::sigismember(&handled_set, signal) == 1) handled[signal] = ::sigaction(signal, &action, nullptr) == 0;
}

RemovedAtSignal::~RemovedAtSignal() {
    SignalsHeld held;
    file_count = 0;
    for (int signal = 1; signal < NSIG; ++signal)
        if (handled[signal]) ::sigaction(signal, &before[signal], nullptr);
}

bool RemovedAtSignal::add(const std::string& path) {
    if (file_count == most_files || path.size() >= PATH_MAX) return false;
    // The path is copied before the count rises, so a counted entry is always complete.
    std::memcpy(files[file_count], path.c_str(), path.size() + 1);
    file_count = file_count + 1;
    return true;
}

void RemovedAtSignal::forget_all() { file_count = 0; }

}  // namespace planes
