/*
 * Turns the page on view into one colour number per pixel, row by row, with the sixteen palette
 * registers converted to RGB alongside.
 */
#include "host/page_image.h"

namespace host {

PageImage visible_page_image() {
    PageImage image;
    image.pixels.resize(screen_height * screen_width);
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x)
            image.pixels[y * screen_width + x] = static_cast<std::uint8_t>(pixel_colour(display.visible_page, x, y));
    for (int i = 0; i < 16; ++i) image.palette[i] = rgb_of(display.palette[i]);
    return image;
}

}  // namespace host
