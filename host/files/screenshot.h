// Screenshots: the picture as the window shows it, at a size every image viewer
// shows at the screen's 4:3 shape, with the page itself beside it.
#pragma once

#include "host/settings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// The shown picture's size: each page row three rows tall, the columns
// sharp-scaled to the 4:3 width.
constexpr int screenshot_width = 1400;
constexpr int screenshot_height = 1050;

// The visible page as the window shows it at that size in `look`, without the
// border: 0xAARRGGBB pixels, row by row.
std::vector<std::uint32_t> shown_picture(Look look);

// Writes `<name>.png` (the shown picture, in the look in force) and
// `<name>-raw.png` (the snapshot), neither over a file that exists. False with
// the reason; nothing is then left.

bool write_screenshot(const std::string& name, std::string& error);

}  // namespace host
