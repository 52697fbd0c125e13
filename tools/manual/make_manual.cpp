// make_manual: writes the man pages from the programs' own help facts, and checks
// that the README's settings table says the same.
//   make_manual page NAME OUT       the man page of recorder, viewer or planes
//   make_manual table               the README's settings table
//   make_manual check-readme FILE   exit 1 unless FILE holds that table exactly
#include "manual/manual.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

int write_page(const std::string& name, const std::string& out) {
    const manual::Page* page = manual::find_page(name);
    if (!page) {
        std::fprintf(stderr, "make_manual: no page for %s\n", name.c_str());
        return 2;
    }
    std::ofstream file(out, std::ios::binary);
    file << manual::man_page(*page);
    file.close();
    if (!file) {
        std::fprintf(stderr, "make_manual: %s could not be written\n", out.c_str());
        return 1;
    }
    return 0;
}

// The README's table: from its header line to the first line that is not a row.
std::string table_in(const std::string& text) {
    const std::size_t start = text.find("| variable | values | default |");
    if (start == std::string::npos) return {};
    std::size_t end = start;
    while (end < text.size() && text[end] == '|') {
        const std::size_t line_end = text.find('\n', end);
        end = line_end == std::string::npos ? text.size() : line_end + 1;
    }
    return text.substr(start, end - start);
}

int check_readme(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "make_manual: %s could not be read\n", path.c_str());
        return 1;
    }
    std::stringstream text;
    text << file.rdbuf();
    const std::string found = table_in(text.str());
    const std::string wanted = manual::settings_table();
    if (found == wanted) return 0;
    std::fprintf(stderr,
                 "make_manual: the settings table in %s differs from the programs' own (manual/manual.cpp).\n"
                 "It should read:\n\n%s\nIt reads:\n\n%s",
                 path.c_str(), wanted.c_str(), found.empty() ? "(no table)\n" : found.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "page" && argc == 4) return write_page(argv[2], argv[3]);
    if (command == "table" && argc == 2) {
        std::fputs(manual::settings_table().c_str(), stdout);
        return 0;
    }
    if (command == "check-readme" && argc == 3) return check_readme(argv[2]);
    std::fputs("usage: make_manual page NAME OUT | table | check-readme README.md\n", stderr);
    return 2;
}
