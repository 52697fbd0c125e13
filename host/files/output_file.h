// Files the host writes: snapshots, screenshots, planes' output, recordings.
// Nothing a failure leaves behind damages what the path held.
//
// For a whole file, write_output(path, produce, error): `produce` writes the
// content through OutputFile::write (a library that streams, libpng or giflib,
// is given a write function that calls it); the file is committed when it
// returns true and abandoned when it returns false or throws. For a file written
// over a long time (a recording), an OutputFile kept open and committed at the
// end does the same.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// A file being written, taken as the shell's `>` takes a path, through symlinks:
// - a regular file or nothing there: the content goes to a new file of an
//   unpredictable name in the same folder and replaces the old one only when
//   committed, so a failure leaves it as it was;
// - a FIFO, a pipe or a character device: written as a stream, never removed;
// - a file the host names itself (create_output): created exclusively,
//   removed again when abandoned.
// Abandoned when it goes without being committed.
class OutputFile {
public:
    enum class Kind { replacement, stream, created };

    OutputFile() = default;
    OutputFile(OutputFile&& other) noexcept { *this = std::move(other); }
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { abandon(); }

    // False with the cause when `path` cannot be written: a directory, a socket,
    // a block device, a FIFO no one reads, a folder that is not there.
    bool open(const std::string& path, std::string& error);

    // Up to `count` bytes, all of them or false with the cause (a closed pipe is
    // "Broken pipe", never a signal). A stream is never waited for here: what its
    // reader does not take at once is queued, and taken later, by the next write
    // or by `finish`; a reader that takes nothing for `stream_patience` is given
    // up, and so is one that lets the queue grow past `most_queued`.
    bool write(const void* bytes, std::size_t count, std::string& error);

    // Makes the content the file's: flushed to the disk and renamed into place.
    bool commit(std::string& error);

    // Forgets the content: the temporary (or the created file) is removed, and
    // whatever the path held before is left as it was.
    void abandon();

    bool is_open() const { return descriptor_ >= 0; }
    Kind kind() const { return kind_; }
    const std::string& name() const { return name_; }
    // Where the content goes once committed (the file a symlink leads to).
    const std::string& target() const { return target_; }
    const std::string& temporary() const { return temporary_; }

    // Writes the content to disk but leaves it at its temporary name, for a set of
    // files that replace their old selves together (replace_together). A stream's
    // queue is written out while its reader takes bytes, until it has taken
    // nothing for `stream_patience` or a stop signal comes meanwhile.
    bool finish(std::string& error);

    static constexpr auto stream_patience = std::chrono::seconds(5);
    static constexpr std::size_t most_queued = 64 << 20;

    // Opened by create_output.
    void adopt_created(int descriptor, std::string name);
    // Forgotten without removing anything (the temporary was renamed into place).
    void release();

private:
    int descriptor_ = -1;
    int slot_ = -1;   // of the file a signal's end removes (host/signals.h)
    Kind kind_ = Kind::replacement;
    std::string name_, target_, temporary_;
    // A stream's bytes not yet taken, from `queue_front_` on, and when its reader
    // last took any.
    std::vector<std::uint8_t> queue_;
    std::size_t queue_front_ = 0;
    std::chrono::steady_clock::time_point last_taken_{};

    // Writes what the stream's reader takes now; false with the cause.
    bool write_queued(std::string& error);
};

// Creates `name` anew, exclusively (a name taken by anything, a symlink that
// leads nowhere included, is refused): for files whose names the host makes.
bool create_output(const std::string& name, OutputFile& file, std::string& error);

// Renames each finished file over its target, all or none: when one rename fails,
// those done before are undone (the old files put back, new ones removed) and the
// temporaries removed. False with the failed file's name and cause in `error`, and
// `restored` telling whether everything is as it was before. `rename` is the
// system's, or a stand-in that fails for tests.
using RenameFunction = int (*)(const char* from, const char* to);
bool replace_together(std::vector<OutputFile>& files, std::string& error, bool& restored,
                      RenameFunction rename = nullptr);

// Writes `path` whole, as described at the top: false with the cause (`produce`
// sets it when it gives up), what the path held left as it was.
bool write_output(const std::string& path, const std::function<bool(OutputFile&, std::string&)>& produce,
                  std::string& error);
bool write_output(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace host
