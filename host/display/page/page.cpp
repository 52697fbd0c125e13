// The web page: the page's canvas, its keyboard and buttons. The run sleeps
// through ASYNCIFY, so the browser paints and delivers events while the
// emulated machine waits. The page's side lives in web/ega.js; the few calls
// below are all that passes between them.
#include "host/display.h"
#include "host/keyboard.h"
#include "host/page_image.h"
#include "host/files/output_file.h"
#include "host/display/picture.h"

#include <emscripten.h>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

// The page's side (web/ega.js keeps the state these reach through Module.ega).
EM_JS(void, web_canvas_size, (int* size), {
    const s = Module.ega.canvasSize();
    HEAP32[size >> 2] = s[0];
    HEAP32[(size >> 2) + 1] = s[1];
});
EM_JS(void, web_put, (std::uint8_t* pixels, int width, int height, int x, int y, int w, int h),
      { Module.ega.put(HEAPU8, pixels, width, height, x, y, w, h); });
EM_JS(void, web_fullscreen, (int on), { Module.ega.fullscreen(on !== 0); });
// An event as numbers: kind (0 none, 1 key, 2 screenshot, 3 fullscreen, 4 resized,
// 5 the run to end),
// repeat, shift, ctrl, alt, caps lock, num lock; the key's code as text after them.
EM_JS(int, web_next_event, (int* numbers, char* code, int code_size), {
    const event = Module.ega.nextEvent();
    if (!event) return 0;
    const fields = [event.kind, event.repeat, event.shift, event.ctrl, event.alt, event.caps, event.num];
    for (let i = 0; i < fields.length; ++i) HEAP32[(numbers >> 2) + i] = i === 0 ? event.kind : (fields[i] ? 1 : 0);
    stringToUTF8(event.code || "", code, code_size);
    return 1;
});
EM_JS(void, web_sleep, (double milliseconds), {
    Asyncify.handleSleep(function(wakeUp) { Module.ega.sleep(milliseconds, wakeUp); });
});
EM_JS(int, web_events_waiting, (), { return Module.ega.eventsWaiting() ? 1 : 0; });
EM_JS(void, web_save_png, (const char* name, const std::uint8_t* pixels, const std::uint8_t* palette), {
    Module.ega.savePng(UTF8ToString(name), HEAPU8.slice(pixels, pixels + 640 * 350), HEAPU8.slice(palette, palette + 48));
});
EM_JS(void, web_last_page, (const std::uint8_t* pixels, const std::uint8_t* palette), {
    Module.ega.keepPage(HEAPU8.slice(pixels, pixels + 640 * 350), HEAPU8.slice(palette, palette + 48));
});

namespace host {

namespace {

// KeyboardEvent.code names the key's place on the keyboard, as the USB usage does.
struct CodeUsage {
    std::string_view code;
    int usage;
};
constexpr CodeUsage code_usages[] = {
    {"KeyA", 0x04}, {"KeyB", 0x05}, {"KeyC", 0x06}, {"KeyD", 0x07}, {"KeyE", 0x08}, {"KeyF", 0x09},
    {"KeyG", 0x0A}, {"KeyH", 0x0B}, {"KeyI", 0x0C}, {"KeyJ", 0x0D}, {"KeyK", 0x0E}, {"KeyL", 0x0F},
    {"KeyM", 0x10}, {"KeyN", 0x11}, {"KeyO", 0x12}, {"KeyP", 0x13}, {"KeyQ", 0x14}, {"KeyR", 0x15},
    {"KeyS", 0x16}, {"KeyT", 0x17}, {"KeyU", 0x18}, {"KeyV", 0x19}, {"KeyW", 0x1A}, {"KeyX", 0x1B},
    {"KeyY", 0x1C}, {"KeyZ", 0x1D},
    {"Digit1", 0x1E}, {"Digit2", 0x1F}, {"Digit3", 0x20}, {"Digit4", 0x21}, {"Digit5", 0x22},
    {"Digit6", 0x23}, {"Digit7", 0x24}, {"Digit8", 0x25}, {"Digit9", 0x26}, {"Digit0", 0x27},
    {"Enter", 0x28}, {"Escape", 0x29}, {"Backspace", 0x2A}, {"Tab", 0x2B}, {"Space", 0x2C},
    {"Minus", 0x2D}, {"Equal", 0x2E}, {"BracketLeft", 0x2F}, {"BracketRight", 0x30}, {"Backslash", 0x31},
    {"IntlHash", 0x32}, {"Semicolon", 0x33}, {"Quote", 0x34}, {"Backquote", 0x35}, {"Comma", 0x36},
    {"Period", 0x37}, {"Slash", 0x38}, {"CapsLock", 0x39},
    {"F1", 0x3A}, {"F2", 0x3B}, {"F3", 0x3C}, {"F4", 0x3D}, {"F5", 0x3E}, {"F6", 0x3F},
    {"F7", 0x40}, {"F8", 0x41}, {"F9", 0x42}, {"F10", 0x43}, {"F11", 0x44}, {"F12", 0x45},
    {"Insert", 0x49}, {"Home", 0x4A}, {"PageUp", 0x4B}, {"Delete", 0x4C}, {"End", 0x4D}, {"PageDown", 0x4E},
    {"ArrowRight", 0x4F}, {"ArrowLeft", 0x50}, {"ArrowDown", 0x51}, {"ArrowUp", 0x52}, {"NumLock", 0x53},
    {"NumpadDivide", 0x54}, {"NumpadMultiply", 0x55}, {"NumpadSubtract", 0x56}, {"NumpadAdd", 0x57},
    {"NumpadEnter", 0x58}, {"Numpad1", 0x59}, {"Numpad2", 0x5A}, {"Numpad3", 0x5B}, {"Numpad4", 0x5C},
    {"Numpad5", 0x5D}, {"Numpad6", 0x5E}, {"Numpad7", 0x5F}, {"Numpad8", 0x60}, {"Numpad9", 0x61},
    {"Numpad0", 0x62}, {"NumpadDecimal", 0x63}, {"IntlBackslash", 0x64},
};

int usage_of(std::string_view code) {
    for (const CodeUsage& entry : code_usages)
        if (entry.code == code) return entry.usage;
    return 0;
}

struct Page {
    Shown shown;
    std::vector<std::uint32_t> pixels;   // the canvas, 0xAARRGGBB as drawn
    int width = 0, height = 0;
    bool fullscreen = false;
    double last_yield_ms = 0;            // when the browser last had its turn
};
Page page;

bool open(const char*, std::string&) { return true; }

// The visible page's colour numbers with the palette as 16 RGB triples, as the
// page's side takes them.
struct PageBytes {
    std::vector<std::uint8_t> pixels;
    std::uint8_t palette[48] = {};
};
PageBytes browser_page() {
    PageImage image = visible_page_image();
    PageBytes bytes{std::move(image.pixels)};
    for (int i = 0; i < 16; ++i) {
        bytes.palette[3 * i] = image.palette[i].r;
        bytes.palette[3 * i + 1] = image.palette[i].g;
        bytes.palette[3 * i + 2] = image.palette[i].b;
    }
    return bytes;
}

void present(const View& view) {
    if (view.fullscreen != page.fullscreen) {
        page.fullscreen = view.fullscreen;
        web_fullscreen(view.fullscreen);
    }
    int size[2];
    web_canvas_size(size);
    if (size[0] <= 0 || size[1] <= 0) return;
    if (size[0] != page.width || size[1] != page.height) {
        page.width = size[0];
        page.height = size[1];
        page.pixels.assign(static_cast<std::size_t>(page.width) * page.height, 0);
        page.shown.valid = false;
    }
    const int pitch = page.width * static_cast<int>(sizeof page.pixels[0]);
    const auto areas = draw_changes(page.shown, page.pixels.data(), pitch, page.width, page.height);
    auto* bytes = reinterpret_cast<std::uint8_t*>(page.pixels.data());
    for (const Area& area : areas) {
        // The canvas takes its bytes as R, G, B, A.
        for (int y = area.y; y < area.y + area.height; ++y) {
            std::uint32_t* row = &page.pixels[static_cast<std::size_t>(y) * page.width];
            for (int x = area.x; x < area.x + area.width; ++x) {
                const std::uint32_t argb = row[x];
                row[x] = 0xFF000000u | (argb & 0xFF) << 16 | (argb & 0xFF00) | (argb >> 16 & 0xFF);
            }
        }
        web_put(bytes, page.width, page.height, area.x, area.y, area.width, area.height);
    }
}

// At any speed the browser gets its turn this often, to paint and to deliver keys:
// a run that never waits (at max) would otherwise hold the page.
constexpr double yield_interval_ms = 16;

void sleep_ms(double milliseconds) {
    web_sleep(milliseconds);
    page.last_yield_ms = emscripten_get_now();
}

bool next_event(Event& event) {
    if (emscripten_get_now() - page.last_yield_ms >= yield_interval_ms) sleep_ms(0);
    int numbers[7];
    char code[32];
    while (web_next_event(numbers, code, sizeof code)) {
        const bool repeat = numbers[1] != 0;
        switch (numbers[0]) {
        case 1: {
            const Modifiers modifiers{numbers[2] != 0, numbers[3] != 0, numbers[4] != 0, numbers[5] != 0,
                                      numbers[6] != 0};
            const auto key = translate_key(usage_of(code), modifiers);
            if (!key) break;
            event = {.kind = Event::Kind::key, .key = *key, .repeat = repeat};
            return true;
        }
        case 2: event = {.kind = Event::Kind::command, .repeat = repeat, .command = Command::screenshot}; return true;
        case 3: event = {.kind = Event::Kind::command, .repeat = repeat, .command = Command::fullscreen}; return true;
        case 5: event = {.kind = Event::Kind::closed}; return true;
        case 4:
            // A new size or a lost canvas: all of it again.
            page.shown.valid = false;
            on_view_changed();
            break;
        default: break;
        }
    }
    return false;
}

// The page's sleep ends early when an event comes, and gives the browser its turn
// even for a wait of nothing, so that it paints at any speed.
bool wait(std::chrono::nanoseconds span) {
    sleep_ms(static_cast<double>(span.count()) / 1e6);
    return web_events_waiting() != 0;
}

// The canvas stays on the page after the run: it shows how the run ended.
void close() {
    if (display.graphics) present({.adapter = display, .title = "", .fullscreen = false});
    const PageBytes bytes = browser_page();
    web_last_page(bytes.pixels.data(), bytes.palette);
    page = {};
}

// A page has no files of its own to write: a PNG goes to the page, which offers
// it as a download under the file's name (and, beside it, the page as shown).
// The file itself is left empty, so that its name is taken and the next
// screenshot gets the next number.
bool download_png(OutputFile& file, std::string& error) {
    const PageBytes bytes = browser_page();
    const std::string& path = file.name();
    const std::size_t slash = path.find_last_of('/');
    web_save_png((slash == std::string::npos ? path : path.substr(slash + 1)).c_str(), bytes.pixels.data(),
                 bytes.palette);
    return file.commit(error);
}

bool snapshot(const std::string& path, std::string& error) {
    OutputFile file;
    return file.open(path, error) && download_png(file, error);
}

// Ctrl+F5 on a page: the pair downloaded, `<name>.png` as shown and `<name>-raw.png`.
bool screenshot(const std::string& name, std::string& error) {
    OutputFile file;
    return create_output(name + ".png", file, error) && download_png(file, error);
}

// No GIF library on a page: recordings are the browser's own screen recording.
bool no_recording(Recording&, const std::string&, bool, std::string& error) {
    error = "recordings are not made on a page";
    return false;
}
void no_sample(Recording&, std::uint64_t) {}
bool no_finish(Recording&, std::uint64_t, std::string&) { return true; }

// A page has the one display, its canvas.
const Display* open_display(const Settings&, const char* program, std::string& message) {
    static const Display canvas{open, present, next_event, wait, close};
    std::string error;
    if (canvas.open(program, error)) return &canvas;
    message = "the page could not be used (" + error + ")";
    return nullptr;
}

}  // namespace

// A page's calls come back, or the browser itself has stopped the run: nothing to watch.
const Platform& platform() {
    static const Platform page_platform{
        .open_display = open_display,
        .outputs = {snapshot, screenshot, no_recording, no_sample, no_finish},
        .calls_can_hang = [](const Settings&) { return false; },
        .refused = [](const Settings&) { return std::string(); },
    };
    return page_platform;
}

}  // namespace host

// The visible page for the page's ega.snapshot(): 640×350 colour numbers, then
// the palette as 16 RGB triples. Valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_visible_page() {
    const host::PageBytes image = host::browser_page();
    static std::vector<std::uint8_t> both;
    both.assign(image.pixels.begin(), image.pixels.end());
    both.insert(both.end(), std::begin(image.palette), std::end(image.palette));
    return both.data();
}

// Whether the 640×350 mode is set, so that there is a page to snapshot.
extern "C" EMSCRIPTEN_KEEPALIVE int web_graphics() { return host::display.graphics ? 1 : 0; }
