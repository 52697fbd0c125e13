// Writes screen/font.cpp: the 8×14 glyphs of the 256 codes of code page 437,
// rasterised monochrome from an outline conversion of the IBM EGA ROM font.
//
//   fontgen FONT.ttf OUTPUT.cpp [CODE...]
//
// Each CODE given (decimal or 0x hex) is also printed as ASCII art, for a look.
// Not part of the build: run through tools/fontgen/make-font.sh.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int cell_width = 8;
constexpr int cell_height = 14;
constexpr int pixels_per_em = 16;   // where the outlines fall exactly on the 8×14 grid
constexpr int ascender = 11;        // the cell's top row lies this many rows above the baseline

using Glyph = std::uint8_t[cell_height];

// Code → Unicode code point of the code-page-437 graphic set (0 stays blank).
constexpr char32_t cp437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,   // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,   // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,   // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,   // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,   // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,   // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,   // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,   // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,   // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,   // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,   // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,   // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,   // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,   // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,   // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,   // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

[[noreturn]] void fail(const std::string& message) {
    std::cerr << "fontgen: " << message << "\n";
    std::exit(1);
}

std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Checks that the face at this size gives the 8×14 cell the table assumes.
void check_cell(FT_Face face) {
    const FT_Size_Metrics& metrics = face->size->metrics;
    const long top = metrics.ascender >> 6;
    const long bottom = -(metrics.descender >> 6);
    if (top != ascender || top + bottom != cell_height)
        fail("the face does not give an 8x14 cell at " + std::to_string(pixels_per_em) + " px (ascender " +
             std::to_string(top) + ", descender " + std::to_string(bottom) + ")");
}

// Rasterises one code into `glyph`; false when the font has no glyph for it.
bool rasterise(FT_Face face, int code, Glyph& glyph) {
    for (auto& row : glyph) row = 0;
    if (cp437[code] == 0) return true;
    const FT_UInt index = FT_Get_Char_Index(face, cp437[code]);
    if (index == 0) return false;
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME))
        fail("cannot render code " + hex(code, 2) + "h");
    const FT_GlyphSlot slot = face->glyph;
    if (slot->advance.x != cell_width * 64)
        fail("code " + hex(code, 2) + "h advances " + std::to_string(slot->advance.x / 64.0) + " px, not 8");
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO && bitmap.rows > 0)
        fail("code " + hex(code, 2) + "h did not render monochrome");
    for (unsigned r = 0; r < bitmap.rows; ++r) {
        const unsigned char* source = bitmap.buffer + static_cast<long>(r) * bitmap.pitch;
        for (unsigned c = 0; c < bitmap.width; ++c) {
            if (!(source[c / 8] & (0x80 >> (c % 8)))) continue;
            const int y = ascender - slot->bitmap_top + static_cast<int>(r);
            const int x = slot->bitmap_left + static_cast<int>(c);
            if (x < 0 || x >= cell_width || y < 0 || y >= cell_height)
                fail("code " + hex(code, 2) + "h has a pixel outside the cell at (" + std::to_string(x) + ", " +
                     std::to_string(y) + ")");
            glyph[y] |= static_cast<std::uint8_t>(0x80 >> x);
        }
    }
    return true;
}

std::string table_source(const Glyph (&glyphs)[256], const std::string& font_name, const std::string& family,
                         const std::vector<int>& missing) {
    std::ostringstream out;
    out << "// Generated by tools/fontgen/make-font.sh; do not edit. Regenerate with\n"
           "//   tools/fontgen/make-font.sh\n"
           "//\n"
           "// The glyphs are the font \"" << family << "\" (" << font_name << ", Debian package fonts-pc),\n"
           "// rasterised monochrome at " << pixels_per_em << " px per em into 8x14 cells and mapped through\n"
           "// code page 437. That font is from The Ultimate Oldschool PC Font Pack,\n"
           "// (c) 2015-2016 VileR, https://int10h.org/oldschool-pc-fonts/, licensed under\n"
           "// Creative Commons Attribution-ShareAlike 4.0 International\n"
           "// (https://creativecommons.org/licenses/by-sa/4.0/); so is this table.\n";
    if (!missing.empty()) {
        out << "// Codes without a glyph in the font (left blank):";
        for (int code : missing) out << " " << hex(code, 2) << "h";
        out << "\n";
    }
    out << "#include \"screen/font.h\"\n\n"
           "namespace screen {\n\n"
           "const std::uint8_t font_8x14[256][14] = {\n";
    for (int code = 0; code < 256; ++code) {
        out << "    {";
        for (int row = 0; row < cell_height; ++row) out << (row ? ", " : "") << "0x" << hex(glyphs[code][row], 2);
        out << "},   // " << hex(code, 2) << "h";
        // Quoted, so that a backslash cannot end the comment line.
        if (cp437[code] > 0x20 && cp437[code] != 0xA0) out << " '" << utf8(cp437[code]) << "'";
        out << "\n";
    }
    out << "};\n\n}  // namespace screen\n";
    return out.str();
}

void show(int code, const Glyph& glyph) {
    std::cout << hex(code, 2) << "h U+" << hex(cp437[code], 4) << "\n";
    for (int row = 0; row < cell_height; ++row) {
        std::cout << "  " << hex(glyph[row], 2) << " ";
        for (int x = 0; x < cell_width; ++x) std::cout << (glyph[row] & (0x80 >> x) ? '#' : '.');
        std::cout << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) fail("usage: fontgen FONT.ttf OUTPUT.cpp [CODE...]");
    const std::string font_path = argv[1];
    const std::string output_path = argv[2];

    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library)) fail("cannot start FreeType");
    if (FT_New_Face(library, font_path.c_str(), 0, &face)) fail("cannot open font " + font_path);
    if (FT_Set_Pixel_Sizes(face, 0, pixels_per_em)) fail("cannot size font " + font_path);
    check_cell(face);

    Glyph glyphs[256];
    std::vector<int> missing;
    for (int code = 0; code < 256; ++code)
        if (!rasterise(face, code, glyphs[code])) missing.push_back(code);
    for (int code : missing)
        std::cerr << "fontgen: no glyph for code " << hex(code, 2) << "h (U+" << hex(cp437[code], 4) << ")\n";

    const std::string name = font_path.substr(font_path.find_last_of('/') + 1);
    const std::string family = std::string(face->family_name ? face->family_name : "?") + " " +
                               (face->style_name ? face->style_name : "");
    std::ofstream out(output_path, std::ios::binary);
    out << table_source(glyphs, name, family, missing);
    if (!out.flush()) fail("cannot write " + output_path);

    for (int i = 3; i < argc; ++i) {
        const long code = std::strtol(argv[i], nullptr, 0);
        if (code < 0 || code > 255) fail(std::string("not a code: ") + argv[i]);
        show(static_cast<int>(code), glyphs[code]);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return 0;
}
