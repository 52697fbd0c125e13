#include "host/files/captures.h"

#include "host/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// A folder a new file can be made in: a folder, still there (the current one may
// have been removed), that may be searched and written.
bool usable_folder(const char* path) {
    struct stat status;
    return path && ::stat(path, &status) == 0 && S_ISDIR(status.st_mode) && status.st_nlink > 0 &&
           ::access(path, W_OK | X_OK) == 0;
}

}  // namespace

std::string capture_folder() {
    if (usable_folder(".")) return ".";
    for (const char* variable : {"XDG_PICTURES_DIR", "HOME"})
        if (const char* folder = environment(variable); usable_folder(folder)) return folder;
    return {};
}

std::string next_capture_name(const std::string& folder, const std::string& program) {
    const std::string stem = (folder.empty() || folder == "." ? "" : folder + "/") + program;
    for (int number = 1; number <= 9999; ++number) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "-%04d", number);
        const std::string name = stem + suffix;
        bool taken = false;
        for (const char* extension : {".png", "-raw.png", ".gif"}) {
            struct stat status;
            if (lstat((name + extension).c_str(), &status) == 0 || errno != ENOENT) taken = true;
        }
        if (!taken) return name;
    }
    return {};
}

}  // namespace host
