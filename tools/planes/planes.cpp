// planes: makes, shows and checks plane picture sets, the pictures the viewer
// loads (BASE.BLU, BASE.GRN, BASE.RED, BASE.INT).
#include "host/screen_png.h"
#include "manual/manual.h"
#include "screen/screen.h"
#include "tools/planes/picture.h"
#include "tools/planes/plane_set.h"
#include "tools/planes/jpeg_input.h"
#include "tools/planes/png_input.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int usage_error(const std::string& message) {
    std::fprintf(stderr, "planes: %s\n(planes --help tells how to use it)\n", message.c_str());
    return 2;
}

int failure(const std::string& message) {
    std::fprintf(stderr, "planes: %s\n", message.c_str());
    return 1;
}

// "demo.BLU" names the set "demo", as the file a user has in front of them would.
std::string without_plane_suffix(const std::string& base) {
    if (base.size() <= 4) return base;
    std::string suffix = base.substr(base.size() - 4);
    std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](unsigned char c) { return std::toupper(c); });
    for (const char* plane : {".BLU", ".GRN", ".RED", ".INT"})
        if (suffix == plane) return base.substr(0, base.size() - 4);
    return base;
}

int make(const std::vector<std::string>& arguments) {
    bool force = false, dither = true;
    std::vector<std::string> names;
    for (const std::string& argument : arguments) {
        if (argument == "--force") force = true;
        else if (argument == "--no-dither") dither = false;
        else if (argument.size() > 1 && argument[0] == '-') return usage_error("make: unknown option " + argument);
        else names.push_back(argument);
    }
    if (names.size() != 2) return usage_error("make needs IMAGE and BASE");
    planes::InputImage image;
    std::string error;
    const bool read = planes::looks_like_jpeg(names[0]) ? planes::read_jpeg(names[0], image, error)
                                                         : planes::read_png(names[0], image, error);
    if (!read) return failure(names[0] + ": " + error);
    const std::string base = without_plane_suffix(names[1]);
    if (!planes::write_plane_set(base, planes::screen_picture(image, dither), force, error)) return failure(error);
    std::printf("planes: wrote %s.BLU, %s.GRN, %s.RED and %s.INT\n", base.c_str(), base.c_str(), base.c_str(),
                base.c_str());
    return 0;
}

int show(const std::vector<std::string>& arguments) {
    if (arguments.size() != 2) return usage_error("show needs BASE and OUT.png");
    planes::Screen screen;
    std::string error;
    if (!planes::revealed_picture(arguments[0], screen, error)) return failure(error);
    host::Rgb palette[16];
    for (int i = 0; i < 16; ++i) palette[i] = host::rgb_of(screen::default_palette[i]);
    // Written aside and renamed, so that a failure leaves no half-written OUT.png.
    const std::string& out = arguments[1];
    const std::string temporary = out + ".tmp-" + std::to_string(::getpid());
    if (!host::write_screen_png(temporary, screen.data(), palette, error)) return failure(out + ": " + error);
    if (std::rename(temporary.c_str(), out.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        std::remove(temporary.c_str());
        return failure(out + ": " + reason);
    }
    return 0;
}

int check(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) return usage_error("check needs BASE");
    std::string report;
    const bool whole = planes::check_plane_set(arguments[0], report);
    std::fputs(report.c_str(), stdout);
    return whole ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) return usage_error("no command given");
    const std::string& command = arguments[0];
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    const manual::Page& page = *manual::find_page("planes");
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(manual::help_text(page).c_str(), stdout);
        return 0;
    }
    if (command == "--version") {
        std::puts(manual::version_line(page).c_str());
        return 0;
    }
    if (command == "make") return make(rest);
    if (command == "show") return show(rest);
    if (command == "check") return check(rest);
    return usage_error("unknown command " + command);
}
