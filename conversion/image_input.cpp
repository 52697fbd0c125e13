#include "conversion/image_input.h"

#include "conversion/jpeg_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace planes {

namespace {

// How long a FIFO that no program has opened for writing is waited for.
constexpr int writer_wait_ms = 5000;

struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The file open for reading, or null with the cause. A FIFO is opened without
// waiting for a writer, then given a few seconds to get one.
std::FILE* open_input(const std::string& path, std::string& error) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        struct stat status;
        error = errno == ENXIO && ::stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)
                    ? "a socket, not a picture file"
                    : std::strerror(errno);
        return nullptr;
    }
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
        error = std::strerror(S_ISDIR(status.st_mode) ? EISDIR : errno);
        ::close(descriptor);
        return nullptr;
    }
    int first_byte = EOF;   // taken while finding out whether a FIFO has a writer
    if (S_ISFIFO(status.st_mode)) {
        pollfd ready{descriptor, POLLIN, 0};
        int polled;
        do polled = ::poll(&ready, 1, writer_wait_ms);
        while (polled < 0 && errno == EINTR);
        // Nothing yet: a writer that is there but slow is waited for; none at all is an error.
        unsigned char byte;
        const ssize_t got = polled == 0 ? ::read(descriptor, &byte, 1) : -1;
        if (got == 0) {
            error = "a FIFO that no program writes to";
            ::close(descriptor);
            return nullptr;
        }
        if (got == 1) first_byte = byte;
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(descriptor, "rb");
    if (!file) {
        error = std::strerror(errno);
        ::close(descriptor);
        return nullptr;
    }
    if (first_byte != EOF) std::ungetc(first_byte, file);
    return file;
}

}  // namespace

bool read_image(const std::string& path, InputImage& image, std::string& error, std::string& warning) {
    std::unique_ptr<std::FILE, Closer> file(open_input(path, error));
    if (!file) return false;
    // Enough for the PNG signature and the size in its header, and for a JPEG's first marker.
    std::uint8_t start[24] = {};
    const std::size_t got = std::fread(start, 1, sizeof start, file.get());
    if (std::ferror(file.get())) {
        error = std::strerror(errno);
        return false;
    }
    InputSource source{file.get(), start, got};
    if (got >= 3 && start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF) return read_jpeg(source, image, error, warning);
    static const std::uint8_t png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (got >= 8 && std::memcmp(start, png_signature, 8) == 0) return read_png(source, image, error);
    error = "not a PNG or JPEG file";
    return false;
}

}  // namespace planes
