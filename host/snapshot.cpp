/*
 * Copies the page on show into one colour number per byte, resolves the 16 palette entries to RGB
 * and hands both to the PNG writer; also finds a free screenshot name.
 */
#include "host/snapshot.h"

#include "host/host.h"
#include "host/screen_png.h"

#include <cstdio>
#include <filesystem>
#include <vector>

namespace host {

bool write_snapshot(const std::string& path, std::string& error) {
    std::vector<std::uint8_t> pixels(screen_height * screen_width);
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x)
            pixels[y * screen_width + x] = static_cast<std::uint8_t>(pixel_colour(display.visible_page, x, y));
    Rgb palette[16];
    for (int i = 0; i < 16; ++i) palette[i] = rgb_of(display.palette[i]);
    return write_screen_png(path, pixels.data(), palette, error);
}

std::string next_screenshot_name(const std::string& program) {
    for (int number = 1; number <= 9999; ++number) {
        char name[16];
        std::snprintf(name, sizeof name, "-%04d.png", number);
        const std::string path = program + name;
        std::error_code error;
        // exists() answers false on an error too, so a name that could not be looked up is not
        // taken as free.
        if (!std::filesystem::exists(path, error) && !error) return path;
    }
    return {};
}

}  // namespace host
