// Snapshot PNGs: the visible page as indexed colour, one palette entry per colour
// number, with the 48:35 pixel aspect of the 4:3 screen.
#pragma once

#include "host/files/output_file.h"

#include <string>

namespace host {

// Writes the visible page of the display to `path` (as OutputFile::open takes
// it), or into `file`. False with the cause on failure, whatever was at the path
// left as it was; never throws.
bool write_snapshot(const std::string& path, std::string& error);
bool write_snapshot(OutputFile& file, std::string& error);

}  // namespace host
