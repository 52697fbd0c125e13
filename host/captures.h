// Screenshots and recordings the user asks for with a key: where they go, what
// they are called, and how a file appears only when it is complete.
#pragma once

#include <cstdio>
#include <string>

namespace host {

// The current folder when it can be written, else the user's pictures folder
// (XDG_PICTURES_DIR, else the home folder): a program started from a desktop
// menu runs in a folder of the installation.
std::string capture_folder();

// `<folder>/<program>-NNNN` with the lowest number none of whose files (the
// screenshot, its raw twin, the recording) exists yet; empty when all are taken.
std::string next_capture_name(const std::string& folder, const std::string& program);

// A file being written: its content goes to a temporary file beside the target,
// which takes the target's name only when complete, so that a failure leaves
// the target as it was.
struct NewFile {
    std::string target, temporary;
    std::FILE* stream = nullptr;
};

// Creates the temporary file for `target`; false with the reason.
bool begin_file(NewFile& file, const std::string& target, std::string& error);

// Closes the stream (if still open) and gives the file its name: over an existing file, or, when
// `exclusive`, only if there is none (a file that appeared meanwhile is kept).
// False with the reason; the temporary file is then removed.
bool complete_file(NewFile& file, bool exclusive, std::string& error);

// Removes the temporary file of a file that will not be completed.
void abandon_file(NewFile& file);

}  // namespace host
