#include "host/window.h"

#include "host/host.h"
#include "host/keyboard.h"
#include "host/snapshot.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace host {

namespace {

constexpr int decoration_allowance = 32;   // the title bar, which the usable area does not leave out

SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* page = nullptr;    // the visible page, one texel per pixel
SDL_Texture* sharp = nullptr;   // the page at a whole-number scale, for the smooth last step
int sharp_width = 0, sharp_height = 0;
std::string program_name;

int width_for(int height) { return static_cast<int>(std::lround(height * 4.0 / 3.0)); }

// The largest whole multiple of 350 lines whose 4:3 picture fits, or 0.
int whole_lines(int width, int height) {
    int multiple = height / screen_height;
    while (multiple > 0 && width_for(multiple * screen_height) > width) --multiple;
    return multiple;
}

// Each byte of a plane spread over 8 bytes, leftmost pixel first, one bit per byte.
constexpr std::array<std::uint64_t, 256> spread_table() {
    std::array<std::uint64_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte)
        for (int bit = 0; bit < 8; ++bit)
            if (byte >> (7 - bit) & 1) table[byte] |= std::uint64_t{1} << (8 * bit);
    return table;
}
constexpr auto spread = spread_table();

void destroy_sharp() {
    if (sharp) SDL_DestroyTexture(sharp);
    sharp = nullptr;
    sharp_width = sharp_height = 0;
}

// The sharp texture for this layout; none when the picture needs no smooth step
// (or the renderer cannot draw into textures: then the page is scaled directly).
SDL_Texture* sharp_for(const PictureLayout& layout) {
    const int width = screen_width * layout.across, height = screen_height * layout.down;
    if (width == layout.width && height == layout.height) return nullptr;
    if (sharp && sharp_width == width && sharp_height == height) return sharp;
    destroy_sharp();
    sharp = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height);
    if (!sharp) return nullptr;
    SDL_SetTextureScaleMode(sharp, SDL_ScaleModeLinear);
    sharp_width = width;
    sharp_height = height;
    return sharp;
}

void toggle_fullscreen() {
    const bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    on_view_changed();
}

void save_screenshot() {
    const std::string name = next_screenshot_name(program_name);
    std::string error = "every screenshot number is taken";
    if (!name.empty() && write_snapshot(name, error)) {
        std::fprintf(stderr, "%s: screenshot saved as %s\n", program_name.c_str(), name.c_str());
        return;
    }
    std::fprintf(stderr, "%s: the screenshot %s could not be written: %s\n", program_name.c_str(), name.c_str(),
                 error.c_str());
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

// Without a GPU (no DRM device) OpenGL is Mesa's software rasterizer, as under
// Xvfb: about 100 MB, a thread per core and more than a core to show 60 frames a
// second. SDL's own software renderer shows the same picture for a fifth of the
// memory and CPU. Set as defaults: SDL_RENDER_DRIVER and
// SDL_FRAMEBUFFER_ACCELERATION in the environment still decide.
void prefer_software_rendering_without_gpu() {
#ifdef __linux__
    std::error_code error;
    if (std::filesystem::exists("/dev/dri", error) || error) return;
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
#endif
}

}  // namespace

PictureLayout picture_layout(int area_width, int area_height) {
    PictureLayout layout;
    if (const int multiple = whole_lines(area_width, area_height)) {
        layout.height = multiple * screen_height;
        layout.down = multiple;
    } else {
        layout.height = std::max(1, std::min(area_height, area_width * 3 / 4));
    }
    layout.width = std::max(1, std::min(area_width, width_for(layout.height)));
    // At least as wide as the picture, so that the smooth step only shrinks and
    // blends at most one pixel at each pixel edge.
    layout.across = (layout.width + screen_width - 1) / screen_width;
    layout.x = (area_width - layout.width) / 2;
    layout.y = (area_height - layout.height) / 2;
    return layout;
}

WindowSize default_window_size(int usable_width, int usable_height) {
    const PictureLayout layout = picture_layout(usable_width, usable_height);
    return {layout.width, layout.height};
}

void expand_visible_page(std::uint32_t* pixels, int pitch) {
    // Two pixels at a time: the colours of every pair of colour numbers.
    std::uint32_t colours[16];
    for (int i = 0; i < 16; ++i) {
        const Rgb rgb = rgb_of(display.palette[i]);
        colours[i] = 0xFF000000u | std::uint32_t{rgb.r} << 16 | std::uint32_t{rgb.g} << 8 | rgb.b;
    }
    std::uint32_t pairs[256][2];
    for (int pair = 0; pair < 256; ++pair) {
        pairs[pair][0] = colours[pair & 0x0F];
        pairs[pair][1] = colours[pair >> 4];
    }
    const int base = display.visible_page * page_size;
    auto* out = reinterpret_cast<std::uint8_t*>(pixels);
    for (int y = 0; y < screen_height; ++y, out += pitch) {
        std::uint8_t* row = out;
        const int offset = base + y * row_bytes;
        for (int column = 0; column < row_bytes; ++column, row += 8 * sizeof(std::uint32_t)) {
            const int at = offset + column;
            const std::uint64_t numbers = spread[display.planes[0][at]] | spread[display.planes[1][at]] << 1 |
                                          spread[display.planes[2][at]] << 2 | spread[display.planes[3][at]] << 3;
            // Byte 2k now holds the colour numbers of pixels 2k and 2k + 1.
            const std::uint64_t paired = numbers | numbers >> 4;
            for (int pair = 0; pair < 4; ++pair)
                std::memcpy(row + pair * sizeof pairs[0], pairs[paired >> (16 * pair) & 0xFF], sizeof pairs[0]);
        }
    }
}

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
    prefer_software_rendering_without_gpu();
    WindowSize size{933, 700};
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
        size = default_window_size(usable.w, usable.h - decoration_allowance);
    window = SDL_CreateWindow(program, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width, size.height,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) {
        error = SDL_GetError();
        window_close();
        return false;
    }
    // The best renderer first, SDL's own software renderer if that fails. No
    // vsync: presenting must never hold up the program or its keys.
    for (const Uint32 flags : {Uint32{SDL_RENDERER_TARGETTEXTURE}, Uint32{SDL_RENDERER_SOFTWARE}}) {
        renderer = SDL_CreateRenderer(window, -1, flags);
        if (renderer)
            page = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, screen_width,
                                     screen_height);
        if (page) break;
        error = SDL_GetError();
        if (renderer) SDL_DestroyRenderer(renderer);
        renderer = nullptr;
    }
    if (!page) {
        window_close();
        return false;
    }
    SDL_SetTextureScaleMode(page, SDL_ScaleModeNearest);
    SDL_StopTextInput();
    on_view_changed();
    return true;
}

void window_present() {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(page, nullptr, &pixels, &pitch) != 0) return;
    expand_visible_page(static_cast<std::uint32_t*>(pixels), pitch);
    SDL_UnlockTexture(page);

    int area_width = 0, area_height = 0;
    SDL_GetRendererOutputSize(renderer, &area_width, &area_height);
    const PictureLayout layout = picture_layout(area_width, area_height);
    SDL_Texture* picture = page;
    if (SDL_Texture* target = sharp_for(layout); target && SDL_SetRenderTarget(renderer, target) == 0) {
        SDL_RenderCopy(renderer, page, nullptr, nullptr);
        SDL_SetRenderTarget(renderer, nullptr);
        picture = target;
    }
    // The rest of the window is the overscan, in the border colour.
    const Rgb border = rgb_of(display.border);
    SDL_SetRenderDrawColor(renderer, border.r, border.g, border.b, 0xFF);
    SDL_RenderClear(renderer);
    const SDL_Rect where{layout.x, layout.y, layout.width, layout.height};
    SDL_RenderCopy(renderer, picture, nullptr, &where);
    SDL_RenderPresent(renderer);
}

bool window_pump() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT:
            return true;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) return true;
            on_view_changed();   // resized, exposed, restored: draw again
            break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            on_view_changed();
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
    destroy_sharp();
    if (page) SDL_DestroyTexture(page);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    page = nullptr;
    renderer = nullptr;
    window = nullptr;
    SDL_Quit();
}

}  // namespace host
