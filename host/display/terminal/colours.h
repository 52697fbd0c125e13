// The terminal display's colours at 256 and 16 colours, from packed RGB.
#pragma once

#include <cstdint>

namespace host::term {

// The nearest of the 256-colour cube and grey ramp (16–255) to packed RGB `rgb`.
int index_256(int rgb);
// The ANSI colour (0–15) of page colour number `number` of the usual sixteen.
int ansi_of_colour_number(int number);
// The ANSI colour (0–15) that means the page colour of `palette` nearest `rgb`.
int ansi_16(int rgb, const std::uint8_t (&palette)[16]);

}  // namespace host::term
