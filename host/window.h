// The SDL2 window: the one display of the host that shows anything. Only
// host.cpp calls these; nothing above host/ knows SDL.
#pragma once

#include "host/window_picture.h"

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

// `<program>-NNNN.png` with the lowest number not taken in the current directory,
// or empty when all are.
std::string next_screenshot_name(const std::string& program);

}  // namespace host
