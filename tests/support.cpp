/*
 * Gives the tests their scaffolding: programs run as child processes, PNG pictures read, written
 * and compared, and a folder for each test. The first call of test_folder() makes that folder and
 * stores its path in file-level state; captured output, mismatch pictures and the "started" record
 * all go below it. When a test ends, a listener reads the record, ends what still runs, removes or
 * keeps the folder and clears the state for the next test. Comparisons flow from PNG files or the
 * emulated display into Snapshot values, and from there into one report of every kind of
 * difference found.
 */
#include "tests/support.h"

#include "tests/process.h"

#include "frame/frame.h"
#include "screen/screen.h"
#include "host/keyscript.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test {

// The pattern goes in after the reset, so nothing the reset leaves in the planes can be seen by a
// test. 0xA5 is 10100101 in binary, a mix of set and clear bits, so neither a cleared nor a fully
// set byte passes for untouched memory.
void fresh_machine(const std::vector<host::ScriptKey>& keys) {
    screen::fresh_machine(keys);
    for (auto& plane : host::display.planes) std::fill(std::begin(plane), std::end(plane), 0xA5);
}

// Takes a plain function pointer; the template run() in the header reaches its callable through a
// static pointer and a lambda without captures. Only host::Exit is caught here, so any other
// exception goes on to the caller.
host::Exit run_statements(void (*statements)()) {
    try {
        statements();
    } catch (const host::Exit& exit) {
        return exit;
    }
    return {};
}

// Binary mode keeps each byte as it is. When the file cannot be opened, nothing is inserted into
// the string stream and the result is an empty string, the same as for an empty file.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
// Inside single quotes the shell treats every character literally except the single quote itself,
// so only that one needs care. Empty text becomes '' and still counts as one word.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // Ends the quoted part, adds an escaped quote and opens a new quoted part: it's becomes
        // 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// Each run gets its own numbered folder, so the output of two runs in one test never mixes. With
// no directory given, the program also starts in that folder, next to its own "out" and "err"
// files.
RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& environment, const std::string& directory) {
    const std::string work = temporary_directory("run");
    std::vector<std::string> argv{std::string(BIN_DIR) + "/" + program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t pid = start_process(argv, environment, directory.empty() ? work : directory, work + "/out", -1,
                                    work + "/err");
    RunResult result;
    // A status of -1 stands for a program that did not start (the default stays) or gave no exit
    // status within the two minutes.
    if (pid > 0) result.status = wait_for_exit(pid, std::chrono::minutes(2)).value_or(-1);
    // A status of 139 becomes -1, while 128 stays as it is. A program that itself exits with a
    // code above 128 is reported as -1 too.
    if (result.status > 128) result.status = -1;   // ended by a signal
    // Read only after the wait, when the program has had its time to write. If it never started, a
    // file that does not exist simply reads as empty.
    result.out = slurp(work + "/out");
    result.err = slurp(work + "/err");
    return result;
}

RunResult run_binary(const std::string& program, const std::map<std::string, std::string>& environment,
                     const std::string& directory) {
    return run_program(program, {}, environment, directory);
}

RunResult run_tool(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& directory) {
    return run_program(program, arguments, {}, directory);
}

namespace {
// Fills the snapshot from an open file, which stays the caller's to close. On false the snapshot
// may be half filled, so read_snapshot() throws it away.
bool read_png(std::FILE* file, Snapshot& snapshot) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here: setjmp returns 0 the first time and non-zero
    // when a later libpng call fails, which then ends in this cleanup.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    snapshot.width = static_cast<int>(png_get_image_width(png, info));
    snapshot.height = static_cast<int>(png_get_image_height(png, info));
    // The buffer below holds one byte per pixel. An RGB row would need three, so other colour
    // types must be turned away before any row is read.
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) {
        ADD_FAILURE() << "the PNG is not indexed";
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Spreads packed pixels to one byte each: a 640-pixel row at 4 bits takes 320 bytes in the
    // file and 640 here. It has to be set before the rows are read.
    if (png_get_bit_depth(png, info) < 8) png_set_packing(png);
    png_colorp palette = nullptr;
    int entries = 0;
    // The palette pointer refers to memory held by the info structure, so the colours are copied
    // before that is destroyed.
    png_get_PLTE(png, info, &palette, &entries);
    for (int i = 0; i < entries; ++i) snapshot.palette.push_back({palette[i].red, palette[i].green, palette[i].blue});
    int unit = 0;
    // Without a pHYs chunk the call leaves both values at 0, which is how a snapshot says it has
    // no pixel aspect. The unit is not kept.
    png_get_pHYs(png, info, &snapshot.phys_x, &snapshot.phys_y, &unit);
    snapshot.pixels.resize(static_cast<std::size_t>(snapshot.width) * snapshot.height);
    std::vector<png_bytep> rows(snapshot.height);
    // The rows point into the one pixel buffer, so the buffer must not be resized from here until
    // the image has been read.
    for (int y = 0; y < snapshot.height; ++y) rows[y] = &snapshot.pixels[static_cast<std::size_t>(y) * snapshot.width];
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}
}  // namespace

// Both failures are recorded without stopping the test, and the caller gets an empty snapshot
// whose at() answers -1 for every position.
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

// Uses libpng's simplified reader, which converts other colour types itself. An unreadable file
// gives nothing and does not fail the test, unlike read_snapshot().
std::optional<RgbImage> read_rgb(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    // Set after the first call, which fills in the file's own format, and before the size is
    // computed, since PNG_IMAGE_SIZE depends on it: three bytes per pixel here.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return std::nullopt;
    RgbImage out{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    // Packs each group of three bytes, red highest: 0x12, 0x34, 0x56 become 0x123456.
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3)
        out.pixels.push_back(std::uint32_t{bytes[i]} << 16 | bytes[i + 1] << 8 | bytes[i + 2]);
    return out;
}

namespace {

// The running test's folder ("" until it is made), and the registry link naming it.
std::string current_folder, current_link;

// Parameterised tests have slashes in their names, which would act as path separators:
// Sizes/Draw.Fits/3 becomes Sizes_Draw.Fits_3. Outside a running test there is no test info, and
// the name is "test".
std::string folder_name_of_test() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "test";
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
    // Short, so that the sockets made in it stay within a socket path's 108 bytes.
    return name.substr(0, 48);
}

// The folder of links to the test folders of a ctest run, where its cleanup
// fixture finds them; none when the tests are run by hand.
std::string leftovers_registry() {
    // A variable that is not set and one that is empty both come out as "", which test_folder()
    // takes as no registry.
    const char* registry = std::getenv("EGA_TEST_LEFTOVERS");
    return registry ? registry : "";
}

}  // namespace

// Later calls return the stored path until the listener clears it at the test's end. The path is
// stored only once the folder exists, so after a throw the next call tries again.
std::string test_folder() {
    if (!current_folder.empty()) return current_folder;
    const char* tmpdir = std::getenv("TMPDIR");
    // Made absolute: some tests change the current folder.
    std::string base = std::filesystem::absolute(tmpdir && *tmpdir ? tmpdir : "/tmp").lexically_normal().string();
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // mkdtemp replaces the six X in place and requires them to be the last characters. They also
    // keep apart two tests whose names agree in their first 48 characters.
    std::string path = base + "/ega-" + folder_name_of_test() + "-XXXXXX";
    if (!::mkdtemp(path.data()))
        throw std::runtime_error("no test folder could be made in " + base + ": " + std::strerror(errno));
    current_folder = path;
    if (const std::string registry = leftovers_registry(); !registry.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(registry, ignored);
        current_link = registry + "/" + std::filesystem::path(path).filename().string();
        // A link that cannot be made is no reason to fail the test. Its name is cleared so that
        // nothing is unlinked at the end.
        if (::symlink(path.c_str(), current_link.c_str()) != 0) current_link.clear();
    }
    return current_folder;
}

// The counter runs on through the whole process, so names stay distinct even when the same one is
// asked for twice: run-1, run-2. A slash, as a golden picture's name may have, becomes an
// underscore to keep the result one folder deep.
std::string temporary_directory(const std::string& name) {
    static int counter = 0;
    std::string safe = name;
    for (char& c : safe)
        if (c == '/') c = '_';
    const auto path = std::filesystem::path(test_folder()) / (safe + "-" + std::to_string(++counter));
    std::filesystem::create_directories(path);
    return path.string();
}

void record_started(const std::string& line) {
    // The stream is a temporary, so the line is written out and the file closed before the call
    // returns. A crash of the test right afterwards does not lose it.
    std::ofstream(test_folder() + "/started", std::ios::app) << line << "\n";
}

// A pid of 0 or less is ignored, so the result of a failed start can be passed in directly. If the
// process is already gone, the start time is recorded as -1, which still_running() never matches.
void record_process(int pid) {
    if (pid > 0) record_started("process " + std::to_string(pid) + " " + std::to_string(process_start_time(pid)));
}

namespace {
// State letter and start time of a process, from /proc/PID/stat (after the name,
// which may hold blanks and parentheses).
bool process_stat(int pid, char& state, long long& start) {
    // A process that no longer exists has no such file; the text is then empty, no parenthesis is
    // found and the result is false.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The search runs from the end because the name may itself hold a parenthesis: in "12 (a) b) S
    // 1" only the last one closes the name.
    const auto name_end = text.rfind(')');
    if (name_end == std::string::npos) return false;
    std::istringstream fields(text.substr(name_end + 1));
    std::string field;
    // Counting starts at 3, since fields 1 and 2, the pid and the name, lie before the text that
    // is split here.
    for (int number = 3; fields >> field; ++number) {
        if (number == 3) state = field.empty() ? '?' : field[0];
        if (number == 22) {
            start = std::atoll(field.c_str());
            return true;
        }
    }
    return false;
}

// Whether the process that was started at `start` still runs under `pid`.
bool still_running(int pid, long long start) {
    char state = '?';
    long long now = -1;
    // A pid that now belongs to another process shows a different start time and counts as ended,
    // so end_leftovers() does not signal a stranger.
    if (!process_stat(pid, state, now) || now != start) return false;
    if (state == 'Z' || state == 'X') {
        ::waitpid(pid, nullptr, WNOHANG);   // reaped here if it is this process's child
        return false;
    }
    return true;
}
}  // namespace

// Looks at the pid alone, with no start time to compare, so a process that has taken over the
// number counts as running.
bool running(int pid) {
    char state = '?';
    long long start = -1;
    return process_stat(pid, state, start) && state != 'Z' && state != 'X';
}

long long process_start_time(int pid) {
    char state = '?';
    long long start = -1;
    return process_stat(pid, state, start) ? start : -1;
}

// Tmux servers are asked to end while the record is read; the rest is collected first and handled
// afterwards, processes before the files they may leave. A folder without a record, or a line of
// an unknown kind, causes no action.
void end_leftovers(const std::string& folder) {
    std::ifstream in(folder + "/started");
    std::vector<std::pair<int, long long>> processes;
    std::vector<std::pair<int, int>> x_servers;
    std::vector<std::pair<std::string, unsigned long long>> sockets;
    std::vector<std::string> mounts;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "process") {
            int pid = 0;
            long long start = -1;
            // The pid must be positive because kill() takes 0 and negative numbers as whole
            // process groups.
            if (words >> pid >> start && pid > 0) processes.emplace_back(pid, start);
        } else if (kind == "tmux") {
            std::string socket;
            // Takes the rest of the line after the blanks, so a path with spaces stays whole.
            std::getline(words >> std::ws, socket);
            struct stat status;
            // Asks tmux only if the path is still a socket; lstat does not follow a symbolic link
            // put in its place.
            if (::lstat(socket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode))
                std::system(std::string("timeout 5 tmux -S ").append(test::quoted(socket)).append(" kill-server >/dev/null 2>&1").c_str());
        } else if (kind == "xvfb") {
            int pid = 0, display = -1;
            if (words >> pid >> display) x_servers.emplace_back(pid, display);
        } else if (kind == "socket") {
            std::string path;
            unsigned long long inode = 0;
            // The path is read as a single word here, because the inode follows it on the same
            // line.
            if (words >> path >> inode) sockets.emplace_back(path, inode);
        } else if (kind == "mount") {
            std::string path;
            std::getline(words >> std::ws, path);
            mounts.push_back(path);
        }
    }
    // Asked first, then made to end.
    for (const int signal : {SIGTERM, SIGKILL}) {
        // Tracks whether this round signalled anything. If SIGTERM ended them all, the second
        // round finds none and SIGKILL is never sent.
        bool any = false;
        for (const auto& [pid, start] : processes)
            if (still_running(pid, start)) ::kill(pid, signal), any = true;
        if (!any) break;
        // Each round waits up to three seconds, so stubborn processes cost about six in all. The
        // wait ends early once none runs, and still_running() also reaps those that are children
        // of this process.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < deadline &&
               std::any_of(processes.begin(), processes.end(),
                           [](const auto& process) { return still_running(process.first, process.second); }))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // An X server that was killed leaves its lock and socket: removed while the lock is still its own.
    for (const auto& [pid, display] : x_servers) {
        const std::string lock = "/tmp/.X" + std::to_string(display) + "-lock";
        // The lock file holds the server's pid as text. A lock that is gone reads as 0 and does
        // not match, and one taken over by another server holds another pid. Signal 0 sends
        // nothing; it only asks whether the pid still exists.
        if (std::atoi(slurp(lock).c_str()) != pid || ::kill(pid, 0) == 0) continue;
        ::unlink(("/tmp/.X11-unix/X" + std::to_string(display)).c_str());
        ::unlink(lock.c_str());
    }
    for (const auto& [path, inode] : sockets) {
        struct stat status;
        // A different inode means the path was made anew by someone else, so it is left in place.
        if (::lstat(path.c_str(), &status) == 0 && status.st_ino == inode) ::unlink(path.c_str());
    }
    // Detaching works even while the mount is busy. It must happen before the folder is removed,
    // or the removal would go down into the mounted file system.
    for (const std::string& path : mounts) ::umount2(path.c_str(), MNT_DETACH);
}

// Steps that fail while the modes are restored are passed over; the removal itself decides the
// result. A folder that does not exist counts as removed, and the error text is set only when the
// removal reports one.
bool remove_folder(const std::string& folder, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    ::chmod(folder.c_str(), 0700);
    // Every folder in it searchable and writable by its owner again, from the top down.
    for (auto entry = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ignored);
         entry != fs::recursive_directory_iterator(); entry.increment(ignored)) {
        // The iterator enters a folder only when it is advanced, so the mode is repaired just in
        // time. Links are skipped because chmod follows them and would change a folder elsewhere.
        if (entry->is_directory(ignored) && !entry->is_symlink(ignored)) ::chmod(entry->path().c_str(), 0700);
        if (ignored) break;
    }
    std::error_code failure;
    fs::remove_all(folder, failure);
    if (failure) error = failure.message();
    return !failure && !fs::exists(folder, ignored);
}

namespace {

// At each test's end: what it started and left running is ended; its folder is
// removed if it passed, else kept and named.
class FolderKeeper : public ::testing::EmptyTestEventListener {
    // Runs for passed and failed tests alike; finish() does nothing when the test never asked for
    // a folder.
    void OnTestEnd(const ::testing::TestInfo& info) override { finish(info.result()->Failed()); }
    // A folder made outside any test.
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override { finish(unit.Failed()); }

    static void finish(bool failed) {
        if (current_folder.empty()) return;
        // Comes before the removal, since the record lies in the folder and a process still
        // running could go on writing there.
        end_leftovers(current_folder);
        std::string error;
        if (failed) std::printf("the test's files are kept in %s\n", current_folder.c_str());
        else if (!remove_folder(current_folder, error))
            std::printf("the test's folder %s could not be removed: %s\n", current_folder.c_str(), error.c_str());
        // The link goes even when the folder is kept, as the leftovers have been dealt with by
        // now. A link that remains in the registry therefore belongs to a test that never got this
        // far.
        if (!current_link.empty()) ::unlink(current_link.c_str());
        std::fflush(stdout);
        // With both names cleared, the next test gets a folder of its own at its first call.
        current_folder.clear();
        current_link.clear();
    }
};

}  // namespace

// GoogleTest's listener list takes ownership of the object and deletes it. It has to be added
// before the tests run.
void keep_test_folders() { ::testing::UnitTest::GetInstance()->listeners().Append(new FolderKeeper); }

// Always writes 8 bits per pixel. An empty snapshot, such as read_snapshot() returns on failure,
// gives false: PNG allows no zero width, so libpng raises an error at the header and jumps to the
// cleanup below.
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
    // Written only when both values are set, so a snapshot without an aspect reads back with 0 and
    // 0 again. The unit stays unknown because only the ratio matters.
    if (picture.phys_x && picture.phys_y) png_set_pHYs(png, info, picture.phys_x, picture.phys_y, PNG_RESOLUTION_UNKNOWN);
    std::vector<png_bytep> rows(picture.height);
    for (int y = 0; y < picture.height; ++y)
        rows[y] = const_cast<png_bytep>(&picture.pixels[static_cast<std::size_t>(y) * picture.width]);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered data may reach the disk only at the close, so a full disk can show up here and must
    // count as a failure.
    return std::fclose(file) == 0;
}

namespace {
// The pixel shape of the 4:3 screen, as snapshots carry it.
constexpr std::uint32_t aspect_x = 48, aspect_y = 35;
}  // namespace

// Pixels are added row by row, the order at() indexes them in. They stay colour numbers; the
// current display palette is turned into RGB separately.
Snapshot visible_page() {
    Snapshot page;
    page.width = host::screen_width;
    page.height = host::screen_height;
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x)
            page.pixels.push_back(static_cast<std::uint8_t>(host::pixel_colour(host::display.visible_page, x, y)));
    for (const std::uint8_t value : host::display.palette) page.palette.push_back(host::rgb_of(value));
    // These are pixels per unit, so the picture measures 640/48 by 350/35, about 13.33 by 10,
    // which is 4:3.
    page.phys_x = aspect_x;
    page.phys_y = aspect_y;
    return page;
}

// The number of pixels is not checked here; same_picture() reports a wrong count as a size
// difference.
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

// Goes through PrintTo for host::Rgb, giving six hex digits. The same text serves to compare two
// colours and to show them.
std::string rgb_text(const host::Rgb& rgb) { return ::testing::PrintToString(rgb); }

// The expected picture dimmed to a third, with the pixels that differ in magenta.
Snapshot difference_picture(const Snapshot& expected, const Snapshot& actual) {
    Snapshot difference = expected;
    for (host::Rgb& rgb : difference.palette)
        rgb = {static_cast<std::uint8_t>(rgb.r / 3), static_cast<std::uint8_t>(rgb.g / 3),
               static_cast<std::uint8_t>(rgb.b / 3)};
    // The index of the entry added next: 16 for a palette of 16 colours. It is added after the
    // dimming, so magenta keeps its full brightness.
    const auto magenta = static_cast<std::uint8_t>(difference.palette.size());
    difference.palette.push_back({0xFF, 0x00, 0xFF});
    for (std::size_t i = 0; i < difference.pixels.size(); ++i)
        if (i >= actual.pixels.size() || actual.pixels[i] != expected.pixels[i]) difference.pixels[i] = magenta;
    return difference;
}

}  // namespace

::testing::AssertionResult same_picture(const Snapshot& expected, const Snapshot& actual, const std::string& name) {
    // Collects all differences before deciding, so one failure shows size, palette, aspect and
    // pixels together. If it stays empty, the pictures are the same.
    std::ostringstream faults;
    const bool same_size = actual.width == expected.width && actual.height == expected.height &&
                           actual.pixels.size() == expected.pixels.size();
    if (!same_size)
        faults << "size " << actual.width << "x" << actual.height << ", expected " << expected.width << "x"
               << expected.height << "\n";
    if (actual.palette.size() != expected.palette.size())
        faults << "palette of " << actual.palette.size() << " entries, expected " << expected.palette.size() << "\n";
    // Compares only the entries both palettes have; a difference in length has been noted already.
    for (std::size_t i = 0; i < std::min(actual.palette.size(), expected.palette.size()); ++i)
        if (rgb_text(actual.palette[i]) != rgb_text(expected.palette[i]))
            faults << "palette entry " << i << " is " << rgb_text(actual.palette[i]) << ", expected "
                   << rgb_text(expected.palette[i]) << "\n";
    if (actual.phys_x != expected.phys_x || actual.phys_y != expected.phys_y)
        faults << "pixel aspect " << actual.phys_x << ":" << actual.phys_y << ", expected " << expected.phys_x << ":"
               << expected.phys_y << "\n";
    // Pixels are compared only at equal sizes, as positions would not line up otherwise.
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
    // Two empty snapshots also compare as equal; if they came from unreadable files,
    // read_snapshot() has already failed the test.
    if (faults.str().empty()) return ::testing::AssertionSuccess();

    const std::string directory = temporary_directory("mismatch-" + name);
    const std::string expected_file = directory + "/expected.png", actual_file = directory + "/actual.png",
                      difference_file = directory + "/difference.png";
    // Stops at the first picture that cannot be written. The difference picture is made only for
    // equal sizes.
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
    // Only the exact value 1 replaces golden pictures; any other value compares as usual.
    if (remake && std::string(remake) == "1") {
        std::error_code error;
        // An error here needs no check of its own: without the folder the copy fails too and sets
        // the error anew.
        std::filesystem::create_directories(std::filesystem::path(golden).parent_path(), error);
        std::filesystem::copy_file(actual_path, golden, std::filesystem::copy_options::overwrite_existing, error);
        if (error) return ::testing::AssertionFailure() << "could not write " << golden << ": " << error.message();
        std::printf("remade %s\n", golden.c_str());
        return ::testing::AssertionSuccess();
    }
    // Checked before reading, so that an absent golden picture gives this advice and not a second
    // failure from read_snapshot().
    if (!std::filesystem::exists(golden))
        return ::testing::AssertionFailure() << "no golden picture " << golden << ": run ./dev golden to make it";
    return same_picture(read_snapshot(golden), read_snapshot(actual_path), name);
}

::testing::AssertionResult same_pixels(const Pixels& actual, const Pixels& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    constexpr int shown = 8;
    // Lists what is in the first set but not in the second; calling it with the sets swapped gives
    // the missing and then the extra pixels. The sets are ordered by x and then y, so the eight
    // shown are the leftmost. With nothing to list it returns no text at all.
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
// GoogleTest finds these functions by argument-dependent lookup, so each must stay in the
// namespace of the type it prints.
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
    // Shows the character only from 0x21 to 0x7E, leaving out blanks and control codes: code 65
    // gets 'A' added, code 13 nothing.
    if (key.code >= 0x21 && key.code < 0x7F) *out << " '" << char(key.code) << "'";
}
void PrintTo(const Tap& tap, std::ostream* out) { *out << "from " << tap.from << " blend " << tap.blend; }
void PrintTo(const Rgb& rgb, std::ostream* out) {
    // Six hex digits and the closing zero need seven bytes. Red 255, green 0, blue 255 gives
    // FF00FF.
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", rgb.r, rgb.g, rgb.b);
    *out << text;
}
}  // namespace host
