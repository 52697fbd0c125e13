#include "viewer/loader.h"

#include "frame/errors.h"
#include "host/files/program_files.h"
#include "host/host.h"
#include "manual/manual.h"
#include "viewer/memory_image.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <vector>

namespace viewer {

namespace {

constexpr std::size_t longest_name = 256;

// The segment a memory image is stored in: the loader's part of the machine.
std::uint16_t& segment() { return host::memory().load_segment; }

}  // namespace

int file_error_number(host::FileError error) {
    switch (error) {
    case host::FileError::none: return 0;
    case host::FileError::missing_file: return frame::error::file_not_found;
    case host::FileError::missing_directory: return frame::error::path_not_found;
    case host::FileError::access_refused:
    case host::FileError::not_a_regular_file: return frame::error::access_denied;
    case host::FileError::too_many_open_files: return frame::error::too_many_open_files;
    case host::FileError::no_memory: return frame::error::out_of_memory;
    case host::FileError::device_error: return frame::error::device_error;
    case host::FileError::read_error: return frame::error::read_fault;
    case host::FileError::other: return frame::error::other_file_error;
    }
    return frame::error::other_file_error;
}

namespace {

// A processor write of `count` bytes into the load segment from `offset` on. In
// the display window each byte reaches the planes the Map Mask enables; only the
// data area is memory of the program's own, and no other segment is modelled.
void store_in_memory(std::uint16_t offset, const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) return;
    if (segment() == display_segment) {
        host::write_plane_window(offset, bytes, count);
    } else if (segment() == data_segment) {
        std::memcpy(host::memory().data_area + offset, bytes, count);
    }
}

// A plane file that is not there: the tool that makes a set is named (for a set
// in another folder, `viewer FOLDER`, the set there).
void suggest_making(const std::string& name) {
    const std::string path = host::path_served_for(name);
    host::FileFailure* failure = host::last_file_failure();
    const auto dot = path.rfind('.');
    if (!failure || dot == std::string::npos) return;
    for (const PlaneFile& file : plane_files)
        if (path.compare(dot, std::string::npos, file.extension) == 0) {
            failure->hint = "planes make IMAGE.png " + path.substr(0, dot) + " makes one";
            // Started from a shell away from any pictures: the installed set is one to try.
            const std::filesystem::path installed = std::filesystem::path(manual::demo_folder()) / ("demo" + std::string(file.extension));
            std::error_code error;
            if (std::filesystem::is_regular_file(installed, error))
                failure->hint += "; the demo set is in " + std::string(manual::demo_folder());
        }
}

}  // namespace

std::uint8_t* data_area() { return host::memory().data_area; }
std::uint16_t load_segment() { return segment(); }

void load_plane_picture(const Text& prefix, const Text& base, Where where) {
    set_load_segment(display_segment, where);
    frame::check_pending_error(where);
    for (const PlaneFile& file : plane_files) {
        select_write_planes(file.map_mask);
        const Text name = frame::concatenate_text(frame::concatenate_text(prefix, base, where), file.extension, where);
        load_image_file(name, picture_offset, where);
        frame::check_pending_error(where);
    }
    select_write_planes(0x0F);
    set_load_segment(std::nullopt, where);
}

void select_write_planes(std::uint8_t mask) {
    host::out_port(0x3C4, 0x02);
    host::out_port(0x3C5, mask);
}

void set_load_segment(std::optional<long long> value, Where where) {
    if (!value) {
        segment() = data_segment;
        return;
    }
    if (*value > 0xFFFF) frame::error_stop(frame::error::overflow, where);
    segment() = static_cast<std::uint16_t>(*value & 0xFFFF);
}

void load_image_file(const Text& name, std::optional<long long> offset, Where where) {
    if (offset && (*offset < -0x10000 || *offset > 0xFFFF)) frame::error_stop(frame::error::argument_out_of_range, where);
    const std::string path(name.bytes().substr(0, longest_name));
    host::InputFile file;
    if (const auto error = file.open(path); error != host::FileError::none) {
        if (error == host::FileError::missing_file) suggest_making(path);
        frame::error_stop(file_error_number(error), where);
    }

    // A failed read or close stops the program, the file closed first.
    auto stop_on = [&](host::FileError error) {
        if (error == host::FileError::none) return;
        file.close();
        frame::error_stop(file_error_number(error), where);
    };
    std::array<std::uint8_t, header_size> header_bytes{};
    std::size_t got = 0;
    stop_on(file.read(header_bytes.data(), header_bytes.size(), got));
    const Header header = decode_header(header_bytes);
    // A file too short to hold a header is no memory image.
    if (got < header_size || header.kind != image_kind) {
        file.close();
        host::note_file_failure(path, got < header_size ? "shorter than a memory-image header"
                                                        : "not a memory-image file (it does not begin with FDh)");
        frame::error_stop(frame::error::not_a_memory_image, where);
    }
    const std::uint16_t load_offset = offset ? static_cast<std::uint16_t>(*offset & 0xFFFF) : header.offset;

    // One read request of `length` bytes; what would run past the end of the
    // window is read but not stored.
    std::vector<std::uint8_t> arrived(header.length);
    stop_on(file.read(arrived.data(), arrived.size(), got));
    store_in_memory(load_offset, arrived.data(), bytes_that_fit(load_offset, got));
    stop_on(file.close());
}

}  // namespace viewer
