// Where the picture lies in the terminal, and which of its cells a frame changed.
#include "host/display/terminal/terminal.h"

#include "host/display/terminal/tty.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace host::term {

// ---- Layout ---------------------------------------------------------------

// The largest 4:3 picture of whole cells in `columns` × `rows` cells of this shape, centred.
static void fit(Layout& layout, int columns, int rows) {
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
static void cells_of_source(int source, int pixels, int per_cell, std::vector<int>& from, std::vector<int>& to) {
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
    Layout& layout = terminal.layout;
    const tty::Size size = tty::size();
    layout.columns = size.columns;
    layout.rows = size.rows;
    if (size.width > 0 && size.height > 0) {
        layout.cell_width = std::max(1, size.width / size.columns);
        layout.cell_height = std::max(1, size.height / size.rows);
    } else if (terminal.reported_cell_width > 0 && terminal.reported_cell_height > 0) {
        layout.cell_width = terminal.reported_cell_width;
        layout.cell_height = terminal.reported_cell_height;
    } else if (terminal.drawing != Drawing::symbols) {
        layout.cell_width = 10, layout.cell_height = 20;   // a guess: the terminal says nothing
    } else {
        layout.cell_width = 1, layout.cell_height = 2;   // the shape most terminal fonts have
    }
    // The last row is the host's words', never the picture's (and an image that
    // reached it would scroll the screen).
    const int rows = std::max(1, layout.rows - 1);
    if (terminal.drawing == Drawing::symbols) {
        fit(layout, layout.columns, rows);
        cells_of_source(page_width, layout.width * symbol_pixels, symbol_pixels, terminal.cell_from_x, terminal.cell_to_x);
        cells_of_source(page_height, layout.height * symbol_pixels, symbol_pixels, terminal.cell_from_y, terminal.cell_to_y);
    } else {
        const int area_width = layout.columns * layout.cell_width, area_height = rows * layout.cell_height;
        layout.pixel_height = std::min(area_height, area_width * 3 / 4);
        layout.pixel_width = layout.pixel_height * 4 / 3;
        layout.width = (layout.pixel_width + layout.cell_width - 1) / layout.cell_width;
        layout.height = (layout.pixel_height + layout.cell_height - 1) / layout.cell_height;
        layout.x = (layout.columns - layout.width) / 2;
        layout.y = (rows - layout.height) / 2;
        cells_of_source(page_width, layout.pixel_width, layout.cell_width, terminal.cell_from_x, terminal.cell_to_x);
        cells_of_source(page_height, layout.pixel_height, layout.cell_height, terminal.cell_from_y, terminal.cell_to_y);
    }
    terminal.valid = false;
}

// ---- What changed ---------------------------------------------------------

int colour_number(int x, int y) {
    const std::uint8_t* copy = terminal.copy.planes.data();
    const std::uint8_t* const planes[plane_count] = {copy, copy + page_bytes, copy + 2 * page_bytes, copy + 3 * page_bytes};
    return colour_in_planes(planes, x, y);
}

static void mark_pixels(int x_from, int x_to, int y) {
    const Layout& layout = terminal.layout;
    const int column_from = terminal.cell_from_x[x_from], column_to = terminal.cell_to_x[x_to];
    const int row_from = terminal.cell_from_y[y], row_to = terminal.cell_to_y[y];
    if (column_from < 0 || row_from < 0) return;   // a page pixel that no picture pixel shows
    for (int row = row_from; row <= row_to; ++row)
        for (int column = column_from; column <= column_to; ++column) terminal.changed[row * layout.width + column] = 1;
}

bool take_changes(const Adapter& adapter) {
    const Layout& layout = terminal.layout;
    const bool whole = !terminal.valid || std::memcmp(terminal.palette, adapter.palette, sizeof terminal.palette) != 0 ||
                       terminal.border != adapter.border;
    terminal.changed.assign(static_cast<std::size_t>(layout.width) * layout.height, whole ? 1 : 0);
    for (const RowChange& change : take_page_changes(terminal.copy))
        if (!whole) mark_pixels(change.first * 8, change.end * 8 - 1, change.y);
    std::memcpy(terminal.palette, adapter.palette, sizeof terminal.palette);
    terminal.border = adapter.border;
    terminal.valid = true;
    return whole;
}

void move_to(int row, int column) {
    char sequence[32];
    std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row + 1, column + 1);
    terminal.out += sequence;
}

}  // namespace host::term
