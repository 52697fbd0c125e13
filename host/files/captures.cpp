#include "host/files/captures.h"

#include "host/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace host {

std::string capture_folder() {
    if (access(".", W_OK) == 0) return ".";
    if (const char* pictures = environment("XDG_PICTURES_DIR"); pictures && access(pictures, W_OK) == 0)
        return pictures;
    if (const char* home = environment("HOME")) return home;
    return ".";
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
