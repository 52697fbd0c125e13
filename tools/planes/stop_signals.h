// The signals that end planes, and what it leaves behind when one does: never
// part of a set being written.
#pragma once

#include <signal.h>

#include <string>

namespace planes {

// SIGPIPE and SIGXFSZ ignored, so that a reader that has gone and a file size
// limit are write errors that name the file, not an end without a word.
void ignore_write_signals();

// While one lives, a signal that ends the process first removes the files it
// has been given, then ends it as it would have. Signals ignored when it begins
// stay ignored (nohup).
class RemovedAtSignal {
public:
    RemovedAtSignal();
    ~RemovedAtSignal();
    RemovedAtSignal(const RemovedAtSignal&) = delete;
    RemovedAtSignal& operator=(const RemovedAtSignal&) = delete;

    // Call with the signals held (SignalsHeld), so that no file is ever there
    // unknown to the handler. False when there is no room for another.
    bool add(const std::string& path);
    // The files are someone else's now (renamed into place, or removed).
    void forget_all();
};

// While one lives, the signals that end the process wait; one that came
// meanwhile is taken when it goes.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_;
};

}  // namespace planes
