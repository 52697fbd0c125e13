/*
 * Draws the visible page off screen at the fixed screenshot size and writes it beside a raw
 * snapshot of the same page. Both names are claimed before anything is encoded, so a name already
 * taken stops the work early.
 */
#include "host/files/screenshot.h"

#include "host/files/output_file.h"
#include "host/files/screen_png.h"
#include "host/files/snapshot.h"
#include "host/display/picture.h"
#include "host/run.h"

#include <cstdio>
#include <new>

namespace host {

std::vector<std::uint32_t> shown_picture(Look look) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(screenshot_width) * screenshot_height);
    Shown shown;
    shown.scale = Scale::fit;
    shown.look = look;
    // The third argument is the row length in bytes: 1400 pixels of 4 bytes, 5600.
    draw_changes(shown, pixels.data(), screenshot_width * static_cast<int>(sizeof pixels[0]), screenshot_width,
                 screenshot_height);
    return pixels;
}

bool write_screenshot(const std::string& name, std::string& error) {
    try {
        // Both created anew, never through a link; the first removed again if the second fails.
        OutputFile shown, raw;
        if (!create_output(name + ".png", shown, error) || !create_output(name + "-raw.png", raw, error)) return false;
        if (!write_snapshot(raw, error)) return false;
        const std::vector<std::uint32_t> pixels = shown_picture(look_shown());
        if (write_rgb_png(shown, pixels.data(), screenshot_width, screenshot_height, error)) return true;
        // The snapshot was already committed by write_snapshot, so it has to be deleted by name.
        std::remove((name + "-raw.png").c_str());
        return false;
    } catch (const std::bad_alloc&) {
        error = "not enough memory";
        return false;
    }
}

}  // namespace host
