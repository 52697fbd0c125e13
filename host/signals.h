// How the process ends at a signal, and what it leaves behind: no temporary file,
// no terminal in raw mode, whatever signal ends it.
//
// The stop signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) end a program's run as ESC
// does, through its own handler. Every other signal whose default ends the process
// removes the temporaries it has been told of, gives the display back, and then
// ends the process as that signal would have: no snapshot, no recording. SIGPIPE
// and SIGXFSZ are ignored, so that a reader that has gone and a file size limit are
// write errors that name the file. A signal ignored when the process began (nohup,
// a script's `&`) stays ignored.
#pragma once

#include <signal.h>

#include <string>

namespace host {

// Whether `signal`'s default ends the process and a handler can catch it.
bool ends_the_process(int signal);

// SIGINT, SIGTERM, SIGHUP, SIGQUIT.
bool is_stop_signal(int signal);

void ignore_write_signals();

// Installs the handlers for the rest of the process: `on_stop` for the stop
// signals now, the clean end for the others once there is something to clean
// (the first temporary or display to give back; until then the default end is
// the same).
void install_end_handlers(void (*on_stop)(int));
// How many stop signals have come: one more while waiting for something means
// the user will not wait for it.
int stop_signals_received();

// What gives the display back at any end (the terminal's modes, its screen): a
// function that does only what a signal handler may. nullptr when nothing is taken.
void set_display_give_back(void (*give_back)());
// Gives the display back now, from any thread or signal handler; once.
void give_display_back();

// A file removed if a signal ends the process: a temporary of our own. Call with
// the signals held (SignalsHeld) from its creation, so that it is never there
// unknown to the handler. The slot to forget it by, or -1 when there is no room.
int remove_at_signal(const std::string& path);
void forget_at_signal(int slot);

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

}  // namespace host
