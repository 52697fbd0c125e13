// Snapshot PNGs: the visible page as indexed colour, one palette entry per colour
// number, with the 48:35 pixel aspect of the 4:3 screen.
#pragma once

#include <string>

namespace host {

// Writes the visible page of the display to `path`. False with the reason on failure;
// a partly written file is removed.
bool write_snapshot(const std::string& path, std::string& error);

}  // namespace host
