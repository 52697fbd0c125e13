/*
 * Tests the runtime layer under the programs: error stops, pending faults, the modelled stack,
 * sines, keys and texts. Most cases that must end in an error run inside test::run, which hands
 * back the exit status and the report so that the test itself goes on; one case starts a real
 * probe program instead. Pending faults, stack room and queued keys are shared state, so the tests
 * that touch them begin with a fresh machine.
 */
#include "frame/frame.h"
#include "host/keyscript.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <vector>

using namespace frame;

namespace {

// The line of the probe's source that holds `statement`: its location number.
int line_of(const std::string& statement) {
    // Reads the source when the test runs, so the expected number follows edits to the probe. The
    // first line containing the statement counts, and a file that cannot be opened gives -1, as
    // does a statement not found.
    std::ifstream source(std::string(SOURCE_DIR) + "/tests/programs/probe.cpp");
    std::string line;
    for (int number = 1; std::getline(source, line); ++number)
        if (line.find(statement) != std::string::npos) return number;
    return -1;
}

// Makes a copy that keeps zero bytes, which the two-byte key texts need when compared.
std::string bytes_of(const Text& text) { return std::string(text.bytes()); }

}  // namespace

TEST(ErrorStop, ProbeReportsRefusedLocateOnStandardError) {
    // Runs as a separate process, so the exit status, both output streams and the final newline
    // are tested as a caller would see them.
    const auto result = test::run_binary("probe", {{"EGA_DISPLAY", "headless"}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Error 5 at pgm-ctr: " + std::to_string(line_of("locate(26, 1);")) + "\n");
    EXPECT_EQ(result.out, "");
}

TEST(ErrorStop, ReportsThePendingErrorInsteadOfTheNumberGiven) {
    test::fresh_machine();
    const auto stop = test::run([] {
        record_fault(6);
        record_fault(11);   // the first fault wins
        error_stop(5);
    });
    EXPECT_EQ(stop.status, 1);
    // The 19 characters compared end at the colon, so the location that follows is left open. The
    // 5 passed in gives way to the recorded 6.
    EXPECT_EQ(stop.report.substr(0, 19), "Error 6 at pgm-ctr:");
    EXPECT_EQ(pending_error(), 0);
}

TEST(ErrorStop, ReportText) {
    // Error numbers up to 255 carry a location, and larger ones are reported alone.
    EXPECT_EQ(error_report(201, 42), "Error 201 at pgm-ctr: 42");
    EXPECT_EQ(error_report(300, 42), "Error 300");   // no location past 255
}

TEST(PendingError, CheckRaisesTheFirstFaultThenIsClear) {
    test::fresh_machine();
    check_pending_error();   // nothing pending: returns
    const auto stop = test::run([] {
        record_fault(11);
        record_fault(5);
        check_pending_error();
    });
    EXPECT_EQ(stop.status, 1);
    // rfind with position 0 can only match at the start, so this tests for a prefix. The 11 was
    // recorded before the 5 and is therefore the one reported.
    EXPECT_EQ(stop.report.rfind("Error 11 at pgm-ctr: ", 0), 0u) << stop.report;
    EXPECT_EQ(pending_error(), 0);
}

TEST(PendingError, StoreRoundsToSingleAndRecordsFaults) {
    test::fresh_machine();
    // The double 0.1 and the single 0.1f differ, so equality holds only if the value was really
    // rounded.
    EXPECT_EQ(store(0.1), 0.1f);
    EXPECT_EQ(store(double(6.17004633f) + double(0.01f)), 6.17004633f + 0.01f);
    EXPECT_EQ(pending_error(), 0);
    // 1e300 is far beyond the largest single, about 3.4e38. The fault is only recorded, and
    // execution continues.
    store(1e300);
    EXPECT_EQ(pending_error(), 6);
    // Clears the pending 6 first. As the first fault wins, the 5 for the NaN would otherwise never
    // be seen.
    test::fresh_machine();
    store(std::nan(""));
    EXPECT_EQ(pending_error(), 5);
    test::fresh_machine();
}

TEST(StackRoom, ModelledStackOf1520FreeBytesAtTopLevel) {
    test::fresh_machine();
    EXPECT_EQ(stack_free(), 1520);
    // Asking for exactly the free amount is allowed, and one byte more stops with error 201.
    EXPECT_EQ(test::run([] { check_stack_room(1520); }).status, 0);
    EXPECT_EQ(test::run([] { check_stack_room(1092); }).status, 0);
    const auto stop = test::run([] { check_stack_room(1521); });
    EXPECT_EQ(stop.report.rfind("Error 201 at pgm-ctr: ", 0), 0u) << stop.report;
    {
        // The object holds its 8 bytes for as long as it lives, leaving 1520 - 8 = 1512. The
        // request for 1520 that passed before now fails, and the end of the block gives the bytes
        // back.
        Subroutine call(8);
        EXPECT_EQ(stack_free(), 1512);
        EXPECT_EQ(test::run([] { check_stack_room(1520); }).status, 1);
    }
    EXPECT_EQ(stack_free(), 1520);
}

// The sines kept are found again in the order met, out of order, after more values
// than are kept (all forgotten, then kept anew) and after a fresh start: each is
// std::sin's, to the bit, the sign of 0 and a NaN's bits included.
TEST(Sine, GivesStdSinToTheBitInAnyOrderAndBeyondWhatIsKept) {
    // Comparing bit patterns tells 0.0 from -0.0, which == treats as equal.
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    test::fresh_machine();
    EXPECT_EQ(bits(sine(0.0)), bits(0.0));
    EXPECT_EQ(bits(sine(-0.0)), bits(-0.0));
    EXPECT_EQ(sine(std::acos(-1.0) / 2), 1.0);
    EXPECT_TRUE(std::isnan(sine(std::nan(""))));
    std::vector<double> values;
    for (int i = 0; i < 5000; ++i) values.push_back(static_cast<float>(i * 0.01f));   // the sweep's kind of angles
    const auto check = [&](const char* order) {
        // A failed assertion returns from this lambda only, so the remaining orders are still
        // tried.
        for (double v : values) ASSERT_EQ(bits(sine(v)), bits(std::sin(v))) << order << " " << v;
    };
    // The first 618 angles, 0 to about 6.17.
    const std::vector<double> sweep(values.begin(), values.begin() + 618);
    for (int round = 0; round < 3; ++round) {   // a short run repeated: found in order
        for (double v : sweep) ASSERT_EQ(bits(sine(v)), bits(std::sin(v))) << v;
    }
    check("first met");
    check("again");
    std::reverse(values.begin(), values.end());
    check("reversed");
    // The values are still reversed here, so the fresh start is followed by the largest angle
    // first.
    test::fresh_machine();
    check("after a fresh start");
    EXPECT_EQ(bits(sine(-0.0)), bits(-0.0));
    EXPECT_EQ(bits(sine(0.0)), bits(0.0));
}

TEST(KeyTexts, PollGivesEmptyOneByteOrExtendedTexts) {
    test::fresh_machine();
    // Each poll takes the next key of this script. A nonzero first byte gives a text of that byte
    // alone, while a zero first byte gives both bytes, so {0, 59} becomes the text 00 3B.
    host::reset_machine({{0, {27, 0x01}}, {0, {'g', 0x22}}, {0, {0, 59}}, {0, {3, 0x2E}}});
    const Text escape = poll_key();
    EXPECT_EQ(bytes_of(escape), "\x1b");
    // Equality is reported as -1 for true and 0 for false.
    EXPECT_EQ(texts_equal(escape, char_text(27)), -1);
    const Text g = poll_key();
    EXPECT_EQ(bytes_of(g), "g");
    EXPECT_EQ(texts_equal(g, Text("G")), 0);   // letter case matters
    const Text f1 = poll_key();
    // The length is given explicitly because the literal starts with a zero byte, where a plain C
    // string would end.
    EXPECT_EQ(bytes_of(f1), std::string("\0\x3b", 2));
    EXPECT_EQ(texts_equal(f1, char_text(0)), 0);   // equal lengths are needed
    EXPECT_EQ(bytes_of(poll_key()), "\x03");        // Ctrl-C is an ordinary key
    const Text none = poll_key();
    EXPECT_TRUE(none.empty());
    // No key at all must not match any of the constants, so a comparison after an empty poll is
    // simply false.
    for (const char* constant : {"\x1b", "G", "E"}) EXPECT_EQ(texts_equal(none, Text(constant)), 0);
    host::reset_machine({});
}

TEST(KeyTexts, CharTextRefusesCodesOutside0To255) {
    test::fresh_machine();
    EXPECT_EQ(bytes_of(char_text(255)), "\xff");
    // These are the nearest codes on either side of the permitted range.
    for (int code : {256, -1}) {
        const auto stop = test::run([code] { char_text(code); });
        EXPECT_EQ(stop.report.rfind("Error 5 at pgm-ctr: ", 0), 0u) << code;
    }
}

TEST(Texts, LengthLimitIs32750Bytes) {
    test::fresh_machine();
    const std::string longest(max_text_length, 'x');
    EXPECT_EQ(Text(longest).length(), 32'750u);
    EXPECT_EQ(test::run([&] { Text(longest + "x"); }).report.rfind("Error 15 at pgm-ctr: ", 0), 0u);
    // Both operands are within the limit, but the joined length of 32,751 is not, so the check has
    // to cover the result.
    EXPECT_EQ(test::run([&] { concatenate_text(Text(longest), Text("y")); }).report.rfind("Error 15", 0), 0u);
    EXPECT_EQ(bytes_of(concatenate_text(Text("B:demo"), Text(".BLU"))), "B:demo.BLU");
    EXPECT_EQ(bytes_of(concatenate_text(Text(), Text("demo"))), "demo");
}
