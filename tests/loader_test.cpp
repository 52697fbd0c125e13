/*
 * Checks how a picture stored as one file per colour plane is read into page 1 of the display's
 * memory, and which error number ends a load that fails. Most tests write files with a known
 * pattern, call the loader through test::run, and compare the planes byte by byte with the pattern
 * and with the 5Ah filler around it. The display, the load segment and the current directory are
 * shared by the whole process, so the fixture prepares them before each test. Tests that loop over
 * cases call SetUp and TearDown themselves for each round.
 */
#include "viewer/loader.h"

#include "screen/screen.h"
#include "tests/support.h"
#include "viewer/memory_image.h"
#include "viewer/upper_case.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

using namespace viewer;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

namespace {

// The data of plane `plane`: a pattern that differs from plane to plane and byte to byte.
Bytes plane_data(int plane, std::size_t length) {
    Bytes data(length);
    // The cast keeps the low eight bits. Byte 3 of plane 2 is 21 + 122 + 1 = 144, or 90h; the
    // first bytes of the four planes are 1, 62, 123 and 184, so data in the wrong plane shows at
    // once.
    for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + plane * 61 + 1);
    return data;
}

// The defaults, A000h and 8000h, are the address of page 1 in display memory. Segment and offset
// only go into the header; the data depends on plane and length alone.
Bytes image_file(int plane, std::size_t length, std::uint16_t segment = 0xA000, std::uint16_t offset = 0x8000) {
    return image_file_bytes(segment, offset, plane_data(plane, length));
}

// An existing file is replaced, which some cases use to spoil one file of a complete set. The
// stream closes on return, so the loader finds all bytes written.
void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs in a fresh directory as the current one, with the screen set up as the
// viewer sets it up and page 1 filled with 5Ah, so that what a load leaves alone shows.
class Loader : public ::testing::Test {
protected:
    void SetUp() override {
        test::fresh_machine();
        // The looping tests call SetUp again after GoogleTest has called it, when the current
        // directory is already a test folder. Without this condition that folder would be
        // remembered, and TearDown would never lead back to the starting one.
        if (previous_.empty()) previous_ = fs::current_path();
        directory_ = test::temporary_directory("set");
        fs::current_path(directory_);
        test::run([] { screen::set_screen(9, 0, 0); });
        // The filler goes in after set_screen, so that nothing the mode change does to the planes
        // can wipe it out.
        for (auto& plane : host::display.planes)
            std::fill(plane + host::page_size, plane + 2 * host::page_size, 0x5A);
    }
    void TearDown() override { fs::current_path(previous_); }

    // The extension brings its own dot, so the start "demo" gives demo.BLU. Each file holds the
    // pattern of its own plane.
    void write_set(const std::string& name_start, std::size_t length = picture_bytes) {
        for (const PlaneFile& file : plane_files)
            write_file(directory_ / (name_start + file.extension), image_file(file.plane, length));
    }
    host::Exit load(const std::string& prefix, const std::string& base) {
        return test::run([&] { load_plane_picture(Text(prefix), Text(base)); });
    }

    fs::path directory_;

private:
    fs::path previous_;
};

// Plane `plane` of page 1 holds `length` bytes of its pattern, then 5Ah up to FFFFh.
void expect_plane_loaded(int plane, std::size_t length) {
    // A length of 0 asks for an untouched page, and one equal to the page size for no filler at
    // all. The ASSERT stops at the first wrong byte, which spares a message for each of the
    // thousands after it, but it leaves only this helper and the calling test goes on.
    const Bytes data = plane_data(plane, length);
    const std::uint8_t* page_1 = host::display.planes[plane] + host::page_size;
    for (std::size_t i = 0; i < host::page_size; ++i) {
        const std::uint8_t expected = i < length ? data[i] : 0x5A;
        ASSERT_EQ(page_1[i], expected) << "plane " << plane << " byte " << i;
    }
}

void expect_page_0_blank() {
    // Page 0 never gets the filler, so a stray write there shows as a byte other than 0.
    for (const auto& plane : host::display.planes)
        for (int i = 0; i < host::page_size; ++i) ASSERT_EQ(plane[i], 0) << "page 0 byte " << i;
}

int reported_error(const host::Exit& exit) {
    if (exit.status == 0) return 0;
    // atoi stops at the first character that is no digit: "Error 53 at pgm-ctr: 12" gives 53. The
    // report must therefore begin with the word Error and one space.
    return std::atoi(exit.report.c_str() + std::string("Error ").size());
}

int open_descriptors() {
    int count = 0;
    // The iterator has a descriptor open on this folder while it counts, so the number is too high
    // by that one. Only the difference between two calls means anything.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

TEST_F(Loader, WholeSetFillsPage1WhicheverPageIsActive) {
    for (const int active : {0, 1}) {
        SetUp();
        write_set("demo");
        // This comes after SetUp has filled page 1, so setting the same mode with another active
        // page must leave the 5Ah bytes alone for the checks below to hold.
        test::run([&] { screen::set_screen(9, active, 0); });
        const auto exit = load("", "demo");
        ASSERT_EQ(exit.status, 0) << exit.report;
        for (const PlaneFile& file : plane_files) expect_plane_loaded(file.plane, picture_bytes);
        expect_page_0_blank();
        // A finished load leaves all four planes writable and the load segment back at the
        // program's data, whatever plane came last.
        EXPECT_EQ(host::display.map_mask, 0x0F);
        EXPECT_EQ(load_segment(), data_segment);
        EXPECT_EQ(screen::state.active_page, active);
        EXPECT_EQ(host::display.visible_page, 0);
        TearDown();
    }
}

// One case per edge of the format: the files written, what each plane must hold
// afterwards (bytes of its pattern stored), and the error the load stops with.
struct Case {
    const char* name;
    // Called with the fixture's new directory before the load; a case that is to find nothing
    // leaves it empty.
    std::function<void(const fs::path&)> files;
    const char* prefix;
    const char* base;
    int error;
    // Indexed by plane: blue, green, red, intensity, the order in which the files are loaded.
    std::size_t stored[4];
    // Each plane is selected before its file is opened, so after an error the mask still has the
    // bit of the plane that failed: 01h blue, 02h green, 04h red. After a full load it is 0Fh.
    std::uint8_t map_mask_after;
};

void each_plane(const fs::path& directory, const std::string& start, const std::function<Bytes(int)>& bytes) {
    for (const PlaneFile& file : plane_files) write_file(directory / (start + file.extension), bytes(file.plane));
}

// Where a load stops, the planes before the bad file keep their data and those after it keep the
// filler. For the 40000-byte case the window starts at 8000h, or 32768, and ends at 65535, so
// 32768 bytes fit and the remaining 7232 are dropped.
const Case cases[] = {
    {"prefix B: goes before the base with nothing in between",
     [](const fs::path& d) { each_plane(d, "B:demo", [](int p) { return image_file(p, picture_bytes); }); },
     "B:", "demo", 0, {28000, 28000, 28000, 28000}, 0x0F},
    {"the header's segment and offset never matter",
     [](const fs::path& d) { each_plane(d, "demo", [](int p) { return image_file(p, 500, 0x1234, 0x0000); }); },
     "", "demo", 0, {500, 500, 500, 500}, 0x0F},
    {"data shorter than length stores what is there and no more",
     [](const fs::path& d) {
         // The header still says 300, but the file ends 120 bytes after it.
         each_plane(d, "demo", [](int p) {
             Bytes bytes = image_file(p, 300);
             bytes.resize(header_size + 120);
             return bytes;
         });
     },
     "", "demo", 0, {120, 120, 120, 120}, 0x0F},
    {"length 0 stores nothing",
     [](const fs::path& d) { each_plane(d, "demo", [](int p) { return image_file(p, 0); }); },
     "", "demo", 0, {0, 0, 0, 0}, 0x0F},
    {"the end byte and whatever follows it are ignored",
     [](const fs::path& d) {
         each_plane(d, "demo", [](int p) {
             Bytes bytes = image_file(p, 40);
             for (std::uint8_t junk : {0xEE, 0xEE, 0xEE}) bytes.push_back(junk);
             return bytes;
         });
     },
     "", "demo", 0, {40, 40, 40, 40}, 0x0F},
    {"a missing demo.RED stops with 53 after blue and green, the Map Mask left at 04h",
     [](const fs::path& d) {
         // The intensity file is there and sound, yet its plane must stay at 0 bytes: nothing
         // after the missing red file is read.
         write_file(d / "demo.BLU", image_file(0, picture_bytes));
         write_file(d / "demo.GRN", image_file(1, picture_bytes));
         write_file(d / "demo.INT", image_file(3, picture_bytes));
     },
     "", "demo", 53, {28000, 28000, 0, 0}, 0x04},
    {"a wrong kind byte stops with 54",
     [](const fs::path& d) {
         Bytes bytes = image_file(0, picture_bytes);
         bytes[0] = 0xFE;
         write_file(d / "demo.BLU", bytes);
     },
     "", "demo", 54, {0, 0, 0, 0}, 0x01},
    {"a file shorter than its header stops with 54",
     [](const fs::path& d) {
         // The three bytes are the kind and the segment, so the header breaks off before the
         // offset.
         write_file(d / "demo.BLU", image_file(0, picture_bytes));
         write_file(d / "demo.GRN", {0xFD, 0x00, 0xA0});
     },
     "", "demo", 54, {28000, 0, 0, 0}, 0x02},
    {"six bytes, one short of the header, stop with 54",
     [](const fs::path& d) {
         // Here the header breaks off in the middle of the length, after its low byte 60h.
         write_file(d / "demo.BLU", image_file(0, picture_bytes));
         write_file(d / "demo.GRN", {0xFD, 0x00, 0xA0, 0x00, 0x80, 0x60});
     },
     "", "demo", 54, {28000, 0, 0, 0}, 0x02},
    {"the whole header and no data stores nothing and goes on",
     [](const fs::path& d) {
         // The green file is then replaced by a bare header: kind FDh, segment A000h, offset 8000h
         // and length 6D60h, which is 28000, each low byte first. It promises a full plane and has
         // none of it.
         each_plane(d, "demo", [](int p) { return image_file(p, picture_bytes); });
         write_file(d / "demo.GRN", {0xFD, 0x00, 0xA0, 0x00, 0x80, 0x60, 0x6D});
     },
     "", "demo", 0, {28000, 0, 28000, 28000}, 0x0F},
    {"a length past the end of the window stores what fits, up to offset FFFFh",
     [](const fs::path& d) { each_plane(d, "demo", [](int p) { return image_file(p, 40000); }); },
     "", "demo", 0, {32768, 32768, 32768, 32768}, 0x0F},
    {"a directory named demo.BLU is refused with 75",
     [](const fs::path& d) { fs::create_directory(d / "demo.BLU"); },
     "", "demo", 75, {0, 0, 0, 0}, 0x01},
    {"a lower-case set is found",
     [](const fs::path& d) {
         // "demo." takes up indexes 0 to 4, so name[5] is the first letter of the extension and
         // decides the plane.
         for (const char* name : {"demo.blu", "demo.grn", "demo.red", "demo.int"})
             write_file(d / name, image_file(name[5] == 'b' ? 0 : name[5] == 'g' ? 1 : name[5] == 'r' ? 2 : 3, picture_bytes));
     },
     "", "demo", 0, {28000, 28000, 28000, 28000}, 0x0F},
    {"the exact name wins over one that matches without regard to case",
     [](const fs::path& d) {
         // The upper-case files hold a single 0 byte, so picking one of them would stop the load
         // instead of storing 64 bytes. The case needs a file system that tells the two names
         // apart.
         each_plane(d, "demo", [](int p) { return image_file(p, 64); });
         each_plane(d, "DEMO", [](int) { return Bytes{0x00}; });
     },
     "", "demo", 0, {64, 64, 64, 64}, 0x0F},
    {"a missing directory stops with 76",
     [](const fs::path&) {},
     "nowhere/", "demo", 76, {0, 0, 0, 0}, 0x01},
    {"a missing file stops with 53",
     [](const fs::path&) {},
     "", "demo", 53, {0, 0, 0, 0}, 0x01},
};

TEST_F(Loader, EdgeCasesOfTheFormat) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.files(directory_);
        // Counted after the case's files are written and closed, so that any difference afterwards
        // comes from the load.
        const int descriptors = open_descriptors();
        const auto exit = load(c.prefix, c.base);
        EXPECT_EQ(reported_error(exit), c.error) << exit.report;
        EXPECT_EQ(open_descriptors(), descriptors) << "a file was left open";
        for (int plane = 0; plane < 4; ++plane) expect_plane_loaded(plane, c.stored[plane]);
        expect_page_0_blank();
        EXPECT_EQ(host::display.map_mask, c.map_mask_after);
        // An error ends the load before the segment is set back, so it still points at display
        // memory.
        EXPECT_EQ(load_segment(), c.error == 0 ? data_segment : display_segment);
        TearDown();
    }
}

TEST_F(Loader, ErrorIsReportedAtTheCallersStatement) {
    // The load must stay on the very next line and in one piece: a line put between the two would
    // make the expected number wrong.
    const int line = __LINE__ + 1;
    const auto exit = test::run([] { load_plane_picture(Text(""), Text("demo")); });
    EXPECT_EQ(exit.report, "Error 53 at pgm-ctr: " + std::to_string(line));
}

TEST_F(Loader, FifoIsRefusedWithoutWaiting) {
    // A plain open of a FIFO for reading waits until something opens it for writing. Nothing does
    // here, so a loader that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo((directory_ / "demo.BLU").c_str(), 0600), 0);
    const auto exit = load("", "demo");
    EXPECT_EQ(reported_error(exit), 75);
}

TEST_F(Loader, DeviceIsRefused) {
    EXPECT_EQ(reported_error(test::run([] { load_image_file(Text("/dev/null"), 0x8000); })), 75);
    host::InputFile device;
    // The same refusal seen one level lower, where it is a FileError and not yet error 75; the
    // refused file must not stay open.
    EXPECT_EQ(device.open("/dev/zero"), host::FileError::not_a_regular_file);
    EXPECT_FALSE(device.is_open());
}

TEST_F(Loader, NameIsCutTo256Characters) {
    // Linux allows at most 255 bytes in one file name, so a path of 256 characters needs a folder:
    // 200 + 1 for the slash + 51 + 4 for the extension.
    const std::string folder(200, 'd');
    fs::create_directory(directory_ / folder);
    const std::string file = folder + "/" + std::string(55 - 4, 'f') + ".BLU";   // 256 characters
    ASSERT_EQ(file.size(), 256u);
    write_file(directory_ / file, image_file(0, 64));
    const auto exit = test::run([&] {
        // load_image_file is called directly, so the plane and the segment have to be chosen
        // first. The XYZ lies beyond character 256, and the file is found only if it is cut off.
        select_write_planes(0x01);
        set_load_segment(0xA000);
        load_image_file(Text(file + "XYZ"), 0x8000);
    });
    EXPECT_EQ(exit.status, 0) << exit.report;
    expect_plane_loaded(0, 64);
}

TEST_F(Loader, WritesGoThroughTheMapMask) {
    write_file(directory_ / "both", image_file(0, 10));
    const auto exit = test::run([] {
        // Negative numbers stand for the upper half of the 16-bit range: 65536 - 24576 = 40960,
        // which is A000h, and 65536 - 32768 is 8000h.
        set_load_segment(-24576);   // A000h
        select_write_planes(0x05);
        load_image_file(Text("both"), -32768);   // 8000h
    });
    ASSERT_EQ(exit.status, 0) << exit.report;
    EXPECT_EQ(host::display.sequencer_index, 0x02);
    EXPECT_EQ(host::display.map_mask, 0x05);
    expect_plane_loaded(0, 10);
    expect_plane_loaded(1, 0);
    // Mask 05h has bits 0 and 2 set, so plane 2 gets the same bytes as plane 0.
    // expect_plane_loaded would look for plane 2's own pattern and cannot be used.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(host::display.planes[2][host::page_size + i], plane_data(0, 10)[i]);
    expect_plane_loaded(3, 0);
}

TEST_F(Loader, WithoutAnOffsetTheHeadersGoesIntoTheDataArea) {
    // The header's offset 0100h decides where the data goes, but its segment 1234h does not: the
    // load segment in force is the data segment.
    write_file(directory_ / "saved", image_file(2, 16, 0x1234, 0x0100));
    // The area is zeroed first so that the bytes just outside the data, at FFh and at 100h + 16 =
    // 110h, show any write that strays.
    std::fill(data_area(), data_area() + window_size, 0);
    const auto exit = test::run([] { load_image_file(Text("saved")); });
    ASSERT_EQ(exit.status, 0) << exit.report;
    const Bytes data = plane_data(2, 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(data_area()[0x100 + i], data[i]);
    EXPECT_EQ(data_area()[0xFF], 0);
    EXPECT_EQ(data_area()[0x110], 0);
    expect_plane_loaded(0, 0);
}

TEST_F(Loader, ArgumentsOutOfRange) {
    // Offsets run from -65536 to 65535. The two just outside give error 5, while -65536 is
    // accepted and gets as far as the missing file, hence 53. A segment that is too large gives 6
    // instead.
    EXPECT_EQ(reported_error(test::run([] { set_load_segment(65536); })), 6);
    EXPECT_EQ(reported_error(test::run([] { load_image_file(Text("x"), 65536); })), 5);
    EXPECT_EQ(reported_error(test::run([] { load_image_file(Text("x"), -65537); })), 5);
    EXPECT_EQ(reported_error(test::run([] { load_image_file(Text("x"), -65536); })), 53);
    test::run([] { set_load_segment(0xA000); });
    EXPECT_EQ(load_segment(), 0xA000);
    // Called with no argument it goes back to the data segment, which shows because another one
    // was set just before.
    test::run([] { set_load_segment(); });
    EXPECT_EQ(load_segment(), data_segment);
}

TEST(UpperCaseText, LettersOfCodePage437) {
    std::string all;
    // Each byte stands at the index equal to its own value, so upper[byte] below is what that byte
    // was turned into.
    for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
    const frame::Text upper = upper_case_text(frame::Text(all));
    const std::map<int, int> letters = {{0x84, 0x8E}, {0x94, 0x99}, {0x81, 0x9A}, {0x82, 0x90},
                                        {0xA4, 0xA5}, {0x86, 0x8F}, {0x87, 0x80}};
    ASSERT_EQ(upper.length(), 256u);
    for (int byte = 0; byte < 256; ++byte) {
        // A byte is expected back unchanged unless it is a plain small letter or listed above;
        // 85h, for one, stays 85h.
        int expected = byte;
        if (byte >= 'a' && byte <= 'z') expected = byte - 0x20;
        if (letters.count(byte)) expected = letters.at(byte);
        EXPECT_EQ(upper[byte], expected) << "byte " << byte;
    }
    EXPECT_TRUE(upper_case_text(frame::Text()).empty());
}

}  // namespace
