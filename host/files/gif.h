// giflib, loaded when a recording is made and not before: runs that record
// nothing never load it. Its header gives the types; its functions are looked
// up in the shared library at run time.
#pragma once

#include "host/runtime_library.h"

#include <gif_lib.h>

#include <string>

namespace host::gif {

#define HOST_GIF_FUNCTIONS(X)                                                                                   \
    X(EGifOpen) X(EGifSetGifVersion) X(EGifPutScreenDesc) X(EGifPutExtension) X(EGifPutExtensionLeader)         \
    X(EGifPutExtensionBlock) X(EGifPutExtensionTrailer) X(EGifPutImageDesc) X(EGifPutLine) X(EGifCloseFile)     \
    X(EGifGCBToExtension) X(GifMakeMapObject) X(GifFreeMapObject) X(GifErrorString)

struct Functions {
    HOST_GIF_FUNCTIONS(HOST_FUNCTION_POINTER)
};

// Loads giflib (once); false with the reason when it is not installed.
bool load(std::string& error);

// The library's functions, once loaded.
extern Functions api;

}  // namespace host::gif
