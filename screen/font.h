// The 8×14 font of the PC character set (code page 437): for each code, one byte
// per pixel row from the top, the leftmost pixel in the most significant bit.
#pragma once

#include <cstdint>

namespace screen {
extern const std::uint8_t font_8x14[256][14];
}
