// planes: makes, shows and checks plane picture sets, the pictures the viewer
// loads (BASE.BLU, BASE.GRN, BASE.RED, BASE.INT).
#include "host/screen_png.h"
#include "screen/screen.h"
#include "tools/planes/picture.h"
#include "tools/planes/plane_set.h"
#include "tools/planes/png_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr const char* usage_text = R"(Usage: planes make [--force] [--no-dither] IMAGE.png BASE
       planes show BASE OUT.png
       planes check BASE
       planes --help

A plane picture set is what the viewer shows: four memory-image files BASE.BLU,
BASE.GRN, BASE.RED and BASE.INT, each holding one bit plane of a 640x350 picture
in the 16 colours of the default palette. The viewer reads demo.BLU ... demo.INT
from its current directory.

  make   Fits IMAGE.png to the 640x350 screen as it looks at 4:3, keeping the
         image's shape (black bands where it does not fill the screen; a pHYs
         chunk gives its pixel shape, else pixels are square), maps its colours
         to the 16 colours with Floyd-Steinberg dithering, and writes the set.
         A 640x350 image that uses only those 16 colours is taken exactly.
           --no-dither  the nearest colour for every pixel, no dithering
           --force      replace an existing set
  show   Writes the picture a set holds, as the viewer reveals it, to OUT.png
         (indexed colour, 16-entry palette, pHYs for the 4:3 shape).
  check  Reads the four files as the viewer does and reports each file's header
         and length and anything the viewer would refuse or ignore.

Exit status: 0 done (check: the viewer shows the picture whole), 1 a file could
not be used (check: a fault was found), 2 wrong usage.
)";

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
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    const std::string cause = std::strerror(errno);
    std::clearerr(stdout);
    return failure("standard output: " + cause);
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
    if (names.size() != 2) return usage_error("make needs IMAGE.png and BASE");
    // An empty last part would make hidden files called .BLU … .INT.
    if (names[1].empty() || names[1].back() == '/') return usage_error("make: BASE names no file (it is '" + names[1] + "')");
    planes::InputImage image;
    std::string error;
    if (!planes::read_png(names[0], image, error)) return failure(names[0] + ": " + error);
    if (!planes::write_plane_set(names[1], planes::screen_picture(image, dither), force, error)) return failure(error);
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
    // A failure leaves whatever OUT.png was as it was.
    const std::string& out = arguments[1];
    if (!host::write_screen_png(out, screen.data(), palette, error)) return failure(out + ": " + error);
    return 0;
}

int check(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) return usage_error("check needs BASE");
    std::string report;
    const bool whole = planes::check_plane_set(arguments[0], report);
    std::fputs(report.c_str(), stdout);
    if (const int status = flushed_output(); status != 0) return status;
    return whole ? 0 : 1;
}

int run(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) return usage_error("no command given");
    const std::string& command = arguments[0];
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(usage_text, stdout);
        return flushed_output();
    }
    if (command == "make") return make(rest);
    if (command == "show") return show(rest);
    if (command == "check") return check(rest);
    return usage_error("unknown command " + command);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("planes: not enough memory\n", stderr);
        return 1;
    }
}
