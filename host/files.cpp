/*
 * Opens files for reading and writes new ones so that a half-written result does not take an old
 * file's place. Reading tries the name as given, then folder by folder without regard to case, and
 * notes a failure in one record for the whole process. Writing goes straight to a stream, or to a
 * temporary beside the target that `commit` renames over it; `abandon` removes what is unfinished.
 * `replace_together` puts in several outputs as one set: it calls `finish` on them all before the
 * first rename, and on a failure tries to put the old files back.
 */
#include "host/files.h"

#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <cerrno>
#include <string_view>
#include <vector>

namespace host {

namespace {

// Several causes fold into one answer here. EWOULDBLOCK counts as refused: an open with O_NONBLOCK
// gives it when another process holds a conflicting lease on the file.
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

// Only the ASCII letters fold ('A' 65 + 32 = 'a' 97); other bytes must be equal, whatever the
// locale. The sizes are compared first because std::equal reads as many characters of `b` as `a`
// has.
bool same_without_case(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

// lstat and not stat: a symlink counts as there even when it leads nowhere.
bool exists(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

// The entry of `directory` that matches `component` without regard to case.
std::string matching_entry(const std::string& directory, std::string_view component, int& error) {
    DIR* listing = ::opendir(directory.empty() ? "." : directory.c_str());
    if (!listing) {
        // Only a permission error is passed on; after another one the entry just counts as not
        // found.
        if (errno == EACCES || errno == EPERM) error = errno;
        return {};
    }
    std::vector<std::string> matches;
    while (const dirent* entry = ::readdir(listing))
        if (same_without_case(entry->d_name, component)) matches.emplace_back(entry->d_name);
    ::closedir(listing);
    if (matches.empty()) return {};
    // Names that differ only in case can lie side by side, and readdir promises no order. The
    // smallest in byte order makes the choice repeatable: of `Readme` and `README` it is `README`,
    // since 'E' (69) comes before 'e' (101).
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

// Grows `path` by one found component at a time and looks for the next one inside it. With
// `data/a.txt` on disk, `Data/A.TXT` gives `data/` and then `data/a.txt`. A relative name starts
// from an empty path, which is listed as `.`.
Resolved resolve(const std::string& name) {
    Resolved resolved;
    std::size_t start = 0;
    if (!name.empty() && name[0] == '/') {
        resolved.path.push_back('/');
        start = 1;
    }
    // `<=` and not `<`, so that a trailing slash is kept: for `a/` the second round starts at 2,
    // the size, with an empty last component. That round sets `start` to 3 and ends the loop.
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
            // Tried only after the exact name, so that an exact match wins over one in another
            // case and no folder is listed without need.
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
    // Components that are empty, `.` or `..` were passed through unchecked, so a complete path may
    // still fail to open.
    resolved.complete = true;
    return resolved;
}

}  // namespace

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
    // Reached only by a value that is none of the enumerators. The switch has no default, so that
    // a compiler can warn of an enumerator left out.
    return "unknown error";
}

// Empty when nothing matches. An exact name comes back as given, without a folder being listed.
std::string find_file(const std::string& name) {
    if (name.empty()) return {};
    if (exists(name)) return name;
    const Resolved resolved = resolve(name);
    return resolved.complete ? resolved.path : std::string();
}

// The file held so far is closed first, and the other is left with -1 so that its destructor does
// not close the same descriptor again. Assigning to itself must do nothing, or it would close the
// descriptor it keeps.
InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = other.descriptor_;
        name_ = std::move(other.name_);
        other.descriptor_ = -1;
    }
    return *this;
}

InputFile::~InputFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

// `descriptor_` is set only at the very end, so a failed open leaves the object closed. The
// failure record is cleared at the start, so that after a success it does not speak of an earlier
// file.
FileError InputFile::open(const std::string& name) {
    if (descriptor_ >= 0) close();
    name_ = name;
    forget_file_failure();
    // Notes the failure under the name asked for, not the resolved one, and passes the error
    // through for the caller to return.
    auto failed = [&](FileError error, int error_number) {
        note_file_failure(name, error == FileError::missing_file ? "no such file"
                                : error == FileError::not_a_regular_file ? describe(error)
                                                                         : std::strerror(error_number));
        return error;
    };
    if (name.empty()) return failed(FileError::missing_file, ENOENT);
    std::string path = name;
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) {
        // A folder that may not be searched hides whether the file is there.
        if (errno == EACCES || errno == EPERM) return failed(FileError::access_refused, errno);
        const Resolved resolved = resolve(name);
        if (!resolved.complete) {
            // A folder that could not be listed may well hold the name, so the refusal is reported
            // before anything is called missing.
            if (resolved.error != 0) return failed(cause_of(resolved.error), resolved.error);
            return resolved.stopped_at_last ? failed(FileError::missing_file, ENOENT)
                                            : failed(FileError::missing_directory, ENOENT);
        }
        path = resolved.path;
    }
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; the FIFO is then turned
    // away below. O_NOCTTY keeps a terminal opened by mistake from becoming the controlling one.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return failed(cause_of(errno), errno);
    // Asked of the descriptor, not the path: the name may have come to stand for another file
    // since the lstat.
    if (::fstat(descriptor, &status) != 0) {
        // Copied before the close, which may change errno.
        const int error_number = errno;
        ::close(descriptor);
        return failed(cause_of(error_number), error_number);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return failed(FileError::not_a_regular_file, 0);
    }
    descriptor_ = descriptor;
    return FileError::none;
}

// Reads on until `count` bytes are in, since one read may bring fewer. Success with `got` below
// `count` means the end of the file; after an error `got` still counts the bytes that arrived
// before it.
FileError InputFile::read(std::uint8_t* into, std::size_t count, std::size_t& got) {
    got = 0;
    if (descriptor_ < 0) return FileError::other;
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
    if (descriptor_ < 0) return FileError::none;
    const int result = ::close(descriptor_);
    // Forgotten even when close fails: Linux has released the number by then, and a second close
    // could hit a file opened since.
    descriptor_ = -1;
    return result == 0 ? FileError::none : cause_of(errno);
}

}  // namespace host

// ---- Files the host writes ---------------------------------------------------

namespace host {

namespace {

// Never empty: `a/b` gives `a`, `/b` gives `/` and a bare `b` gives `.`.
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

// Where a symlink that leads nowhere leads: the name the shell's `>` creates.
std::string end_of_links(std::string path) {
    // The bound ends a circle of links.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        // One byte more than the stated length: a link that fills even that has grown since the
        // lstat and may be cut short, so it is not followed. A stated length of 0 gets 255 + 1
        // bytes.
        std::vector<char> link(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1);
        const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<std::size_t>(length) >= link.size()) return path;
        const std::string to(link.data(), static_cast<std::size_t>(length));
        // A relative link counts from the folder the link is in, not from the current one: `out/a`
        // leading to `b` becomes `out/b`.
        path = to.starts_with('/') ? to : folder_of(path) + "/" + to;
    }
    return path;
}

// A process's own descriptors, reached by name: written through, as the shell does.
bool names_a_descriptor(const std::string& path) {
    // Replacing the file behind such a name would leave the open descriptor on the old file,
    // without the new output.
    return path.starts_with("/dev/std") || path.starts_with("/dev/fd/") || path.starts_with("/proc/");
}

std::string kind_refused(mode_t mode) {
    if (S_ISDIR(mode)) return std::strerror(EISDIR);
    if (S_ISSOCK(mode)) return "a socket, not a file to write";
    if (S_ISBLK(mode)) return "a block device, not a file to write";
    return "not a file to write";
}

// A new empty file of an unpredictable name in `folder`, for the caller to rename.
int create_temporary(const std::string& folder, const std::string& base, const char* tag, std::string& name) {
    // The base is cut to 200 bytes to keep the name under the usual limit of 255: the dot, 200, 5
    // for a tag such as `.new-` and 6 for the Xs make 212. mkostemp writes the letters it chose
    // over the Xs in `name`.
    name = folder + "/." + base.substr(0, 200) + tag + "XXXXXX";
    return ::mkostemp(name.data(), O_CLOEXEC);
}

}  // namespace

// An unfinished output held here is abandoned first. The other's names are cleared so that its own
// `abandon` cannot remove the file that now belongs to this object.
OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        abandon();
        descriptor_ = other.descriptor_;
        kind_ = other.kind_;
        name_ = std::move(other.name_);
        target_ = std::move(other.target_);
        temporary_ = std::move(other.temporary_);
        other.descriptor_ = -1;
        other.target_.clear();
        other.temporary_.clear();
    }
    return *this;
}

// Chooses between writing in place (a stream) and writing a temporary that `commit` renames. In
// the second way an old file keeps its contents until then, whatever goes wrong while writing.
bool OutputFile::open(const std::string& path, std::string& error) {
    abandon();
    name_ = path;
    if (path.empty()) {
        error = "no file named";
        return false;
    }
    struct stat status;
    // stat follows links, so a symlink that leads nowhere gives ENOENT and counts as a new file.
    const bool there = ::stat(path.c_str(), &status) == 0;
    if (!there && errno != ENOENT) {
        error = std::strerror(errno);
        return false;
    }
    const bool stream = there && (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) ||
                                  (S_ISREG(status.st_mode) && names_a_descriptor(path)));
    if (there && !stream && !S_ISREG(status.st_mode)) {
        error = kind_refused(status.st_mode);
        return false;
    }
    if (stream) {
        // Never waits: a FIFO no one reads is an error now, not a hang.
        const int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (S_ISREG(status.st_mode) ? O_TRUNC : 0);
        const int descriptor = ::open(path.c_str(), flags);
        if (descriptor < 0) {
            error = errno == ENXIO && S_ISFIFO(status.st_mode) ? "a FIFO that no program reads" : std::strerror(errno);
            return false;
        }
        struct stat opened;
        if (::fstat(descriptor, &opened) != 0 || !(S_ISFIFO(opened.st_mode) || S_ISCHR(opened.st_mode) ||
                                                   S_ISREG(opened.st_mode))) {
            error = kind_refused(opened.st_mode);
            ::close(descriptor);
            return false;
        }
        ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
        descriptor_ = descriptor;
        kind_ = Kind::stream;
        return true;
    }
    std::string target;
    if (there) {
        // The shell would be refused a file it may not write; so is this.
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
            error = std::strerror(errno);
            return false;
        }
        // The real file behind any links, so that the later rename replaces that file and leaves
        // the links as they are.
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (!resolved) {
            error = std::strerror(errno);
            return false;
        }
        target = resolved;
        std::free(resolved);
    } else {
        target = end_of_links(path);
    }
    std::string temporary;
    // In the target's own folder, because rename cannot move a file to another file system.
    const int descriptor = create_temporary(folder_of(target), last_component(target), ".new-", temporary);
    if (descriptor < 0) {
        error = std::strerror(errno);
        return false;
    }
    // The old file's permissions and owner stay; a new file gets the usual ones.
    if (there) {
        ::fchmod(descriptor, status.st_mode & 07777);
        if (::fchown(descriptor, status.st_uid, status.st_gid) != 0) {}   // only root may give a file away
    } else {
        // The mask can only be read by setting it, so it is put back at once. mkostemp made the
        // file 0600; with a mask of 022 it becomes 0666 & ~022 = 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(descriptor, 0666 & ~mask);
    }
    descriptor_ = descriptor;
    kind_ = Kind::replacement;
    target_ = std::move(target);
    temporary_ = std::move(temporary);
    return true;
}

// Takes over a file that has its final name already. `target_` keeps that name so that `abandon`
// can remove the file; `commit` has nothing to rename and only forgets it.
void OutputFile::adopt_created(int descriptor, std::string name) {
    abandon();
    descriptor_ = descriptor;
    kind_ = Kind::created;
    name_ = name;
    target_ = std::move(name);
}

bool OutputFile::write(const void* bytes, std::size_t count, std::string& error) {
    if (descriptor_ < 0) {
        error = std::strerror(EBADF);
        return false;
    }
    // A reader that has gone is an error to report, not a signal that ends the process.
    struct sigaction ignore {}, previous {};
    // The handler belongs to the whole process, so the previous one is put back after the loop, on
    // failure too. That is why the loop breaks with `failure` set and does not return.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    std::size_t done = 0;
    int failure = 0;
    while (done < count) {
        const ssize_t part = ::write(descriptor_, from + done, count - done);
        if (part < 0 && errno == EINTR) continue;
        if (part <= 0) {
            // A write that takes nothing and gives no error would repeat for ever; it is reported
            // as a full disk.
            failure = part < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(part);
    }
    ::sigaction(SIGPIPE, &previous, nullptr);
    if (failure != 0) error = std::strerror(failure);
    return failure == 0;
}

// Ends the writing but leaves `temporary_` and `target_` for `commit`, `replace_together` or
// `abandon` to settle. A file closed already counts as finished, so a repeated call is harmless.
// EINVAL from fsync means the descriptor cannot be synced, which is no failure.
bool OutputFile::finish(std::string& error) {
    if (descriptor_ < 0) return true;
    // A disk that fills as the data leaves the cache says so here, or never.
    const bool synced = kind_ == Kind::stream || ::fsync(descriptor_) == 0 || errno == EINVAL;
    // Kept before the close can change errno. When both steps fail, this earlier error is the one
    // reported.
    const int sync_error = errno;
    const bool closed = ::close(descriptor_) == 0;
    const int close_error = errno;
    descriptor_ = -1;
    if (synced && closed) return true;
    error = std::strerror(synced ? close_error : sync_error);
    return false;
}

bool OutputFile::commit(std::string& error) {
    if (!finish(error)) {
        abandon();
        return false;
    }
    // The data were synced in `finish`, before this rename: the other order could leave the
    // target's name on incomplete data after a crash.
    if (kind_ == Kind::replacement && !temporary_.empty()) {
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
            error = std::strerror(errno);
            abandon();
            return false;
        }
        // The rename is a change to the folder, which needs an fsync of its own to outlast a power
        // cut. The new file is in place by now, so a failure here is not reported.
        const int folder = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }
    // Without this a later `abandon`, such as the one at the start of `open`, would delete a
    // created file that was just committed.
    release();
    return true;
}

// Removes a replacement's temporary or a created file; of a stream there is nothing to remove.
// With the names cleared at the end, a second call does nothing.
void OutputFile::abandon() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
    if (kind_ == Kind::replacement && !temporary_.empty()) ::unlink(temporary_.c_str());
    if (kind_ == Kind::created && !target_.empty()) ::unlink(target_.c_str());
    release();
}

void OutputFile::release() {
    temporary_.clear();
    target_.clear();
}

bool create_numbered_output(const std::string& stem, const std::string& suffix, OutputFile& file,
                            std::string& error) {
    auto numbered = [&](int number) {
        char digits[8];
        // At most 9999, so `-0001` to `-9999`: five characters and the closing zero fit the eight.
        std::snprintf(digits, sizeof digits, "-%04d", number);
        return stem + digits + suffix;
    };
    for (int number = 1; number <= 9999; ++number) {
        const std::string name = numbered(number);
        // O_EXCL makes the check and the creation one step, so two programs counting at once
        // cannot get the same file. Only EEXIST moves on to the next number.
        const int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            file.adopt_created(descriptor, name);
            return true;
        }
        if (errno != EEXIST) {
            error = name + ": " + std::strerror(errno);
            return false;
        }
    }
    error = "every name from " + numbered(1) + " to " + numbered(9999) + " is taken";
    return false;
}

// All the files go in or, as far as possible, none. `restored` turns false only when something
// could not be put back, and `error` then says where an old file was left. A null `rename` means
// the system's.
bool replace_together(std::vector<OutputFile>& files, std::string& error, bool& restored, RenameFunction rename) {
    if (!rename) rename = ::rename;
    restored = true;
    // Each old file is moved aside, under a name of our own, before its new one
    // takes its place: the way back stays open until every file is in.
    std::vector<std::string> aside(files.size());
    std::string failure;
    for (OutputFile& file : files)
        if (!file.finish(failure)) {
            error = file.name() + ": " + failure;
            for (OutputFile& each : files) each.abandon();
            return false;
        }
    // After a break this is the index of the file that failed: those before it are in place, those
    // after it untouched.
    std::size_t placed = 0;
    for (; placed < files.size(); ++placed) {
        OutputFile& file = files[placed];
        if (file.kind() != OutputFile::Kind::replacement) continue;
        struct stat status;
        if (::lstat(file.target().c_str(), &status) == 0) {
            std::string name;
            // Creates an empty file just to reserve a free name; the old file is then renamed over
            // it.
            const int descriptor = create_temporary(folder_of(file.target()), last_component(file.target()), ".old-", name);
            if (descriptor < 0) {
                failure = std::strerror(errno);
                break;
            }
            ::close(descriptor);
            if (rename(file.target().c_str(), name.c_str()) != 0) {
                failure = std::strerror(errno);
                ::unlink(name.c_str());
                break;
            }
            // Set only once the old file has moved, so a name here means that an old file waits
            // under it.
            aside[placed] = name;
        }
        if (rename(file.temporary().c_str(), file.target().c_str()) != 0) {
            failure = std::strerror(errno);
            // This one's old file goes back at once.
            if (!aside[placed].empty() && rename(aside[placed].c_str(), file.target().c_str()) != 0) restored = false;
            else aside[placed].clear();
            break;
        }
    }
    if (placed == files.size()) {
        for (OutputFile& file : files) file.release();
        for (const std::string& name : aside)
            if (!name.empty()) ::unlink(name.c_str());
        return true;
    }
    error = files[placed].name() + ": " + failure;
    std::string left;
    // Backwards from the file before the failed one: with `placed` at 2 it visits 1, then 0.
    for (std::size_t i = placed; i-- > 0;) {
        OutputFile& file = files[i];
        if (file.kind() != OutputFile::Kind::replacement) continue;
        // Without an old file moved aside the target was new, so undoing it means removing it.
        const bool back = aside[i].empty() ? ::unlink(file.target().c_str()) == 0
                                           : rename(aside[i].c_str(), file.target().c_str()) == 0;
        if (!back) {
            restored = false;
            left += (left.empty() ? "" : ", ") + file.name() + (aside[i].empty() ? "" : " (the old one is " + aside[i] + ")");
        }
        file.release();   // renamed into place: nothing temporary is left of it
    }
    // Still set only when the failed file's own old one could not go back.
    if (!aside[placed].empty()) {
        restored = false;
        left += (left.empty() ? "" : ", ") + files[placed].name() + " (the old one is " + aside[placed] + ")";
    }
    // The files undone above were released, so this removes only temporaries not yet renamed and
    // files of kind `created`.
    for (OutputFile& file : files) file.abandon();
    if (!left.empty()) error += "; these could not be put back: " + left;
    return false;
}

// ---- What the host knows about a file that failed -----------------------------

namespace {
// One record for the whole process: a new failure replaces the last.
std::optional<FileFailure> failure;
}  // namespace

// Splits the name into folder and last component, the folder made absolute: `saves/a.dat` noted in
// `/work` gives `/work/saves` and `a.dat`. The hint starts empty.
void note_file_failure(const std::string& name, const std::string& cause) {
    FileFailure noted{name, {}, cause, {}};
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

// Points into the record itself, so a caller can add a hint; the pointer holds only until the
// record is cleared.
FileFailure* last_file_failure() { return failure ? &*failure : nullptr; }

// Empty without a failure, else for example `a.dat: no such file in /work/saves`, with a hint in
// brackets if there is one.
std::string file_failure_line() {
    if (!failure) return {};
    return failure->name + ": " + failure->cause + " in " + failure->folder +
           (failure->hint.empty() ? "" : " (" + failure->hint + ")");
}

}  // namespace host
