// The terminal: the page shown in the terminal the program runs in, as symbols
// chosen by libchafa or as sixel pixels encoded by libsixel, and its keys read
// from the terminal's input. Only the cells that changed are sent, and never more
// than the terminal takes: while it is behind, frames are dropped.
#include "host/display/native.h"
#include "host/display/terminal/terminal.h"

#include "host/display/terminal/input.h"
#include "host/display/terminal/terminfo.h"
#include "host/display/terminal/tty.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <poll.h>

namespace host {

namespace term {

Terminal terminal;

Nanoseconds now() {
    static const WallClock clock = system_clock();
    return clock.now();
}

}  // namespace term

namespace {

using namespace term;

// ---- Start: what the terminal offers --------------------------------------

// Whether the terminal of `term` takes the bright codes (90–97, 100–107) that its
// terminfo entry does not name. xterm's and screen's entries keep to the eight
// colours of the standard, but xterm, screen and tmux (and the terminals that
// follow xterm) have always taken them; the Linux console's entry says the same
// eight and the console means them.
bool takes_bright_codes_anyway(const char* term) {
    for (const char* family : {"xterm", "screen", "tmux", "rxvt", "putty", "konsole", "gnome", "vte"})
        if (std::strncmp(term, family, std::strlen(family)) == 0) return true;
    return false;
}

Colours colours_offered(const char* term, const TerminfoColours& entry) {
    switch (terminal.asked_colours) {
    case TerminalColours::truecolour: return Colours::truecolour;
    case TerminalColours::indexed_256: return Colours::indexed_256;
    case TerminalColours::indexed_16: return Colours::indexed_16;
    case TerminalColours::automatic: break;
    }
    const char* colourterm = std::getenv("COLORTERM");
    if (colourterm && (std::strcmp(colourterm, "truecolor") == 0 || std::strcmp(colourterm, "24bit") == 0))
        return Colours::truecolour;
    if ((term && std::strstr(term, "256")) || entry.colours >= 256) return Colours::indexed_256;
    return Colours::indexed_16;
}

Event key_event(const TerminalItem& item) {
    if (item.kind == TerminalItem::Kind::command) return {.kind = Event::Kind::command, .command = item.command};
    return {.kind = Event::Kind::key, .key = item.key};
}

// Asks for the cell size and the device attributes (4 among them: sixel), and
// waits for the attributes, which every terminal gives, a short while. Asked last,
// they are answered last: nothing of the answers is left to reach the program.
// Keys typed meanwhile are kept.
void probe() {
    // The kitty graphics question: a 1 × 1 image that is only checked, never kept.
    // Not asked of the Linux console, which would print it.
    const char* term = std::getenv("TERM");
    if (!term || std::strncmp(term, "linux", 5) != 0) tty::send("\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\");
    tty::send("\x1b[16t\x1b[c");
    const Nanoseconds deadline = now() + probe_wait;
    bool answered = false;
    while (!answered && !tty::hung_up()) {
        const Nanoseconds left = deadline - now();
        if (left <= Nanoseconds{0}) break;
        tty::flush();
        pollfd ready{tty::input_fd(), POLLIN, 0};
        poll(&ready, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        tty::read_input(terminal.input);
        TerminalItem item;
        while (take_terminal_item(terminal.input, Nanoseconds{0}, item) == Take::item) {
            switch (item.kind) {
            case TerminalItem::Kind::device_attributes:
                answered = true;
                terminal.offers_sixel = std::find(item.numbers.begin() + (item.numbers.empty() ? 0 : 1),
                                               item.numbers.end(), 4) != item.numbers.end();
                break;
            case TerminalItem::Kind::graphics_answer: terminal.offers_kitty = item.text == "OK"; break;
            case TerminalItem::Kind::cell_size:
                terminal.reported_cell_height = item.numbers[0];
                terminal.reported_cell_width = item.numbers[1];
                break;
            case TerminalItem::Kind::key:
            case TerminalItem::Kind::command: terminal.events.push_back(key_event(item)); break;
            default: break;
            }
        }
    }
    terminal.last_input = now();
}

// ---- The display ----------------------------------------------------------

void close() {
    release_symbols();
    release_sixel();
    tty::give_back();
    const TerminalMode asked = terminal.asked;
    const TerminalColours asked_colours = terminal.asked_colours;
    terminal = {};
    terminal.asked = asked;
    terminal.asked_colours = asked_colours;
}

bool open(const char*, std::string& error) {
    if (!tty::take(error)) return false;
    probe();
    const char* term = std::getenv("TERM");
    const TerminfoColours entry = read_terminfo_colours(term);
    terminal.colours = colours_offered(term, entry);
    // Eight colours and nothing for the bright ones: those are sent as bold.
    terminal.bold_for_bright = entry.known && entry.colours == 8 && !entry.bright_codes && !takes_bright_codes_anyway(term);
    bool prepared = false;
    switch (terminal.asked) {
    case TerminalMode::automatic:
        terminal.drawing = terminal.offers_kitty   ? Drawing::kitty
                           : terminal.offers_sixel ? Drawing::sixel
                                                   : Drawing::symbols;
        break;
    case TerminalMode::symbols: terminal.drawing = Drawing::symbols; break;
    case TerminalMode::sixel:
    case TerminalMode::kitty: {
        const bool kitty = terminal.asked == TerminalMode::kitty;
        if (!(kitty ? terminal.offers_kitty : terminal.offers_sixel)) {
            error = kitty ? "EGA_TERMINAL is kitty, but this terminal does not offer kitty graphics"
                          : "EGA_TERMINAL is sixel, but this terminal does not offer sixel graphics";
            close();
            return false;
        }
        terminal.drawing = kitty ? Drawing::kitty : Drawing::sixel;
        break;
    }
    }
    prepared = terminal.drawing == Drawing::sixel   ? prepare_sixel(error)
               : terminal.drawing == Drawing::kitty ? prepare_kitty(error)
                                                    : prepare_symbols(error);
    if (!prepared) {
        close();
        return false;
    }
    lay_out();
    return true;
}

// The host's words, safe to send: no control character of theirs reaches the terminal.
std::string printable(std::string_view text) {
    std::string safe(text);
    for (char& c : safe)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return safe;
}

// The host's words (the program and what the host is doing) as the terminal's
// title, and in the last row, which the picture leaves for them.
void show_words(const char* title) {
    const std::string words = printable(title ? title : "");
    terminal.out += "\x1b]2;" + words + "\x1b\\";
    move_to(terminal.layout.rows - 1, 0);
    terminal.out += "\x1b[0m";
    int columns = 0;
    for (const char c : words) {
        const bool starts_character = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if (starts_character && ++columns > terminal.layout.columns) break;
        terminal.out += c;
    }
    terminal.out += "\x1b[K";
    terminal.shown_words = title ? title : "";
}

void present(const View& view) {
    tty::flush();
    const Nanoseconds time = now();
    const Nanoseconds interval = terminal.drawing == Drawing::symbols ? symbols_interval : pixels_interval;
    if (tty::behind() || time - terminal.last_frame < interval) {
        on_view_changed();   // shown later, when the terminal has caught up
        return;
    }
    terminal.last_frame = time;
    terminal.out.clear();
    const bool whole = take_changes(view.adapter);
    if (terminal.drawing == Drawing::symbols) present_symbols(whole);
    else if (terminal.drawing == Drawing::kitty) present_kitty(whole);
    else present_sixel(whole);
    if (whole || terminal.shown_words != (view.title ? view.title : "")) show_words(view.title);
    if (!terminal.out.empty()) tty::send(terminal.out);
}

// Everything drawn again from nothing, at the terminal's present size.
void redraw() {
    tty::discard();
    tty::send("\x1b[0m\x1b[2J");
    lay_out();
    on_view_changed();
}

bool next_event(Event& event) {
    if (tty::stop_if_asked() || tty::take_resized()) redraw();
    tty::flush();
    if (!terminal.events.empty()) {
        event = terminal.events.front();
        terminal.events.pop_front();
        return true;
    }
    const std::size_t before = terminal.input.size();
    tty::read_input(terminal.input);
    const Nanoseconds time = now();
    if (terminal.input.size() != before) terminal.last_input = time;
    if (tty::hung_up()) {
        event = {.kind = Event::Kind::closed};
        return true;
    }
    TerminalItem item;
    while (take_terminal_item(terminal.input, time - terminal.last_input, item) == Take::item) {
        if (item.kind == TerminalItem::Kind::key || item.kind == TerminalItem::Kind::command) {
            event = key_event(item);
            return true;
        }
    }
    return false;
}

bool wait(std::chrono::nanoseconds span) {
    if (!terminal.events.empty()) return true;
    if (!terminal.input.empty()) {
        // A sequence begun: wake when it has waited long enough to be taken as it stands.
        span = std::min<std::chrono::nanoseconds>(span, terminal.last_input + escape_wait - now());
        if (span <= Nanoseconds{0}) return true;
    }
    pollfd ready[2] = {{tty::input_fd(), POLLIN, 0}, {tty::output_fd(), POLLOUT, 0}};
    const int count = tty::behind() ? 2 : 1;
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(span).count();
    const int result = poll(ready, count, static_cast<int>(std::max<long long>(0, milliseconds)));
    if (result < 0) return true;   // a signal: the host looks at it now
    if (count == 2 && ready[1].revents) tty::flush();
    if (ready[0].revents) return true;
    return tty::signalled();
}

}  // namespace

const Display& terminal_display(TerminalMode mode, TerminalColours colours) {
    term::terminal.asked = mode;
    term::terminal.asked_colours = colours;
    static const Display in_the_terminal{open, present, next_event, wait, close, true, nullptr, false};
    return in_the_terminal;
}

}  // namespace host
