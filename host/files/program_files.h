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
    InputFile(InputFile&& other) noexcept
        : descriptor_(other.descriptor_), held_(other.held_), position_(other.position_), name_(std::move(other.name_)) {
        other.descriptor_ = -1;
        other.held_ = nullptr;
    }
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Opens `name` as it stands; when no such file exists, the one whose name
    // matches it without regard to letter case. Only regular files are opened,
    // and opening never waits (a FIFO without a writer is refused, not waited on).
    // A name the host serves (serve_file) opens what it serves instead.
    FileError open(const std::string& name);

    // Up to `count` bytes into `into`, fewer only at the end of the file.
    FileError read(std::uint8_t* into, std::size_t count, std::size_t& got);

    FileError close();

    bool is_open() const { return descriptor_ >= 0 || held_; }

private:
    FileError open_on_disk(const std::string& name);

    int descriptor_ = -1;
    const std::vector<std::uint8_t>* held_ = nullptr;   // a file served from memory
    std::size_t position_ = 0;                          // read so far of it
    std::string name_;
};

// ---- Files the host serves in place of a program's own ------------------------

// From now on a program that opens `name` (matched without regard to letter
// case) reads these bytes, or the file at `path`, whatever the current folder
// holds: `viewer PICTURE` serves its converted picture as the set "demo",
// `viewer FOLDER` the set it found there.
void serve_file(const std::string& name, std::vector<std::uint8_t> bytes);
void serve_file_from(const std::string& name, const std::string& path);
// The file that `name` is served from; `name` itself when it is not served from one.
std::string path_served_for(const std::string& name);

// The folder part of a path ("." when it has none, "/" at the root), and the last part.
std::string folder_of(const std::string& path);
std::string last_component(const std::string& path);

// The name under which `name` would be opened: itself when it exists, else the
// first entry (in name order) matching it without regard to letter case, component
// by component. Empty when there is none.
std::string find_file(const std::string& name);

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
