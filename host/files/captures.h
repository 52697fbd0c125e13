// Screenshots and recordings the user asks for with a key: where they go and
// what they are called.
#pragma once

#include <string>

namespace host {

// The current folder when a file can be made there, else the user's pictures
// folder (XDG_PICTURES_DIR), else the home folder: a program started from a
// desktop menu runs in a folder of the installation. Empty when none will do.
std::string capture_folder();

// `<folder>/<program>-NNNN` with the lowest number none of whose files (the
// screenshot, its raw twin, the recording) exists yet, a symlink leading nowhere
// counting as one; empty when all are taken.
std::string next_capture_name(const std::string& folder, const std::string& program);

}  // namespace host
