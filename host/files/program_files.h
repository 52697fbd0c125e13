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
