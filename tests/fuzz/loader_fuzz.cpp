// The plane picture loader fed arbitrary file bytes: four files made from the
// input, loaded as the viewer loads them, and one more loaded anywhere in the
// window at an offset the input picks. Every outcome is a load or an error stop.
#include "frame/frame.h"
#include "host/host.h"
#include "screen/screen.h"
#include "viewer/loader.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <unistd.h>

#include <csignal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Error numbers a load may stop with: file errors and the refused header.
bool expected_error(int status, const std::string& report) {
    if (status != 1) return false;
    for (const char* number : {"Error 53 ", "Error 54 ", "Error 51 ", "Error 72 ", "Error 75 ", "Error 5 ", "Error 6 "})
        if (report.rfind(number, 0) == 0) return true;
    return false;
}

void write_file(const char* name, const std::string& bytes) {
    std::FILE* file = std::fopen(name, "wb");
    if (!file) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

template <typename F>
void expect_load_or_stop(F&& load) {
    try {
        load();
    } catch (const host::Exit& exit) {
        if (!expected_error(exit.status, exit.report)) {
            std::fprintf(stderr, "unexpected end: status %d, '%s'\n", exit.status, exit.report.c_str());
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A directory of the fuzzer's own for the picture files, in memory when it can be.
    char in_memory[] = "/dev/shm/loader-fuzz-XXXXXX";
    char on_disk[] = "/tmp/loader-fuzz-XXXXXX";
    const char* directory = ::mkdtemp(in_memory);
    if (!directory) directory = ::mkdtemp(on_disk);
    if (!directory || ::chdir(directory) != 0) std::abort();
    setenv("EGA_DISPLAY", "headless", 1);
    setenv("EGA_SPEED", "max", 1);
    unsetenv("EGA_KEYS");
    unsetenv("EGA_SNAPSHOT");
    host::start("loader_fuzz");
    // The run's start took every signal that ends a process, to end it cleanly; the
    // fuzzer keeps its own (its SIGALRM checks for slow inputs), and installs them
    // only where none is set.
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP) std::signal(signal, SIG_DFL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    host::reset_machine();
    screen::set_screen(9, 0, 0);

    const char* names[] = {"demo.BLU", "DEMO.grn", "demo.RED", "demo.INT"};
    for (const char* name : names) {
        ::unlink(name);
        const bool present = input.ConsumeIntegralInRange<int>(0, 15) != 0;
        const std::string bytes = input.ConsumeRandomLengthString(70'000);
        if (present) write_file(name, bytes);
    }
    expect_load_or_stop([] { viewer::load_plane_picture(frame::Text(""), frame::Text("demo")); });

    // One file anywhere in the window or the data area, at an offset of the input's.
    viewer::set_load_segment(std::nullopt);
    const long long segment = input.ConsumeBool() ? 0xA000 : -1;
    const long long offset = input.ConsumeIntegralInRange<long long>(-0x10001, 0x10000);
    const bool given = input.ConsumeBool();
    write_file("one.img", input.ConsumeRemainingBytesAsString());
    expect_load_or_stop([&] {
        if (segment >= 0) viewer::set_load_segment(segment);
        if (given) viewer::load_image_file(frame::Text("one.img"), offset);
        else viewer::load_image_file(frame::Text("one.img"));
    });
    viewer::set_load_segment(std::nullopt);
    viewer::select_write_planes(0x0F);
    return 0;
}
