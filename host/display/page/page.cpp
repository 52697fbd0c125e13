// The web page: the page's canvas, its keyboard and buttons. The run sleeps
// through ASYNCIFY, so the browser paints and delivers events while the
// emulated machine waits. The page's side lives in web/ega.js; the few calls
// below are all that passes between them.
#include "host/display.h"
#include "host/keyboard.h"
#include "host/page_image.h"
#include "host/files/output_file.h"
#include "host/display/picture.h"
#include "host/run.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numeric>
#include <optional>
#include <sys/stat.h>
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
// Whether the page draws the crt look itself, with the graphics card; then it is
// handed the page's colour numbers, the palette and the layout instead of pixels.
EM_JS(int, web_gpu_crt, (), { return Module.ega.gpuCrt() ? 1 : 0; });
EM_JS(void, web_gpu_draw,
      (const std::uint8_t* numbers, const std::uint8_t* palette, std::uint32_t border, int width, int height, int x,
       int y, int w, int h, int across),
      { Module.ega.gpuDraw(HEAPU8, numbers, palette, border, width, height, x, y, w, h, across); });
EM_JS(void, web_fullscreen, (int on), { Module.ega.fullscreen(on !== 0); });
// An event as numbers: kind (0 none, 1 key, 2 a host command named by its code,
// 4 resized, 5 the run to end), repeat, shift, ctrl, alt, caps lock, num lock;
// the key's code (or the command's name) as text after them.
EM_JS(int, web_next_event, (int* numbers, char* code, int code_size), {
    const event = Module.ega.nextEvent();
    if (!event) return 0;
    const fields = [event.kind, event.repeat, event.shift, event.ctrl, event.alt, event.caps, event.num];
    for (let i = 0; i < fields.length; ++i) HEAP32[(numbers >> 2) + i] = i === 0 ? event.kind : (fields[i] ? 1 : 0);
    stringToUTF8(event.code || event.command || "", code, code_size);
    return 1;
});
// What the host is doing, for the status line: the title and the speed (0: max).
EM_JS(void, web_status, (const char* title, double speed), { Module.ega.status(UTF8ToString(title), speed); });
// A finished file of the run's folder offered as a download under its own name;
// the file is then emptied, its name still taken so that the next gets the next
// number. False when it could not be read back.
EM_JS(int, web_download_file, (const char* path, const char* type), {
    const name = UTF8ToString(path);
    try {
        FS.chmod(name, 0o600);   // as the host made it: its own, maybe without permissions
        Module.ega.download(name.slice(name.lastIndexOf("/") + 1), FS.readFile(name), UTF8ToString(type));
        FS.writeFile(name, new Uint8Array(0));
        return 1;
    } catch (error) {
        console.error(error);
        return 0;
    }
});
// The most a recording may grow to on a page, in bytes.
EM_JS(double, web_recording_limit, (), { return Module.ega.recordingLimit(); });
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

// The visible page's colour numbers with the palette as 16 RGB triples, as the
// page's side takes them.
struct PageBytes {
    std::vector<std::uint8_t> pixels;
    std::uint8_t palette[48] = {};
};

struct Page {
    Shown shown;
    std::vector<std::uint32_t> pixels;   // the canvas, as R, G, B, A bytes once drawn
    int width = 0, height = 0;
    bool fullscreen = false;
    std::string status;                  // the status line as last given
    double last_yield_ms = 0;            // when the browser last had its turn
    int gpu_width = 0, gpu_height = 0;   // what the graphics card last drew: the canvas's size (0: nothing),
    std::uint32_t gpu_border = 0;        // the border colour and the page
    PageBytes gpu_drawn;
    // How much of the picture changed since the last wait, in thousandths: it
    // sets how soon the next frame is due (see wait()).
    long changed_thousandths = 0;
};
// Never destroyed: after the run has ended the page still draws its last picture
// at each new size, with the program's statics gone.
Page& page = *new Page;

bool open(const char*, std::string&) { return true; }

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

// The crt look by the page's graphics card: the page's colour numbers and palette
// handed over whenever they, the border or the canvas's size change.
void draw_on_gpu(int width, int height) {
    page.shown.valid = false;   // the pixels are the card's now: all anew when it stops
    PageBytes bytes = browser_page();
    const Rgb border = rgb_of(display.border);
    const std::uint32_t border_rgb = std::uint32_t{border.r} << 16 | std::uint32_t{border.g} << 8 | border.b;
    if (width == page.gpu_width && height == page.gpu_height && border_rgb == page.gpu_border &&
        bytes.pixels == page.gpu_drawn.pixels &&
        std::memcmp(bytes.palette, page.gpu_drawn.palette, sizeof bytes.palette) == 0)
        return;
    if (bytes.pixels.size() == page.gpu_drawn.pixels.size()) {
        const auto differing = std::inner_product(bytes.pixels.begin(), bytes.pixels.end(), page.gpu_drawn.pixels.begin(),
                                                  0L, std::plus<>(), std::not_equal_to<>());
        page.changed_thousandths += differing * 1000 / static_cast<long>(bytes.pixels.size());
    } else {
        page.changed_thousandths += 1000;
    }
    const PictureLayout layout = picture_layout(width, height, page.shown.scale);
    web_gpu_draw(bytes.pixels.data(), bytes.palette, border_rgb, width, height, layout.x, layout.y, layout.width,
                 layout.height, layout.across);
    page.gpu_drawn = std::move(bytes);
    page.gpu_border = border_rgb;
    page.gpu_width = width;
    page.gpu_height = height;
}

// The picture at the canvas's size, only what changed since the last frame (all
// of it after a new size), by the window's picture code.
void draw() {
    int size[2];
    web_canvas_size(size);
    if (size[0] <= 0 || size[1] <= 0) return;
    if (page.shown.look == Look::crt && web_gpu_crt()) {
        draw_on_gpu(size[0], size[1]);
        return;
    }
    page.gpu_width = 0;
    if (size[0] != page.width || size[1] != page.height) {
        page.width = size[0];
        page.height = size[1];
        page.pixels.assign(static_cast<std::size_t>(page.width) * page.height, 0);
        page.shown.valid = false;
    }
    const int pitch = page.width * static_cast<int>(sizeof page.pixels[0]);
    const auto areas = draw_changes(page.shown, page.pixels.data(), pitch, page.width, page.height);
    auto* bytes = reinterpret_cast<std::uint8_t*>(page.pixels.data());
    const long picture_area = std::max(1L, static_cast<long>(page.shown.layout.width) * page.shown.layout.height);
    for (const Area& area : areas) {
        page.changed_thousandths += static_cast<long>(area.width) * area.height * 1000 / picture_area;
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

void present(const View& view) {
    if (view.fullscreen != page.fullscreen) {
        page.fullscreen = view.fullscreen;
        web_fullscreen(view.fullscreen);
    }
    if (page.status != view.title) {
        page.status = view.title;
        web_status(view.title, machine.pace.speed.value_or(0));
    }
    page.shown.look = view.look;
    draw();
}

// At any speed the browser gets its turn this often, to paint and to deliver keys:
// a run that never waits (at max) would otherwise hold the page.
constexpr double yield_interval_ms = 16;

void sleep_ms(double milliseconds) {
    web_sleep(milliseconds);
    page.last_yield_ms = emscripten_get_now();
}

// The page's buttons and the keys the browser lets it have, by name.
struct CommandName {
    std::string_view name;
    Command command;
};
constexpr CommandName command_names[] = {
    {"screenshot", Command::screenshot}, {"fullscreen", Command::fullscreen}, {"pause", Command::pause},
    {"faster", Command::speed_up},       {"slower", Command::slow_down},     {"startingSpeed", Command::starting_speed},
    {"record", Command::record},         {"look", Command::look},
};

std::optional<Command> command_of(std::string_view name) {
    for (const CommandName& entry : command_names)
        if (entry.name == name) return entry.command;
    return std::nullopt;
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
        case 2:
            if (const auto command = command_of(code)) {
                event = {.kind = Event::Kind::command, .repeat = repeat, .command = *command};
                return true;
            }
            break;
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

// A wait on a page lasts at least this long. Each wake-up that changed the
// picture makes the browser produce and composite a frame, at a cost of its own
// far above the run's, so the page shows no more frames than the motion needs:
// 30 a second while much of the picture changes (a wipe moves 7 or 8 page rows a
// frame), 15 while little does (at speed 1 the recorder's pen tip moves about 6
// page pixels a frame, a steady growth of the trace). Keys and commands end a
// wait at once, so they are not slowed. The machine keeps its pace: it catches
// up after each wait, within the host's catch-up limit.
constexpr double busy_wait_ms = 33;
constexpr double quiet_wait_ms = 66;
// Much: a hundredth of the picture or more changed since the last wait, three
// page rows and a half.
constexpr long much_changed_thousandths = 10;

// The page's sleep ends early when an event comes, and gives the browser its turn
// even for a wait of nothing, so that it paints at any speed.
bool wait(std::chrono::nanoseconds span) {
    const double milliseconds = static_cast<double>(span.count()) / 1e6;
    const double shortest = page.changed_thousandths >= much_changed_thousandths ? busy_wait_ms : quiet_wait_ms;
    page.changed_thousandths = 0;
    sleep_ms(milliseconds > 0 ? std::max(milliseconds, shortest) : 0);
    return web_events_waiting() != 0;
}

// The canvas stays on the page after the run: it shows how the run ended, drawn
// anew at each new size (web_draw).
void close() {
    if (display.graphics) draw();
    const PageBytes bytes = browser_page();
    web_last_page(bytes.pixels.data(), bytes.palette);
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

// Recordings are written by the native code into the page's memory and
// downloaded when finished.
bool finish_and_download(Recording& recording, std::uint64_t now, std::string& error) {
    if (!recording.gif) return true;
    const std::string path = recording.file.name();
    const bool any_frame = recording.started;
    if (!finish_recording(recording, now, error)) return false;
    if (!any_frame || web_download_file(path.c_str(), "image/gif")) return true;
    error = "it was written but could not be read back for the download";
    return false;
}

// The memory a recording takes on a page is bounded: when its file reaches the
// limit the recording is finished there and downloaded, and the run goes on.
void sample_within_limit(Recording& recording, std::uint64_t now) {
    sample_recording(recording, now);
    if (!recording.gif) return;
    const std::string& written = recording.file.temporary().empty() ? recording.file.name() : recording.file.temporary();
    struct stat status {};
    const double limit = web_recording_limit();
    if (stat(written.c_str(), &status) != 0 || static_cast<double>(status.st_size) < limit) return;
    char megabytes[32];
    std::snprintf(megabytes, sizeof megabytes, "%.0f MB", limit / 1e6);
    tell(std::string("the recording reached ") + megabytes + ", the most a page keeps: it ends here");
    if (&recording == &run.keyed_recording) {
        obey(Command::record);   // stopped as by the key, and said where it went
        return;
    }
    const std::string name = recording.file.name();
    std::string error;
    if (finish_and_download(recording, now, error)) tell("recording saved as " + name);
    else tell("the recording could not be written: " + error);
}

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
        .outputs = {snapshot, screenshot, start_recording, sample_within_limit, finish_and_download},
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

// The speed now (0: max), for the page's ega.speed.
extern "C" EMSCRIPTEN_KEEPALIVE double web_speed() { return host::machine.pace.speed.value_or(0); }

// The whole picture drawn anew at the canvas's size: the one call that draws the
// page, while the program runs and after it has ended.
extern "C" EMSCRIPTEN_KEEPALIVE void web_draw() {
    if (!host::display.graphics) return;
    host::page.shown.valid = false;
    host::page.gpu_width = 0;
    host::draw();
}
