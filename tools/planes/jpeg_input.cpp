#include "tools/planes/jpeg_input.h"

#include <jpeglib.h>
#include <jerror.h>
#include <libexif/exif-data.h>

#include <csetjmp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace planes {

namespace {

// libjpeg reports a fatal fault by calling error_exit, which must not return.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    char warning[JMSG_LENGTH_MAX];   // the first of them
};

void on_error(j_common_ptr info) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    info->err->format_message(info, manager->message);
    std::longjmp(manager->jump, 1);
}
// libjpeg passes on only the first warning; it counts the rest.
void on_message(j_common_ptr info) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    info->err->format_message(info, manager->warning);
}

// The input as libjpeg reads it: the bytes already taken, then the file. A file
// that ends too soon ends the picture as libjpeg's own stdio source does, with a
// warning and an end marker.
struct Source {
    jpeg_source_mgr base;
    InputSource* input;
    JOCTET buffer[64 * 1024];
};

boolean fill_input_buffer(j_decompress_ptr info) {
    auto* source = reinterpret_cast<Source*>(info->src);
    std::size_t got = read_input(*source->input, source->buffer, sizeof source->buffer);
    if (got == 0) {
        if (std::ferror(source->input->file)) ERREXIT(info, JERR_FILE_READ);
        WARNMS(info, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        got = 2;
    }
    source->base.next_input_byte = source->buffer;
    source->base.bytes_in_buffer = got;
    return TRUE;
}

void skip_input_data(j_decompress_ptr info, long count) {
    jpeg_source_mgr& base = *info->src;
    if (count <= 0) return;
    while (static_cast<std::size_t>(count) > base.bytes_in_buffer) {
        count -= static_cast<long>(base.bytes_in_buffer);
        fill_input_buffer(info);
    }
    base.next_input_byte += count;
    base.bytes_in_buffer -= static_cast<std::size_t>(count);
}

void no_op(j_decompress_ptr) {}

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
bool decode(InputSource& input, InputImage& image, int& orientation, std::string& error, std::string& warning) {
    jpeg_decompress_struct info{};
    ErrorManager manager{};
    Source source{};
    info.err = jpeg_std_error(&manager.base);
    manager.base.error_exit = on_error;
    manager.base.output_message = on_message;
    if (setjmp(manager.jump)) {
        error = std::string("unreadable JPEG: ") + manager.message;
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    source.input = &input;
    source.base.init_source = no_op;
    source.base.fill_input_buffer = fill_input_buffer;
    source.base.skip_input_data = skip_input_data;
    source.base.resync_to_restart = jpeg_resync_to_restart;
    source.base.term_source = no_op;
    info.src = &source.base;
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    orientation = orientation_of(info);
    info.out_color_space = JCS_EXT_RGBA;   // CMYK and grey come out as RGBA too
    if (!size_acceptable(info.image_width, info.image_height, error)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    image.width = static_cast<int>(info.output_width);
    image.height = static_cast<int>(info.output_height);
    image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.rgba.data() + static_cast<std::size_t>(info.output_scanline) * image.width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    if (manager.base.num_warnings > 0) warning = manager.warning;
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

bool read_jpeg(InputSource& source, InputImage& image, std::string& error, std::string& warning) {
    image = InputImage{};
    int orientation = 1;
    try {
        if (!decode(source, image, orientation, error, warning)) {
            image = InputImage{};
            return false;
        }
    } catch (const std::bad_alloc&) {
        image = InputImage{};
        error = "not enough memory to read it";
        return false;
    }
    turn_upright(image, orientation);
    return true;
}

}  // namespace planes
