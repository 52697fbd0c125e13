// The cleanup of a ctest run: every test folder still named in the registry (a
// test that crashed or ran out of time never removed its link) has what it
// started and left running ended, by the ids recorded there. The folders are kept
// for their files; the links go.
#include "tests/support.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: end_leftovers REGISTRY\n");
        return 2;
    }
    namespace fs = std::filesystem;
    std::error_code error;
    for (const auto& link : fs::directory_iterator(argv[1], error)) {
        const fs::path folder = fs::read_symlink(link.path(), error);
        if (!error && fs::is_directory(folder, error)) {
            test::end_leftovers(folder.string());
            std::printf("ended what was left by the test whose files are in %s\n", folder.c_str());
        }
        fs::remove(link.path(), error);
    }
    return 0;
}
