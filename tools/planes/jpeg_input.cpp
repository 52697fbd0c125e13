#include "tools/planes/jpeg_input.h"

#include <jpeglib.h>
#include <libexif/exif-data.h>

#include <csetjmp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace planes {

namespace {

// The same bounds as for PNG: anything worth fitting to 640×350, nothing that floods memory.
constexpr unsigned largest_side = 20'000;
constexpr unsigned long long most_pixels = 40'000'000;

struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// libjpeg reports a fatal fault by calling error_exit, which must not return.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void on_error(j_common_ptr info) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    info->err->format_message(info, manager->message);
    std::longjmp(manager->jump, 1);
}
void on_message(j_common_ptr) {}   // warnings (a truncated file and the like) are not shown

// 1 upright … 8, as EXIF numbers them; 1 when the file says nothing usable.
int orientation_of(jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1 || marker->data_length < 6 || std::memcmp(marker->data, "Exif\0\0", 6) != 0)
            continue;
        ExifData* exif = exif_data_new_from_data(marker->data, marker->data_length);
        if (!exif) continue;
        int orientation = 1;
        if (ExifEntry* entry = exif_data_get_entry(exif, EXIF_TAG_ORIENTATION);
            entry && entry->format == EXIF_FORMAT_SHORT && entry->components == 1)
            orientation = exif_get_short(entry->data, exif_data_get_byte_order(exif));
        exif_data_unref(exif);
        return orientation >= 1 && orientation <= 8 ? orientation : 1;
    }
    return 1;
}

// The stored pixels as they are to be seen. Orientations 5 to 8 swap the sides.
void turn_upright(InputImage& image, int orientation) {
    if (orientation == 1) return;
    const int w = image.width, h = image.height;
    const bool swapped = orientation >= 5;
    const int out_w = swapped ? h : w, out_h = swapped ? w : h;
    std::vector<std::uint8_t> out(image.rgba.size());
    for (int y = 0; y < out_h; ++y) {
        for (int x = 0; x < out_w; ++x) {
            int sx = x, sy = y;
            switch (orientation) {
            case 2: sx = w - 1 - x; break;                      // mirrored left to right
            case 3: sx = w - 1 - x; sy = h - 1 - y; break;      // turned half round
            case 4: sy = h - 1 - y; break;                      // mirrored top to bottom
            case 5: sx = y; sy = x; break;                      // mirrored about the diagonal
            case 6: sx = y; sy = h - 1 - x; break;              // to be turned a quarter clockwise
            case 7: sx = w - 1 - y; sy = h - 1 - x; break;      // mirrored about the other diagonal
            case 8: sx = w - 1 - y; sy = x; break;              // to be turned a quarter anticlockwise
            }
            std::memcpy(&out[(static_cast<std::size_t>(y) * out_w + x) * 4],
                        &image.rgba[(static_cast<std::size_t>(sy) * w + sx) * 4], 4);
        }
    }
    image.rgba = std::move(out);
    image.width = out_w;
    image.height = out_h;
}

// Apart from setjmp, so that nothing with a destructor lives in the frame it returns to.
bool decode(std::FILE* file, InputImage& image, int& orientation, std::string& error) {
    jpeg_decompress_struct info{};
    ErrorManager manager{};
    info.err = jpeg_std_error(&manager.base);
    manager.base.error_exit = on_error;
    manager.base.output_message = on_message;
    if (setjmp(manager.jump)) {
        error = manager.message;
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    if (info.image_width > largest_side || info.image_height > largest_side ||
        static_cast<unsigned long long>(info.image_width) * info.image_height > most_pixels) {
        error = "the picture is too large (" + std::to_string(info.image_width) + "×" +
                std::to_string(info.image_height) + ")";
        jpeg_destroy_decompress(&info);
        return false;
    }
    orientation = orientation_of(info);
    info.out_color_space = JCS_EXT_RGBA;   // CMYK and grey come out as RGBA too
    jpeg_start_decompress(&info);
    image.width = static_cast<int>(info.output_width);
    image.height = static_cast<int>(info.output_height);
    image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.rgba.data() + static_cast<std::size_t>(info.output_scanline) * image.width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

bool looks_like_jpeg(const std::string& path) {
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
    unsigned char start[3] = {};
    return file && std::fread(start, 1, 3, file.get()) == 3 && start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF;
}

bool read_jpeg(const std::string& path, InputImage& image, std::string& error) {
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    image = InputImage{};
    int orientation = 1;
    std::string why;
    if (!decode(file.get(), image, orientation, why)) {
        error = "unreadable JPEG: " + why;
        image = InputImage{};
        return false;
    }
    turn_upright(image, orientation);
    return true;
}

}  // namespace planes
