/*
 * Converts between memory-image files and their parts: the header functions pack and unpack seven
 * bytes, image_file_bytes builds a whole file in memory, and read_image_file takes one apart from
 * disk. The reader records what it met instead of stopping, so its caller can judge a damaged
 * file.
 */
#include "viewer/memory_image.h"

#include <algorithm>

namespace viewer {

namespace {
// Low byte first: 00h A0h gives A000h.
std::uint16_t word_at(std::span<const std::uint8_t, header_size> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
void put_word(std::array<std::uint8_t, header_size>& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
}  // namespace

Header decode_header(std::span<const std::uint8_t, header_size> bytes) {
    return {bytes[0], word_at(bytes, 1), word_at(bytes, 3), word_at(bytes, 5)};
}

std::array<std::uint8_t, header_size> encode_header(const Header& header) {
    std::array<std::uint8_t, header_size> bytes{};
    bytes[0] = header.kind;
    put_word(bytes, 1, header.segment);
    put_word(bytes, 3, header.offset);
    put_word(bytes, 5, header.length);
    return bytes;
}

// The length word holds 16 bits, so `data` may have at most 65,535 bytes. A plane of 28,000 bytes
// gets the length bytes 60h 6Dh and makes a file of 28,008.
std::vector<std::uint8_t> image_file_bytes(std::uint16_t segment, std::uint16_t offset,
                                           std::span<const std::uint8_t> data) {
    const auto header = encode_header({image_kind, segment, offset, static_cast<std::uint16_t>(data.size())});
    std::vector<std::uint8_t> bytes(header_size + data.size() + 1);
    std::copy(header.begin(), header.end(), bytes.begin());
    std::copy(data.begin(), data.end(), bytes.begin() + header_size);
    bytes.back() = end_byte;
    return bytes;
}

ImageFile read_image_file(const std::string& name) {
    ImageFile image;
    host::InputFile file;
    image.error = file.open(name);
    if (image.error != host::FileError::none) return image;
    std::array<std::uint8_t, header_size> header{};
    image.error = file.read(header.data(), header.size(), image.header_bytes);
    // A short header or a wrong kind returns with `error` still none; callers must look at
    // header_bytes and header.kind as well.
    if (image.error != host::FileError::none || image.header_bytes < header_size) return image;
    image.header = decode_header(header);
    if (image.header.kind != image_kind) return image;
    image.data.resize(image.header.length);
    std::size_t got = 0;
    image.error = file.read(image.data.data(), image.data.size(), got);
    // Cut to what arrived, so data.size() below header.length shows a file shorter than it claims.
    image.data.resize(got);
    if (image.error != host::FileError::none) return image;
    std::uint8_t after[4096];
    for (;;) {
        std::size_t part = 0;
        if (file.read(after, sizeof after, part) != host::FileError::none || part == 0) break;
        // bytes_after + i is the position after the data, counted across reads: a 1Ah at position
        // 0 passes, a second one at position 1 clears the flag.
        for (std::size_t i = 0; i < part; ++i)
            if (image.bytes_after + i > 0 || after[i] != end_byte) image.only_end_byte_after = false;
        image.bytes_after += part;
    }
    image.error = file.close();
    return image;
}

}  // namespace viewer
