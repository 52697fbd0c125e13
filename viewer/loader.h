// The plane picture loader: a plane picture set, four memory-image files of one
// bit plane each, loaded into page 1 through the display's Map Mask.
#pragma once

#include "frame/frame.h"
#include "host/files/program_files.h"
#include "host/host.h"

#include <cstdint>
#include <optional>

namespace viewer {

using frame::Text;
using frame::Where;

// The segment of the program's own data area, the load segment's default, and
// that area: 64 KiB of the program's memory.
using host::data_segment;
std::uint8_t* data_area();
std::uint16_t load_segment();

// The error a program stops with when the host could not open, read or close a file.
int file_error_number(host::FileError error);

// Loads prefix + base + ".BLU", ".GRN", ".RED", ".INT" into planes 0–3 of page 1.
void load_plane_picture(const Text& prefix, const Text& base, Where where = Where::current());

// Chooses the planes that writes into the display memory window reach (bit k for
// plane k), through the sequencer's index and data ports.
void select_write_planes(std::uint8_t mask);

// The 64 KiB window that load_image_file stores into. Negative segments are taken
// as their low 16 bits; above 65535 is error 6. Without one: the data area.
void set_load_segment(std::optional<long long> segment = std::nullopt, Where where = Where::current());

// Stores a memory-image file's data at the load segment from `offset` (else the
// header's). Offsets −65536…−1 are taken as their low 16 bits; others outside
// 0…65535 are error 5. File errors stop the program with their numbers.
void load_image_file(const Text& name, std::optional<long long> offset = std::nullopt,
                     Where where = Where::current());

}  // namespace viewer
