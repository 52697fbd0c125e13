// The program frame: what every program runs inside. Texts and reals, the
// keyboard poll and key tests, the checks placed after statements, the error
// stop with its one-line report, and the normal end.
#pragma once

#include "host/costs.h"
#include "host/host.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace frame {

// Every numeric variable of the programs.
using real = float;

// The place in a program whose statement failed: its location number for the
// error report is the line of the program's source where the statement stands.
// As a default argument, current() takes the line of the call it completes.
class Where {
public:
    constexpr Where() = default;
    static constexpr Where current(int line = __builtin_LINE()) { return Where(line); }
    constexpr int line() const { return line_; }

private:
    constexpr explicit Where(int line) : line_(line) {}
    int line_ = 0;
};
inline int location_number(const Where& where) { return where.line(); }

// ---- Texts ---------------------------------------------------------------

constexpr std::size_t max_text_length = 32'750;

// A byte string of 0 to 32 750 bytes. Assignment copies.
class Text {
public:
    Text() = default;
    // A text of these bytes; error 15 if it would be too long.
    Text(std::string_view bytes, Where where = Where::current()) : bytes_(checked(bytes, where)) {}
    Text(const char* bytes, Where where = Where::current()) : Text(std::string_view(bytes), where) {}

    std::string_view bytes() const { return bytes_; }
    std::size_t length() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    std::uint8_t operator[](std::size_t i) const { return static_cast<std::uint8_t>(bytes_[i]); }

private:
    static std::string_view checked(std::string_view bytes, Where where) {
        if (bytes.size() > max_text_length) too_long(where);
        return bytes;
    }
    [[noreturn]] static void too_long(Where where);
    std::string bytes_;
};

// The next key from the keyboard buffer: empty, its character code, or 0 and the
// scan code for a key without a character. Never waits.
Text poll_key();

// The one-byte text of a code 0–255; error 5 outside.
Text char_text(int code, Where where = Where::current());

// −1 when both texts hold the same bytes, else 0.
real texts_equal(const Text& left, const Text& right);

// First's bytes followed by second's; error 15 if too long.
Text concatenate_text(const Text& first, const Text& second, Where where = Where::current());

// ---- Numeric arrays --------------------------------------------------------

// A numeric array of four-byte reals with indices `first` to `last`. Image blocks
// are kept in its storage as plain bytes.
//
// A service that stores into an array may keep what it stored in a form of its
// own instead, quicker for it to use again (an image block as its rows lay on the
// screen), and leave the bytes to be worked out from that form when they are
// next read. Copies keep the form too.
class RealArray {
public:
    RealArray(int first, int last) : storage_(static_cast<std::size_t>(last - first + 1) * sizeof(real)) {}
    std::size_t capacity() const { return storage_.size(); }
    std::uint8_t* bytes() {
        write_out();
        return storage_.data();
    }
    const std::uint8_t* bytes() const {
        write_out();
        return storage_.data();
    }

    // The form kept: the service's own bytes, and how it works the array's out
    // of them (none: the array's bytes are all there is).
    struct Kept {
        std::vector<std::uint8_t> bytes;
        void (*write_out)(const std::vector<std::uint8_t>& kept, std::uint8_t* storage) = nullptr;
    };
    // For the service that keeps a form: it, and the storage as it stands.
    Kept& kept() const { return kept_; }
    std::uint8_t* storage() const { return storage_.data(); }

private:
    void write_out() const {
        if (!kept_.write_out) return;
        const auto write = kept_.write_out;
        kept_.write_out = nullptr;
        write(kept_.bytes, storage_.data());
    }
    mutable std::vector<std::uint8_t> storage_;
    mutable Kept kept_;
};

// ---- Reals and numeric faults ---------------------------------------------

// Records a numeric fault as the pending error, unless one is pending already.
void record_fault(int error);
int pending_error();

// A value worked out in wider precision, rounded to single precision as it is
// stored (to nearest, ties to even). A value too large for single precision is an
// overflow (pending error 6), a NaN an invalid operation (pending error 5).
// Out of line, for a NaN or a value beyond single precision.
real store_unusual(double value);
inline real store(double value) {
    const real stored = static_cast<real>(value);
    // Finite unless its exponent bits are all ones: tested on the bits, which
    // takes one step fewer than a test of the magnitude.
    if ((std::bit_cast<std::uint32_t>(stored) & 0x7F80'0000) != 0x7F80'0000) return stored;
    return store_unusual(value);
}

// The sine of a value, as std::sin gives it, kept for the values met lately: a
// program that repeats its work (a sweep) works none out anew.
double sine(double value);

// ---- Checks --------------------------------------------------------------

// The program frame's record: the numeric fault waiting for its check, and the
// call stack taken by the program's own subroutine calls.
struct Record {
    int pending_error = 0;
    int stack_taken = 0;
};
inline Record record;

// The frame as at power-on: its record fresh, the sines it knows forgotten.
void reset_frame();

// Stops the program with the pending error, if there is one.
inline void check_pending_error(Where where = Where::current());

// The modelled call stack: 1536 bytes, 1520 free at the top level.
constexpr int stack_size = 1536;
constexpr int stack_free_at_top = 1520;
int stack_free();

// A subroutine call of the program's own, for as long as it lasts.
class Subroutine {
public:
    explicit Subroutine(int bytes = 4);
    ~Subroutine();
    Subroutine(const Subroutine&) = delete;
    Subroutine& operator=(const Subroutine&) = delete;

private:
    int bytes_;
};

// Stops the program with error 201 unless `room` bytes of the call stack are free.
void check_stack_room(int room, Where where = Where::current());

// ---- Ends ----------------------------------------------------------------

// Ends the program with the report "Error N at pgm-ctr: L": N the pending error if
// one is recorded, else `number`.
[[noreturn]] void error_stop(int number, Where where = Where::current());

inline void check_pending_error(Where where) {
    host::charge(host::cost::statement_check);
    if (record.pending_error != 0) error_stop(record.pending_error, where);
}

// The normal end.
[[noreturn]] void end_program();

// The report an error stop prints, for the error and its place.
std::string error_report(int number, int location);

// Starts the host under the program's name, runs the program's statements and
// ends the process with its exit status. --help, -h and --version print and end
// with 0 at once; of the other arguments, a program given `use_argument` (the
// viewer) takes one, the host's way (host::start); without it they are ignored.
[[noreturn]] void run_program(const char* name, void (*statements)(), int argc = 0, char** argv = nullptr,
                              host::ArgumentUse use_argument = nullptr);

}  // namespace frame
