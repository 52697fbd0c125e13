// The facts: what each program does, the host settings and keys, the exit statuses.
#include "manual/manual.h"

#include <array>

namespace manual {

namespace {

// What the host does today: a setting, key or status lands here when it is built.
constexpr std::array settings_list = {
    Setting{"EGA_DISPLAY",
            "`window`: an SDL2 window; `terminal`: the terminal the program runs in; `headless`: no window, "
            "nothing shown, all else the same",
            "`window` when a window system answers (`DISPLAY` or `WAYLAND_DISPLAY`), else `terminal` when "
            "standard input and output are terminals, else none: a message and status 2"},
    Setting{"EGA_TERMINAL",
            "`auto`, `symbols`, `sixel`, `kitty`: how the terminal display draws (`auto`: kitty graphics "
            "where the terminal offers them, else sixel where it offers that, else symbols); a mode the "
            "terminal does not offer is refused with status 2. Symbols use the colours the terminal has: truecolour, 256 (indices "
            "16–255) or 16 (the ANSI colours by meaning)",
            "`auto`"},
    Setting{"EGA_COLOURS",
            "`truecolour`, `256`, `16`: the colours the terminal display sends, for terminals that misreport",
            "truecolour where `COLORTERM` is `truecolor` or `24bit`, else 256 where `TERM` or its terminfo entry says 256, else 16"},
    Setting{"EGA_SPEED", "a decimal factor from 0.001 to 1000000 (2 is twice as fast), or `max`: no pacing at all",
            "`1`"},
    Setting{"EGA_SCALE",
            "`fit`: the largest 4:3 picture that fits the window, sharp-scaled; `integer`: only whole "
            "multiples of 350 lines",
            "`fit`"},
    Setting{"EGA_LOOK",
            "`sharp`: the exact page, sharp-scaled; `crt`: the look of the period's monitor in the window "
            "and on the page (scanlines, a fine mask, a glow, the monitor's gamma, the brightness kept); the terminal "
            "ignores it, and the snapshot and recordings stay the exact page",
            "`sharp`"},
    Setting{"EGA_KEYS",
            "a key script: items separated by blanks, `KEY` (typed ahead) or `N:KEY` (typed just before the "
            "N-th poll of the keyboard); `KEY` is a printable character or `Esc` `Enter` `Space` `Tab` "
            "`Backspace` `F1`…`F10` `Up` `Down` `Left` `Right` `Home` `End` `PgUp` `PgDn` `Ins` `Del` "
            "`Ctrl-C`",
            "none"},
    Setting{"EGA_SNAPSHOT",
            "a PNG path: the visible page is written there when the program ends (ESC, window closed, "
            "SIGINT, SIGTERM, SIGHUP or SIGQUIT, error stop or lost display); nothing is written if the "
            "640×350 mode was never set, nor when another signal ends the program",
            "none"},
    Setting{"EGA_RECORD",
            "a GIF path: the visible page is recorded from the first frame to the end, frame times from the "
            "emulated clock, so that a run gives the same file at any speed and on any display",
            "none"},
};

// Printed on the pages that have runs_on_host set, in help and man page alike. Where the two keys
// of a term differ, the text takes them in the same order: Ctrl+F12 doubles the speed, Ctrl+F11
// halves it.
constexpr std::array host_key_list = {
    Entry{"Alt+Enter", "toggles fullscreen."},
    Entry{"Ctrl+F5",
          "saves `PROGRAM-NNNN.png`, the picture as shown at 1400×1050, and `PROGRAM-NNNN-raw.png`, the "
          "page in the snapshot format, with the lowest number no file or link has, each created anew (a link is never followed), in the current folder or, where "
          "that cannot be written, the pictures folder (`XDG_PICTURES_DIR`, else the home folder)."},
    Entry{"Ctrl+Shift+F5", "starts and stops a recording `PROGRAM-NNNN.gif` there."},
    Entry{"Pause, Alt+P", "pauses the emulated machine and its clock; the same key goes on."},
    Entry{"Ctrl+F12, Ctrl+F11",
          "double and halve the speed, in steps of the starting speed times powers of two; a step that "
          "would leave 0.001–1000000 does nothing, and nothing at `max`."},
    Entry{"Ctrl+F10", "returns to the starting speed."},
    Entry{"Ctrl+F7", "switches the look between `sharp` and `crt` (see `EGA_LOOK`); the title says `crt` while it is on."},
};

// Shared by the recorder and the viewer. A signal that counts as a normal end gives 0, not 128+N:
// SIGTERM (15) ends with 0 and not 143, while SIGSEGV (11), whose default ends the process, gives
// 139. A script can thus tell a stop from a crash.
constexpr std::array host_exit_statuses = {
    Entry{"0", "a normal end: ESC, the window closed, SIGINT, SIGTERM, SIGHUP or SIGQUIT, the terminal hung up."},
    Entry{"1",
          "an error stop: the report `Error N at pgm-ctr: L` on standard error (L the line of the "
          "program's source that failed)."},
    Entry{"2",
          "a bad host setting, or the host failed (no display could be opened, the display was lost, the "
          "snapshot or a recording could not be written), with a message that names the cause."},
    Entry{"128+N",
          "any other signal N whose default ends the process: the terminal is given back and the temporaries "
          "removed, no snapshot is written. SIGPIPE and SIGXFSZ are ignored: the writes they would have "
          "stopped fail, and are reported with status 2."},
};

// The renderers put the page's name in front, so a usage line here begins after it: this one comes
// out as `recorder [--help | -h | --version]`. Writing the name here too would print it twice.
constexpr std::string_view host_synopsis[] = {"[--help | -h | --version]"};

// One element is one paragraph. The comma after a literal ends the paragraph, and literals without
// one between them are joined, so each piece needs its own blank at the break and a dropped comma
// would run two paragraphs together.
constexpr std::string_view recorder_description[] = {
    "Shows the face of a circular paper-chart recorder, \"8 Day Recording Chart\", on an emulated 640×350 "
    "16-colour EGA screen: it draws the chart on the hidden page, wipes it into view row by row, then "
    "sweeps humidity and temperature pen traces round it as chains of short arcs, again and again, until "
    "ESC.",
    "The screen is shown in a window at the 4:3 shape of the monitor of the day, in the terminal, or not at "
    "all (headless, for tests and scripts). Every other argument is ignored, as the DOS original ignored "
    "them; the host settings below come from the environment.",
};

// The term is wider than the help's term column, so --help gives it a line of its own and starts
// the text on the next.
constexpr std::array recorder_files = {
    Entry{"recorder-NNNN.png, recorder-NNNN-raw.png, recorder-NNNN.gif",
          "screenshots (Ctrl+F5) and recordings (Ctrl+Shift+F5), in the current folder."},
};

// `620:Esc` types ESC just before the 620th poll of the keyboard, and EGA_SPEED=max drops the
// pacing, so the end comes by count and not by time. The number fits only as long as one sweep
// takes about that many polls.
constexpr std::array recorder_examples = {
    Entry{"recorder", "the chart in a window, until ESC."},
    Entry{"EGA_DISPLAY=headless EGA_SPEED=max EGA_KEYS=620:Esc EGA_SNAPSHOT=chart.png recorder",
          "the chart after one whole sweep written to `chart.png`, without a window."},
};

constexpr std::string_view viewer_synopsis[] = {"[PICTURE | FOLDER]", "--help | -h | --version"};

// Backticks must come in pairs within a paragraph: the man page switches bold on and off at each
// one, so an odd one turns the marking round for the rest of that paragraph. It does not carry
// into the next, as each paragraph is rendered by itself.
constexpr std::string_view viewer_description[] = {
    "Loads the plane picture set `demo` (`demo.BLU`, `demo.GRN`, `demo.RED`, `demo.INT`) from the current "
    "folder into the hidden page of an emulated 640×350 16-colour EGA screen, prints a menu and waits for "
    "keys: G reveals the picture row by row, E clears the screen, ESC ends. A file whose name differs only "
    "in letter case will do. `planes make` makes such a set from a PNG or JPEG picture.",
    "Given a PICTURE (a PNG or JPEG), the viewer shows it converted as `planes make` converts it, in "
    "memory: nothing is written. Given a FOLDER, it shows the folder's `demo` set, or the one set it holds "
    "when that has another name. Either way the viewer reads that set as its `demo` set and the current "
    "folder stays what it was. A picture that cannot be read or converted, a folder with no set or with "
    "several, an unknown option or more than one argument gets one line naming it and the cause, and "
    "status 2, before anything is shown. `--` goes before a name that begins with `-`.",
    "The screen is shown in a window at the 4:3 shape of the monitor of the day, in the terminal, or not at "
    "all (headless, for tests and scripts); the host settings below come from the environment.",
};

// DEMO_FOLDER stands as a term of its own, so the path printed is the one demo_folder() returns. A
// `-` in it is escaped for roff as in any other text.
constexpr std::array viewer_files = {
    Entry{"demo.BLU, demo.GRN, demo.RED, demo.INT",
          "the picture's four bit planes, read from the current folder (DOS memory-image files)."},
    Entry{"viewer-NNNN.png, viewer-NNNN-raw.png, viewer-NNNN.gif",
          "screenshots (Ctrl+F5) and recordings (Ctrl+Shift+F5), in the current folder."},
    Entry{DEMO_FOLDER,
          "the demo picture set that comes with the viewer; the viewer's desktop entry starts it there, with the "
          "picture it is given to open, if any."},
};

// The path is pasted between literals when this is compiled, which works only while DEMO_FOLDER is
// itself a string literal.
constexpr std::array viewer_examples = {
    Entry{"cd " DEMO_FOLDER " && viewer", "the demo picture: G shows it."},
    Entry{"viewer photo.jpg", "a photo of your own, in 16 colours."},
    Entry{"viewer " DEMO_FOLDER, "the demo picture, from any folder."},
};

// The first three lines are also the terms of planes_commands, word for word. Nothing ties the two
// lists together, so a new option or command has to go into both.
constexpr std::string_view planes_synopsis[] = {
    "make [--force] [--no-dither] IMAGE BASE",
    "show BASE OUT.png",
    "check BASE",
    "--help | -h | --version",
};

// A single paragraph, kept as an array because Page takes a span of them. One plane of 640×350
// pixels is 224000 bits, or 28000 bytes of picture, and the four planes together give each pixel 4
// bits, hence the 16 colours.
constexpr std::string_view planes_description[] = {
    "Makes, shows and checks plane picture sets, the pictures the viewer shows: four DOS memory-image "
    "files `BASE.BLU`, `BASE.GRN`, `BASE.RED` and `BASE.INT`, each holding one bit plane of a 640×350 "
    "picture in the 16 colours of the default palette. The viewer reads `demo.BLU` … `demo.INT` from its "
    "current folder.",
};

// Options are explained inside the text of their command, not as entries of their own, so a new
// option of `make` belongs in that text and in its term.
constexpr std::array planes_commands = {
    Entry{"make [--force] [--no-dither] IMAGE BASE",
          "fits IMAGE (PNG or JPEG) to the 640×350 screen as it looks at 4:3, keeping the image's shape "
          "(black bands where it does not fill the screen; a PNG's pHYs chunk gives its pixel shape, a "
          "JPEG's EXIF orientation is honoured, else pixels are square and upright), maps its colours to "
          "the 16 colours with Floyd-Steinberg dithering, writes the set and names the four files. A "
          "640×350 image that uses only those 16 colours is taken exactly. A BASE that ends in `.BLU`, "
          "`.GRN`, `.RED` or `.INT` is taken without it. IMAGE is read once, as it comes (`/dev/stdin` or a "
          "FIFO will do); a JPEG too large to read whole is read at a smaller scale, and one cut short is "
          "taken with a warning. `--no-dither`: the nearest colour for every pixel; "
          "`--force`: replace an existing set."},
    Entry{"show BASE OUT.png",
          "writes the picture a set holds, as the viewer reveals it, to OUT.png (indexed colour, 16-entry "
          "palette, pHYs for the 4:3 shape)."},
    Entry{"check BASE",
          "reads the four files as the viewer does and reports each file's header and length and anything "
          "the viewer would refuse or ignore."},
};

// Apart from host_exit_statuses because the numbers mean other things here: 1 is a file that could
// not be used, or a fault `check` found, where on the host it is an error stop of the program.
constexpr std::array planes_exit_statuses = {
    Entry{"0", "done (`check`: the viewer shows the picture whole)."},
    Entry{"1", "a file could not be used (`check`: a fault was found)."},
    Entry{"2", "wrong usage."},
};

constexpr std::array planes_files = {
    Entry{"BASE.BLU, BASE.GRN, BASE.RED, BASE.INT",
          "the set: each file is written whole (a temporary file, then a rename), and all four or none, "
          "whatever signal ends `make`."},
};

// The base has to be `demo` for the first command to work: the viewer started without an argument
// reads the set of that name in the current folder.
constexpr std::array planes_examples = {
    Entry{"planes make photo.jpg demo && viewer", "shows a photo of your own in the viewer (as `viewer photo.jpg` does, without the files)."},
    Entry{"planes check demo", "what the viewer would make of the set in the current folder."},
};

// The order here is the order of pages() and of the SEE ALSO lists. The spans point at the arrays
// above, which live as long as the program, so a Page may be copied freely. Fields left out are
// empty: the recorder and the viewer have no entries, and the renderers then print no heading for
// them. The initialisers must keep the order of the members in Page.
const std::array pages_list = {
    Page{
        .name = "recorder",
        .summary = "an 8 day recording chart with its pen traces, on an emulated EGA screen",
        .synopsis = host_synopsis,
        .description = recorder_description,
        .runs_on_host = true,
        .exit_statuses = host_exit_statuses,
        .files = recorder_files,
        .examples = recorder_examples,
    },
    Page{
        .name = "viewer",
        .summary = "shows a plane picture set, or any picture, on an emulated EGA screen",
        .synopsis = viewer_synopsis,
        .description = viewer_description,
        .runs_on_host = true,
        .exit_statuses = host_exit_statuses,
        .files = viewer_files,
        .examples = viewer_examples,
    },
    Page{
        .name = "planes",
        .summary = "makes, shows and checks the viewer's plane picture sets",
        .synopsis = planes_synopsis,
        .description = planes_description,
        .entries_title = "Commands",
        .entries = planes_commands,
        .runs_on_host = false,
        .exit_statuses = planes_exit_statuses,
        .files = planes_files,
        .examples = planes_examples,
    },
};

}  // namespace

// Views, not copies: what the macros name must outlive the callers' use, as a string literal does.
std::string_view version() { return PROJECT_VERSION; }
std::string_view package_name() { return PACKAGE_NAME; }
std::string_view demo_folder() { return DEMO_FOLDER; }

std::span<const Setting> settings() { return settings_list; }
std::span<const Entry> host_keys() { return host_key_list; }
std::span<const Page> pages() { return pages_list; }

// Compares the whole name, capitals included: `viewer` is found, `Viewer` and `view` are not. The
// pointer is into pages_list and stays valid for the whole run; nobody has to free it.
const Page* find_page(std::string_view name) {
    for (const Page& page : pages_list)
        if (page.name == name) return &page;
    // No page has that name, so callers must test before they use the result.
    return nullptr;
}

}  // namespace manual
