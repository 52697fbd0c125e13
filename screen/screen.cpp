/*
 * Draws text into the bit planes of the active page and sets the mode, palette and cursor it
 * depends on. print_text draws a glyph at the cursor and moves on, wrapping through line_end and,
 * at the bottom, scroll_text. The shared state record keeps the cursor and scroll_pending between
 * calls, so a scroll put off by one print happens in a later one.
 */
#include "screen/screen.h"

#include "frame/errors.h"
#include "host/costs.h"
#include "screen/draw_parts.h"
#include "screen/font.h"

#include <cmath>
#include <cstring>

namespace screen {

namespace {

// Reloads the whole table, so changing entry 0 also puts the other 15 entries back to their
// defaults.
void load_palette(std::uint8_t entry_0) {
    std::copy(std::begin(default_palette), std::end(default_palette), host::display.palette);
    host::display.palette[0] = entry_0;
    host::display.border = 0;
    host::on_view_changed();
}

// Fills pixel rows [top, bottom] of the active page with colour 0.
void blank_rows(int top, int bottom) {
    const int start = pixel_offset(state.active_page, 0, top);
    const int length = (bottom - top + 1) * host::row_bytes;
    for (auto& plane : host::display.planes) std::memset(plane + start, 0, length);
    note_drawn();
}

// Text rows 2 to 24 move up one row; row 24 is blanked; row 25 stays.
void scroll_text() {
    const int page = page_offset(state.active_page);
    const int top = cell_height * host::row_bytes;   // text row 2
    const int length = 23 * cell_height * host::row_bytes;   // rows 2 to 24
    // Source and destination overlap, 322 pixel rows moving up by 14, so this needs memmove.
    for (auto& plane : host::display.planes)
        std::memmove(plane + page, plane + page + top, length);
    blank_rows(23 * cell_height, 24 * cell_height - 1);
    state.row = 24;
    state.column = 1;
}

// Row 25 scrolls as well, and the cursor then goes on in row 24.
void line_end() {
    state.column = 1;
    if (state.row >= 24) scroll_text();
    else ++state.row;
}

// A cell is 8 pixels wide and starts on a byte boundary, so each glyph row is one whole byte per
// plane, and unlit pixels become colour 0.
void draw_glyph(std::uint8_t code) {
    const std::uint8_t* glyph = font_8x14[code];
    const int x = (state.column - 1) * cell_width;
    const int y = (state.row - 1) * cell_height;
    for (int plane = 0; plane < host::plane_count; ++plane) {
        const bool lit = state.text_colour >> plane & 1;
        std::uint8_t* byte = host::display.planes[plane] + pixel_offset(state.active_page, x, y);
        for (int line = 0; line < cell_height; ++line, byte += host::row_bytes) *byte = lit ? glyph[line] : 0;
    }
    note_drawn();
}

}  // namespace

void enter_graphics_mode(int mode, Where where) {
    if (mode != graphics_mode) frame::error_stop(frame::error::argument_out_of_range, where);
    if (state.mode == graphics_mode) return;
    host::set_graphics_mode();
    load_palette(default_palette[0]);
    state.mode = graphics_mode;
    state.active_page = 0;
    state.row = state.column = 1;
    state.scroll_pending = false;
}

void set_colour(std::optional<int> foreground, std::optional<int> background) {
    if (foreground) state.text_colour = state.drawing_colour = *foreground & 15;
    // The background is palette entry 0, so pixels already drawn in colour 0 change without being
    // redrawn.
    if (background) load_palette(static_cast<std::uint8_t>(*background & 63));
}

void clear_screen() {
    blank_rows(state.clip.y1, state.clip.y2);
    state.last_point = {static_cast<std::int16_t>((state.clip.x2 + 1) / 2),
                        static_cast<std::int16_t>((state.clip.y2 + 1) / 2)};
    state.row = state.column = 1;
    state.scroll_pending = false;
}

void locate(std::optional<int> row, std::optional<int> column, Where where) {
    // Both values are tested before either is stored, so a bad column leaves the row as it was.
    if (row && (*row < 1 || *row > text_rows)) frame::error_stop(frame::error::argument_out_of_range, where);
    if (column && (*column < 1 || *column > text_columns)) frame::error_stop(frame::error::argument_out_of_range, where);
    if (row) state.row = *row;
    if (column) {
        state.column = *column;
        state.scroll_pending = false;
    }
}

void print_text(const Text& text) {
    const std::size_t length = text.length();
    // Text that would pass column 80 starts on a new line: from column 75, 6 characters fit and 7
    // do not. Text longer than a line starts at the cursor and wraps as it goes.
    if (length <= text_columns && state.column + static_cast<int>(length) - 1 > text_columns) line_end();
    for (std::size_t i = 0; i < length; ++i) {
        if (state.scroll_pending) {
            scroll_text();
            state.scroll_pending = false;
        }
        draw_glyph(text[i]);
        host::charge(host::cost::glyph);
        if (state.column < text_columns) {
            ++state.column;
        } else if (i + 1 == length && state.row >= 24) {
            // The text's last character filled column 80: the scroll waits for the next character,
            // so the top line stays visible until then.
            state.scroll_pending = true;
            state.row = 24;
        } else {
            line_end();
        }
    }
}

void reset_screen() {
    // This also puts the mode back to text_mode, so the next set_screen goes through
    // enter_graphics_mode again.
    state = {};
    forget_kept_ellipses();
}

void fresh_machine(const std::vector<host::ScriptKey>& script) {
    host::reset_machine(script);
    frame::reset_frame();
    reset_screen();
}

}  // namespace screen
