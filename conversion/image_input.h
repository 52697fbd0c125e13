// The IMAGE of `planes make`, a PNG or a JPEG: opened once, so that a pipe, a
// FIFO or /dev/stdin is read as it comes, and told apart by its first bytes.
#pragma once

#include "conversion/png_input.h"

#include <string>

namespace planes {

// False with a reason fit for the user when it cannot be used. `warning` says
// what was wrong with a picture that could still be read (a JPEG cut short).
bool read_image(const std::string& path, InputImage& image, std::string& error, std::string& warning);

}  // namespace planes
