// Plane picture sets on disk: written from a screen picture, read back as the
// viewer reads them, and checked for what the viewer would refuse or ignore.
#pragma once

#include "conversion/picture.h"

#include <string>

namespace planes {

// The four files BASE.BLU … BASE.INT, each whole or not at all (temporary files,
// then renamed). An existing file of the set is replaced only when `force`.
// On a failure the earlier set is left (or put back) as it was, and `error` says so.
bool write_plane_set(const std::string& base, const Screen& screen, bool force, std::string& error);

// The picture the viewer reveals from the set: page 1 as the loader fills it,
// with row 0 and column 0 colour 0. False with the file and the reason when the
// viewer would stop while loading.
bool revealed_picture(const std::string& base, Screen& screen, std::string& error);

// The check's report, one line per file and one per finding, on `report`.
// True when the viewer shows the picture whole and ignores nothing.
bool check_plane_set(const std::string& base, std::string& report);

}  // namespace planes
