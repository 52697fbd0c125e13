// What each kind of work costs the emulated machine, in emulated nanoseconds at
// speed 1. The host sleeps while the emulated clock runs ahead of the wall clock,
// so these set how fast drawing reaches the screen. Calibrated on the programs'
// work (bench/pace_times.sh): the recorder's first reveal and the viewer's reveal
// about 1.5 s, one sweep about 7 s.
#pragma once

#include <cstdint>

namespace host::cost {

constexpr std::uint64_t statement_check = 200;   // a pending-error check
// One poll_key, with the loop round it: a keyboard call and a few string
// operations, about what a PC AT of the day took. The programs poll in tight
// loops, so this also sets what a program waiting for a key costs the host:
// at 50 µs a poll, a few tenths of a per cent of a core.
constexpr std::uint64_t poll = 50'000;
constexpr std::uint64_t mode_call = 2'000;       // a set_screen
constexpr std::uint64_t glyph = 2'000;           // one character printed
constexpr std::uint64_t line_pixel = 2'000;      // one pixel of a line segment
constexpr std::uint64_t row_byte = 500;          // one byte of a row fill, per plane
constexpr std::uint64_t path_point = 44'000;     // one point of an ellipse's quarter path, with its tests
constexpr std::uint64_t block_byte = 6'500;      // one byte of an image block, captured or placed

}  // namespace host::cost
