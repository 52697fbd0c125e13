// The terminal: the page shown in the terminal the program runs in, as symbols
// chosen by libchafa or as sixel pixels encoded by libsixel, and its keys read
// from the terminal's input. Only the cells that changed are sent, and never more
// than the terminal takes: while it is behind, frames are dropped.
#include "host/display/native.h"

#include "host/page_changes.h"
#include "host/pace.h"
#include "host/display/terminal/input.h"
#include "host/display/terminal/libraries.h"
#include "host/display/terminal/tty.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string_view>
#include <vector>

#include <poll.h>

namespace host {

namespace {

using terminal_libraries::api;

enum class Drawing { symbols, sixel };
enum class Colours { truecolour, indexed_256, indexed_16 };

constexpr int page_width = 640, page_height = 350;
constexpr int symbol_pixels = 8;                      // chafa's cell: 8 × 8 pixels

// The fastest each way of drawing sends frames: symbols are cheap to send, pixels are not.
constexpr Nanoseconds symbols_interval{16'666'667};
constexpr Nanoseconds pixels_interval{66'666'667};
// How long the terminal may take to answer the start-up questions.
constexpr auto probe_wait = std::chrono::milliseconds(500);

// One cell as sent: its symbol and colours (packed RGB or a palette index).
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
    Drawing drawing = Drawing::symbols;
    Colours colours = Colours::indexed_16;
    bool offers_sixel = false;
    int reported_cell_width = 0, reported_cell_height = 0;
    Layout layout;

    // What is on the terminal, to compare a new frame with.
    bool valid = false;
    PageCopy copy;                      // the visible page as sent
    std::uint8_t palette[16] = {};
    std::uint8_t border = 0;
    std::vector<Cell> cells;            // symbols: the picture's cells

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
    std::string input;
    Nanoseconds last_input{};
    std::deque<Event> events;   // keys typed while the terminal was being asked
    std::string out;            // the frame being made
};
Terminal terminal_state;

Nanoseconds now() {
    static const WallClock clock = system_clock();
    return clock.now();
}

// ---- Start: what the terminal offers --------------------------------------

Colours colours_offered() {
    const char* colourterm = std::getenv("COLORTERM");
    if (colourterm && (std::strcmp(colourterm, "truecolor") == 0 || std::strcmp(colourterm, "24bit") == 0))
        return Colours::truecolour;
    const char* term = std::getenv("TERM");
    if (term && std::strstr(term, "256")) return Colours::indexed_256;
    return Colours::indexed_16;
}

Event key_event(const TerminalItem& item) {
    if (item.kind == TerminalItem::Kind::screenshot) return {.kind = Event::Kind::command, .command = Command::screenshot};
    return {.kind = Event::Kind::key, .key = item.key};
}

// Asks for the cell size and the device attributes (4 among them: sixel), and
// waits for the attributes, which every terminal gives, a short while. Asked last,
// they are answered last: nothing of the answers is left to reach the program.
// Keys typed meanwhile are kept.
void probe() {
    tty::send("\x1b[16t\x1b[c");
    const Nanoseconds deadline = now() + probe_wait;
    bool answered = false;
    while (!answered && !tty::hung_up()) {
        const Nanoseconds left = deadline - now();
        if (left <= Nanoseconds{0}) break;
        tty::flush();
        pollfd ready{tty::input_fd(), POLLIN, 0};
        poll(&ready, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        tty::read_input(terminal_state.input);
        TerminalItem item;
        while (take_terminal_item(terminal_state.input, Nanoseconds{0}, item) == Take::item) {
            switch (item.kind) {
            case TerminalItem::Kind::device_attributes:
                answered = true;
                terminal_state.offers_sixel = std::find(item.numbers.begin() + (item.numbers.empty() ? 0 : 1),
                                               item.numbers.end(), 4) != item.numbers.end();
                break;
            case TerminalItem::Kind::cell_size:
                terminal_state.reported_cell_height = item.numbers[0];
                terminal_state.reported_cell_width = item.numbers[1];
                break;
            case TerminalItem::Kind::key:
            case TerminalItem::Kind::screenshot: terminal_state.events.push_back(key_event(item)); break;
            default: break;
            }
        }
    }
    terminal_state.last_input = now();
}

// ---- Layout ---------------------------------------------------------------

// The largest 4:3 picture of whole cells in `columns` × `rows` cells of this shape, centred.
void fit(Layout& layout, int columns, int rows) {
    const double cell_aspect = static_cast<double>(layout.cell_height) / layout.cell_width;
    int height = rows;
    int width = static_cast<int>(height * cell_aspect * 4.0 / 3.0 + 0.5);
    if (width > columns) {
        width = columns;
        height = std::max(1, static_cast<int>(width / cell_aspect * 3.0 / 4.0 + 0.5));
    }
    layout.width = std::max(1, std::min(width, columns));
    layout.height = std::max(1, std::min(height, rows));
    layout.x = (layout.columns - layout.width) / 2;
    layout.y = (rows - layout.height) / 2;
}

// The cells that page pixels 0 … `source` − 1 lie in, when they are spread over
// `pixels` picture pixels of which `per_cell` make a cell: each pixel is made from
// the page pixels [p·source/pixels, (p+1)·source/pixels), at least one.
void cells_of_source(int source, int pixels, int per_cell, std::vector<int>& from, std::vector<int>& to) {
    from.assign(source, -1);
    to.assign(source, -1);
    for (int p = 0; p < pixels; ++p) {
        const int first = static_cast<int>(static_cast<long>(p) * source / pixels);
        const int last = std::max(first, static_cast<int>(static_cast<long>(p + 1) * source / pixels) - 1);
        for (int s = first; s <= last; ++s) {
            if (from[s] < 0) from[s] = p / per_cell;
            to[s] = p / per_cell;
        }
    }
}

void lay_out() {
    Layout& layout = terminal_state.layout;
    const tty::Size size = tty::size();
    layout.columns = size.columns;
    layout.rows = size.rows;
    if (size.width > 0 && size.height > 0) {
        layout.cell_width = std::max(1, size.width / size.columns);
        layout.cell_height = std::max(1, size.height / size.rows);
    } else if (terminal_state.reported_cell_width > 0 && terminal_state.reported_cell_height > 0) {
        layout.cell_width = terminal_state.reported_cell_width;
        layout.cell_height = terminal_state.reported_cell_height;
    } else if (terminal_state.drawing == Drawing::sixel) {
        layout.cell_width = 10, layout.cell_height = 20;   // a guess: the terminal says nothing
    } else {
        layout.cell_width = 1, layout.cell_height = 2;   // the shape most terminal fonts have
    }
    if (terminal_state.drawing == Drawing::symbols) {
        fit(layout, layout.columns, layout.rows);
        cells_of_source(page_width, layout.width * symbol_pixels, symbol_pixels, terminal_state.cell_from_x, terminal_state.cell_to_x);
        cells_of_source(page_height, layout.height * symbol_pixels, symbol_pixels, terminal_state.cell_from_y, terminal_state.cell_to_y);
    } else {
        // The last row stays empty: an image that reached it would scroll the screen.
        const int rows = std::max(1, layout.rows - 1);
        const int area_width = layout.columns * layout.cell_width, area_height = rows * layout.cell_height;
        layout.pixel_height = std::min(area_height, area_width * 3 / 4);
        layout.pixel_width = layout.pixel_height * 4 / 3;
        layout.width = (layout.pixel_width + layout.cell_width - 1) / layout.cell_width;
        layout.height = (layout.pixel_height + layout.cell_height - 1) / layout.cell_height;
        layout.x = (layout.columns - layout.width) / 2;
        layout.y = (rows - layout.height) / 2;
        cells_of_source(page_width, layout.pixel_width, layout.cell_width, terminal_state.cell_from_x, terminal_state.cell_to_x);
        cells_of_source(page_height, layout.pixel_height, layout.cell_height, terminal_state.cell_from_y, terminal_state.cell_to_y);
    }
    terminal_state.valid = false;
}

// ---- What changed ---------------------------------------------------------

int colour_number(const std::uint8_t* planes, int x, int y) {
    const int offset = y * row_bytes + x / 8;
    const int bit = 7 - x % 8;
    int colour = 0;
    for (int plane = 0; plane < plane_count; ++plane) colour |= ((planes[plane * page_bytes + offset] >> bit) & 1) << plane;
    return colour;
}

void mark_pixels(int x_from, int x_to, int y) {
    const Layout& layout = terminal_state.layout;
    const int column_from = terminal_state.cell_from_x[x_from], column_to = terminal_state.cell_to_x[x_to];
    const int row_from = terminal_state.cell_from_y[y], row_to = terminal_state.cell_to_y[y];
    if (column_from < 0 || row_from < 0) return;   // a page pixel that no picture pixel shows
    for (int row = row_from; row <= row_to; ++row)
        for (int column = column_from; column <= column_to; ++column) terminal_state.changed[row * layout.width + column] = 1;
}

// Takes the visible page into `terminal_state.copy`, marking the cells it changed; true
// when everything must be drawn (the first frame, a new palette, border or layout).
bool take_page(const Adapter& adapter) {
    const Layout& layout = terminal_state.layout;
    const bool whole = !terminal_state.valid || std::memcmp(terminal_state.palette, adapter.palette, sizeof terminal_state.palette) != 0 ||
                       terminal_state.border != adapter.border;
    terminal_state.changed.assign(static_cast<std::size_t>(layout.width) * layout.height, whole ? 1 : 0);
    for (const RowChange& change : take_page_changes(terminal_state.copy))
        if (!whole) mark_pixels(change.first * 8, change.end * 8 - 1, change.y);
    std::memcpy(terminal_state.palette, adapter.palette, sizeof terminal_state.palette);
    terminal_state.border = adapter.border;
    terminal_state.valid = true;
    return whole;
}

// ---- Writing cells --------------------------------------------------------

void move_to(int row, int column) {
    char sequence[32];
    std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row + 1, column + 1);
    terminal_state.out += sequence;
}

void add_colour(int value, bool background) {
    char sequence[40];
    switch (terminal_state.colours) {
    case Colours::truecolour:
        std::snprintf(sequence, sizeof sequence, "\x1b[%d;2;%d;%d;%dm", background ? 48 : 38, (value >> 16) & 0xFF,
                      (value >> 8) & 0xFF, value & 0xFF);
        break;
    case Colours::indexed_256:
        std::snprintf(sequence, sizeof sequence, "\x1b[%d;5;%dm", background ? 48 : 38, value);
        break;
    case Colours::indexed_16:
        std::snprintf(sequence, sizeof sequence, "\x1b[%dm", (background ? 40 : 30) + (value & 7) + (value >= 8 ? 60 : 0));
        break;
    }
    terminal_state.out += sequence;
}

void add_symbol(std::uint32_t c) {
    if (c < 0x80) {
        terminal_state.out += static_cast<char>(c);
    } else if (c < 0x800) {
        terminal_state.out += static_cast<char>(0xC0 | (c >> 6));
        terminal_state.out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        terminal_state.out += static_cast<char>(0xE0 | (c >> 12));
        terminal_state.out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        terminal_state.out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        terminal_state.out += static_cast<char>(0xF0 | (c >> 18));
        terminal_state.out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        terminal_state.out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        terminal_state.out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Writes cells along a row, moving the cursor only where it is not already.
struct CellWriter {
    int row = -1, column = -1;
    Cell pen{};   // the colours in force
    void put(int at_row, int at_column, const Cell& cell) {
        if (at_row != row || at_column != column) move_to(at_row, at_column);
        if (cell.foreground != pen.foreground) add_colour(cell.foreground, false);
        if (cell.background != pen.background) add_colour(cell.background, true);
        pen.foreground = cell.foreground;
        pen.background = cell.background;
        add_symbol(cell.symbol);
        row = at_row;
        column = at_column + 1;
    }
};

// ---- Symbols --------------------------------------------------------------

ChafaCanvas* canvas_of_width(int cells) {
    ChafaCanvas*& canvas = terminal_state.canvases[cells];
    if (canvas) return canvas;
    ChafaCanvasConfig* config = api.chafa_canvas_config_new();
    api.chafa_canvas_config_set_geometry(config, cells, 1);
    api.chafa_canvas_config_set_canvas_mode(config, terminal_state.colours == Colours::truecolour    ? CHAFA_CANVAS_MODE_TRUECOLOR
                                                    : terminal_state.colours == Colours::indexed_256 ? CHAFA_CANVAS_MODE_INDEXED_240
                                                                                            : CHAFA_CANVAS_MODE_INDEXED_16);
    api.chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
    api.chafa_canvas_config_set_symbol_map(config, terminal_state.symbol_map);
    api.chafa_canvas_config_set_color_extractor(config, CHAFA_COLOR_EXTRACTOR_AVERAGE);
    api.chafa_canvas_config_set_color_space(config, CHAFA_COLOR_SPACE_RGB);
    api.chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
    api.chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
    api.chafa_canvas_config_set_work_factor(config, 0.5f);
    canvas = api.chafa_canvas_new(config);
    api.chafa_canvas_config_unref(config);
    return canvas;
}

// The cells chafa makes of `count` cells' pixels laid side by side (8 × 8 each, RGBA).
void symbols_of(const std::vector<std::uint8_t>& pixels, int count, std::vector<Cell>& cells) {
    ChafaCanvas* canvas = canvas_of_width(count);
    const int width = count * symbol_pixels;
    api.chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, pixels.data(), width, symbol_pixels,
                                     width * 4);
    cells.resize(count);
    for (int i = 0; i < count; ++i) {
        cells[i].symbol = api.chafa_canvas_get_char_at(canvas, i, 0);
        api.chafa_canvas_get_colors_at(canvas, i, 0, &cells[i].foreground, &cells[i].background);
    }
}

// The cell that shows the border colour, and what lies round the picture.
Cell border_cell() {
    const Rgb rgb = rgb_of(terminal_state.border);
    std::vector<std::uint8_t> pixels(symbol_pixels * symbol_pixels * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) pixels[i] = rgb.r, pixels[i + 1] = rgb.g, pixels[i + 2] = rgb.b, pixels[i + 3] = 255;
    std::vector<Cell> cells;
    symbols_of(pixels, 1, cells);
    return cells[0];
}

void draw_border(CellWriter& writer, const Cell& cell) {
    const Layout& layout = terminal_state.layout;
    for (int row = 0; row < layout.rows; ++row)
        for (int column = 0; column < layout.columns; ++column) {
            const bool inside = row >= layout.y && row < layout.y + layout.height && column >= layout.x &&
                                column < layout.x + layout.width;
            if (!inside) writer.put(row, column, cell);
        }
}

// Puts the picture pixels of cell (`row`, `column`) at `index` of a strip: each
// is the average of the page pixels it is made from.
void cell_pixels(int row, int column, int index, int count, std::vector<std::uint8_t>& strip) {
    const Layout& layout = terminal_state.layout;
    const int across = layout.width * symbol_pixels, down = layout.height * symbol_pixels;
    Rgb colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = rgb_of(terminal_state.palette[i]);
    for (int py = 0; py < symbol_pixels; ++py) {
        const int p_y = row * symbol_pixels + py;
        const int y_from = p_y * page_height / down;
        const int y_to = std::max(y_from + 1, (p_y + 1) * page_height / down);
        for (int px = 0; px < symbol_pixels; ++px) {
            const int p_x = column * symbol_pixels + px;
            const int x_from = p_x * page_width / across;
            const int x_to = std::max(x_from + 1, (p_x + 1) * page_width / across);
            int r = 0, g = 0, b = 0;
            for (int y = y_from; y < y_to; ++y)
                for (int x = x_from; x < x_to; ++x) {
                    const Rgb c = colours[colour_number(terminal_state.copy.planes.data(), x, y)];
                    r += c.r, g += c.g, b += c.b;
                }
            const int n = (y_to - y_from) * (x_to - x_from);
            std::uint8_t* pixel = &strip[(static_cast<std::size_t>(py) * count * symbol_pixels + index * symbol_pixels + px) * 4];
            pixel[0] = static_cast<std::uint8_t>((r + n / 2) / n);
            pixel[1] = static_cast<std::uint8_t>((g + n / 2) / n);
            pixel[2] = static_cast<std::uint8_t>((b + n / 2) / n);
            pixel[3] = 255;
        }
    }
}

void present_symbols(bool whole) {
    const Layout& layout = terminal_state.layout;
    CellWriter writer;
    if (whole) {
        terminal_state.out += "\x1b[0m";
        terminal_state.cells.assign(static_cast<std::size_t>(layout.width) * layout.height, Cell{});
        draw_border(writer, border_cell());
    }
    std::vector<int> columns;
    std::vector<std::uint8_t> strip;
    std::vector<Cell> made;
    for (int row = 0; row < layout.height; ++row) {
        columns.clear();
        for (int column = 0; column < layout.width; ++column)
            if (terminal_state.changed[row * layout.width + column]) columns.push_back(column);
        if (columns.empty()) continue;
        const int count = static_cast<int>(columns.size());
        strip.assign(static_cast<std::size_t>(count) * symbol_pixels * symbol_pixels * 4, 0);
        for (int i = 0; i < count; ++i) cell_pixels(row, columns[i], i, count, strip);
        symbols_of(strip, count, made);
        for (int i = 0; i < count; ++i) {
            Cell& shown = terminal_state.cells[row * layout.width + columns[i]];
            if (shown == made[i]) continue;
            shown = made[i];
            writer.put(layout.y + row, layout.x + columns[i], made[i]);
        }
    }
}

// ---- Sixel ----------------------------------------------------------------

int collect_sixel(char* data, int size, void*) {
    terminal_state.out.append(data, static_cast<std::size_t>(size));
    return size;
}

void set_sixel_palette() {
    unsigned char palette[16 * 3];
    for (int i = 0; i < 16; ++i) {
        const Rgb rgb = rgb_of(terminal_state.palette[i]);
        palette[i * 3] = rgb.r, palette[i * 3 + 1] = rgb.g, palette[i * 3 + 2] = rgb.b;
    }
    api.sixel_dither_set_palette(terminal_state.sixel_dither, palette);
}

// The background of the cells round the picture, in the border colour.
void sixel_border() {
    const Rgb rgb = rgb_of(terminal_state.border);
    char sequence[48];
    if (terminal_state.colours == Colours::truecolour) {
        std::snprintf(sequence, sizeof sequence, "\x1b[0;48;2;%d;%d;%dm\x1b[2J", rgb.r, rgb.g, rgb.b);
    } else {
        // The nearest of the 6 × 6 × 6 colour cube.
        auto step = [](int level) { return level < 48 ? 0 : level < 115 ? 1 : (level - 35) / 40; };
        std::snprintf(sequence, sizeof sequence, "\x1b[0;48;5;%dm\x1b[2J", 16 + 36 * step(rgb.r) + 6 * step(rgb.g) + step(rgb.b));
    }
    terminal_state.out += sequence;
}

void present_sixel(bool whole) {
    const Layout& layout = terminal_state.layout;
    if (whole) {
        set_sixel_palette();
        sixel_border();
    }
    // The changed cells' bounding box, sent as one image.
    int top = layout.height, bottom = -1, left = layout.width, right = -1;
    for (int row = 0; row < layout.height; ++row)
        for (int column = 0; column < layout.width; ++column)
            if (terminal_state.changed[row * layout.width + column]) {
                top = std::min(top, row), bottom = std::max(bottom, row);
                left = std::min(left, column), right = std::max(right, column);
            }
    if (bottom < 0) return;
    const int x_from = left * layout.cell_width, x_to = std::min(layout.pixel_width, (right + 1) * layout.cell_width);
    const int y_from = top * layout.cell_height, y_to = std::min(layout.pixel_height, (bottom + 1) * layout.cell_height);
    const int width = x_to - x_from, height = y_to - y_from;
    if (width <= 0 || height <= 0) return;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height);
    std::vector<int> source_x(width);
    for (int x = 0; x < width; ++x) source_x[x] = (x_from + x) * page_width / layout.pixel_width;
    for (int y = 0; y < height; ++y) {
        const int source_y = (y_from + y) * page_height / layout.pixel_height;
        for (int x = 0; x < width; ++x)
            pixels[static_cast<std::size_t>(y) * width + x] =
                static_cast<unsigned char>(colour_number(terminal_state.copy.planes.data(), source_x[x], source_y));
    }
    move_to(layout.y + top, layout.x + left);
    api.sixel_encode(pixels.data(), width, height, 1, terminal_state.sixel_dither, terminal_state.sixel_output);
}

// ---- The display ----------------------------------------------------------

void release_drawing() {
    for (auto& [width, canvas] : terminal_state.canvases) api.chafa_canvas_unref(canvas);
    terminal_state.canvases.clear();
    if (terminal_state.symbol_map) api.chafa_symbol_map_unref(terminal_state.symbol_map);
    terminal_state.symbol_map = nullptr;
    if (terminal_state.sixel_output) api.sixel_output_unref(terminal_state.sixel_output);
    if (terminal_state.sixel_dither) api.sixel_dither_unref(terminal_state.sixel_dither);
    terminal_state.sixel_output = nullptr;
    terminal_state.sixel_dither = nullptr;
}

void close() {
    release_drawing();
    tty::give_back();
    const TerminalMode asked = terminal_state.asked;
    terminal_state = {};
    terminal_state.asked = asked;
}

bool prepare_symbols(std::string& error) {
    if (!terminal_libraries::load_chafa(error)) return false;
    api.chafa_set_n_threads(1);   // a frame's few cells are not worth a pool of threads
    terminal_state.symbol_map = api.chafa_symbol_map_new();
    api.chafa_symbol_map_add_by_tags(terminal_state.symbol_map, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID | CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_QUAD | CHAFA_SYMBOL_TAG_HALF));
    return true;
}

bool prepare_sixel(std::string& error) {
    if (!terminal_libraries::load_sixel(error)) return false;
    if (api.sixel_dither_new(&terminal_state.sixel_dither, 16, nullptr) != SIXEL_OK ||
        api.sixel_output_new(&terminal_state.sixel_output, collect_sixel, nullptr, nullptr) != SIXEL_OK) {
        error = "libsixel could not be set up";
        return false;
    }
    // The page's colour numbers are the image: no quantising, no diffusion.
    api.sixel_dither_set_pixelformat(terminal_state.sixel_dither, SIXEL_PIXELFORMAT_PAL8);
    api.sixel_dither_set_diffusion_type(terminal_state.sixel_dither, SIXEL_DIFFUSE_NONE);
    return true;
}

bool open(const char*, std::string& error) {
    if (!tty::take(error)) return false;
    probe();
    terminal_state.colours = colours_offered();
    bool prepared = false;
    switch (terminal_state.asked) {
    case TerminalMode::automatic: terminal_state.drawing = terminal_state.offers_sixel ? Drawing::sixel : Drawing::symbols; break;
    case TerminalMode::symbols: terminal_state.drawing = Drawing::symbols; break;
    case TerminalMode::sixel:
        if (!terminal_state.offers_sixel) {
            error = "EGA_TERMINAL is sixel, but this terminal does not offer sixel graphics";
            close();
            return false;
        }
        terminal_state.drawing = Drawing::sixel;
        break;
    }
    prepared = terminal_state.drawing == Drawing::sixel ? prepare_sixel(error) : prepare_symbols(error);
    if (!prepared) {
        close();
        return false;
    }
    lay_out();
    return true;
}

void present(const View& view) {
    tty::flush();
    const Nanoseconds time = now();
    const Nanoseconds interval = terminal_state.drawing == Drawing::symbols ? symbols_interval : pixels_interval;
    if (tty::behind() || time - terminal_state.last_frame < interval) {
        on_view_changed();   // shown later, when the terminal has caught up
        return;
    }
    terminal_state.last_frame = time;
    terminal_state.out.clear();
    const bool whole = take_page(view.adapter);
    if (terminal_state.drawing == Drawing::symbols) present_symbols(whole);
    else present_sixel(whole);
    if (!terminal_state.out.empty()) tty::send(terminal_state.out);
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
    if (!terminal_state.events.empty()) {
        event = terminal_state.events.front();
        terminal_state.events.pop_front();
        return true;
    }
    const std::size_t before = terminal_state.input.size();
    tty::read_input(terminal_state.input);
    const Nanoseconds time = now();
    if (terminal_state.input.size() != before) terminal_state.last_input = time;
    if (tty::hung_up()) {
        event = {.kind = Event::Kind::closed};
        return true;
    }
    TerminalItem item;
    while (take_terminal_item(terminal_state.input, time - terminal_state.last_input, item) == Take::item) {
        if (item.kind == TerminalItem::Kind::key || item.kind == TerminalItem::Kind::screenshot) {
            event = key_event(item);
            return true;
        }
    }
    return false;
}

bool wait(std::chrono::nanoseconds span) {
    if (!terminal_state.events.empty()) return true;
    if (!terminal_state.input.empty()) {
        // A sequence begun: wake when it has waited long enough to be taken as it stands.
        span = std::min<std::chrono::nanoseconds>(span, terminal_state.last_input + escape_wait - now());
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

const Display& terminal_display(TerminalMode mode) {
    terminal_state.asked = mode;
    static const Display terminal{open, present, next_event, wait, close};
    return terminal;
}

}  // namespace host
