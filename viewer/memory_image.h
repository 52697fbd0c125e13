// The memory-image file, the one file format of the system: a 7-byte header
// (kind FDh, then segment, offset and length as 16-bit little-endian words) and
// the data, which the writer follows with the end byte 1Ah. And the plane picture
// set: four such files, one bit plane of page 1 each.
#pragma once

#include "host/files/program_files.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace viewer {

constexpr std::uint8_t image_kind = 0xFD;
constexpr std::uint8_t end_byte = 0x1A;
constexpr std::size_t header_size = 7;

struct Header {
    std::uint8_t kind = image_kind;
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
};

Header decode_header(std::span<const std::uint8_t, header_size> bytes);
std::array<std::uint8_t, header_size> encode_header(const Header& header);

// A whole file: header, data and the end byte.
std::vector<std::uint8_t> image_file_bytes(std::uint16_t segment, std::uint16_t offset,
                                           std::span<const std::uint8_t> data);

// Where the viewer's picture goes: the display memory window at A000h, page 1 at
// offset 8000h, 350 rows of 80 bytes in every plane.
constexpr std::uint16_t display_segment = 0xA000;
constexpr std::uint16_t picture_offset = 0x8000;
constexpr std::size_t picture_bytes = 28'000;
constexpr std::size_t window_size = 0x10000;

// Of `count` bytes stored from `offset` on, those that stay inside the 64 KiB
// window; the rest would run past offset FFFFh and are not stored.
constexpr std::size_t bytes_that_fit(std::uint16_t offset, std::size_t count) {
    const std::size_t room = window_size - offset;
    return count < room ? count : room;
}

// The base name of the set the viewer loads.
inline constexpr const char* picture_base = "demo";

// The four files of a set, in loading order, with the plane each fills.
struct PlaneFile {
    const char* extension;
    int plane;
    std::uint8_t map_mask;
};
inline constexpr PlaneFile plane_files[4] = {
    {".BLU", 0, 0x01},
    {".GRN", 1, 0x02},
    {".RED", 2, 0x04},
    {".INT", 3, 0x08},
};

// A memory-image file read the way the loader reads it: the header, then at
// most `length` data bytes, then (which the loader never reads) what follows.
struct ImageFile {
    host::FileError error = host::FileError::none;   // refused open or read
    std::size_t header_bytes = 0;                     // below 7: a short header
    Header header;
    std::vector<std::uint8_t> data;                   // what arrived of `length` bytes
    std::size_t bytes_after = 0;                      // bytes after the data
    bool only_end_byte_after = true;                  // nothing after it but one 1Ah
};

ImageFile read_image_file(const std::string& name);

}  // namespace viewer
