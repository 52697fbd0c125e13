#include "conversion/jpeg_input.h"

#include "host/runtime_library.h"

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

// libjpeg and libexif are opened when a JPEG is read and not before, so that the
// viewer without a picture of its own starts without them.
#define JPEG_FUNCTIONS(X)                                                                                        \
    X(jpeg_std_error) X(jpeg_CreateDecompress) X(jpeg_destroy_decompress) X(jpeg_set_marker_processor)           \
    X(jpeg_read_header) X(jpeg_calc_output_dimensions) X(jpeg_has_multiple_scans) X(jpeg_start_decompress)       \
    X(jpeg_read_scanlines) X(jpeg_finish_decompress) X(jpeg_resync_to_restart)
#define EXIF_FUNCTIONS(X) \
    X(exif_data_new_from_data) X(exif_content_get_entry) X(exif_get_short) X(exif_data_get_byte_order) X(exif_data_unref)

struct Functions {
    JPEG_FUNCTIONS(HOST_FUNCTION_POINTER)
    EXIF_FUNCTIONS(HOST_FUNCTION_POINTER)
};
Functions api;

bool load_libraries(std::string& error) {
    static void* jpeg = nullptr;
    static void* exif = nullptr;
    using host::Symbols;
    return host::open_runtime_library(jpeg, "libjpeg.so.62", "libjpeg", "libjpeg is not installed, so JPEG files cannot be read",
                                      [](Symbols& symbols) {
                                          Functions found = api;
                                          JPEG_FUNCTIONS(HOST_FIND_FUNCTION)
                                          if (symbols.complete) api = found;
                                      }, error) &&
           host::open_runtime_library(exif, "libexif.so.12", "libexif", "libexif is not installed, so JPEG files cannot be read",
                                      [](Symbols& symbols) {
                                          Functions found = api;
                                          EXIF_FUNCTIONS(HOST_FIND_FUNCTION)
                                          if (symbols.complete) api = found;
                                      }, error);
}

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
    JOCTET exif[0xFFFF];          // the first EXIF block (read_app1)
    std::size_t exif_length = 0;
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

// The next byte of the input, for a marker read here rather than by libjpeg.
JOCTET next_byte(j_decompress_ptr info) {
    jpeg_source_mgr& base = *info->src;
    if (base.bytes_in_buffer == 0) base.fill_input_buffer(info);
    --base.bytes_in_buffer;
    return *base.next_input_byte++;
}

// The first EXIF block is kept, for its orientation; every other APP1 marker is
// skipped unkept (libjpeg's own saving kept them all, and a file may hold
// thousands of them).
boolean read_app1(j_decompress_ptr info) {
    auto* source = reinterpret_cast<Source*>(info->src);
    const unsigned high = next_byte(info);
    const unsigned length = high << 8 | next_byte(info);
    if (length < 2) ERREXIT(info, JERR_BAD_LENGTH);
    const std::size_t data_length = length - 2;
    if (source->exif_length > 0) {
        skip_input_data(info, static_cast<long>(data_length));
        return TRUE;
    }
    for (std::size_t i = 0; i < data_length; ++i) source->exif[i] = next_byte(info);
    if (data_length >= 6 && std::memcmp(source->exif, "Exif\0\0", 6) == 0) source->exif_length = data_length;
    return TRUE;
}

// What decoding at the output size chosen costs: the pixels, and for a file of
// several scans (a progressive one) the coefficients of the whole picture, which
// libjpeg keeps at full size whatever the scale.
std::uint64_t decoding_cost(jpeg_decompress_struct& info) {
    std::uint64_t bytes = static_cast<std::uint64_t>(info.output_width) * info.output_height * 4;
    if (api.jpeg_has_multiple_scans(&info))
        for (int c = 0; c < info.num_components; ++c)
            bytes += static_cast<std::uint64_t>(info.comp_info[c].width_in_blocks) * info.comp_info[c].height_in_blocks *
                     sizeof(JBLOCK);
    return bytes;
}

bool fits(jpeg_decompress_struct& info) {
    std::string unused;
    return size_acceptable(info.output_width, info.output_height, unused) && decoding_cost(info) <= most_decoded_bytes;
}

// Where stored pixel (x, y) of a w×h picture is seen, as the orientation says.
// Orientations 5 to 8 swap the sides.
void upright_position(int orientation, int w, int h, int& x, int& y) {
    const int sx = x, sy = y;
    switch (orientation) {
    case 2: x = w - 1 - sx; break;                       // mirrored left to right
    case 3: x = w - 1 - sx; y = h - 1 - sy; break;       // turned half round
    case 4: y = h - 1 - sy; break;                       // mirrored top to bottom
    case 5: x = sy; y = sx; break;                       // mirrored about the diagonal
    case 6: x = h - 1 - sy; y = sx; break;               // to be turned a quarter clockwise
    case 7: x = h - 1 - sy; y = w - 1 - sx; break;       // mirrored about the other diagonal
    case 8: x = sy; y = w - 1 - sx; break;               // to be turned a quarter anticlockwise
    }
}

// libexif's exif_data_get_entry, a macro of its header, through the table.
ExifEntry* first_entry(ExifData* exif, ExifTag tag) {
    for (ExifContent* content : exif->ifd)
        if (ExifEntry* entry = api.exif_content_get_entry(content, tag)) return entry;
    return nullptr;
}

// 1 upright … 8, as the EXIF block says; 1 when it says nothing usable.
int orientation_of(const JOCTET* block, std::size_t length) {
    if (length == 0) return 1;
    ExifData* exif = api.exif_data_new_from_data(block, static_cast<unsigned>(length));
    if (!exif) return 1;
    int orientation = 1;
    if (ExifEntry* entry = first_entry(exif, EXIF_TAG_ORIENTATION);
        entry && entry->format == EXIF_FORMAT_SHORT && entry->components == 1)
        orientation = api.exif_get_short(entry->data, api.exif_data_get_byte_order(exif));
    api.exif_data_unref(exif);
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

// Apart from setjmp, so that nothing with a destructor lives in the frame it returns to.
bool decode(InputSource& input, InputImage& image, std::string& error, std::string& warning) {
    jpeg_decompress_struct info{};
    ErrorManager manager{};
    Source source{};
    info.err = api.jpeg_std_error(&manager.base);
    manager.base.error_exit = on_error;
    manager.base.output_message = on_message;
    std::vector<std::uint8_t>* line = new std::vector<std::uint8_t>;
    if (setjmp(manager.jump)) {
        error = std::string("unreadable JPEG: ") + manager.message;
        api.jpeg_destroy_decompress(&info);
        delete line;
        return false;
    }
    api.jpeg_CreateDecompress(&info, JPEG_LIB_VERSION, sizeof info);
    source.input = &input;
    source.base.init_source = no_op;
    source.base.fill_input_buffer = fill_input_buffer;
    source.base.skip_input_data = skip_input_data;
    source.base.resync_to_restart = api.jpeg_resync_to_restart;
    source.base.term_source = no_op;
    info.src = &source.base;
    api.jpeg_set_marker_processor(&info, JPEG_APP0 + 1, read_app1);
    api.jpeg_read_header(&info, TRUE);
    const int orientation = orientation_of(source.exif, source.exif_length);
    info.out_color_space = JCS_EXT_RGBA;   // CMYK and grey come out as RGBA too
    // Whole when that fits, else at the largest of libjpeg's scales, in eighths, that does.
    api.jpeg_calc_output_dimensions(&info);
    for (unsigned eighths = 7; eighths >= 1 && !fits(info); --eighths) {
        info.scale_num = eighths;
        info.scale_denom = 8;
        api.jpeg_calc_output_dimensions(&info);
    }
    if (!fits(info)) {
        error = "the picture is " + std::to_string(info.image_width) + "×" + std::to_string(info.image_height) +
                " pixels, too many for planes even read at an eighth of its size";
        api.jpeg_destroy_decompress(&info);
        delete line;
        return false;
    }
    api.jpeg_start_decompress(&info);
    // Each row goes straight to where it is seen: one copy of the picture, turned or not.
    const int w = static_cast<int>(info.output_width), h = static_cast<int>(info.output_height);
    const bool swapped = orientation >= 5;
    image.width = swapped ? h : w;
    image.height = swapped ? w : h;
    image.rgba.resize(static_cast<std::size_t>(w) * h * 4);
    if (orientation != 1) line->resize(static_cast<std::size_t>(w) * 4);
    while (info.output_scanline < info.output_height) {
        const int stored_y = static_cast<int>(info.output_scanline);
        JSAMPROW row = orientation == 1 ? image.rgba.data() + static_cast<std::size_t>(stored_y) * w * 4 : line->data();
        api.jpeg_read_scanlines(&info, &row, 1);
        if (orientation == 1) continue;
        for (int stored_x = 0; stored_x < w; ++stored_x) {
            int x = stored_x, y = stored_y;
            upright_position(orientation, w, h, x, y);
            std::memcpy(&image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4], &(*line)[stored_x * 4u], 4);
        }
    }
    api.jpeg_finish_decompress(&info);
    if (manager.base.num_warnings > 0) warning = manager.warning;
    api.jpeg_destroy_decompress(&info);
    delete line;
    return true;
}

}  // namespace

bool read_jpeg(InputSource& source, InputImage& image, std::string& error, std::string& warning) {
    image = InputImage{};
    if (!load_libraries(error)) return false;
    try {
        if (!decode(source, image, error, warning)) {
            image = InputImage{};
            return false;
        }
    } catch (const std::bad_alloc&) {
        image = InputImage{};
        error = "not enough memory to read it";
        return false;
    }
    return true;
}

}  // namespace planes
