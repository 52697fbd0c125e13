// Placeholder until the generated font table is committed.
#include "screen/font.h"

namespace screen {
const std::uint8_t font_8x14[256][14] = {};
}
