/*
 * Writes a screen as a set of plane files, rebuilds the picture such a set shows, and reports how
 * a set departs from what the viewer loads. Writing first prepares a finished temporary for each
 * plane and only then renames them together, with signals held at the moments when a temporary
 * could be left behind or the set left mixed. Both reading paths take their files through the
 * viewer's own loader and share one test for files it would refuse, so they agree on what is
 * acceptable.
 */
#include "tools/planes/plane_set.h"

#include "tools/planes/stop_signals.h"

#include "host/files/output_file.h"
#include "host/files/program_files.h"
#include "viewer/loader.h"
#include "viewer/memory_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace planes {

namespace {

using viewer::picture_bytes;
using viewer::plane_files;
// A plane holds one bit per pixel, eight pixels to the byte with the leftmost in the highest bit.
constexpr int row_bytes = screen_width / 8;
// The room from offset 8000h to the end of the window; data past it has nowhere to go.
constexpr std::size_t page_area = viewer::window_size - viewer::picture_offset;   // 32 768 bytes

// The digits are a minimum width, padded with zeros: 0xFD with 2 gives FDh, and a larger value is
// not cut.
std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*Xh", digits, value);
    return text;
}

std::string stops_with(int error) { return " (the viewer stops with error " + std::to_string(error) + ")"; }

// Why the viewer would stop on this file, or empty.
std::string refusal(const viewer::ImageFile& file) {
    if (file.error != host::FileError::none) return host::describe(file.error) + stops_with(viewer::file_error_number(file.error));
    // The header must be complete before its kind means anything, so a 3-byte file is reported as
    // short, not as the wrong kind.
    if (file.header_bytes < viewer::header_size)
        return "only " + std::to_string(file.header_bytes) + " of the 7 header bytes" + stops_with(54);
    if (file.header.kind != viewer::image_kind)
        return "kind " + hex(file.header.kind, 2) + ", not FDh: not a memory-image file" + stops_with(54);
    return {};
}

}  // namespace

// On failure the error names the cause and, where it is known, the state the set was left in.
bool write_plane_set(const std::string& base, const Screen& screen, bool force, std::string& error) {
    bool earlier = false;   // some file of the set is there already
    for (const auto& file : plane_files) {
        const std::string path = base + file.extension;
        struct stat status;
        // lstat also sees a link whose target is gone, which stat would report as absent, so such
        // a name still needs --force. The stat below follows links: one to a regular file passes,
        // one to a directory or device is turned away.
        if (::lstat(path.c_str(), &status) != 0) continue;
        earlier = true;
        if (!force) {
            error = path + ": already exists; --force replaces the set";
            return false;
        }
        // Found now rather than halfway through replacing the set.
        if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
            error = path + ": not a regular file, so it is not replaced";
            return false;
        }
    }
    // Holds for each failure before the renames, since until then only temporaries have been
    // written.
    const std::string untouched = earlier ? "; the earlier set is left as it was" : "; no file of the set was written";
    // A signal that ends the run while the new files are temporaries removes them;
    // one during the renames waits until the set is whole, or put back.
    RemovedAtSignal removed_at_signal;
    // Indexed by plane number, not by position in plane_files, as is the set of bytes.
    std::vector<host::OutputFile> files(std::size(plane_files));
    const auto set = plane_set_files(screen);
    for (const auto& file : plane_files) {
        const std::string path = base + file.extension;
        const auto& bytes = set[static_cast<std::size_t>(file.plane)];
        host::OutputFile& output = files[static_cast<std::size_t>(file.plane)];
        std::string cause;
        bool opened;
        {
            // Creating the temporary and registering it must be one step as far as signals go; a
            // signal in between would end the run and leave the file behind.
            SignalsHeld held;
            opened = output.open(path, cause);
            if (opened && !output.temporary().empty() && !removed_at_signal.add(output.temporary())) {
                cause = std::strerror(ENAMETOOLONG);
                opened = false;
            }
        }
        // The steps stop at the first failure, so cause belongs to that step. Every file must pass
        // finish before the first rename.
        if (!opened || !output.write(bytes.data(), bytes.size(), cause) || !output.finish(cause)) {
            error = path + ": " + cause + untouched;
            return false;   // the files abandon their temporaries as they go
        }
    }
    bool restored = false;
    {
        SignalsHeld held;
        const bool replaced = host::replace_together(files, error, restored);
        // Forgotten while signals are still held, so that a waiting signal does not act on
        // temporary names that the renames have used up.
        removed_at_signal.forget_all();
        if (replaced) return true;
    }
    // If the earlier state could not be restored, no claim about it is added and the error stands
    // as replace_together left it.
    if (restored) error += earlier ? "; the earlier set is back as it was" : "; no file of the set was written";
    return false;
}

// Works out the colours from the four planes as loaded into page 1. The screen is not touched
// until all files have been accepted.
bool revealed_picture(const std::string& base, Screen& screen, std::string& error) {
    std::array<std::vector<std::uint8_t>, 4> page_1;
    for (const auto& file : plane_files) {
        const std::string path = base + file.extension;
        const viewer::ImageFile image = viewer::read_image_file(path);
        if (const std::string why = refusal(image); !why.empty()) {
            error = path + ": " + why;
            return false;
        }
        auto& plane = page_1[file.plane];
        // Zeroed first, so that where a file is short its plane adds no bit to the colour.
        plane.assign(page_area, 0);
        std::copy_n(image.data.begin(), viewer::bytes_that_fit(viewer::picture_offset, image.data.size()), plane.begin());
    }
    screen.assign(static_cast<std::size_t>(screen_width) * screen_height, 0);
    // Both loops start at 1, so row 0 and column 0 keep the colour 0 just assigned.
    for (int y = 1; y < screen_height; ++y)
        for (int x = 1; x < screen_width; ++x) {
            // Plane n supplies bit n of the colour: a pixel set in planes 0 and 2 only gets colour
            // 5. For x = 10 the bit is in byte 1 of the row, shifted down by 5.
            int colour = 0;
            for (int plane = 0; plane < 4; ++plane)
                colour |= (page_1[plane][static_cast<std::size_t>(y) * row_bytes + x / 8] >> (7 - x % 8) & 1) << plane;
            screen[static_cast<std::size_t>(y) * screen_width + x] = static_cast<std::uint8_t>(colour);
        }
    return true;
}

// Appends to the report and goes on to the next file after a fault, so one run lists them all.
// Only faults make the result false; notes are differences that do not change the picture.
bool check_plane_set(const std::string& base, std::string& report) {
    int faults = 0;
    auto fault = [&](const std::string& text) {
        report += "  fault: " + text + "\n";
        ++faults;
    };
    auto note = [&](const std::string& text) { report += "  note: " + text + "\n"; };

    for (const auto& file : plane_files) {
        const std::string path = base + file.extension;
        const viewer::ImageFile image = viewer::read_image_file(path);
        const std::string found = host::find_file(path);
        report += path + (found.empty() || found == path ? "" : " (found as " + found + ")") + ":";
        // Header values are printed only when the whole header was read, even if the file is then
        // refused, so that the reader can see why.
        if (image.header_bytes == viewer::header_size) {
            const viewer::Header& h = image.header;
            report += " kind " + hex(h.kind, 2) + ", segment " + hex(h.segment, 4) + ", offset " + hex(h.offset, 4) +
                      ", length " + std::to_string(h.length);
            if (h.kind == viewer::image_kind) report += "; " + std::to_string(image.data.size()) + " data bytes";
        }
        report += "\n";
        if (const std::string why = refusal(image); !why.empty()) {
            fault("refused: " + why);
            // The remaining checks compare header and data, which says nothing useful about a
            // refused file.
            continue;
        }
        const viewer::Header& h = image.header;
        // What reaches the page, whatever the header claims; the check for missing rows uses this,
        // not the length.
        const std::size_t stored = viewer::bytes_that_fit(viewer::picture_offset, image.data.size());
        if (image.data.size() < h.length)
            fault("the data ends after " + std::to_string(image.data.size()) + " of its " + std::to_string(h.length) +
                  " bytes: the viewer stores those and no more");
        if (h.length > page_area)
            fault("length " + std::to_string(h.length) + " runs past the page-1 area (" + std::to_string(page_area) +
                  " bytes from 8000h): the viewer stores the first " + std::to_string(page_area) + " and ignores the rest");
        if (stored < picture_bytes)
            fault("only " + std::to_string(stored) + " of the page's " + std::to_string(picture_bytes) +
                  " bytes are loaded: this plane is missing from row " + std::to_string(stored / row_bytes) + " on");
        else if (h.length > picture_bytes && h.length <= page_area)
            note("bytes " + std::to_string(picture_bytes) + " to " + std::to_string(h.length - 1) +
                 " lie below the page's last row and are never shown");
        // Three cases: other trailing bytes are a fault, no trailing byte is a note, and the end
        // byte alone passes without a word.
        if (image.bytes_after > 0 && !image.only_end_byte_after)
            fault(std::to_string(image.bytes_after) + " bytes after the data, not just the end byte 1Ah: the viewer ignores them");
        if (image.bytes_after == 0) note("no end byte 1Ah after the data (the viewer does not need it)");
        if (h.segment != viewer::display_segment) note("the header's segment " + hex(h.segment, 4) + " is ignored: the data goes to A000h");
        if (h.offset != viewer::picture_offset) note("the header's offset " + hex(h.offset, 4) + " is ignored: the viewer loads at 8000h");
    }
    report += base + (faults == 0 ? ": the viewer shows the picture whole\n"
                                  : ": " + std::to_string(faults) + (faults == 1 ? " fault" : " faults") +
                                        "; the viewer would not show the picture whole\n");
    return faults == 0;
}

}  // namespace planes
