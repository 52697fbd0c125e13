// What the programs tell about themselves. --help, the man pages and the README's
// settings table are all made from the facts in manual.cpp, so they cannot drift
// apart.
//
// In the texts, `name` marks something typed or shown literally (a setting, a key,
// a file): bold in a man page, as it is in markdown, plain in --help.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace manual {

struct Entry {
    std::string_view term;
    std::string_view text;
};

struct Setting {
    std::string_view name;
    std::string_view values;
    std::string_view default_value;
};

struct Page {
    std::string_view name;
    std::string_view summary;                       // the man page's NAME line
    std::span<const std::string_view> synopsis;     // usage lines, each starting with the name
    std::span<const std::string_view> description;  // paragraphs
    std::string_view entries_title;                 // "Commands", "Options"
    std::span<const Entry> entries;
    bool runs_on_host;                              // takes the host settings and keys
    std::span<const Entry> exit_statuses;
    std::span<const Entry> files;
    std::span<const Entry> examples;                // a command and what it does
};

std::string_view version();
std::string_view package_name();
// Where the installed demo picture set is.
std::string_view demo_folder();

std::span<const Setting> settings();
std::span<const Entry> host_keys();
std::span<const Page> pages();
const Page* find_page(std::string_view name);

// The page as --help prints it, wrapped to 80 columns.
std::string help_text(const Page& page);
// "recorder (ega-display-programs) 1.0.0"
std::string version_line(const Page& page);
// The page as a man page, section 1, in roff.
std::string man_page(const Page& page);
// The settings as the README's markdown table.
std::string settings_table();

// For a program's arguments: prints the help or the version and returns true when
// one of them is asked for (`--help`, `-h`, `--version`); every other argument is
// left alone.
bool answer_help_or_version(const Page& page, int argc, char** argv);

}  // namespace manual
