/*
 * Writes output so that a failed replacement leaves the old file in place. open() sorts a path
 * into a stream, written directly, or a replacement, written to a temporary beside its target;
 * adopt_created() takes a file already made under its final name. Content goes through write();
 * commit() then has finish() flush and close it before the rename, while abandon() unlinks what
 * was not committed. Both end in release(), which drops the names abandon() would unlink and the
 * slot registered for removal at a signal. replace_together() renames several files and keeps a
 * way back.
 */
#include "host/files/output_file.h"

#include "host/files/program_files.h"
#include "host/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace host {

namespace {

// Where a symlink that leads nowhere leads: the name the shell's `>` creates.
std::string end_of_links(std::string path) {
    // Forty hops bound a circle of links. A relative link counts from the folder holding the link,
    // so out/a leading to b gives out/b.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        // One byte more than the link's length: a target of 7 bytes gets a buffer of 8, and a
        // result that fills all 8 may have been cut short, so the path reached so far is returned.
        // A reported size of 0 gets 256 bytes.
        std::vector<char> link(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1);
        const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<std::size_t>(length) >= link.size()) return path;
        const std::string to(link.data(), static_cast<std::size_t>(length));
        path = to.starts_with('/') ? to : folder_of(path) + "/" + to;
    }
    return path;
}

// A process's own descriptors, reached by name: written through, as the shell does.
bool names_a_descriptor(const std::string& path) {
    // Renaming over a regular file reached this way would leave the open descriptor on the old,
    // unlinked file, so open() takes it as a stream.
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
    // The folder must be the target's own, since a rename cannot cross file systems. The base is
    // cut to 200 bytes: with the dot, a tag of 5 and 6 random characters the name has at most 212,
    // within the usual limit of 255. mkostemp replaces the Xs in place, so name then holds the
    // real name.
    name = folder + "/." + base.substr(0, 200) + tag + "XXXXXX";
    return ::mkostemp(name.data(), O_CLOEXEC);
}

}  // namespace

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        // What this object held uncommitted is removed first. The other is then left without
        // descriptor, slot or names, so its destructor neither closes nor unlinks what has moved
        // here.
        abandon();
        descriptor_ = other.descriptor_;
        kind_ = other.kind_;
        slot_ = other.slot_;
        other.slot_ = -1;
        queue_ = std::move(other.queue_);
        queue_front_ = other.queue_front_;
        last_taken_ = other.last_taken_;
        other.queue_.clear();
        other.queue_front_ = 0;
        name_ = std::move(other.name_);
        target_ = std::move(other.target_);
        temporary_ = std::move(other.temporary_);
        other.descriptor_ = -1;
        other.target_.clear();
        other.temporary_.clear();
    }
    return *this;
}

bool OutputFile::open(const std::string& path, std::string& error) {
    abandon();
    name_ = path;
    if (path.empty()) {
        error = "no file named";
        return false;
    }
    struct stat status;
    // ENOENT covers a new name and a link leading nowhere, which both go on to a new file. A
    // missing folder gives it too and fails later, when the temporary is created. A circle of
    // links ends here with ELOOP.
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
        // Left not blocking: the run never waits on a stream's reader.
        descriptor_ = descriptor;
        kind_ = Kind::stream;
        queue_.clear();
        queue_front_ = 0;
        // Until the reader first takes something, its silence is counted from the opening.
        last_taken_ = std::chrono::steady_clock::now();
        return true;
    }
    std::string target;
    // A rename asks only for a writable folder, so without this test a read-only file would be
    // replaced.
    if (there) {
        // The shell would be refused a file it may not write; so is this.
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
            error = std::strerror(errno);
            return false;
        }
        // Resolved so that the rename replaces the file a link leads to and not the link itself.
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
    SignalsHeld held;   // made and told of at once: a signal's end removes it
    const int descriptor = create_temporary(folder_of(target), last_component(target), ".new-", temporary);
    if (descriptor < 0) {
        error = std::strerror(errno);
        return false;
    }
    slot_ = remove_at_signal(temporary);
    // The old file's permissions and owner stay; a new file gets the usual ones.
    if (there) {
        ::fchmod(descriptor, status.st_mode & 07777);
        if (::fchown(descriptor, status.st_uid, status.st_gid) != 0) {}   // only root may give a file away
    } else {
        // The mask can only be read by setting it, hence the second call. mkostemp makes files
        // with mode 0600; with a mask of 022 this one becomes 0666 & ~022 = 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(descriptor, 0666 & ~mask);
    }
    // Set once nothing more can fail, so an error above leaves the object closed and with no
    // temporary of its own.
    descriptor_ = descriptor;
    kind_ = Kind::replacement;
    target_ = std::move(target);
    temporary_ = std::move(temporary);
    return true;
}

void OutputFile::adopt_created(int descriptor, std::string name) {
    abandon();
    descriptor_ = descriptor;
    kind_ = Kind::created;
    // Name and target are the same here: commit() has nothing to rename, and abandon() unlinks the
    // target.
    name_ = name;
    target_ = std::move(name);
    slot_ = remove_at_signal(target_);
}

bool OutputFile::write(const void* bytes, std::size_t count, std::string& error) {
    if (descriptor_ < 0) {
        error = std::strerror(EBADF);
        return false;
    }
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    if (kind_ == Kind::stream) {
        // New bytes join behind those still waiting, so their order holds even when the reader
        // took only part of an earlier call. True from here means queued, not yet delivered;
        // finish() waits for the rest.
        queue_.insert(queue_.end(), from, from + count);
        if (!write_queued(error)) return false;
        if (queue_.size() - queue_front_ > most_queued) {
            error = "its reader takes the bytes far more slowly than they come; given up";
            return false;
        }
        if (queue_front_ < queue_.size() && std::chrono::steady_clock::now() - last_taken_ > stream_patience) {
            error = "its reader took nothing for 5 seconds; given up";
            return false;
        }
        return true;
    }
    // A reader that has gone is an error to report, not a signal that ends the process.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    // One call may take only part of the bytes, so the loop goes on from done. An interrupted call
    // is repeated, and a result of 0 is reported as a full disk, since errno says nothing then.
    std::size_t done = 0;
    int failure = 0;
    while (done < count) {
        const ssize_t part = ::write(descriptor_, from + done, count - done);
        if (part < 0 && errno == EINTR) continue;
        if (part <= 0) {
            failure = part < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(part);
    }
    ::sigaction(SIGPIPE, &previous, nullptr);
    if (failure != 0) error = std::strerror(failure);
    return failure == 0;
}

// Sends what the descriptor takes now and returns true even when bytes remain, so callers compare
// queue_front_ with the queue's size. Each part taken renews last_taken_, on which the callers'
// patience rests.
bool OutputFile::write_queued(std::string& error) {
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    int failure = 0;
    while (queue_front_ < queue_.size()) {
        const ssize_t part = ::write(descriptor_, queue_.data() + queue_front_, queue_.size() - queue_front_);
        if (part < 0 && errno == EINTR) continue;
        // The reader is full for the moment, which is no failure: the rest stays queued.
        if (part < 0 && errno == EAGAIN) break;
        if (part <= 0) {
            failure = part < 0 ? errno : ENOSPC;
            break;
        }
        queue_front_ += static_cast<std::size_t>(part);
        last_taken_ = std::chrono::steady_clock::now();
    }
    ::sigaction(SIGPIPE, &previous, nullptr);
    // Sent bytes are dropped only when they are all or more than half of the queue, so the rest is
    // not moved after every small write. With 100 bytes queued, 60 sent leaves 40 from position 0,
    // while 40 sent just stays as the front.
    if (queue_front_ == queue_.size() || queue_front_ > queue_.size() / 2) {
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(queue_front_));
        queue_front_ = 0;
    }
    if (failure != 0) error = std::strerror(failure);
    return failure == 0;
}

// True when already closed, so commit() may follow an earlier finish(). The temporary keeps its
// name here; only the descriptor goes.
bool OutputFile::finish(std::string& error) {
    if (descriptor_ < 0) return true;
    if (kind_ == Kind::stream) {
        // Waited for as long as the reader takes bytes, and no longer.
        const int stops = stop_signals_received();
        // Silence before this call counts for at most one second: a reader that last took bytes 4
        // seconds ago is treated as if it were 1, and so gets time to catch up.
        last_taken_ = std::max(last_taken_, std::chrono::steady_clock::now() - std::chrono::seconds(1));
        bool written = true;
        while (written && queue_front_ < queue_.size()) {
            if (!write_queued(error)) {
                written = false;
            } else if (queue_front_ < queue_.size()) {
                if (stop_signals_received() != stops) {
                    error = "a stop signal came while its reader took nothing; given up";
                    written = false;
                } else if (std::chrono::steady_clock::now() - last_taken_ > stream_patience) {
                    error = "its reader took nothing for 5 seconds; given up";
                    written = false;
                } else {
                    // Waits until there is room, but 100 ms at most, so that the signal count and
                    // the patience are looked at again.
                    pollfd ready{descriptor_, POLLOUT, 0};
                    ::poll(&ready, 1, 100);
                }
            }
        }
        queue_.clear();
        queue_front_ = 0;
        if (!written) {
            ::close(descriptor_);
            descriptor_ = -1;
            return false;
        }
    }
    // A disk that fills as the data leaves the cache says so here, or never.
    const bool synced = kind_ == Kind::stream || ::fsync(descriptor_) == 0 || errno == EINVAL;
    // Kept before close, which may overwrite errno. The descriptor is closed even when the sync
    // failed, and the sync's cause is the one reported.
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
    if (kind_ == Kind::replacement && !temporary_.empty()) {
        // The rename swaps the names in one step: whoever opens the target finds the whole old
        // file or the whole new one. It comes after finish(), so the new name does not lead to
        // content that failed to reach the disk.
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
            error = std::strerror(errno);
            abandon();
            return false;
        }
        // Syncing the folder makes the rename itself last through a crash. Its result is not
        // looked at, because the new file is already in place.
        const int folder = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }
    release();
    return true;
}

// Works in any state and may be repeated, since release() clears the names it would unlink. A
// stream is only closed.
void OutputFile::abandon() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
    if (kind_ == Kind::replacement && !temporary_.empty()) ::unlink(temporary_.c_str());
    if (kind_ == Kind::created && !target_.empty()) ::unlink(target_.c_str());
    release();
}

// Does not close the descriptor, so finish() or abandon() must have done that before. With the
// names gone, a later abandon() or the destructor removes nothing.
void OutputFile::release() {
    forget_at_signal(slot_);
    slot_ = -1;
    temporary_.clear();
    target_.clear();
}

bool create_output(const std::string& name, OutputFile& file, std::string& error) {
    // O_EXCL: a name taken by anything, a symlink that leads nowhere included, is never opened.
    SignalsHeld held;   // made and told of at once: a signal's end removes it
    const int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        error = errno == EEXIST ? "a file or link of that name appeared meanwhile" : std::strerror(errno);
        return false;
    }
    file.adopt_created(descriptor, name);
    return true;
}

bool replace_together(std::vector<OutputFile>& files, std::string& error, bool& restored, RenameFunction rename) {
    if (!rename) rename = ::rename;
    restored = true;
    // Each old file is moved aside, under a name of our own, before its new one
    // takes its place: the way back stays open until every file is in.
    std::vector<std::string> aside(files.size());
    std::string failure;
    // All are flushed and closed before the first rename, so a full disk shows while every
    // replacement's old file is still in place.
    for (OutputFile& file : files)
        if (!file.finish(failure)) {
            error = file.name() + ": " + failure;
            for (OutputFile& each : files) each.abandon();
            return false;
        }
    std::size_t placed = 0;
    // Stops at the first failure with placed as that file's index. If the third of three fails,
    // placed is 2 and files 1 and 0 are undone below.
    for (; placed < files.size(); ++placed) {
        OutputFile& file = files[placed];
        if (file.kind() != OutputFile::Kind::replacement) continue;
        struct stat status;
        // With nothing at the target there is nothing to move aside; the empty entry then tells
        // the undoing to unlink the new file instead.
        if (::lstat(file.target().c_str(), &status) == 0) {
            std::string name;
            // The empty file only reserves a name no other file has; the rename below puts the old
            // file over it.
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
    // Reached only without a break. The files are released first and the old ones deleted last,
    // when no way back is needed any more.
    if (placed == files.size()) {
        for (OutputFile& file : files) file.release();
        for (const std::string& name : aside)
            if (!name.empty()) ::unlink(name.c_str());
        return true;
    }
    error = files[placed].name() + ": " + failure;
    std::string left;
    // Counts down from the file before the failed one, and does nothing when the first one failed,
    // as placed is 0 then.
    for (std::size_t i = placed; i-- > 0;) {
        OutputFile& file = files[i];
        if (file.kind() != OutputFile::Kind::replacement) continue;
        // Renaming the old file back also replaces the new one in the same step.
        const bool back = aside[i].empty() ? ::unlink(file.target().c_str()) == 0
                                           : rename(aside[i].c_str(), file.target().c_str()) == 0;
        if (!back) {
            restored = false;
            left += (left.empty() ? "" : ", ") + file.name() + (aside[i].empty() ? "" : " (the old one is " + aside[i] + ")");
        }
        file.release();   // renamed into place: nothing temporary is left of it
    }
    // Still set only when the failed file's own old self could not be put back; the message then
    // says where it lies.
    if (!aside[placed].empty()) {
        restored = false;
        left += (left.empty() ? "" : ", ") + files[placed].name() + " (the old one is " + aside[placed] + ")";
    }
    // Removes the temporaries of the failed file and those after it, and files created under their
    // own name. Replacements already undone were released and lose nothing here.
    for (OutputFile& file : files) file.abandon();
    if (!left.empty()) error += "; these could not be put back: " + left;
    return false;
}

bool write_output(const std::string& path, const std::function<bool(OutputFile&, std::string&)>& produce,
                  std::string& error) {
    // Whichever way this is left, the destructor abandons what was not committed.
    OutputFile file;
    if (!file.open(path, error)) return false;
    if (!produce(file, error)) {
        file.abandon();
        return false;
    }
    return file.commit(error);
}

bool write_output(const std::string& path, std::string_view bytes, std::string& error) {
    // The view is copied but not its bytes; they need to last only for this call, in which the
    // lambda runs.
    return write_output(path, [bytes](OutputFile& file, std::string& cause) {
        return file.write(bytes.data(), bytes.size(), cause);
    }, error);
}

}  // namespace host
