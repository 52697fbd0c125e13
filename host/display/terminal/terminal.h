// The terminal display's parts: its record, and what its files share. Only the
// terminal display includes this.
#pragma once

#include "host/display.h"
#include "host/display/terminal/colours.h"
#include "host/display/terminal/input.h"
#include "host/display/terminal/libraries.h"
#include "host/page_changes.h"
#include "host/pace.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace host::term {

using terminal_libraries::api;

enum class Drawing { symbols, sixel, kitty };
enum class Colours { truecolour, indexed_256, indexed_16 };

constexpr int page_width = 640, page_height = 350;
constexpr int symbol_pixels = 8;                      // chafa's cell: 8 × 8 pixels

// The fastest each way of drawing sends frames: symbols are cheap to send, pixels are not.
constexpr Nanoseconds symbols_interval{16'666'667};
constexpr Nanoseconds pixels_interval{66'666'667};
// How long the terminal may take to answer the start-up questions.
constexpr auto probe_wait = std::chrono::milliseconds(500);

// One cell as sent: its symbol and colours (packed RGB or an index, as `colour_to_send` makes them).
struct Cell {
    std::uint32_t symbol = 0;
    int foreground = -1, background = -1;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// Where the picture lies, in cells of the terminal, and in pixels for sixel.
struct Layout {
    int columns = 80, rows = 24;
    int cell_width = 8, cell_height = 16;
    int x = 0, y = 0, width = 1, height = 1;   // the picture's cells
    int pixel_width = 0, pixel_height = 0;     // sixel: the picture's pixels
};

struct Terminal {
    TerminalMode asked = TerminalMode::automatic;
    TerminalColours asked_colours = TerminalColours::automatic;
    Drawing drawing = Drawing::symbols;
    Colours colours = Colours::indexed_16;
    bool bold_for_bright = false;   // at 16 colours: bright foregrounds as bold, bright backgrounds dark
    bool offers_sixel = false;
    bool offers_kitty = false;
    int reported_cell_width = 0, reported_cell_height = 0;
    Layout layout;

    // What is on the terminal, to compare a new frame with.
    bool valid = false;
    PageCopy copy;                      // the visible page as sent
    std::uint8_t palette[16] = {};
    std::uint8_t border = 0;
    std::vector<Cell> cells;            // symbols: the picture's cells
    std::string shown_words;            // the title and last row as sent

    // Which cells a page pixel lies in (from, to inclusive), across and down.
    std::vector<int> cell_from_x, cell_to_x, cell_from_y, cell_to_y;
    std::vector<std::uint8_t> changed;  // per picture cell, for the frame being made

    // Symbols: a canvas for each width of strip of changed cells.
    ChafaSymbolMap* symbol_map = nullptr;
    std::map<int, ChafaCanvas*> canvases;
    // Sixel.
    sixel_output_t* sixel_output = nullptr;
    sixel_dither_t* sixel_dither = nullptr;
    std::string* sixel_target = nullptr;

    Nanoseconds last_frame{};
    TerminalInput input;
    Nanoseconds last_input{};
    std::deque<Event> events;   // keys typed while the terminal was being asked
    std::string out;            // the frame being made
};
extern Terminal terminal;

Nanoseconds now();

// ---- Layout and what changed (layout.cpp) -----------------------------------

// Lays the picture out at the terminal's present size; all of it is then drawn anew.
void lay_out();
// The colour number of pixel (x, y) of the page as last taken.
int colour_number(int x, int y);
// Takes the visible page into `terminal.copy`, marking the cells it
// changed; true when everything must be drawn (the first frame, a new palette,
// border or layout).
bool take_changes(const Adapter& adapter);
// The cursor moved to a cell, into the frame being made.
void move_to(int row, int column);

// ---- Colours (colours.cpp) -------------------------------------------------

// Packed RGB as sent at the terminal's depth: as it is, or an index.
int colour_to_send(int rgb);
// A colour as sent, as the foreground or background, into the frame being made.
void add_colour(int value, bool background);

// ---- Symbols (symbols.cpp) and sixel (sixel.cpp) ------------------------------

bool prepare_symbols(std::string& error);
void present_symbols(bool whole);
void release_symbols();

bool prepare_sixel(std::string& error);
void present_sixel(bool whole);
void release_sixel();
// The border colour round a picture of pixels (sixel, kitty), into the frame being made.
void pixels_border();

bool prepare_kitty(std::string& error);
void present_kitty(bool whole);

}  // namespace host::term
