// A JPEG a user may bring (a photo from a camera or a phone): read as 8-bit RGBA,
// turned upright as its EXIF orientation says.
#pragma once

#include "tools/planes/png_input.h"

#include <string>

namespace planes {

// True when the file begins as a JPEG does.
bool looks_like_jpeg(const std::string& path);

// False with a reason fit for the user when it cannot be used.
bool read_jpeg(const std::string& path, InputImage& image, std::string& error);

}  // namespace planes
