// planes: makes, shows and checks plane picture sets, the pictures the viewer
// loads (BASE.BLU, BASE.GRN, BASE.RED, BASE.INT).
#include "host/files/output_file.h"
#include "host/files/screen_png.h"
#include "manual/manual.h"
#include "screen/screen.h"
#include "conversion/picture.h"
#include "tools/planes/plane_set.h"
#include "conversion/image_input.h"
#include "tools/planes/stop_signals.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Status 2 marks a wrong command line, while failure() gives 1 for work that could not be done.
// Callers return either value unchanged through run() to main, so a script can tell the two apart.
int usage_error(const std::string& message) {
    std::fprintf(stderr, "planes: %s\n(planes --help tells how to use it)\n", message.c_str());
    return 2;
}

int failure(const std::string& message) {
    std::fprintf(stderr, "planes: %s\n", message.c_str());
    return 1;
}

// 0 when what went to standard output got there, else 1 with the cause: a report
// that was never read is no answer.
int flushed_output() {
    // Output is buffered, so an earlier fputs may have seemed to succeed: fflush forces the bytes
    // out, and ferror catches a write that failed before this point.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    // Copied first, because clearerr and the later fprintf may change errno.
    const std::string cause = std::strerror(errno);
    std::clearerr(stdout);
    return failure("standard output: " + cause);
}

// "demo.BLU" names the set "demo", as the file a user has in front of them would.
std::string without_plane_suffix(const std::string& base) {
    // Guards the subtraction below, which would wrap around for a shorter name; a bare ".BLU" is
    // kept whole.
    if (base.size() <= 4) return base;
    std::string suffix = base.substr(base.size() - 4);
    // Compared in upper case, so "demo.blu" also gives "demo", while "demo.png" comes back
    // unchanged. The unsigned char parameter matters: toupper is undefined for most negative
    // values.
    std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](unsigned char c) { return std::toupper(c); });
    for (const char* plane : {".BLU", ".GRN", ".RED", ".INT"})
        if (suffix == plane) return base.substr(0, base.size() - 4);
    return base;
}

int make(const std::vector<std::string>& arguments) {
    bool force = false, dither = true;
    std::vector<std::string> names;
    // Options may stand before, between or after the two names. A lone "-" counts as a name.
    for (const std::string& argument : arguments) {
        if (argument == "--force") force = true;
        else if (argument == "--no-dither") dither = false;
        else if (argument.size() > 1 && argument[0] == '-') return usage_error("make: unknown option " + argument);
        else names.push_back(argument);
    }
    if (names.size() != 2) return usage_error("make needs IMAGE and BASE");
    // The suffix goes before the test below, so "pictures/.BLU" becomes "pictures/" and is refused
    // there.
    const std::string base = without_plane_suffix(names[1]);
    // An empty last part would make hidden files called .BLU … .INT.
    if (base.empty() || base.back() == '/') return usage_error("make: BASE names no file (it is '" + names[1] + "')");
    planes::InputImage image;
    std::string error, warning;
    if (!planes::read_image(names[0], image, error, warning)) return failure(names[0] + ": " + error);
    if (!warning.empty())
        std::fprintf(stderr, "planes: %s: warning: %s; the set is made of what could be read\n", names[0].c_str(),
                     warning.c_str());
    if (!planes::write_plane_set(base, planes::screen_picture(image, dither), force, error)) return failure(error);
    std::printf("planes: wrote %s.BLU, %s.GRN, %s.RED and %s.INT\n", base.c_str(), base.c_str(), base.c_str(),
                base.c_str());
    return 0;
}

int show(const std::vector<std::string>& arguments) {
    if (arguments.size() != 2) return usage_error("show needs BASE and OUT.png");
    if (arguments[1].empty()) return usage_error("show: OUT.png is empty");
    planes::Screen screen;
    std::string error;
    if (!planes::revealed_picture(arguments[0], screen, error)) return failure(error);
    host::Rgb palette[16];
    for (int i = 0; i < 16; ++i) palette[i] = host::rgb_of(screen::default_palette[i]);
    // A failure leaves whatever OUT.png was as it was; so does a signal that ends the run.
    const std::string& out = arguments[1];
    // Declared before `file` and so destroyed after it: the handler stays in place for the whole
    // life of the output file.
    planes::RemovedAtSignal removed_at_signal;
    host::OutputFile file;
    {
        // A signal between making the temporary file and telling the handler of it would leave the
        // file behind. The hold ends with this block, before the picture is written.
        planes::SignalsHeld held;
        if (!file.open(out, error)) return failure(out + ": " + error);
        // The table is still empty here and has room for eight paths, so add() can refuse only an
        // overlong one, hence ENAMETOOLONG.
        if (!file.temporary().empty() && !removed_at_signal.add(file.temporary()))
            return failure(out + ": " + std::strerror(ENAMETOOLONG));
    }
    if (!host::write_screen_png(file, screen.data(), palette, error)) return failure(out + ": " + error);
    return 0;
}

int check(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) return usage_error("check needs BASE");
    std::string report;
    const bool whole = planes::check_plane_set(arguments[0], report);
    std::fputs(report.c_str(), stdout);
    // Status 0 needs both a delivered report and a picture without findings; the report is printed
    // in either case.
    if (const int status = flushed_output(); status != 0) return status;
    return whole ? 0 : 1;
}

int run(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) return usage_error("no command given");
    const std::string& command = arguments[0];
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    // Looked up before the command is examined, so the manual must hold a page of this name
    // whichever command is given.
    const manual::Page& page = *manual::find_page("planes");
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(manual::help_text(page).c_str(), stdout);
        return flushed_output();
    }
    if (command == "--version") {
        std::puts(manual::version_line(page).c_str());
        return flushed_output();
    }
    if (command == "make") return make(rest);
    if (command == "show") return show(rest);
    if (command == "check") return check(rest);
    return usage_error("unknown command " + command);
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before any output: a closed pipe then shows up as a failed write, which
    // flushed_output() can report, instead of ending the process.
    planes::ignore_write_signals();
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        // A fixed text through fputs, since failure() would need to build a std::string just when
        // memory has run out.
        std::fputs("planes: not enough memory\n", stderr);
        return 1;
    }
}
