// `viewer PICTURE` and `viewer FOLDER`: the plane set the viewer opens, "demo",
// served by the host from a picture converted in memory, or from the one set of a
// folder. Nothing is written, and the current folder stays what it was.
#pragma once

#include <string>

namespace planes {

// A PNG or JPEG is converted as `planes make` converts it; a folder gives its
// `demo` set, else the only set it holds. False with the cause when the picture
// cannot be read or the folder holds no set, or several.
bool serve_picture_or_folder(const std::string& argument, std::string& error, std::string& warning);

}  // namespace planes
