// Recordings of the visible page as animated GIFs. Frames are taken by the
// emulated clock, not the wall clock: the same run gives the same file at any
// speed and on any display.
#pragma once

#include "host/files/output_file.h"
#include "host/page_changes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// At most 50 frames a second of emulated time: GIF delays are counted in
// hundredths, and browsers slow down anything faster than 2 of them.
constexpr std::uint64_t frame_spacing = 20'000'000;

// A rectangle of the page, in pixels.
struct PageArea {
    int x = 0, y = 0, width = 0, height = 0;
};

struct Recording {
    OutputFile file;
    void* gif = nullptr;               // giflib's GifFileType
    std::uint64_t origin = 0;          // emulated time of the first frame
    std::uint64_t next_sample = 0;     // the page is not looked at again before this
    bool started = false;              // the first frame has been taken
    PageCopy copy;                     // the visible page as last taken
    std::vector<std::uint8_t> numbers; // its colour numbers, 640 a row
    std::uint8_t palette[16] = {};     // the palette in force at the last frame
    std::uint8_t first_palette[16] = {};   // the file's global colour table
    // The frame taken last, written once its duration is known.
    PageArea pending;
    std::uint64_t pending_time = 0;
    std::string error;                 // the first write failure, if any
};

// Starts recording into `path`: a path the user named, as OutputFile::open takes
// it; or, when `anew`, a name the host made, created exclusively. False with the
// reason (nothing is then created).
bool start_recording(Recording& recording, const std::string& path, bool anew, std::string& error);

// Takes a frame when one is due at emulated time `now` and the page on view
// (in the 640×350 mode) differs from the last frame.
void sample_recording(Recording& recording, std::uint64_t now);

// Ends the recording at emulated time `now`: the last frame lasts until then,
// and the file is committed. A recording without a single frame writes nothing.
// False with the reason; what the path held is then left as it was.
bool finish_recording(Recording& recording, std::uint64_t now, std::string& error);

// Drops a recording, leaving no file behind.
void abandon_recording(Recording& recording);

}  // namespace host
