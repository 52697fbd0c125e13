// SDL2, loaded when a window is wanted and not before: headless runs, the tools
// and the tests never load its tree of libraries. SDL's headers give the types;
// its functions are looked up in the shared library at run time.
#pragma once

#include "host/runtime_library.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <string>

namespace host::sdl {

#define HOST_SDL_FUNCTIONS(X)                                                                                   \
    X(SDL_ConvertPixels) X(SDL_CreateRGBSurfaceWithFormatFrom) X(SDL_CreateWindow) X(SDL_DestroyWindow) X(SDL_FreeSurface) X(SDL_GetCurrentVideoDriver)                  \
    X(SDL_GetDisplayUsableBounds) X(SDL_GetError) X(SDL_GetNumVideoDrivers) X(SDL_GetVideoDriver)               \
    X(SDL_GetWindowFlags) X(SDL_GetWindowSurface) X(SDL_GetWindowWMInfo) X(SDL_HideWindow) X(SDL_InitSubSystem) \
    X(SDL_LockSurface) X(SDL_PollEvent) X(SDL_Quit) X(SDL_SetHint) X(SDL_SetHintWithPriority)                   \
    X(SDL_SetWindowFullscreen) X(SDL_SetWindowIcon) X(SDL_SetWindowTitle) X(SDL_StopTextInput) X(SDL_UnlockSurface)                  \
    X(SDL_UpdateWindowSurfaceRects) X(SDL_WaitEventTimeout)

struct Functions {
    HOST_SDL_FUNCTIONS(HOST_FUNCTION_POINTER)
};

// Loads SDL2 (once); false with the reason when it is not installed.
bool load(std::string& error);

// The library's functions, once loaded.
extern Functions api;

}  // namespace host::sdl
