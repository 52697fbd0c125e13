// The terminal itself: its modes taken while a program runs and given back exactly
// on every end (normal, error stop, signal, crash, Ctrl+Z), and a queue of output
// written without ever blocking, so that a slow terminal costs frames, not time.
#pragma once

#include <string>
#include <string_view>

namespace host {
class TerminalInput;
}

namespace host::tty {

// Opens the terminal on standard output for writing, saves its modes, and puts it
// in raw input (signals kept, so Ctrl+C is SIGINT and Ctrl+Z stops), the
// alternate screen, no cursor and no autowrap. False with the reason.
bool take(std::string& error);

// A sequence, kept as it is (never freed), that every end writes too before the
// terminal's modes go back: what a display left on the terminal removed.
void also_when_leaving(const char* sequence);

// Gives the terminal back as `take` found it. Safe to call more than once.
void give_back();

// Appends to the output queue and writes what the terminal takes now.
void send(std::string_view bytes);
// Writes what is queued as far as the terminal takes it without waiting.
void flush();
// Whether output is still queued: the terminal is behind.
bool behind();
// Throws away what is queued (the screen is about to be drawn again whole).
void discard();

// Whether the terminal has gone (hung up under a read or a write).
bool hung_up();
// Reads what has arrived on standard input, without waiting, onto `into`, as
// far as it has room; what comes beyond is read and dropped.
void read_input(TerminalInput& into);

int input_fd();
int output_fd();

// The size in cells and, where the terminal says it, in pixels (else 0).
struct Size {
    int columns = 80, rows = 24, width = 0, height = 0;
};
Size size();

// Whether the terminal's size changed since the last call (SIGWINCH).
bool take_resized();
// Stops the program if Ctrl+Z asked for it: the terminal given back while
// stopped and taken again on `fg`. True when that happened (draw all again).
bool stop_if_asked();
// Whether a signal that the display looks at arrived: a wait should end.
bool signalled();

}  // namespace host::tty
