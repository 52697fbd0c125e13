// The SDL2 window: the one display of the host that shows anything. Only
// host.cpp calls these; nothing above host/ knows SDL.
#pragma once

#include <string>

namespace host {

// Opens the window titled `title`. False with the reason when no window can be had.
bool window_open(const char* title, std::string& error);
// Shows the visible page through the palette, with the border round it.
void window_present();
// Reads the window's events: keys into the buffer, close and quit requests.
// True when the user asked to end the program (the window closed).
bool window_pump();
void window_close();

}  // namespace host
