/*
 * Opens and reads files for the programs, taking each name first from a list the host registers
 * and otherwise from the disk, where a name that does not exist as given is looked up one
 * component at a time without regard to letter case. System errors are sorted into a few FileError
 * causes, while the wording for the user goes into one failure record shared by the whole program,
 * cleared at each open. A file served from memory is read through a pointer into the registered
 * list, so that list must not change while such a file is open.
 */
#include "host/files/program_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <cerrno>
#include <string_view>
#include <vector>

namespace host {

namespace {

// ENOENT alone cannot tell a missing file from a missing folder; open_on_disk draws that
// distinction itself from what resolve reports.
FileError cause_of(int error_number) {
    switch (error_number) {
    case 0: return FileError::none;
    case ENOENT: return FileError::missing_file;
    case ENOTDIR: return FileError::missing_directory;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EROFS:
    case EWOULDBLOCK: return FileError::access_refused;
    case EMFILE:
    case ENFILE: return FileError::too_many_open_files;
    case ENOMEM: return FileError::no_memory;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: return FileError::device_error;
    case EIO: return FileError::read_error;
    default: return FileError::other;
    }
}

// Folds only the ASCII letters, 'A' (65) becoming 'a' (97); other bytes, such as those of accented
// letters in UTF-8, must match exactly. The sizes are compared first, so std::equal never runs
// past the end of `b`.
bool same_without_case(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

// lstat does not follow a final symlink, so a link that leads nowhere still counts as existing and
// fails only when it is opened.
bool exists(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

// The entry of `directory` that matches `component` without regard to case.
std::string matching_entry(const std::string& directory, std::string_view component, int& error) {
    // The directory is empty while the first component of a relative name is looked up, which
    // means the current folder.
    DIR* listing = ::opendir(directory.empty() ? "." : directory.c_str());
    if (!listing) {
        // Only a refusal is recorded; a listing that fails otherwise looks the same as one without
        // a match.
        if (errno == EACCES || errno == EPERM) error = errno;
        return {};
    }
    std::vector<std::string> matches;
    while (const dirent* entry = ::readdir(listing))
        if (same_without_case(entry->d_name, component)) matches.emplace_back(entry->d_name);
    ::closedir(listing);
    if (matches.empty()) return {};
    // readdir gives entries in no fixed order, so the smallest in byte order is taken to keep the
    // choice stable: DEMO.BLU wins over demo.blu, as capitals sort first.
    return *std::min_element(matches.begin(), matches.end());
}

// How far `name` resolves, component by component (each exactly or without
// regard to case): the path made of the components found, whether all were, and
// whether only the last one was missing.
struct Resolved {
    std::string path;
    bool complete = false;
    bool stopped_at_last = false;
    int error = 0;   // a folder on the way could not be listed
};

// With a folder "pics" holding "DEMO.BLU", the name "Pics/demo.blu" grows as "pics", "pics/",
// "pics/DEMO.BLU". On a miss the path holds just the part found so far.
Resolved resolve(const std::string& name) {
    Resolved resolved;
    std::size_t start = 0;
    if (!name.empty() && name[0] == '/') {
        resolved.path.push_back('/');
        start = 1;
    }
    // The bound includes the end, so a trailing slash gives one last empty component: "a/"
    // resolves to "a/" and is complete.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view component(name.data() + start, end - start);
        const bool last = end == name.size();
        std::string found;
        if (component.empty() || component == "." || component == "..") {
            found = component;
        } else if (exists(resolved.path + std::string(component))) {
            found = component;
        } else {
            found = matching_entry(resolved.path, component, resolved.error);
            if (found.empty()) {
                resolved.stopped_at_last = last;
                return resolved;
            }
        }
        resolved.path += found;
        if (!last) resolved.path += '/';
        start = end + 1;
    }
    resolved.complete = true;
    return resolved;
}

// What the host serves, by the name a program opens.
struct Served {
    std::string name;
    std::string path;                  // a file elsewhere; empty: the bytes
    std::vector<std::uint8_t> bytes;
};
std::vector<Served> served;

// Whole names are compared, folder part included, so "./demo" does not find an entry "demo". The
// pointer holds only until the next call to serve.
const Served* served_as(const std::string& name) {
    for (const Served& file : served)
        if (same_without_case(file.name, name)) return &file;
    return nullptr;
}

// Removing the older entry first keeps one entry per name. Both steps may move the other entries
// in memory, which ends the validity of pointers into the list.
void serve(Served file) {
    std::erase_if(served, [&](const Served& other) { return same_without_case(other.name, file.name); });
    served.push_back(std::move(file));
}

}  // namespace

void serve_file(const std::string& name, std::vector<std::uint8_t> bytes) { serve({name, {}, std::move(bytes)}); }
void serve_file_from(const std::string& name, const std::string& path) { serve({name, path, {}}); }

std::string path_served_for(const std::string& name) {
    const Served* file = served_as(name);
    return file && !file->path.empty() ? file->path : name;
}

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string last_component(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* describe(FileError error) {
    switch (error) {
    case FileError::none: return "no error";
    case FileError::missing_file: return "no such file";
    case FileError::missing_directory: return "no such directory";
    case FileError::access_refused: return "access refused";
    case FileError::not_a_regular_file: return "not a regular file";
    case FileError::too_many_open_files: return "too many open files";
    case FileError::no_memory: return "not enough memory";
    case FileError::device_error: return "device error";
    case FileError::read_error: return "read error";
    case FileError::other: return "the file could not be opened or read";
    }
    return "unknown error";
}

// Looks only at the disk, not at the names the host serves.
std::string find_file(const std::string& name) {
    if (name.empty()) return {};
    if (exists(name)) return name;
    const Resolved resolved = resolve(name);
    return resolved.complete ? resolved.path : std::string();
}

// The source gives up its descriptor, so its destructor cannot close the one now owned here; the
// self check keeps a file from closing its own.
InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = other.descriptor_;
        held_ = other.held_;
        position_ = other.position_;
        name_ = std::move(other.name_);
        other.descriptor_ = -1;
        other.held_ = nullptr;
    }
    return *this;
}

InputFile::~InputFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

FileError InputFile::open(const std::string& name) {
    if (const Served* file = served_as(name)) {
        // Goes straight to the disk, so a served path is not looked up among the served names
        // again, and a failure is noted under that path.
        if (!file->path.empty()) return open_on_disk(file->path);
        if (is_open()) close();
        forget_file_failure();
        name_ = name;
        held_ = &file->bytes;
        position_ = 0;
        return FileError::none;
    }
    return open_on_disk(name);
}

FileError InputFile::open_on_disk(const std::string& name) {
    if (is_open()) close();
    name_ = name;
    forget_file_failure();
    // The error number is used only for causes worded by the system, so a file that is not regular
    // can pass 0.
    auto failed = [&](FileError error, int error_number) {
        note_file_failure(name, error == FileError::missing_file ? "no such file"
                                : error == FileError::not_a_regular_file ? describe(error)
                                                                         : std::strerror(error_number));
        return error;
    };
    // Refused up front, since resolve would call an empty name complete.
    if (name.empty()) return failed(FileError::missing_file, ENOENT);
    std::string path = name;
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) {
        // A folder that may not be searched hides whether the file is there.
        if (errno == EACCES || errno == EPERM) return failed(FileError::access_refused, errno);
        const Resolved resolved = resolve(name);
        if (!resolved.complete) {
            if (resolved.error != 0) return failed(cause_of(resolved.error), resolved.error);
            return resolved.stopped_at_last ? failed(FileError::missing_file, ENOENT)
                                            : failed(FileError::missing_directory, ENOENT);
        }
        path = resolved.path;
    }
    // O_NONBLOCK keeps a FIFO without a writer from blocking the open, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        // A socket cannot be opened at all (ENXIO): no device's fault, but no file to read.
        const int error_number = errno;
        if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
            return failed(FileError::not_a_regular_file, 0);
        return failed(cause_of(error_number), error_number);
    }
    if (::fstat(descriptor, &status) != 0) {
        const int error_number = errno;
        ::close(descriptor);
        return failed(cause_of(error_number), error_number);
    }
    // Asked of the descriptor, not the path, so the answer concerns the file actually opened. A
    // directory opens for reading without error and is turned away here.
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return failed(FileError::not_a_regular_file, 0);
    }
    descriptor_ = descriptor;
    return FileError::none;
}

FileError InputFile::read(std::uint8_t* into, std::size_t count, std::size_t& got) {
    got = 0;
    if (held_) {
        // The position never passes the size, so the subtraction cannot wrap: with 10 bytes held
        // and 8 read, a request for 4 gets 2, and the next gets 0 without an error.
        got = std::min(count, held_->size() - position_);
        std::copy_n(held_->data() + position_, got, into);
        position_ += got;
        return FileError::none;
    }
    if (descriptor_ < 0) return FileError::other;
    // One system read may return less than asked, so it is repeated until the count is met or a
    // read of 0 marks the end. After a failure `got` still counts the bytes already delivered.
    while (got < count) {
        const ssize_t part = ::read(descriptor_, into + got, count - got);
        if (part < 0 && errno == EINTR) continue;
        if (part < 0) {
            note_file_failure(name_, std::strerror(errno));
            return cause_of(errno);
        }
        if (part == 0) break;
        got += static_cast<std::size_t>(part);
    }
    return FileError::none;
}

FileError InputFile::close() {
    held_ = nullptr;
    if (descriptor_ < 0) return FileError::none;
    const int result = ::close(descriptor_);
    // Forgotten even when closing failed, since the number may soon belong to another file and
    // must not be closed twice.
    descriptor_ = -1;
    return result == 0 ? FileError::none : cause_of(errno);
}

// ---- What the host knows about a file that failed -----------------------------

namespace {
std::optional<FileFailure> failure;
}  // namespace

// With the current folder /home/user, "pics/demo.blu" is noted as "demo.blu" in "/home/user/pics".
// The hint starts empty.
void note_file_failure(const std::string& name, const std::string& cause) {
    FileFailure noted{name, {}, cause, {}};
    // Given no buffer, getcwd allocates one that must be freed; it returns null on failure, which
    // free accepts.
    char* here = ::getcwd(nullptr, 0);
    const std::string current = here ? here : "the current directory";
    std::free(here);
    const std::string folder = folder_of(name);
    if (name.starts_with('/')) noted.folder = folder;
    else if (folder == ".") noted.folder = current;
    else noted.folder = current + "/" + folder;
    noted.name = last_component(name);
    failure = std::move(noted);
}

void forget_file_failure() { failure.reset(); }

// Points at the record itself, so a caller can add a hint that file_failure_line then shows in
// brackets; null when no failure is noted.
FileFailure* last_file_failure() { return failure ? &*failure : nullptr; }

std::string file_failure_line() {
    if (!failure) return {};
    return failure->name + ": " + failure->cause + " in " + failure->folder +
           (failure->hint.empty() ? "" : " (" + failure->hint + ")");
}

}  // namespace host
