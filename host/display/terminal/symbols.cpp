// The page as symbols: each cell averaged from the page, its symbol and two
// colours chosen by libchafa, written as escape sequences; only cells that
// changed are sent.
#include "host/display/terminal/terminal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace host::term {

// ---- Writing cells --------------------------------------------------------

static void add_symbol(std::uint32_t c) {
    if (c < 0x80) {
        terminal.out += static_cast<char>(c);
    } else if (c < 0x800) {
        terminal.out += static_cast<char>(0xC0 | (c >> 6));
        terminal.out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        terminal.out += static_cast<char>(0xE0 | (c >> 12));
        terminal.out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        terminal.out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        terminal.out += static_cast<char>(0xF0 | (c >> 18));
        terminal.out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        terminal.out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        terminal.out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Writes cells along a row, moving the cursor only where it is not already.
namespace {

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

}  // namespace

// ---- Symbols --------------------------------------------------------------

static ChafaCanvas* canvas_of_width(int cells) {
    ChafaCanvas*& canvas = terminal.canvases[cells];
    if (canvas) return canvas;
    ChafaCanvasConfig* config = api.chafa_canvas_config_new();
    api.chafa_canvas_config_set_geometry(config, cells, 1);
    // Chosen in full colour, then sent at the terminal's depth (colours.cpp): chafa's
    // own indexed modes hand back RGB, and map to its palette, not to the page's meaning.
    api.chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
    api.chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
    api.chafa_canvas_config_set_symbol_map(config, terminal.symbol_map);
    api.chafa_canvas_config_set_color_extractor(config, CHAFA_COLOR_EXTRACTOR_AVERAGE);
    api.chafa_canvas_config_set_color_space(config, CHAFA_COLOR_SPACE_RGB);
    api.chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
    api.chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
    // The most careful search: a frame's changed cells are few.
    api.chafa_canvas_config_set_work_factor(config, 1.0f);
    canvas = api.chafa_canvas_new(config);
    api.chafa_canvas_config_unref(config);
    return canvas;
}

// The cells chafa makes of `count` cells' pixels laid side by side (8 × 8 each, RGBA).
static void symbols_of(const std::vector<std::uint8_t>& pixels, int count, std::vector<Cell>& cells) {
    ChafaCanvas* canvas = canvas_of_width(count);
    const int width = count * symbol_pixels;
    api.chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, pixels.data(), width, symbol_pixels,
                                     width * 4);
    cells.resize(count);
    for (int i = 0; i < count; ++i) {
        cells[i].symbol = api.chafa_canvas_get_char_at(canvas, i, 0);
        int foreground = 0, background = 0;
        api.chafa_canvas_get_colors_at(canvas, i, 0, &foreground, &background);
        cells[i].foreground = colour_to_send(foreground);
        cells[i].background = colour_to_send(background);
    }
}

// The cell that shows the border colour, and what lies round the picture.
static Cell border_cell() {
    const Rgb rgb = rgb_of(terminal.border);
    std::vector<std::uint8_t> pixels(symbol_pixels * symbol_pixels * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) pixels[i] = rgb.r, pixels[i + 1] = rgb.g, pixels[i + 2] = rgb.b, pixels[i + 3] = 255;
    std::vector<Cell> cells;
    symbols_of(pixels, 1, cells);
    return cells[0];
}

static void draw_border(CellWriter& writer, const Cell& cell) {
    const Layout& layout = terminal.layout;
    for (int row = 0; row < layout.rows - 1; ++row)   // the last row: the host's words
        for (int column = 0; column < layout.columns; ++column) {
            const bool inside = row >= layout.y && row < layout.y + layout.height && column >= layout.x &&
                                column < layout.x + layout.width;
            if (!inside) writer.put(row, column, cell);
        }
}

// Puts the picture pixels of cell (`row`, `column`) at `index` of a strip: each
// is the average of the page pixels it is made from.
static void cell_pixels(int row, int column, int index, int count, std::vector<std::uint8_t>& strip) {
    const Layout& layout = terminal.layout;
    const int across = layout.width * symbol_pixels, down = layout.height * symbol_pixels;
    Rgb colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = rgb_of(terminal.palette[i]);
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
                    const Rgb c = colours[colour_number(x, y)];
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
    const Layout& layout = terminal.layout;
    CellWriter writer;
    if (whole) {
        terminal.out += "\x1b[0m";
        terminal.cells.assign(static_cast<std::size_t>(layout.width) * layout.height, Cell{});
        draw_border(writer, border_cell());
    }
    std::vector<int> columns;
    std::vector<std::uint8_t> strip;
    std::vector<Cell> made;
    for (int row = 0; row < layout.height; ++row) {
        columns.clear();
        for (int column = 0; column < layout.width; ++column)
            if (terminal.changed[row * layout.width + column]) columns.push_back(column);
        if (columns.empty()) continue;
        const int count = static_cast<int>(columns.size());
        strip.assign(static_cast<std::size_t>(count) * symbol_pixels * symbol_pixels * 4, 0);
        for (int i = 0; i < count; ++i) cell_pixels(row, columns[i], i, count, strip);
        symbols_of(strip, count, made);
        for (int i = 0; i < count; ++i) {
            Cell& shown = terminal.cells[row * layout.width + columns[i]];
            if (shown == made[i]) continue;
            shown = made[i];
            writer.put(layout.y + row, layout.x + columns[i], made[i]);
        }
    }
}

bool prepare_symbols(std::string& error) {
    if (!terminal_libraries::load_chafa(error)) return false;
    api.chafa_set_n_threads(1);   // a frame's few cells are not worth a pool of threads
    terminal.symbol_map = api.chafa_symbol_map_new();
    // Block elements, quadrants and halves: thin lines and flat colours come out
    // sharpest in them (bench/symbols.sh). The Linux console's font has only the
    // halves of these, besides the space and the solid block.
    const char* term = std::getenv("TERM");
    const bool console = term && std::strncmp(term, "linux", 5) == 0;
    const int tags = CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID | CHAFA_SYMBOL_TAG_HALF |
                     (console ? 0 : CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_QUAD);
    api.chafa_symbol_map_add_by_tags(terminal.symbol_map, static_cast<ChafaSymbolTags>(tags));
    return true;
}

void release_symbols() {
    for (auto& [width, canvas] : terminal.canvases) api.chafa_canvas_unref(canvas);
    terminal.canvases.clear();
    if (terminal.symbol_map) api.chafa_symbol_map_unref(terminal.symbol_map);
    terminal.symbol_map = nullptr;
}

}  // namespace host::term
