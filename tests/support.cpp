#include "tests/support.h"

#include "frame/frame.h"
#include "screen/screen.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace test {

void fresh_machine() {
    host::reset_machine();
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

namespace {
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
}  // namespace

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
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) ADD_FAILURE() << "the PNG is not indexed";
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

std::string save_mismatch(const std::string& name, const Snapshot& actual, const std::vector<std::uint8_t>& expected) {
    const std::string directory = temporary_directory("mismatch-" + name);
    auto write = [](const std::string& path, int width, int height, const std::vector<png_color>& colours,
                    const std::vector<std::uint8_t>& pixels) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            std::fclose(file);
            return;
        }
        png_init_io(png, file);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
        std::vector<png_bytep> rows(height);
        for (int y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(&pixels[static_cast<std::size_t>(y) * width]);
        png_set_rows(png, info, rows.data());
        png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
    };
    std::vector<png_color> colours;
    for (int i = 0; i < 16; ++i) {
        const host::Rgb rgb = host::rgb_of(screen::default_palette[i]);
        colours.push_back({rgb.r, rgb.g, rgb.b});
    }
    write(directory + "/actual.png", actual.width, actual.height, colours, actual.pixels);
    std::vector<std::uint8_t> diff(actual.pixels.size());
    for (std::size_t i = 0; i < diff.size() && i < expected.size(); ++i)
        diff[i] = actual.pixels[i] == expected[i] ? 0 : 1;
    write(directory + "/diff.png", actual.width, actual.height, {{0, 0, 0}, {255, 0, 255}}, diff);
    return directory + "/actual.png and " + directory + "/diff.png";
}

}  // namespace test
