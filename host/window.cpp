#include "host/window.h"

#include "host/host.h"
#include "host/keyboard.h"
#include "host/snapshot.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace host {

namespace {

constexpr int decoration_allowance = 32;   // the title bar, which the usable area does not leave out

SDL_Window* window = nullptr;
Shown shown;                         // what the window's surface holds
std::vector<std::uint32_t> canvas;   // the drawing, when the surface's pixels are not 0xXXRRGGBB
std::string program_name;

void toggle_fullscreen() {
    const bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    shown.valid = false;
    on_view_changed();
}

void save_screenshot() {
    std::string error;
    const std::string name = write_screenshot(program_name, error);   // created exclusively, never through a link
    if (!name.empty()) {
        std::fprintf(stderr, "%s: screenshot saved as %s\n", program_name.c_str(), name.c_str());
        return;
    }
    std::fprintf(stderr, "%s: the screenshot could not be written: %s\n", program_name.c_str(), error.c_str());
}

void on_key_down(const SDL_KeyboardEvent& event) {
    const SDL_Scancode scancode = event.keysym.scancode;
    const Uint16 mod = event.keysym.mod;
    const bool alt = mod & KMOD_ALT, ctrl = mod & KMOD_CTRL;
    // The host's own keys never reach the program.
    if (alt && !ctrl && (scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER)) {
        if (!event.repeat) toggle_fullscreen();
        return;
    }
    if (ctrl && !alt && scancode == SDL_SCANCODE_F5) {
        if (!event.repeat) save_screenshot();
        return;
    }
    const Modifiers modifiers{(mod & KMOD_SHIFT) != 0, ctrl, alt, (mod & KMOD_CAPS) != 0, (mod & KMOD_NUM) != 0};
    if (const auto key = translate_key(scancode, modifiers)) type_key(*key);
}

// SDL's video on a real display. Left to itself SDL falls back to drivers that
// show nothing (offscreen, dummy); those only when SDL_VIDEODRIVER asks for them.
bool start_video(std::string& error) {
    if (const char* driver = std::getenv("SDL_VIDEODRIVER"); driver && *driver) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
        error = SDL_GetError();
        return false;
    }
    // Without a session to connect to, the Wayland library complains on standard error.
    auto given = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    const bool wayland_possible = given("WAYLAND_DISPLAY") || given("XDG_RUNTIME_DIR");
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const std::string driver = SDL_GetVideoDriver(i);
        if (driver == "offscreen" || driver == "dummy" || driver == "evdev") continue;
        if (driver == "wayland" && !wayland_possible) continue;
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
        error += (error.empty() ? "" : "; ") + std::string(SDL_GetError());
    }
    if (error.empty()) error = "SDL has no video driver for a display";
    return false;
}

}  // namespace

std::string next_screenshot_name(const std::string& program) {
    for (int number = 1; number <= 9999; ++number) {
        char name[16];
        std::snprintf(name, sizeof name, "-%04d.png", number);
        const std::string path = program + name;
        std::error_code error;
        if (!std::filesystem::exists(path, error) && !error) return path;
    }
    return {};
}

bool window_open(const char* program, std::string& error) {
    program_name = program;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");   // the host handles SIGINT and SIGTERM itself
    if (!start_video(error)) return false;
    // X11's own window surface (shared memory with the server) costs only the
    // pixels a frame changes. SDL would otherwise put a GL texture behind it and
    // present the whole window every frame, which without a GPU is a core's work.
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    WindowSize size{933, 700};
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
        size = default_window_size(usable.w, usable.h - decoration_allowance);
    window = SDL_CreateWindow(program, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width, size.height,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window || !SDL_GetWindowSurface(window)) {
        error = SDL_GetError();
        window_close();
        return false;
    }
    SDL_StopTextInput();
    shown.valid = false;
    on_view_changed();
    return true;
}

void window_present() {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) return;
    const SDL_PixelFormat& format = *surface->format;
    // Drawn straight into the surface when its pixels are 0xXXRRGGBB (X11 at
    // depth 24 or 32), else into the canvas and converted area by area.
    const bool direct = format.BytesPerPixel == 4 && format.Rmask == 0xFF0000 && format.Gmask == 0xFF00 &&
                        format.Bmask == 0xFF;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    std::vector<Area> areas;
    if (direct) {
        areas = draw_changes(shown, static_cast<std::uint32_t*>(surface->pixels), surface->pitch, surface->w,
                             surface->h);
    } else {
        const int canvas_pitch = surface->w * static_cast<int>(sizeof canvas[0]);
        canvas.resize(static_cast<std::size_t>(surface->w) * surface->h);
        areas = draw_changes(shown, canvas.data(), canvas_pitch, surface->w, surface->h);
        for (const Area& area : areas)
            SDL_ConvertPixels(area.width, area.height, SDL_PIXELFORMAT_ARGB8888,
                              &canvas[static_cast<std::size_t>(area.y) * surface->w + area.x], canvas_pitch,
                              format.format,
                              static_cast<std::uint8_t*>(surface->pixels) + area.y * surface->pitch +
                                  area.x * format.BytesPerPixel,
                              surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (areas.empty()) return;
    std::vector<SDL_Rect> rects;
    for (const Area& area : areas) rects.push_back({area.x, area.y, area.width, area.height});
    SDL_UpdateWindowSurfaceRects(window, rects.data(), static_cast<int>(rects.size()));
}

bool window_pump() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT:
            return true;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                return true;
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_RESIZED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_MAXIMIZED:
            case SDL_WINDOWEVENT_RESTORED:
                // A new surface, or the server lost what it showed: draw it all again.
                shown.valid = false;
                on_view_changed();
                break;
            default:
                break;
            }
            break;
        case SDL_KEYDOWN:
            on_key_down(event.key);
            break;
        default:
            break;
        }
    }
    return false;
}

bool window_wait(std::chrono::nanoseconds wait) {
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    return SDL_WaitEventTimeout(nullptr, static_cast<int>(std::max<long long>(1, milliseconds))) == 1;
}

void window_close() {
    if (window) SDL_DestroyWindow(window);   // and its surface
    window = nullptr;
    shown = {};
    canvas = {};
    SDL_Quit();
}

}  // namespace host
