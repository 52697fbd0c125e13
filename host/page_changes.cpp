/*
 * Compares the page on view with a caller's copy, row by row and plane by plane, and brings the
 * copy up to date in the same pass, so that the next call reports only later differences.
 */
#include "host/page_changes.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

void make(PageCopy& copy) {
    if (copy.planes.empty()) copy.planes.resize(plane_count * page_bytes);
}

}  // namespace

std::vector<RowChange> take_page_changes(PageCopy& copy) {
    make(copy);
    std::vector<RowChange> changes;
    const int base = display.visible_page * page_size;
    for (int y = 0; y < screen_height; ++y) {
        // Starts as an empty range that a differing plane widens: bytes 10 to 12 in one plane and
        // 40 in another give 10 to 41, half open.
        int row_first = row_bytes, row_end = 0;
        for (int plane = 0; plane < plane_count; ++plane) {
            const std::uint8_t* now = &display.planes[plane][base + y * row_bytes];
            std::uint8_t* was = &copy.planes[plane * page_bytes + y * row_bytes];
            if (std::memcmp(now, was, row_bytes) == 0) continue;
            // Needs no bounds check, as memcmp has just found a differing byte.
            int first = 0, last = row_bytes - 1;
            while (now[first] == was[first]) ++first;
            while (now[last] == was[last]) --last;
            row_first = std::min(row_first, first);
            row_end = std::max(row_end, last + 1);
            std::memcpy(was + first, now + first, last + 1 - first);
        }
        if (row_first < row_end) changes.push_back({y, row_first, row_end});
    }
    return changes;
}

void take_page(PageCopy& copy) {
    make(copy);
    for (int plane = 0; plane < plane_count; ++plane)
        std::memcpy(&copy.planes[plane * page_bytes], &display.planes[plane][display.visible_page * page_size],
                    page_bytes);
}

}  // namespace host
