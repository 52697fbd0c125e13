// The SDL2 window: the one display of the host that shows anything. Only
// host.cpp calls these; nothing above host/ knows SDL.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace host {

// Opens the window titled `program`, at its default size. False with SDL's
// reason when no window can be had. Screenshots are named after `program`.
bool window_open(const char* program, std::string& error);
// Shows the visible page through the palette, with the border round it.
void window_present();
// Reads the window's events: keys into the buffer, the host's own keys acted on.
// True when the user closed the window.
bool window_pump();
void window_close();
// Sleeps up to `wait`, less when an event comes (a key, a close): true if one did.
bool window_wait(std::chrono::nanoseconds wait);

// ---- The parts that need no display ----------------------------------------

// Where the 4:3 picture lies in a window's drawing area, and the whole-number
// scale (across, down) of the sharp picture that is then scaled smoothly onto it.
struct PictureLayout {
    int x = 0, y = 0, width = 0, height = 0;
    int across = 1, down = 1;
};
PictureLayout picture_layout(int area_width, int area_height);

struct WindowSize {
    int width = 0, height = 0;
};
// The picture's size at the largest whole multiple of 350 lines that fits the
// usable area (a smaller 4:3 fit when not even 350 lines do).
WindowSize default_window_size(int usable_width, int usable_height);

// The visible page through the palette as 0xAARRGGBB pixels, 640 per row, rows
// `pitch` bytes apart.
void expand_visible_page(std::uint32_t* pixels, int pitch);

// `<program>-NNNN.png` with the lowest number not taken in the current directory,
// or empty when all are.
std::string next_screenshot_name(const std::string& program);

}  // namespace host
