#include "tests/support.h"

#include "frame/frame.h"
#include "screen/screen.h"
#include "host/keyscript.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace test {

void fresh_machine(const std::vector<host::ScriptKey>& keys) {
    screen::fresh_machine(keys);
    for (auto& plane : host::display.planes) std::fill(std::begin(plane), std::end(plane), 0xA5);
}

host::Exit run_statements(void (*statements)()) {
    try {
        statements();
    } catch (const host::Exit& exit) {
        return exit;
    }
    return {};
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

RunResult run_binary(const std::string& program, const std::map<std::string, std::string>& environment,
                     const std::string& directory) {
    const std::string work = temporary_directory("run");
    std::string command = "cd " + quoted(directory.empty() ? work : directory) + " && env";
    for (const auto& [name, value] : environment) command += " " + name + "=" + quoted(value);
    command += " timeout 120 " + quoted(std::string(BIN_DIR) + "/" + program) + " >" + quoted(work + "/out") +
               " 2>" + quoted(work + "/err") + " </dev/null";
    const int raw = std::system(command.c_str());
    RunResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = slurp(work + "/out");
    result.err = slurp(work + "/err");
    return result;
}

RunResult run_tool(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& directory) {
    const std::string work = temporary_directory("tool");
    // Appended word by word: GCC 12 misreads "literal" + std::string&& here (-Wrestrict).
    std::string command = "cd " + quoted(directory);
    command.append(" && timeout 120 ").append(quoted(std::string(BIN_DIR) + "/" + program));
    for (const std::string& argument : arguments) command.append(" ").append(quoted(argument));
    command.append(" >").append(quoted(work + "/out")).append(" 2>").append(quoted(work + "/err")).append(" </dev/null");
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(work + "/out"), slurp(work + "/err")};
}

namespace {
bool read_png(std::FILE* file, Snapshot& snapshot) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    snapshot.width = static_cast<int>(png_get_image_width(png, info));
    snapshot.height = static_cast<int>(png_get_image_height(png, info));
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) {
        ADD_FAILURE() << "the PNG is not indexed";
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    if (png_get_bit_depth(png, info) < 8) png_set_packing(png);
    png_colorp palette = nullptr;
    int entries = 0;
    png_get_PLTE(png, info, &palette, &entries);
    for (int i = 0; i < entries; ++i) snapshot.palette.push_back({palette[i].red, palette[i].green, palette[i].blue});
    int unit = 0;
    png_get_pHYs(png, info, &snapshot.phys_x, &snapshot.phys_y, &unit);
    snapshot.pixels.resize(static_cast<std::size_t>(snapshot.width) * snapshot.height);
    std::vector<png_bytep> rows(snapshot.height);
    for (int y = 0; y < snapshot.height; ++y) rows[y] = &snapshot.pixels[static_cast<std::size_t>(y) * snapshot.width];
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}
}  // namespace

Snapshot read_snapshot(const std::string& path) {
    Snapshot snapshot;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        ADD_FAILURE() << "no snapshot at " << path;
        return snapshot;
    }
    const bool read = read_png(file, snapshot);
    std::fclose(file);
    if (!read) {
        ADD_FAILURE() << "unreadable PNG " << path;
        return Snapshot{};
    }
    return snapshot;
}

std::string temporary_directory(const std::string& name) {
    static int counter = 0;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test_name = info ? std::string(info->test_suite_name()) + "." + info->name() : "test";
    for (char& c : test_name)
        if (c == '/') c = '_';
    const auto path = std::filesystem::temp_directory_path() / "ega-tests" /
                      (test_name + "-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path.string();
}

bool write_png(const std::string& path, const Snapshot& picture) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    for (const host::Rgb& rgb : picture.palette) colours.push_back({rgb.r, rgb.g, rgb.b});
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    if (picture.phys_x && picture.phys_y) png_set_pHYs(png, info, picture.phys_x, picture.phys_y, PNG_RESOLUTION_UNKNOWN);
    std::vector<png_bytep> rows(picture.height);
    for (int y = 0; y < picture.height; ++y)
        rows[y] = const_cast<png_bytep>(&picture.pixels[static_cast<std::size_t>(y) * picture.width]);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

namespace {
// The pixel shape of the 4:3 screen, as snapshots carry it.
constexpr std::uint32_t aspect_x = 48, aspect_y = 35;
}  // namespace

Snapshot visible_page() {
    Snapshot page;
    page.width = host::screen_width;
    page.height = host::screen_height;
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x)
            page.pixels.push_back(static_cast<std::uint8_t>(host::pixel_colour(host::display.visible_page, x, y)));
    for (const std::uint8_t value : host::display.palette) page.palette.push_back(host::rgb_of(value));
    page.phys_x = aspect_x;
    page.phys_y = aspect_y;
    return page;
}

Snapshot default_snapshot(const std::vector<std::uint8_t>& pixels) {
    Snapshot picture;
    picture.width = host::screen_width;
    picture.height = host::screen_height;
    picture.pixels = pixels;
    for (const std::uint8_t value : screen::default_palette) picture.palette.push_back(host::rgb_of(value));
    picture.phys_x = aspect_x;
    picture.phys_y = aspect_y;
    return picture;
}

namespace {

std::string rgb_text(const host::Rgb& rgb) { return ::testing::PrintToString(rgb); }

// The expected picture dimmed to a third, with the pixels that differ in magenta.
Snapshot difference_picture(const Snapshot& expected, const Snapshot& actual) {
    Snapshot difference = expected;
    for (host::Rgb& rgb : difference.palette)
        rgb = {static_cast<std::uint8_t>(rgb.r / 3), static_cast<std::uint8_t>(rgb.g / 3),
               static_cast<std::uint8_t>(rgb.b / 3)};
    const auto magenta = static_cast<std::uint8_t>(difference.palette.size());
    difference.palette.push_back({0xFF, 0x00, 0xFF});
    for (std::size_t i = 0; i < difference.pixels.size(); ++i)
        if (i >= actual.pixels.size() || actual.pixels[i] != expected.pixels[i]) difference.pixels[i] = magenta;
    return difference;
}

}  // namespace

::testing::AssertionResult same_picture(const Snapshot& expected, const Snapshot& actual, const std::string& name) {
    std::ostringstream faults;
    const bool same_size = actual.width == expected.width && actual.height == expected.height &&
                           actual.pixels.size() == expected.pixels.size();
    if (!same_size)
        faults << "size " << actual.width << "x" << actual.height << ", expected " << expected.width << "x"
               << expected.height << "\n";
    if (actual.palette.size() != expected.palette.size())
        faults << "palette of " << actual.palette.size() << " entries, expected " << expected.palette.size() << "\n";
    for (std::size_t i = 0; i < std::min(actual.palette.size(), expected.palette.size()); ++i)
        if (rgb_text(actual.palette[i]) != rgb_text(expected.palette[i]))
            faults << "palette entry " << i << " is " << rgb_text(actual.palette[i]) << ", expected "
                   << rgb_text(expected.palette[i]) << "\n";
    if (actual.phys_x != expected.phys_x || actual.phys_y != expected.phys_y)
        faults << "pixel aspect " << actual.phys_x << ":" << actual.phys_y << ", expected " << expected.phys_x << ":"
               << expected.phys_y << "\n";
    if (same_size) {
        constexpr int shown = 8;
        int differing = 0;
        std::ostringstream first;
        for (int y = 0; y < expected.height; ++y)
            for (int x = 0; x < expected.width; ++x)
                if (actual.at(x, y) != expected.at(x, y) && ++differing <= shown)
                    first << "  (" << x << ", " << y << ") expected " << expected.at(x, y) << ", actual "
                          << actual.at(x, y) << "\n";
        if (differing) faults << differing << " pixels differ; the first:\n" << first.str();
    }
    if (faults.str().empty()) return ::testing::AssertionSuccess();

    const std::string directory = temporary_directory("mismatch-" + name);
    const std::string expected_file = directory + "/expected.png", actual_file = directory + "/actual.png",
                      difference_file = directory + "/difference.png";
    const bool written = write_png(expected_file, expected) && write_png(actual_file, actual) &&
                         (!same_size || write_png(difference_file, difference_picture(expected, actual)));
    auto result = ::testing::AssertionFailure() << name << " differs from the expected picture:\n" << faults.str();
    if (!written) return result << "(the pictures could not be written to " << directory << ")";
    result << "expected:   " << expected_file << "\nactual:     " << actual_file << "\n";
    if (same_size) result << "difference: " << difference_file << " (differing pixels in magenta)\n";
    return result;
}

std::string golden_path(const std::string& name) { return std::string(SOURCE_DIR) + "/tests/golden/" + name + ".png"; }

::testing::AssertionResult matches_golden(const std::string& name, const std::string& actual_path) {
    const std::string golden = golden_path(name);
    const char* remake = std::getenv("REMAKE_GOLDEN");
    if (remake && std::string(remake) == "1") {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(golden).parent_path(), error);
        std::filesystem::copy_file(actual_path, golden, std::filesystem::copy_options::overwrite_existing, error);
        if (error) return ::testing::AssertionFailure() << "could not write " << golden << ": " << error.message();
        std::printf("remade %s\n", golden.c_str());
        return ::testing::AssertionSuccess();
    }
    if (!std::filesystem::exists(golden))
        return ::testing::AssertionFailure() << "no golden picture " << golden << ": run ./dev golden to make it";
    return same_picture(read_snapshot(golden), read_snapshot(actual_path), name);
}

::testing::AssertionResult same_pixels(const Pixels& actual, const Pixels& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    constexpr int shown = 8;
    auto list = [](const char* what, const Pixels& these, const Pixels& without) {
        std::ostringstream text;
        int count = 0;
        for (const auto& [x, y] : these)
            if (!without.count({x, y}) && ++count <= shown) text << " (" << x << ", " << y << ")";
        if (count == 0) return std::string();
        return std::to_string(count) + " " + what + ":" + text.str() + (count > shown ? " ..." : "") + "\n";
    };
    return ::testing::AssertionFailure() << actual.size() << " pixels, expected " << expected.size() << "\n"
                                         << list("missing", expected, actual) << list("extra", actual, expected);
}

}  // namespace test

namespace screen {
void PrintTo(const Point& point, std::ostream* out) { *out << "(" << point.x << ", " << point.y << ")"; }
void PrintTo(const Rect& rect, std::ostream* out) {
    *out << "(" << rect.x1 << ", " << rect.y1 << ")-(" << rect.x2 << ", " << rect.y2 << ")";
}
void PrintTo(const PathPoint& point, std::ostream* out) { *out << "(" << point.x << ", " << point.y << ")"; }
void PrintTo(const Radii& radii, std::ostream* out) { *out << "rx " << radii.rx << ", ry " << radii.ry; }
}  // namespace screen

namespace host {
void PrintTo(const Key& key, std::ostream* out) {
    *out << "key code " << int(key.code) << " scan " << int(key.scan);
    if (key.code >= 0x21 && key.code < 0x7F) *out << " '" << char(key.code) << "'";
}
void PrintTo(const Tap& tap, std::ostream* out) { *out << "from " << tap.from << " blend " << tap.blend; }
void PrintTo(const Rgb& rgb, std::ostream* out) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", rgb.r, rgb.g, rgb.b);
    *out << text;
}
}  // namespace host
