/*
 * Maps a copy of the text byte for byte, so its length never changes and an empty text stays
 * empty.
 */
#include "viewer/upper_case.h"

#include <string>

namespace viewer {

namespace {
std::uint8_t upper_case(std::uint8_t byte) {
    if (byte >= 0x61 && byte <= 0x7A) return static_cast<std::uint8_t>(byte - 0x20);
    // These letters share no offset: 0x84 moves up 10, 0x87 down 7.
    switch (byte) {
    case 0x84: return 0x8E;   // ä
    case 0x94: return 0x99;   // ö
    case 0x81: return 0x9A;   // ü
    case 0x82: return 0x90;   // é
    case 0xA4: return 0xA5;   // ñ
    case 0x86: return 0x8F;   // å
    case 0x87: return 0x80;   // ç
    default: return byte;
    }
}
}  // namespace

frame::Text upper_case_text(const frame::Text& text, frame::Where where) {
    std::string bytes(text.bytes());
    // Where char is signed, 0x84 is held as -124; the cast makes it 132.
    for (char& byte : bytes) byte = static_cast<char>(upper_case(static_cast<std::uint8_t>(byte)));
    return frame::Text(bytes, where);
}

}  // namespace viewer
