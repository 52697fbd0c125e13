#include "host/files/recording.h"

#include "host/files/gif.h"
#include "host/host.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

using gif::api;

constexpr std::uint64_t hundredth = 10'000'000;
constexpr int longest_delay = 65535;   // hundredths, the most one frame can say
// The width of a pixel for its height on the 4:3 screen, as GIF says it:
// (32 + 15) / 64, near (4/3) / (640/350).
constexpr GifByteType pixel_aspect = 32;

GifFileType* file_of(Recording& recording) { return static_cast<GifFileType*>(recording.gif); }

// giflib's output: into the recording's file, the first failure kept for the message.
int write_bytes(GifFileType* gif, const GifByteType* bytes, int count) {
    Recording& recording = *static_cast<Recording*>(gif->UserData);
    std::string error;
    if (recording.file.write(bytes, static_cast<std::size_t>(count), error)) return count;
    if (recording.error.empty()) recording.error = error;
    return 0;
}

// Emulated time on the file's clock, in whole hundredths since the first frame.
std::uint64_t hundredths(const Recording& recording, std::uint64_t time) {
    return (time - recording.origin + hundredth / 2) / hundredth;
}

bool failed(Recording& recording, int result) {
    if (result == GIF_ERROR && recording.error.empty()) {
        const char* why = api.GifErrorString(file_of(recording)->Error);
        recording.error = why ? why : "the GIF could not be written";
    }
    return !recording.error.empty();
}

ColorMapObject* colour_map(const std::uint8_t (&palette)[16]) {
    GifColorType colours[16];
    for (int i = 0; i < 16; ++i) {
        const Rgb rgb = rgb_of(palette[i]);
        colours[i] = {rgb.r, rgb.g, rgb.b};
    }
    return api.GifMakeMapObject(16, colours);
}

void put_header(Recording& recording) {
    GifFileType* gif = file_of(recording);
    api.EGifSetGifVersion(gif, true);
    gif->AspectByte = pixel_aspect;
    ColorMapObject* map = colour_map(recording.first_palette);
    const int result = api.EGifPutScreenDesc(gif, screen_width, screen_height, 4, 0, map);
    api.GifFreeMapObject(map);
    if (failed(recording, result)) return;
    // Played over and over, as the programs run.
    static const GifByteType netscape[] = "NETSCAPE2.0";
    static const GifByteType loop_for_ever[] = {1, 0, 0};
    if (failed(recording, api.EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE))) return;
    if (failed(recording, api.EGifPutExtensionBlock(gif, 11, netscape))) return;
    if (failed(recording, api.EGifPutExtensionBlock(gif, 3, loop_for_ever))) return;
    failed(recording, api.EGifPutExtensionTrailer(gif));
}

// One image of the file: `area` of the last frame taken, shown for `delay` hundredths.
void put_image(Recording& recording, PageArea area, int delay) {
    GifFileType* gif = file_of(recording);
    GraphicsControlBlock control{DISPOSE_DO_NOT, false, delay, NO_TRANSPARENT_COLOR};
    GifByteType extension[4];
    const auto length = api.EGifGCBToExtension(&control, extension);
    if (failed(recording, api.EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension)))
        return;
    // The palette of the first frame is the file's; a frame after the program
    // changed it carries its own.
    const bool own_colours = std::memcmp(recording.palette, recording.first_palette, sizeof recording.palette) != 0;
    ColorMapObject* map = own_colours ? colour_map(recording.palette) : nullptr;
    const int result = api.EGifPutImageDesc(gif, area.x, area.y, area.width, area.height, false, map);
    if (map) api.GifFreeMapObject(map);
    if (failed(recording, result)) return;
    for (int y = area.y; y < area.y + area.height; ++y) {
        GifPixelType* row = recording.numbers.data() + y * screen_width + area.x;
        if (failed(recording, api.EGifPutLine(gif, row, area.width))) return;
    }
}

// The frame taken last, lasting until `until`; a longer span than one image
// can say goes on in one-pixel images of what is already there.
void put_pending(Recording& recording, std::uint64_t until) {
    long long delay = static_cast<long long>(hundredths(recording, until) - hundredths(recording, recording.pending_time));
    PageArea area = recording.pending;
    do {
        const int part = static_cast<int>(std::min<long long>(delay, longest_delay));
        put_image(recording, area, part);
        delay -= part;
        area = {area.x, area.y, 1, 1};
    } while (delay > 0 && recording.error.empty());
}

// The page's colour numbers in rows `first`..`end` (half open), bytes `from`..`to` of each row.
void read_numbers(std::uint8_t* out, int first_row, int end_row, int from_byte, int to_byte) {
    for (int y = first_row; y < end_row; ++y)
        for (int x = from_byte * 8; x < to_byte * 8; ++x) out[y * screen_width + x] = static_cast<std::uint8_t>(
            pixel_colour(display.visible_page, x, y));
}

// The rows and bytes of the page on view that differ from the last frame, which
// then takes them; empty when none do.
struct ByteArea {
    int first_row = screen_height, end_row = 0, first_byte = row_bytes, end_byte = 0;
    bool empty() const { return first_row >= end_row; }
};

ByteArea take_changed_bytes(Recording& recording) {
    ByteArea changed;
    for (const RowChange& change : take_page_changes(recording.copy)) {
        changed.first_row = std::min(changed.first_row, change.y);
        changed.end_row = std::max(changed.end_row, change.y + 1);
        changed.first_byte = std::min(changed.first_byte, change.first);
        changed.end_byte = std::max(changed.end_byte, change.end);
    }
    return changed;
}

// The pixels within `bytes` whose colour numbers differ from the last frame's,
// which then take the new ones.
PageArea take_changed_pixels(Recording& recording, ByteArea bytes) {
    int left = screen_width, right = -1, top = screen_height, bottom = -1;
    for (int y = bytes.first_row; y < bytes.end_row; ++y)
        for (int x = bytes.first_byte * 8; x < bytes.end_byte * 8; ++x) {
            const auto number = static_cast<std::uint8_t>(pixel_colour(display.visible_page, x, y));
            std::uint8_t& was = recording.numbers[y * screen_width + x];
            if (number == was) continue;
            was = number;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    return {left, top, right - left + 1, bottom - top + 1};
}

PageArea bounds(PageArea a, PageArea b) {
    const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    const int right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
    return {left, top, right - left, bottom - top};
}

void take_first_frame(Recording& recording, std::uint64_t now) {
    recording.started = true;
    recording.origin = now;
    std::memcpy(recording.palette, display.palette, sizeof recording.palette);
    std::memcpy(recording.first_palette, display.palette, sizeof recording.palette);
    take_page(recording.copy);
    read_numbers(recording.numbers.data(), 0, screen_height, 0, row_bytes);
    recording.pending = {0, 0, screen_width, screen_height};
    recording.pending_time = now;
    put_header(recording);
}

// The page on view as the next frame at `now`, when it differs from the last.
// Sooner than a frame after the last (only at the end) it joins that frame.
void take_frame(Recording& recording, std::uint64_t now) {
    const bool new_palette = std::memcmp(recording.palette, display.palette, sizeof recording.palette) != 0;
    const ByteArea bytes = take_changed_bytes(recording);
    if (bytes.empty() && !new_palette) return;
    const bool joins = now - recording.pending_time < frame_spacing;
    if (!joins) put_pending(recording, now);
    PageArea area{0, 0, screen_width, screen_height};
    if (!bytes.empty()) area = take_changed_pixels(recording, bytes);
    // Every pixel shows a new palette: the whole page is the frame.
    if (new_palette) area = {0, 0, screen_width, screen_height};
    std::memcpy(recording.palette, display.palette, sizeof recording.palette);
    if (joins) {
        recording.pending = bounds(recording.pending, area);
    } else {
        recording.pending = area;
        recording.pending_time = now;
    }
}

}  // namespace

bool start_recording(Recording& recording, const std::string& path, bool anew, std::string& error) {
    recording = {};
    if (!gif::load(error)) return false;
    if (!(anew ? create_output(path, recording.file, error) : recording.file.open(path, error))) return false;
    int code = 0;
    GifFileType* gif = api.EGifOpen(&recording, write_bytes, &code);
    if (!gif) {
        const char* why = api.GifErrorString(code);
        error = why ? why : "giflib could not start";
        recording.file.abandon();
        return false;
    }
    recording.gif = gif;
    recording.numbers.resize(screen_width * screen_height);
    return true;
}

void sample_recording(Recording& recording, std::uint64_t now) {
    if (now < recording.next_sample || !display.graphics || !recording.gif || !recording.error.empty()) return;
    recording.next_sample = now + frame_spacing;
    if (recording.started) take_frame(recording, now);
    else take_first_frame(recording, now);
}

bool finish_recording(Recording& recording, std::uint64_t now, std::string& error) {
    if (!recording.gif) return true;
    // The page as it is at the end is the last frame, shown for at least a frame's time.
    if (recording.started && recording.error.empty()) {
        if (display.graphics) take_frame(recording, now);
        if (recording.error.empty()) put_pending(recording, std::max(now, recording.pending_time + frame_spacing));
    }
    int code = 0;
    const int closed = api.EGifCloseFile(file_of(recording), &code);
    recording.gif = nullptr;
    if (closed == GIF_ERROR && recording.error.empty()) {
        const char* why = api.GifErrorString(code);
        recording.error = why ? why : "the GIF could not be written";
    }
    if (!recording.started) {
        recording.file.abandon();
        return true;
    }
    if (!recording.error.empty()) {
        error = recording.error;
        recording.file.abandon();
        return false;
    }
    return recording.file.commit(error);
}

void abandon_recording(Recording& recording) {
    if (recording.gif) {
        int code = 0;
        api.EGifCloseFile(file_of(recording), &code);
        recording.gif = nullptr;
    }
    recording.file.abandon();
}

}  // namespace host
