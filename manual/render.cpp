// The facts as --help text, as a man page and as the README's table.
#include "manual/manual.h"

#include <cstdio>
#include <string>

namespace manual {

namespace {

constexpr std::size_t help_width = 80;
// Where the texts start in --help; a term is set in two blanks and needs two more before its text,
// so one of up to 16 columns shares the line.
constexpr std::size_t term_column = 20;

// Counts characters, not bytes: a UTF-8 continuation byte is 10xxxxxx and is skipped, so the two
// bytes of × and the three of … count as one column each.
std::size_t columns(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

std::string without_marks(std::string_view text) {
    std::string plain;
    for (const char c : text)
        if (c != '`') plain += c;
    return plain;
}

// `text` filled into lines of `width`, each but the first starting with `indent`
// blanks; the first continues a line already `used` columns long.
std::string wrapped(std::string_view text, std::size_t indent, std::size_t used, std::size_t width = help_width) {
    std::string out;
    std::size_t column = used;
    // True at the start even when `used` is not 0, so the first word follows what is already there
    // without a blank or a break.
    bool line_empty = true;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty()) continue;
        // The 1 is the blank before the word: from column 74 a word of 5 ends at 80 and stays, one
        // of 6 goes to the next line. A word wider than the line is not cut.
        if (!line_empty && column + 1 + columns(word) > width) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
            line_empty = true;
        }
        if (!line_empty) {
            out += ' ';
            ++column;
        }
        out += word;
        column += columns(word);
        line_empty = false;
    }
    return out + '\n';
}

std::string help_entry(std::string_view term, std::string_view text) {
    std::string out = std::string("  ") + without_marks(term);
    // `EGA_SNAPSHOT` makes 14 columns and is filled up to 20; `Ctrl+F12, Ctrl+F11` makes 20,
    // leaves no gap and goes on a line of its own.
    if (columns(out) + 2 <= term_column) {
        out.append(term_column - columns(out), ' ');
    } else {
        out += '\n';
        out.append(term_column, ' ');
    }
    // The marks go before the filling, or they would count as columns.
    return out + wrapped(without_marks(text), term_column, term_column);
}

std::string help_entries(std::string_view title, std::span<const Entry> entries) {
    if (entries.empty()) return {};
    std::string out = std::string("\n") + std::string(title) + ":\n";
    for (const Entry& entry : entries) out += help_entry(entry.term, entry.text);
    return out;
}

// A character past ASCII in roff that every output device has: in the C locale man
// renders ASCII, which has no glyph for most of groff's named Unicode characters
// (and a page that uses a new one fails the test that renders it so).
std::string roff_character(unsigned code) {
    if (code == 0x00D7) return "\\(mu";       // ×
    if (code == 0x2026) return ".\\|.\\|.";   // …, as roff writes an ellipsis
    char name[16];
    // Groff wants at least four hexadecimal digits: é is \[u00E9], not \[uE9].
    std::snprintf(name, sizeof name, "\\[u%04X]", code);
    return name;
}

// Roff: a literal backslash, a minus and any character past ASCII escaped;
// `marked` text in bold.
std::string roff(std::string_view text) {
    std::string out;
    bool bold = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '`') {
            out += bold ? "\\fR" : "\\fB";
            bold = !bold;
        } else if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            // A bare `-` may come out as a hyphen, and an option copied from the page would then
            // not work.
            out += "\\-";
        } else if (c >= 0x80) {
            // One UTF-8 sequence.
            unsigned code = 0;
            int more = 0;
            // The lead byte tells how many bytes follow, and each adds 6 bits: … is E2 80 A6, so
            // 2, then 0x80, then 0x2026.
            if ((c & 0xE0) == 0xC0) code = c & 0x1F, more = 1;
            else if ((c & 0xF0) == 0xE0) code = c & 0x0F, more = 2;
            else code = c & 0x07, more = 3;
            // Advances i past the sequence, and stops at the end of a text cut short.
            for (; more > 0 && i + 1 < text.size(); --more) code = (code << 6) | (text[++i] & 0x3F);
            out += roff_character(code);
        } else {
            out += static_cast<char>(c);
        }
    }
    // An unpaired mark must not leave bold on for what follows on the page.
    if (bold) out += "\\fR";
    // A line that begins with a dot or an apostrophe would be read as a request.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

std::string roff_entries(std::string_view title, std::span<const Entry> entries) {
    if (entries.empty()) return {};
    std::string out = std::string(".SH ") + std::string(title) + "\n";
    // .TP takes the next line as the tag and what follows as its indented text, so term and text
    // must stay on lines of their own.
    for (const Entry& entry : entries)
        out += std::string(".TP\n.B ") + roff(entry.term) + "\n" + roff(entry.text) + "\n";
    return out;
}

// ASCII letters only, whatever the locale; the bytes of other characters are left as they are.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Adds the full stops itself, so the texts in settings_list end without one.
std::string setting_text(const Setting& setting) {
    return std::string(setting.values) + ". Default: " + std::string(setting.default_value) + ".";
}

}  // namespace

std::string help_text(const Page& page) {
    std::string out;
    // `Usage: ` is 7 columns wide, as are the blanks under it, so the names line up.
    for (std::size_t i = 0; i < page.synopsis.size(); ++i)
        out += std::string(i == 0 ? "Usage: " : "       ") + std::string(page.name) + " " + std::string(page.synopsis[i]) + "\n";
    for (const std::string_view paragraph : page.description) out += std::string("\n") + wrapped(without_marks(paragraph), 0, 0);
    out += help_entries(page.entries_title, page.entries);
    if (page.runs_on_host) {
        out += "\nHost settings (environment variables):\n";
        for (const Setting& setting : settings()) out += help_entry(setting.name, setting_text(setting));
        out += help_entries("Host keys (in a window and in the terminal; none of them reaches the program)",
                            host_keys());
    }
    out += help_entries("Exit status", page.exit_statuses);
    out += help_entries("Files", page.files);
    out += help_entries("Examples", page.examples);
    out += std::string("\n") + std::string(page.name) + " " + std::string(version()) + "; more in its manual page: man " +
           std::string(page.name) + "\n";
    return out;
}

std::string man_page(const Page& page) {
    std::string out = std::string(".TH ") + upper(page.name) + " 1 \"\" \"" + std::string(package_name()) + " " +
                      std::string(version()) + "\" \"User Commands\"\n";
    // The form `name \- summary` on one line is what whatis and apropos look for.
    out += std::string(".SH NAME\n") + std::string(page.name) + " \\- " + roff(page.summary) + "\n";
    out += ".SH SYNOPSIS\n";
    for (std::size_t i = 0; i < page.synopsis.size(); ++i)
        out += std::string(i == 0 ? "" : ".br\n") + ".B " + std::string(page.name) + "\n" + roff(page.synopsis[i]) + "\n";
    out += ".SH DESCRIPTION\n";
    for (std::size_t i = 0; i < page.description.size(); ++i)
        out += std::string(i == 0 ? "" : ".PP\n") + roff(page.description[i]) + "\n";
    out += roff_entries(upper(page.entries_title), page.entries);
    if (page.runs_on_host) {
        out += ".SH ENVIRONMENT\n";
        for (const Setting& setting : settings())
            out += std::string(".TP\n.B ") + roff(setting.name) + "\n" + roff(setting_text(setting)) + "\n";
        out += roff_entries("KEYS", host_keys());
        // Written as roff already and not passed through roff(): a hyphen, backslash or mark added
        // here has to be escaped by hand.
        out += ".PP\nIn a window and in the terminal these keys are the host's; none of them reaches the program. "
               "Closing the window ends the program as ESC does. In the terminal Alt+Enter does nothing, Pause "
               "works where the terminal sends a code for it (the Linux console), and what the host is doing is "
               "shown in the terminal's title and in its last row, never over the picture.\n";
    }
    out += roff_entries("EXIT STATUS", page.exit_statuses);
    out += roff_entries("FILES", page.files);
    out += roff_entries("EXAMPLES", page.examples);
    out += ".SH SEE ALSO\n";
    bool first = true;
    // The comma goes behind the entry before it, so the list does not end in a stray one: the
    // recorder's page gives viewer(1), planes(1).
    for (const Page& other : pages()) {
        if (other.name == page.name) continue;
        out += std::string(first ? "" : ",\n") + ".BR " + std::string(other.name) + " (1)";
        first = false;
    }
    return out + "\n";
}

// The backticks stay, being markdown too. A `|` inside a text would start a new cell.
std::string settings_table() {
    std::string out = "| variable | values | default |\n|---|---|---|\n";
    for (const Setting& setting : settings())
        out += std::string("| `") + std::string(setting.name) + "` | " + std::string(setting.values) + " | " +
               std::string(setting.default_value) + " |\n";
    return out;
}

std::string version_line(const Page& page) {
    return std::string(page.name) + " (" + std::string(package_name()) + ") " + std::string(version());
}

bool answer_help_or_version(const Page& page, int argc, char** argv) {
    // The first match in order decides, wherever it stands: `make --version --help` prints the
    // version.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(help_text(page).c_str(), stdout);
            return true;
        }
        if (argument == "--version") {
            // puts adds the line's end that version_line leaves out; help_text brings its own.
            std::puts(version_line(page).c_str());
            return true;
        }
    }
    return false;
}

}  // namespace manual
