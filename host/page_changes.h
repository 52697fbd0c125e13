// What changed on the visible page since a given frame: the window, the
// terminal, the page and the recording each keep the frame they last took as a
// copy, and this compares the page with it. The drawing itself does no work
// for it.
#pragma once

#include "host/host.h"

#include <cstdint>
#include <vector>

namespace host {

constexpr int page_bytes = screen_height * row_bytes;   // what shows of a page, in every plane

// The visible page of each plane as a frame took it, one plane after another;
// all 0 until the first frame is taken (made then, so that a record that holds
// a copy costs nothing until it is used).
struct PageCopy {
    std::vector<std::uint8_t> planes;
};

// A row of the visible page that differs from the copy: the bytes from `first`
// to `end` (half open) hold every difference, in any plane.
struct RowChange {
    int y = 0;
    int first = 0, end = 0;
};

// The rows that differ from `copy`, top to bottom; `copy` is then the page as it is.
std::vector<RowChange> take_page_changes(PageCopy& copy);

// `copy` made the page as it is, without comparing.
void take_page(PageCopy& copy);

}  // namespace host
