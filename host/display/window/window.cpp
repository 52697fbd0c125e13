// The window: SDL2's, with the page scaled sharply to the 4:3 shape of the
// monitor of the day and the border colour round it.
#include "host/display/native.h"
#include "host/display/picture.h"

#include "host/keyboard.h"
#include "host/display/window/sdl.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include "host/files/libpng.h"
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace host {

namespace {

using sdl::api;

constexpr int decoration_allowance = 32;   // the title bar, which the usable area does not leave out

struct Window {
    SDL_Window* window = nullptr;
    const char* lost = nullptr;          // why the window is gone, when another program destroyed it
    Shown shown;                         // what the window's surface holds
    std::vector<std::uint32_t> canvas;   // the drawing, when the surface's pixels are not 0xXXRRGGBB
    std::string title;
    bool fullscreen = false;
};
Window window_state;

// SDL's video on a real display. Left to itself SDL falls back to drivers that
// show nothing (offscreen, dummy); those only when SDL_VIDEODRIVER asks for them.
bool start_video(std::string& error) {
    if (environment("SDL_VIDEODRIVER")) {
        if (api.SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
        error = api.SDL_GetError();
        return false;
    }
    // Without a session to connect to, the Wayland library complains on standard error.
    const bool wayland_possible = environment("WAYLAND_DISPLAY") || environment("XDG_RUNTIME_DIR");
    for (int i = 0; i < api.SDL_GetNumVideoDrivers(); ++i) {
        const std::string driver = api.SDL_GetVideoDriver(i);
        if (driver == "offscreen" || driver == "dummy" || driver == "evdev") continue;
        if (driver == "wayland" && !wayland_possible) continue;
        api.SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
        if (api.SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
        error += (error.empty() ? "" : "; ") + std::string(api.SDL_GetError());
    }
    if (error.empty()) error = "SDL has no video driver for a display";
    return false;
}

// Beneath SDL on X11, Xlib's own hooks: its default ones end the process with
// status 1 when the server goes away or another client destroys the window.
int on_x_error(::Display*, XErrorEvent* error) {
    // Once the window is closed, errors are late answers about it: SDL's wake-up
    // message to a window just destroyed, sent on its second connection.
    if (window_state.window && (error->error_code == BadWindow || error->error_code == BadDrawable))
        window_state.lost = "the window was destroyed by another program";
    return 0;   // anything else: the request is dropped, the run goes on
}
int on_x_connection_lost(::Display*) { display_lost("the connection to the X server was broken"); }

// Xlib's function `name`, from the library SDL loads (null where there is none).
void* xlib_symbol(const char* name) {
    static void* const xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);   // kept
    return xlib ? dlsym(xlib, name) : nullptr;
}
template <typename F>
F* xlib_function(const char* name) {
    return reinterpret_cast<F*>(xlib_symbol(name));
}

// Set before SDL starts its video, so that the handler SDL keeps as the one to
// chain to and to put back when it quits is ours, not Xlib's default; and again
// after, over SDL's own.
void watch_x11() {
    if (!environment("DISPLAY")) return;
    if (auto set = xlib_function<decltype(XSetErrorHandler)>("XSetErrorHandler")) set(on_x_error);
    if (auto set = xlib_function<decltype(XSetIOErrorHandler)>("XSetIOErrorHandler")) set(on_x_connection_lost);
}

// Gives everything back, for a run that goes on without the window.
void quit() {
    // A window another program destroyed is gone already: SDL would only stumble
    // over it.
    const bool gone = window_state.lost;
    if (window_state.window && !gone) api.SDL_DestroyWindow(window_state.window);   // and its surface
    window_state = {};
    if (!gone) api.SDL_Quit();
}

// Off the screen at once. On X11 the unmap is sent and not waited for: the
// server takes it off as soon as it reads it, and the process, which ends next,
// need not wait the round trip for word of it (SDL_HideWindow waits for several).
void take_off_screen(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (api.SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        auto unmap = xlib_function<decltype(XUnmapWindow)>("XUnmapWindow");
        auto flush = xlib_function<decltype(XFlush)>("XFlush");
        if (unmap && flush) {
            unmap(info.info.x11.display, info.info.x11.window);
            flush(info.info.x11.display);
            return;
        }
    }
    api.SDL_HideWindow(window);
}

// The program's own icon, the one its desktop entry shows: from the icons installed
// beside it (PREFIX/bin and PREFIX/share/icons) or, in a build, made beside it.
// Without one the window simply has none.
void set_icon(SDL_Window* window, const char* program) {
    constexpr int size = 64;
    std::error_code failed;
    const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe", failed).parent_path();
    std::string no_libpng;
    if (failed || !libpng::load(no_libpng)) return;
    const std::string name = std::string(APP_ID_PREFIX) + program + ".png";
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    for (const std::filesystem::path& path : {bin / ".." / "share" / "icons" / "hicolor" / folder / "apps" / name,
                                              bin / ".." / "desktop" / "icons" / folder / name}) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!libpng::api.png_image_begin_read_from_file(&image, path.c_str())) continue;
        image.format = PNG_FORMAT_RGBA;
        if (image.width != size || image.height != size) {
            libpng::api.png_image_free(&image);
            continue;
        }
        std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
        if (!libpng::api.png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) continue;
        if (SDL_Surface* icon = api.SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), size, size, 32, 4 * size,
                                                                       SDL_PIXELFORMAT_RGBA32)) {
            api.SDL_SetWindowIcon(window, icon);   // copied into the window's property
            api.SDL_FreeSurface(icon);
        }
        return;
    }
}

// On X11 fullscreen is the window manager's to give: without one, SDL's request
// goes unanswered. A manager says it is there on the root window.
const char* fullscreen_refused() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window_state.window || !api.SDL_GetWindowWMInfo(window_state.window, &info) ||
        info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    auto intern = xlib_function<decltype(XInternAtom)>("XInternAtom");
    auto get = xlib_function<decltype(XGetWindowProperty)>("XGetWindowProperty");
    auto root_of = xlib_function<decltype(XDefaultRootWindow)>("XDefaultRootWindow");
    auto free = xlib_function<decltype(XFree)>("XFree");
    if (!intern || !get || !root_of || !free) return nullptr;
    ::Display* x = info.info.x11.display;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    const int status = get(x, root_of(x), intern(x, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &left, &data);
    const bool managed = status == Success && type == XA_WINDOW && count == 1;
    if (data) free(data);
    return managed ? nullptr : "fullscreen needs a window manager, and none is running";
}

// At the run's end, which follows at once: the window leaves the screen, and the
// rest (the window itself, SDL, the connections to the server) the process's end
// frees, the server with it. SDL's own teardown would keep the user waiting
// several milliseconds longer for the same.
void close() {
    if (window_state.window && !window_state.lost) take_off_screen(window_state.window);
    window_state = {};
}

bool open(const char* program, std::string& error) {
    if (!sdl::load(error)) return false;
    api.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");   // the host handles SIGINT and SIGTERM itself
    watch_x11();
    if (!start_video(error)) return false;
    // X11's own window surface (shared memory with the server) costs only the
    // pixels a frame changes. SDL would otherwise put a GL texture behind it and
    // present the whole window every frame, which without a GPU is a core's work.
    if (std::strcmp(api.SDL_GetCurrentVideoDriver(), "x11") == 0)
        api.SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    WindowSize size{933, 700};
    SDL_Rect usable;
    if (api.SDL_GetDisplayUsableBounds(0, &usable) == 0)
        size = default_window_size(usable.w, usable.h, decoration_allowance);
    window_state.window = api.SDL_CreateWindow(program, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
                                        size.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_state.window || !api.SDL_GetWindowSurface(window_state.window)) {
        error = api.SDL_GetError();
        quit();
        return false;
    }
    window_state.title = program;
    set_icon(window_state.window, program);
    api.SDL_StopTextInput();
    watch_x11();
    return true;
}

// A fullscreen switch or a new title as the host core asks.
void follow(const View& view) {
    if (view.fullscreen != window_state.fullscreen) {
        window_state.fullscreen = view.fullscreen;
        api.SDL_SetWindowFullscreen(window_state.window, view.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        window_state.shown.valid = false;
    }
    if (window_state.title != view.title) {
        window_state.title = view.title;
        api.SDL_SetWindowTitle(window_state.window, view.title);
    }
}

void present(const View& view) {
    follow(view);
    window_state.shown.scale = view.scale;
    window_state.shown.look = view.look;
    SDL_Surface* surface = api.SDL_GetWindowSurface(window_state.window);
    if (!surface) return;
    const SDL_PixelFormat& format = *surface->format;
    // Drawn straight into the surface when its pixels are 0xXXRRGGBB (X11 at
    // depth 24 or 32), else into the canvas and converted area by area.
    const bool direct = format.BytesPerPixel == 4 && format.Rmask == 0xFF0000 && format.Gmask == 0xFF00 &&
                        format.Bmask == 0xFF;
    if (SDL_MUSTLOCK(surface) && api.SDL_LockSurface(surface) != 0) return;
    std::vector<Area> areas;
    if (direct) {
        areas = draw_changes(window_state.shown, static_cast<std::uint32_t*>(surface->pixels), surface->pitch, surface->w,
                             surface->h);
    } else {
        auto& canvas = window_state.canvas;
        const int canvas_pitch = surface->w * static_cast<int>(sizeof canvas[0]);
        canvas.resize(static_cast<std::size_t>(surface->w) * surface->h);
        areas = draw_changes(window_state.shown, canvas.data(), canvas_pitch, surface->w, surface->h);
        for (const Area& area : areas)
            api.SDL_ConvertPixels(area.width, area.height, SDL_PIXELFORMAT_ARGB8888,
                                  &canvas[static_cast<std::size_t>(area.y) * surface->w + area.x], canvas_pitch,
                                  format.format,
                                  static_cast<std::uint8_t*>(surface->pixels) + area.y * surface->pitch +
                                      area.x * format.BytesPerPixel,
                                  surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) api.SDL_UnlockSurface(surface);
    if (areas.empty()) return;
    std::vector<SDL_Rect> rects;
    for (const Area& area : areas) rects.push_back({area.x, area.y, area.width, area.height});
    api.SDL_UpdateWindowSurfaceRects(window_state.window, rects.data(), static_cast<int>(rects.size()));
}

// A key press as an event: the host's own gestures as commands, the rest as the
// PC key it is, if it is one.
bool key_event(const SDL_KeyboardEvent& pressed, Event& event) {
    const SDL_Scancode scancode = pressed.keysym.scancode;
    const Uint16 mod = pressed.keysym.mod;
    const bool alt = mod & KMOD_ALT, ctrl = mod & KMOD_CTRL;
    auto command = [&](Command which) {
        event = {.kind = Event::Kind::command, .repeat = pressed.repeat != 0, .command = which};
        return !pressed.repeat;   // held down, a command is given once
    };
    const bool shift = mod & KMOD_SHIFT;
    if (alt && !ctrl && (scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER))
        return command(Command::fullscreen);
    if (ctrl && !alt && scancode == SDL_SCANCODE_F5) return command(shift ? Command::record : Command::screenshot);
    if (ctrl && !alt && scancode == SDL_SCANCODE_F12) return command(Command::speed_up);
    if (ctrl && !alt && scancode == SDL_SCANCODE_F11) return command(Command::slow_down);
    if (ctrl && !alt && scancode == SDL_SCANCODE_F10) return command(Command::starting_speed);
    if (ctrl && !alt && scancode == SDL_SCANCODE_F7) return command(Command::look);
    if ((scancode == SDL_SCANCODE_PAUSE && !ctrl) || (alt && !ctrl && scancode == SDL_SCANCODE_P))
        return command(Command::pause);
    const Modifiers modifiers{shift, ctrl, alt, (mod & KMOD_CAPS) != 0, (mod & KMOD_NUM) != 0};
    const auto key = translate_key(scancode, modifiers);
    if (!key) return false;
    event = {.kind = Event::Kind::key, .key = *key, .repeat = pressed.repeat != 0};
    return true;
}

bool next_event(Event& event) {
    if (window_state.lost) {
        event = {.kind = Event::Kind::lost, .why = window_state.lost};
        return true;
    }
    SDL_Event polled;
    while (api.SDL_PollEvent(&polled)) {
        switch (polled.type) {
        case SDL_QUIT:
            event = {.kind = Event::Kind::closed};
            return true;
        case SDL_WINDOWEVENT:
            switch (polled.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                event = {.kind = Event::Kind::closed};
                return true;
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_RESIZED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_MAXIMIZED:
            case SDL_WINDOWEVENT_RESTORED:
                // A new surface, or the server lost what it showed: draw it all again.
                window_state.shown.valid = false;
                on_view_changed();
                break;
            default:
                break;
            }
            break;
        case SDL_KEYDOWN:
            if (key_event(polled.key, event)) return true;
            break;
        default:
            break;
        }
    }
    return false;
}

bool wait(std::chrono::nanoseconds span) {
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(span).count();
    return api.SDL_WaitEventTimeout(nullptr, static_cast<int>(std::max<long long>(1, milliseconds))) == 1;
}

}  // namespace

const Display& window_display() {
    static const Display window{open, present, next_event, wait, close, true, fullscreen_refused};
    return window;
}

}  // namespace host
