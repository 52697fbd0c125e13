// A JPEG a user may bring (a photo from a camera or a phone): read as 8-bit RGBA,
// turned upright as its EXIF orientation says, and read at a smaller scale when
// the whole of it would cost too much memory.
#pragma once

#include "conversion/png_input.h"

#include <string>

namespace planes {

// False with a reason fit for the user when it cannot be used. `warning` is set
// when libjpeg found the data faulty but gave a picture (a file cut short).
bool read_jpeg(InputSource& source, InputImage& image, std::string& error, std::string& warning);

}  // namespace planes
