// libpng, opened when a PNG is first read or written and not before: a run that
// makes no PNG (a headless run without a snapshot) never loads it, nor zlib
// beneath it. Its header gives the types; its functions are looked up in the
// shared library at run time.
#pragma once

#include "host/runtime_library.h"

#include <png.h>

#include <string>

namespace host::libpng {

#define HOST_PNG_FUNCTIONS(X)                                                                                     \
    X(png_create_write_struct) X(png_create_read_struct) X(png_create_info_struct) X(png_destroy_write_struct)    \
    X(png_destroy_read_struct) X(png_set_longjmp_fn) X(png_longjmp) X(png_error) X(png_get_error_ptr)             \
    X(png_get_io_ptr) X(png_set_write_fn) X(png_set_read_fn) X(png_set_IHDR) X(png_set_PLTE) X(png_set_pHYs)      \
    X(png_set_tRNS) X(png_set_rows) X(png_set_compression_level) X(png_set_packing) X(png_write_png)              \
    X(png_write_info) X(png_write_image) X(png_write_end) X(png_set_user_limits) X(png_set_keep_unknown_chunks)   \
    X(png_set_chunk_malloc_max) X(png_set_chunk_cache_max) X(png_read_info) X(png_get_image_width)                \
    X(png_get_image_height) X(png_get_pHYs) X(png_set_expand) X(png_set_strip_16) X(png_set_gray_to_rgb)          \
    X(png_set_add_alpha) X(png_set_interlace_handling) X(png_read_update_info) X(png_get_rowbytes)                \
    X(png_read_image) X(png_read_end) X(png_image_begin_read_from_file) X(png_image_finish_read) X(png_image_free)

struct Functions {
    HOST_PNG_FUNCTIONS(HOST_FUNCTION_POINTER)
};

// Loads libpng (once); false with the reason when it is not installed.
bool load(std::string& error);

// The library's functions, once loaded.
extern Functions api;

// What png_jmpbuf gives, through the table: the buffer libpng's errors jump to.
inline jmp_buf& jump_buffer(png_structp png) { return *api.png_set_longjmp_fn(png, longjmp, sizeof(jmp_buf)); }

}  // namespace host::libpng
