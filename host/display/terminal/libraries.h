// libchafa (symbols for the picture) and libsixel (its pixels as sixel), loaded
// when the terminal display is chosen and not before, as SDL is for the window.
// Their headers give the types; the functions are looked up at run time.
#pragma once

#include "host/runtime_library.h"

#include <chafa.h>
#include <sixel.h>

#include <string>

namespace host::terminal_libraries {

#define HOST_CHAFA_FUNCTIONS(X)                                                                                   \
    X(chafa_canvas_config_new) X(chafa_canvas_config_unref) X(chafa_canvas_config_set_geometry)                   \
    X(chafa_canvas_config_set_canvas_mode) X(chafa_canvas_config_set_color_extractor)                             \
    X(chafa_canvas_config_set_color_space) X(chafa_canvas_config_set_symbol_map)                                  \
    X(chafa_canvas_config_set_dither_mode) X(chafa_canvas_config_set_preprocessing_enabled)                       \
    X(chafa_canvas_config_set_work_factor) X(chafa_canvas_config_set_pixel_mode) X(chafa_symbol_map_new)          \
    X(chafa_symbol_map_add_by_tags) X(chafa_symbol_map_unref) X(chafa_canvas_new) X(chafa_canvas_unref)           \
    X(chafa_canvas_draw_all_pixels) X(chafa_canvas_get_char_at) X(chafa_canvas_get_colors_at) X(chafa_set_n_threads)

#define HOST_SIXEL_FUNCTIONS(X)                                                                                   \
    X(sixel_output_new) X(sixel_output_unref) X(sixel_dither_new) X(sixel_dither_unref)                           \
    X(sixel_dither_set_palette) X(sixel_dither_set_diffusion_type) X(sixel_dither_set_pixelformat)                \
    X(sixel_encode)

struct Functions {
    HOST_CHAFA_FUNCTIONS(HOST_FUNCTION_POINTER)
    HOST_SIXEL_FUNCTIONS(HOST_FUNCTION_POINTER)
};

// Loads libchafa (once); false with the reason when it is not installed.
bool load_chafa(std::string& error);
// Loads libsixel (once); false with the reason when it is not installed.
bool load_sixel(std::string& error);

// The libraries' functions, once loaded.
extern Functions api;

}  // namespace host::terminal_libraries
