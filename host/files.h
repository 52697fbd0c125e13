// Files read by the programs: opened for reading only, with the host's errors
// sorted into the few causes the programs tell apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

enum class FileError {
    none,
    missing_file,
    missing_directory,
    access_refused,
    not_a_regular_file,    // a directory, a FIFO, a device: refused like access
    too_many_open_files,
    no_memory,
    device_error,
    read_error,
    other,
};

// The words a user reads for a cause, e.g. "no such file".
const char* describe(FileError error);

// A file open for reading. Closed by close(), or at the latest when it goes.
class InputFile {
public:
    InputFile() = default;
    InputFile(InputFile&& other) noexcept : descriptor_(other.descriptor_), name_(std::move(other.name_)) { other.descriptor_ = -1; }
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Opens `name` as it stands; when no such file exists, the one whose name
    // matches it without regard to letter case. Only regular files are opened,
    // and opening never waits (a FIFO without a writer is refused, not waited on).
    FileError open(const std::string& name);

    // Up to `count` bytes into `into`, fewer only at the end of the file.
    FileError read(std::uint8_t* into, std::size_t count, std::size_t& got);

    FileError close();

    bool is_open() const { return descriptor_ >= 0; }

private:
    int descriptor_ = -1;
    std::string name_;
};

// The name under which `name` would be opened: itself when it exists, else the
// first entry (in name order) matching it without regard to letter case, component
// by component. Empty when there is none.
std::string find_file(const std::string& name);

}  // namespace host

namespace host {

// ---- Files the host writes ---------------------------------------------------

// A file being written, taken as the shell's `>` takes a path, through symlinks:
// - a regular file or nothing there: the content goes to a new file of an
//   unpredictable name in the same folder and replaces the old one only when
//   committed, so a failure leaves it as it was;
// - a FIFO, a pipe or a character device: written as a stream, never removed;
// - a file the host names itself (create_numbered_output): created exclusively,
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
    // "Broken pipe", never a signal).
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
    // files that replace their old selves together (replace_together).
    bool finish(std::string& error);

    // Opened by create_numbered_output.
    void adopt_created(int descriptor, std::string name);
    // Forgotten without removing anything (the temporary was renamed into place).
    void release();

private:
    int descriptor_ = -1;
    Kind kind_ = Kind::replacement;
    std::string name_, target_, temporary_;
};

// Creates `stem`-NNNN`suffix` with the lowest number 0001…9999 that is not taken,
// exclusively (a name taken by a symlink, even one that leads nowhere, counts as
// taken). False with the cause, or with "every name from … to … is taken".
bool create_numbered_output(const std::string& stem, const std::string& suffix, OutputFile& file,
                            std::string& error);

// Renames each finished file over its target, all or none: when one rename fails,
// those done before are undone (the old files put back, new ones removed) and the
// temporaries removed. False with the failed file's name and cause in `error`, and
// `restored` telling whether everything is as it was before. `rename` is the
// system's, or a stand-in that fails for tests.
using RenameFunction = int (*)(const char* from, const char* to);
bool replace_together(std::vector<OutputFile>& files, std::string& error, bool& restored,
                      RenameFunction rename = nullptr);

// ---- What the host knows about a file that failed -----------------------------

// The last file a program could not open or read: its name as the program gave
// it, the folder it was looked for in, and the cause in the system's words. Set
// by InputFile, and by the caller when it refuses the content.
struct FileFailure {
    std::string name;
    std::string folder;
    std::string cause;
    std::string hint;   // what would help, e.g. the command that makes the file
};
void note_file_failure(const std::string& name, const std::string& cause);
void forget_file_failure();
// "demo.BLU: no such file in /home/user/pictures (…)", or empty.
std::string file_failure_line();
FileFailure* last_file_failure();

}  // namespace host
