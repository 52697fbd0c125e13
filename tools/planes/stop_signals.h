// The signals that end planes, and what it leaves behind when one does: never
// part of a set being written.
#pragma once

#include "host/signals.h"

#include <signal.h>

#include <string>

namespace planes {

// SIGPIPE and SIGXFSZ ignored (write errors that name the file), and the
// signals held while a file is made and told of: the host's, shared.
using host::ignore_write_signals;
using host::SignalsHeld;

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

}  // namespace planes
