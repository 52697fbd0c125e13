/*
 * Picks a free name for a capture and writes a file so that its target name appears once the
 * content is on disk. capture_folder and next_capture_name look at the folder but reserve nothing,
 * so the exclusive mode of complete_file can settle a race for the name. A NewFile passes from
 * begin_file through the caller's writes to complete_file or abandon_file; its stream and
 * temporary name say what is still to be closed or removed.
 */
#include "host/captures.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

bool given(const char* value) { return value && *value; }

}  // namespace

std::string capture_folder() {
    if (access(".", W_OK) == 0) return ".";
    if (const char* pictures = std::getenv("XDG_PICTURES_DIR"); given(pictures) && access(pictures, W_OK) == 0)
        return pictures;
    if (const char* home = std::getenv("HOME"); given(home)) return home;
    return ".";
}

std::string next_capture_name(const std::string& folder, const std::string& program) {
    const std::string stem = (folder.empty() || folder == "." ? "" : folder + "/") + program;
    for (int number = 1; number <= 9999; ++number) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "-%04d", number);
        const std::string name = stem + suffix;
        bool taken = false;
        // One number serves all three files: with just viewer-0001.gif present, viewer-0002 comes
        // back for a screenshot too.
        for (const char* extension : {".png", "-raw.png", ".gif"}) {
            std::error_code error;
            // A name that cannot be checked counts as taken, so a folder that cannot be searched
            // ends in the empty result.
            if (std::filesystem::exists(name + extension, error) || error) taken = true;
        }
        if (!taken) return name;
    }
    return {};
}

bool begin_file(NewFile& file, const std::string& target, std::string& error) {
    const std::filesystem::path path(target);
    const std::string folder = path.has_parent_path() ? path.parent_path().string() + "/" : "";
    // For shots/a.png this is shots/.a.png.XXXXXX, whose X's mkstemp replaces in place; the same
    // folder keeps both names on one file system, which rename and link need.
    std::string temporary = folder + "." + path.filename().string() + ".XXXXXX";
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) {
        error = std::strerror(errno);
        return false;
    }
    fchmod(descriptor, 0644);   // as a file made by `>` would be under the usual umask
    file = {target, temporary, fdopen(descriptor, "wb")};
    if (!file.stream) {
        // Read before close and unlink, which may set errno themselves.
        error = std::strerror(errno);
        close(descriptor);
        abandon_file(file);
        return false;
    }
    return true;
}

bool complete_file(NewFile& file, bool exclusive, std::string& error) {
    // A stream already closed is a file its writer finished itself.
    if (file.stream) {
        const bool written = std::fflush(file.stream) == 0 && fsync(fileno(file.stream)) == 0;
        // Kept because fclose below may change errno.
        const int write_error = errno;
        const bool closed = std::fclose(file.stream) == 0;
        // Null keeps abandon_file from closing the stream a second time.
        file.stream = nullptr;
        if (!written || !closed) {
            error = std::strerror(written ? errno : write_error);
            abandon_file(file);
            return false;
        }
    }
    // A hard link fails where a file of the name exists: no other program's file is replaced.
    const bool named = exclusive ? link(file.temporary.c_str(), file.target.c_str()) == 0
                                 : std::rename(file.temporary.c_str(), file.target.c_str()) == 0;
    if (!named) {
        error = errno == EEXIST ? "a file of that name appeared meanwhile" : std::strerror(errno);
        abandon_file(file);
        return false;
    }
    if (exclusive) unlink(file.temporary.c_str());
    // An empty name makes a later abandon_file leave the disk alone.
    file.temporary.clear();
    return true;
}

void abandon_file(NewFile& file) {
    if (file.stream) std::fclose(file.stream);
    file.stream = nullptr;
    if (!file.temporary.empty()) unlink(file.temporary.c_str());
    file.temporary.clear();
}

}  // namespace host
