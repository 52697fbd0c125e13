// The error numbers an error stop reports, by cause.
#pragma once

namespace frame::error {

constexpr int argument_out_of_range = 5;   // also an invalid operation in arithmetic
constexpr int overflow = 6;
constexpr int out_of_memory = 7;
constexpr int text_too_long = 15;

// Loading a picture file.
constexpr int other_file_error = 51;
constexpr int file_not_found = 53;
constexpr int not_a_memory_image = 54;
constexpr int device_error = 57;
constexpr int too_many_open_files = 67;
constexpr int read_fault = 72;
constexpr int access_denied = 75;
constexpr int path_not_found = 76;

constexpr int stack_too_small = 201;   // too little call stack before a subroutine call

}  // namespace frame::error
