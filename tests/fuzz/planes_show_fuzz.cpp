// `planes show` fed arbitrary plane files: the set read as the viewer reads it and,
// when that succeeds, written as a PNG over an old file through the host's output
// file, which the input may abandon part way. Either way the folder ends with the
// old file or the whole picture in its place, never a temporary beside it.
#include "host/files/output_file.h"
#include "host/files/screen_png.h"
#include "screen/screen.h"
#include "tools/planes/plane_set.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

const std::string& folder() {
    static const std::string made = [] {
        char name[] = "/tmp/planes-show-fuzz-XXXXXX";
        check(::mkdtemp(name) != nullptr);
        return std::string(name);
    }();
    return made;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    check(file != nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

std::string read_file(const std::string& path) {
    std::string bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return bytes;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.append(chunk, got);
    std::fclose(file);
    return bytes;
}

std::vector<std::string> names_in(const std::string& path) {
    std::vector<std::string> names;
    DIR* listing = ::opendir(path.c_str());
    check(listing != nullptr);
    while (const dirent* entry = ::readdir(listing))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
    ::closedir(listing);
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const bool through_link = input.ConsumeBool();
    const std::size_t abandon_after = input.ConsumeIntegralInRange<std::size_t>(0, 20000);
    const std::string base = folder() + "/set";
    const char* const extensions[] = {".BLU", ".GRN", ".RED", ".INT"};
    for (const char* extension : extensions) write_file(base + extension, input.ConsumeRandomLengthString(40000));

    const std::string old = folder() + "/old.png", out = folder() + "/out.png";
    write_file(old, "old");
    ::unlink(out.c_str());
    if (through_link) check(::symlink("old.png", out.c_str()) == 0);
    const std::string written = through_link ? old : out;
    const std::string before = through_link ? "old" : "";

    bool path_made = through_link;
    planes::Screen screen;
    std::string error;
    if (planes::revealed_picture(base, screen, error)) {
        check(screen.size() == 640u * 350u);
        for (std::uint8_t colour : screen) check(colour < 16);
        host::Rgb palette[16];
        for (int i = 0; i < 16; ++i) palette[i] = host::rgb_of(screen::default_palette[i]);
        if (abandon_after % 2 == 0) {
            check(host::write_screen_png(out, screen.data(), palette, error));
            path_made = true;
            const std::string png = read_file(written);
            check(png.size() > 8 && png.compare(1, 3, "PNG") == 0);
        } else {
            // Part of it, then given up: what the path held is untouched.
            host::OutputFile file;
            check(file.open(out, error));
            const std::string part(abandon_after, 'x');
            check(file.write(part.data(), part.size(), error));
            file.abandon();
            check(read_file(written) == before);
        }
    } else {
        check(!error.empty());
        check(read_file(written) == before);
    }
    // Only the set, the old file and the path: no temporary is left behind.
    check(names_in(folder()).size() == 4 + 1 + (path_made ? 1 : 0));
    return 0;
}
