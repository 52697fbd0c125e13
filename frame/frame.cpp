#include "frame/frame.h"

#include "frame/errors.h"
#include "host/costs.h"
#include "host/files/program_files.h"
#include "host/host.h"
#include "manual/manual.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <unistd.h>

namespace frame {

namespace {
int& pending = record.pending_error;
int& stack_taken = record.stack_taken;   // by the program's own subroutine calls
}  // namespace

void Text::too_long(Where where) { error_stop(error::text_too_long, where); }

Text poll_key() {
    const auto key = host::take_key();
    if (!key) return {};
    if (key->code != 0) return Text(std::string_view(reinterpret_cast<const char*>(&key->code), 1));
    const char extended[2] = {0, static_cast<char>(key->scan)};
    return Text(std::string_view(extended, 2));
}

Text char_text(int code, Where where) {
    if (code < 0 || code > 255) error_stop(error::argument_out_of_range, where);
    const char byte = static_cast<char>(code);
    return Text(std::string_view(&byte, 1), where);
}

real texts_equal(const Text& left, const Text& right) { return left.bytes() == right.bytes() ? -1 : 0; }

Text concatenate_text(const Text& first, const Text& second, Where where) {
    if (first.length() + second.length() > max_text_length) error_stop(error::text_too_long, where);
    std::string joined;
    joined.reserve(first.length() + second.length());
    joined.append(first.bytes()).append(second.bytes());
    return Text(joined, where);
}

void record_fault(int error) {
    if (pending == 0) pending = error;
}

int pending_error() { return pending; }

real store_unusual(double value) {
    if (std::isnan(value)) {
        record_fault(error::argument_out_of_range);
        return 0;
    }
    const real stored = static_cast<real>(value);
    if (std::isinf(stored) && !std::isinf(value)) record_fault(error::overflow);
    return stored;
}

namespace {

// The sines met lately, kept in the order first met, and found through a table of
// their numbers. A program that repeats its work asks for them in that order, so
// the one after the last found is tried first: read in order, it is at hand.
// Bounded: when full, all are forgotten and kept anew.
struct KnownSine {
    std::uint64_t value_bits = 0;
    double sine = 0;
};
constexpr std::size_t most_kept_sines = 2048;
constexpr int sine_table_bits = 12;   // twice the sines: short probes
struct SineCache {
    std::array<KnownSine, most_kept_sines> kept;
    std::size_t count = 0;
    std::size_t next = 0;   // the number of the sine after the last one found
    std::array<std::uint16_t, 1 << sine_table_bits> table;   // 1 + the sine's number; 0: empty
};
constinit SineCache sines{};   // all zeros: no work at start-up

std::size_t sine_slot(std::uint64_t bits) { return (bits * 0x9E3779B97F4A7C15u) >> (64 - sine_table_bits); }

}  // namespace

void reset_frame() {
    record = {};
    sines = {};
}

double sine(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    if (sines.next < sines.count && sines.kept[sines.next].value_bits == bits) return sines.kept[sines.next++].sine;
    constexpr std::size_t mask = (1 << sine_table_bits) - 1;
    std::size_t slot = sine_slot(bits);
    for (; sines.table[slot] != 0; slot = (slot + 1) & mask) {
        const std::size_t number = sines.table[slot] - 1u;
        if (sines.kept[number].value_bits == bits) {
            sines.next = number + 1;
            return sines.kept[number].sine;
        }
    }
    if (sines.count == most_kept_sines) {
        sines.count = 0;
        sines.table.fill(0);
        slot = sine_slot(bits);
    }
    sines.kept[sines.count] = {bits, std::sin(value)};
    sines.table[slot] = static_cast<std::uint16_t>(++sines.count);
    sines.next = sines.count;
    return sines.kept[sines.count - 1].sine;
}

int stack_free() { return stack_free_at_top - stack_taken; }

Subroutine::Subroutine(int bytes) : bytes_(bytes) { stack_taken += bytes; }
Subroutine::~Subroutine() { stack_taken -= bytes_; }

void check_stack_room(int room, Where where) {
    if (stack_free() < room) error_stop(error::stack_too_small, where);
}

std::string error_report(int number, int location) {
    char report[64];
    if (number < 256 && location > 0) std::snprintf(report, sizeof report, "Error %d at pgm-ctr: %d", number, location);
    else std::snprintf(report, sizeof report, "Error %d", number);
    return report;
}

void error_stop(int number, Where where) {
    const int reported = pending != 0 ? pending : number;
    pending = 0;
    throw host::Exit{1, error_report(reported, location_number(where))};
}

namespace {

const char* running_program = nullptr;   // the name run_program runs under, while its statements run

// The run's end once the statements have stopped: the host's end, the report,
// and the process's end. Natively without the exit handlers: the run's files
// are written and the display given back, and what they would still do (the
// finalizers of every library loaded, some fifty under a window's SDL) only
// frees what the process's end frees, a millisecond later. Kept under the
// sanitizers, whose leak check is one of them.
[[noreturn]] void end_run(const char* name, int status, const std::string& report) {
    status = host::finish(status);
    if (!report.empty()) std::fprintf(stderr, "%s\n", report.c_str());
    // What the host knows beyond the faithful report: which file, which folder.
    if (const std::string more = host::file_failure_line(); !report.empty() && !more.empty())
        std::fprintf(stderr, "%s: %s\n", name, more.c_str());
    // Ended here rather than by main's return, which a web page loses once the
    // run has slept.
#if defined(__EMSCRIPTEN__) || defined(__SANITIZE_ADDRESS__)
    std::exit(status);
#else
    std::fflush(nullptr);
    _exit(status);
#endif
}

}  // namespace

// Under run_program the run ends here and then, with nothing to unwind for; for
// statements run otherwise (tests, benchmarks) the end is thrown to the caller.
void end_program() {
    if (running_program) end_run(running_program, 0, {});
    throw host::Exit{0, {}};
}

void run_program(const char* name, void (*statements)(), int argc, char** argv, host::ArgumentUse use_argument) {
    if (const manual::Page* page = manual::find_page(name); page && manual::answer_help_or_version(*page, argc, argv))
        std::exit(0);
    host::start(name, argv && argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{},
                use_argument);
    int status = 0;
    std::string report;
    running_program = name;
    try {
        statements();
    } catch (const host::Exit& exit) {
        status = exit.status;
        report = exit.report;
    } catch (const std::bad_alloc&) {
        status = 1;
        report = error_report(error::out_of_memory, 0);
    }
    running_program = nullptr;
    end_run(name, status, report);
}

}  // namespace frame
