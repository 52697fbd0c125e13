// The visible page as a picture: what snapshots and the page's downloads hold.
#pragma once

#include "host/host.h"

#include <cstdint>
#include <vector>

namespace host {

struct PageImage {
    std::vector<std::uint8_t> pixels;   // colour numbers, 640 a row
    Rgb palette[16] = {};               // the palette in force
};

// The visible page as it is now.
PageImage visible_page_image();

}  // namespace host
