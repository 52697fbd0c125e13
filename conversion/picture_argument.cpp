/*
 * Turns the one argument into four plane files registered with the host under
 * viewer::picture_base, so the viewer opens the same name whatever the source was called. A folder
 * is scanned for sets and one is chosen, its files being served from where they lie; anything else
 * is read as an image and converted in memory. Failures come back as false with the cause in the
 * caller's error string.
 */
#include "conversion/picture_argument.h"

#include "conversion/image_input.h"
#include "conversion/picture.h"
#include "host/files/program_files.h"
#include "viewer/memory_image.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <new>
#include <vector>

namespace planes {

namespace {

std::string lower(std::string text) {
    // Taking unsigned char keeps bytes above 127 from reaching std::tolower as negative values,
    // which is undefined.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The base of a plane file's name ("photo" of "photo.BLU", any letter case), or empty.
std::string set_base(const std::string& name) {
    // A bare ".BLU" has no base, and the substr below needs at least four characters.
    if (name.size() <= 4) return {};
    const std::string extension = lower(name.substr(name.size() - 4));
    for (const auto& file : viewer::plane_files)
        if (extension == lower(file.extension)) return name.substr(0, name.size() - 4);
    return {};
}

bool serve_picture(const std::string& path, std::string& error, std::string& warning) {
    InputImage image;
    if (!read_image(path, image, error, warning)) return false;
    // All four files are built before the first is served, so a conversion that fails serves none.
    const auto files = plane_set_files(screen_picture(image, true));
    for (const auto& file : viewer::plane_files)
        host::serve_file(viewer::picture_base + std::string(file.extension), files[static_cast<std::size_t>(file.plane)]);
    return true;
}

// The sets of a folder, by their bases without regard to letter case (as the
// viewer looks its files up), each under the name that sorts first.
bool sets_in(const std::string& folder, std::map<std::string, std::string>& sets, std::string& error) {
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) {
        error = std::strerror(errno);
        return false;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string base = set_base(entry->d_name);
        if (base.empty()) continue;
        // A new key starts with an empty name. "photo.GRN" and "Photo.BLU" share the key "photo",
        // and "Photo" is kept because capitals sort first.
        std::string& name = sets[lower(base)];
        if (name.empty() || base < name) name = base;
    }
    ::closedir(listing);
    return true;
}

bool serve_folder(const std::string& folder, std::string& error) {
    std::map<std::string, std::string> sets;
    if (!sets_in(folder, sets, error)) return false;
    std::string base;
    // Keys are lower case, so a set named "DEMO" matches too.
    if (sets.contains(viewer::picture_base)) {
        base = viewer::picture_base;
    } else if (sets.size() == 1) {
        base = sets.begin()->second;
    } else if (sets.empty()) {
        error = "no plane picture set in this folder (BASE.BLU, BASE.GRN, BASE.RED, BASE.INT)";
        return false;
    } else {
        std::string names;
        for (const auto& [key, name] : sets) names += (names.empty() ? "" : ", ") + name;
        error = "several plane picture sets in this folder (" + names + ") and none called " + viewer::picture_base;
        return false;
    }
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    for (const auto& file : viewer::plane_files)
        host::serve_file_from(viewer::picture_base + std::string(file.extension), prefix + base + file.extension);
    return true;
}

}  // namespace

bool serve_picture_or_folder(const std::string& argument, std::string& error, std::string& warning) {
    try {
        struct stat status;
        // A path that stat cannot reach goes on to serve_picture, whose read then gives the error.
        if (::stat(argument.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return serve_folder(argument, error);
        return serve_picture(argument, error, warning);
    } catch (const std::bad_alloc&) {
        error = "not enough memory to convert it";
        return false;
    }
}

}  // namespace planes
