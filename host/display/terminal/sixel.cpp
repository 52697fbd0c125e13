// The page as sixel pixels, encoded by libsixel with the page's own colour
// numbers and palette: the changed area only.
#include "host/display/terminal/terminal.h"

#include <algorithm>
#include <vector>

namespace host::term {

// ---- Sixel ----------------------------------------------------------------

static int collect_sixel(char* data, int size, void*) {
    // Called during sixel_encode, so the image's bytes land in `out` right behind the cursor move.
    terminal.out.append(data, static_cast<std::size_t>(size));
    return size;
}

// Needed only on a whole redraw: take_changes asks for one whenever the palette differs, so the
// dither's colours stay current in between.
static void set_sixel_palette() {
    unsigned char palette[16 * 3];
    for (int i = 0; i < 16; ++i) {
        const Rgb rgb = rgb_of(terminal.palette[i]);
        palette[i * 3] = rgb.r, palette[i * 3 + 1] = rgb.g, palette[i * 3 + 2] = rgb.b;
    }
    api.sixel_dither_set_palette(terminal.sixel_dither, palette);
}

// The background of the cells round the picture, in the border colour.
void pixels_border() {
    const Rgb rgb = rgb_of(terminal.border);
    terminal.out += "\x1b[0m";
    add_colour(colour_to_send(rgb.r << 16 | rgb.g << 8 | rgb.b), true);
    // The erase paints with the background in force, so the colour must come first. It wipes the
    // picture too, which is why a whole redraw has every cell marked as changed.
    terminal.out += "\x1b[2J";
}

void present_sixel(bool whole) {
    const Layout& layout = terminal.layout;
    if (whole) {
        set_sixel_palette();
        pixels_border();
    }
    // The changed cells' bounding box, sent as one image.
    int top = layout.height, bottom = -1, left = layout.width, right = -1;
    // One box for all changes: two changed cells in opposite corners send the entire picture.
    for (int row = 0; row < layout.height; ++row)
        for (int column = 0; column < layout.width; ++column)
            if (terminal.changed[row * layout.width + column]) {
                top = std::min(top, row), bottom = std::max(bottom, row);
                left = std::min(left, column), right = std::max(right, column);
            }
    if (bottom < 0) return;
    // The last column may be only partly picture. With 10-pixel cells and a picture 613 wide, 62
    // columns end at 620, cut to 613.
    const int x_from = left * layout.cell_width, x_to = std::min(layout.pixel_width, (right + 1) * layout.cell_width);
    const int y_from = top * layout.cell_height, y_to = std::min(layout.pixel_height, (bottom + 1) * layout.cell_height);
    const int width = x_to - x_from, height = y_to - y_from;
    if (width <= 0 || height <= 0) return;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height);
    std::vector<int> source_x(width);
    // Scaled by the whole picture's width, not the area's, so that a partial update picks the same
    // page pixels as a full one.
    for (int x = 0; x < width; ++x) source_x[x] = (x_from + x) * page_width / layout.pixel_width;
    for (int y = 0; y < height; ++y) {
        const int source_y = (y_from + y) * page_height / layout.pixel_height;
        for (int x = 0; x < width; ++x)
            pixels[static_cast<std::size_t>(y) * width + x] =
                static_cast<unsigned char>(colour_number(source_x[x], source_y));
    }
    // The image starts at the cursor, so this must come before the encoding.
    move_to(layout.y + top, layout.x + left);
    api.sixel_encode(pixels.data(), width, height, 1, terminal.sixel_dither, terminal.sixel_output);
}

bool prepare_sixel(std::string& error) {
    if (!terminal_libraries::load_sixel(error)) return false;
    // If the output fails after the dither was made, the dither stays in `terminal` for
    // release_sixel.
    if (api.sixel_dither_new(&terminal.sixel_dither, 16, nullptr) != SIXEL_OK ||
        api.sixel_output_new(&terminal.sixel_output, collect_sixel, nullptr, nullptr) != SIXEL_OK) {
        error = "libsixel could not be set up";
        return false;
    }
    // The page's colour numbers are the image: no quantising, no diffusion.
    api.sixel_dither_set_pixelformat(terminal.sixel_dither, SIXEL_PIXELFORMAT_PAL8);
    api.sixel_dither_set_diffusion_type(terminal.sixel_dither, SIXEL_DIFFUSE_NONE);
    return true;
}

void release_sixel() {
    // Either may be null after a preparation that stopped halfway; clearing both below lets this
    // run twice.
    if (terminal.sixel_output) api.sixel_output_unref(terminal.sixel_output);
    if (terminal.sixel_dither) api.sixel_dither_unref(terminal.sixel_dither);
    terminal.sixel_output = nullptr;
    terminal.sixel_dither = nullptr;
}

}  // namespace host::term
