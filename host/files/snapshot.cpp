/*
 * Takes an image of the visible page and hands it to write_screen_png; the form taking a path
 * opens the file first.
 */
#include "host/files/snapshot.h"

#include "host/page_image.h"
#include "host/files/screen_png.h"

#include <new>
#include <vector>

namespace host {

bool write_snapshot(OutputFile& file, std::string& error) {
    try {
        const PageImage image = visible_page_image();
        return write_screen_png(file, image.pixels.data(), image.palette, error);
    } catch (const std::bad_alloc&) {
        // Reached when memory runs out before the encoder takes over; the encoder's own failures
        // abandon the file themselves.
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
