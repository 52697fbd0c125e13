#include "host/files/snapshot.h"

#include "host/host.h"
#include "host/files/screen_png.h"

#include <new>
#include <vector>

namespace host {

bool write_snapshot(OutputFile& file, std::string& error) {
    try {
        std::vector<std::uint8_t> pixels(screen_height * screen_width);
        for (int y = 0; y < screen_height; ++y)
            for (int x = 0; x < screen_width; ++x)
                pixels[y * screen_width + x] = static_cast<std::uint8_t>(pixel_colour(display.visible_page, x, y));
        Rgb palette[16];
        for (int i = 0; i < 16; ++i) palette[i] = rgb_of(display.palette[i]);
        return write_screen_png(file, pixels.data(), palette, error);
    } catch (const std::bad_alloc&) {
        file.abandon();
        error = "not enough memory";
        return false;
    }
}

bool write_snapshot(const std::string& path, std::string& error) {
    try {
        OutputFile file;
        if (!file.open(path, error)) return false;
        return write_snapshot(file, error);
    } catch (const std::bad_alloc&) {
        error = "not enough memory";
        return false;
    }
}

}  // namespace host
