// The PNG of a 640×350 screen: indexed colour, one palette entry per colour
// number, and a pHYs of 48 by 35 so that viewers show it at the 4:3 shape the
// screen had. Snapshots and the picture tools write this one format; the
// screenshot as shown is an RGB picture of square pixels.
#pragma once

#include "host/files/output_file.h"
#include "host/host.h"

#include <cstdint>
#include <string>

namespace host {

// `pixels` holds 640×350 colour numbers, row by row. Written into `file` and
// committed; false with the cause on failure, the file abandoned (what the path
// held before is left as it was).
bool write_screen_png(OutputFile& file, const std::uint8_t* pixels, const Rgb (&palette)[16], std::string& error);

// The same to a path, opened as OutputFile::open takes it.
bool write_screen_png(const std::string& path, const std::uint8_t* pixels, const Rgb (&palette)[16],
                      std::string& error);

// `pixels` (0xRRGGBB, `width` × `height`, row by row) as an RGB PNG of square
// pixels, written into `file` and committed as above (the screenshot as shown).
bool write_rgb_png(OutputFile& file, const std::uint32_t* pixels, int width, int height, std::string& error);

}  // namespace host
