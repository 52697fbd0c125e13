// Faults from outside the programs: files that cannot be read as pictures, a
// signal in the middle of the work, a flood of scripted keys. Each ends in the
// documented way, with nothing crashed, hung or half done.
#include "host/files/captures.h"
#include "host/files/program_files.h"
#include "host/files/output_file.h"
#include "host/host.h"
#include "host/keyscript.h"
#include "host/files/screen_png.h"
#include "host/files/screenshot.h"
#include "host/files/snapshot.h"
#include "screen/screen.h"
#include "tests/process.h"
#include "tests/support.h"

#include <gtest/gtest.h>
#include <png.h>

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using test::quoted;

bool have_binary(const std::string& program) { return fs::exists(std::string(BIN_DIR) + "/" + program); }

#define REQUIRE_BINARY(program)                                                                  \
    if (!have_binary(program)) GTEST_SKIP() << "build/bin/" program " is not built in this checkout"

const std::map<std::string, std::string> headless = {{"EGA_DISPLAY", "headless"}, {"EGA_SPEED", "max"}};

std::map<std::string, std::string> with(std::map<std::string, std::string> environment,
                                        const std::map<std::string, std::string>& more) {
    for (const auto& [name, value] : more) environment[name] = value;
    return environment;
}

// ---- Keys ------------------------------------------------------------------

constexpr int flood = 10'000;

// The key texts the probe prints, one per line, as it polls them.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Ten thousand keys, letters and named keys in turn, and the hex key texts the
// probe prints for them; ESC comes last.
struct Flood {
    std::string script;
    std::vector<std::string> printed;
};

Flood make_flood(bool numbered) {
    const char* names[] = {"a", "Z", "F1", "Up", "7", "Space", "Tab", "~"};
    const char* texts[] = {"61", "5A", "00 3B", "00 48", "37", "20", "09", "7E"};
    Flood keys;
    for (int i = 0; i < flood - 1; ++i) {
        if (numbered) keys.script += std::to_string(1 + i / 3) + ":";
        keys.script += names[i % 8];
        keys.script += ' ';
        keys.printed.push_back(texts[i % 8]);
    }
    keys.script += numbered ? std::to_string(flood) + ":Esc" : "Esc";
    keys.printed.push_back("1B");
    return keys;
}

TEST(KeyFlood, TenThousandScriptedKeysAllArriveInOrder) {
    REQUIRE_BINARY("probe");
    for (bool numbered : {false, true}) {
        const Flood keys = make_flood(numbered);
        const auto run = test::run_binary("probe", with(headless, {{"EGA_PROBE", "keys"}, {"EGA_KEYS", keys.script}}));
        EXPECT_EQ(run.status, 0) << run.err;
        const auto printed = lines_of(run.out);
        ASSERT_EQ(printed.size(), keys.printed.size()) << (numbered ? "numbered" : "typed ahead");
        for (std::size_t i = 0; i < printed.size(); ++i) ASSERT_EQ(printed[i], keys.printed[i]) << "key " << i;
    }
}

TEST(KeyFlood, TheBufferStaysAtFifteenAndRealKeysTypedIntoItAreDropped) {
    std::vector<host::ScriptKey> script;
    for (int i = 0; i < flood; ++i) script.push_back({0, {static_cast<std::uint8_t>(i % 200 + 1), 0}});
    host::reset_machine(script);
    for (int i = 0; i < flood; ++i) {
        // Fifteen script keys wait in the buffer all along, so a real key finds it full.
        if (i % 100 == 1) host::type_key({0xFF, 0xFF});
        const auto key = host::take_key();
        ASSERT_TRUE(key) << "poll " << i;
        ASSERT_EQ(key->code, i % 200 + 1) << "poll " << i;
    }
    EXPECT_FALSE(host::take_key());
    host::type_key({'x', 0x2D});   // with room again a real key gets in
    EXPECT_EQ(host::take_key()->code, 'x');
    host::reset_machine({});
}

TEST(KeyFlood, KeysTypedAheadInTheScriptAreOlderThanAnyRealKey) {
    // A real key typed before the first poll (while the recorder draws its face)
    // queues behind the script's typed-ahead keys, or finds the buffer full.
    host::reset_machine({{0, {'a', 0x1E}}, {0, {'b', 0x30}}, {4, {'d', 0x20}}});
    host::type_key({'x', 0x2D});
    std::string order;
    for (int poll = 0; poll < 5; ++poll)
        if (const auto key = host::take_key()) order += static_cast<char>(key->code);
    EXPECT_EQ(order, "abxd");

    std::vector<host::ScriptKey> twenty;
    for (int i = 0; i < 20; ++i) twenty.push_back({0, {static_cast<std::uint8_t>('A' + i), 0}});
    host::reset_machine(twenty);
    host::type_key({'x', 0x2D});
    order.clear();
    while (const auto key = host::take_key()) order += static_cast<char>(key->code);
    EXPECT_EQ(order, "ABCDEFGHIJKLMNOPQRST");
    host::reset_machine({});
}

// ---- The viewer's picture files ---------------------------------------------

using Bytes = std::vector<std::uint8_t>;
const char* const extensions[] = {".BLU", ".GRN", ".RED", ".INT"};

// A memory-image file of page 1's plane: 28 000 bytes of `fill`.
Bytes plane_file(std::uint8_t fill) {
    // Kind FDh, segment A000h, offset 8000h, length 28 000; the data; the end byte.
    const std::uint8_t header[7] = {0xFD, 0x00, 0xA0, 0x00, 0x80, 0x60, 0x6D};
    Bytes bytes(7 + 28'000 + 1, fill);
    std::copy(std::begin(header), std::end(header), bytes.begin());
    bytes.back() = 0x1A;
    return bytes;
}

void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
}

// demo.BLU full and the other planes empty: the picture is colour 1 throughout.
void write_picture_set(const fs::path& directory) {
    for (const char* extension : extensions)
        write_file(directory / (std::string("demo") + extension), plane_file(extension[1] == 'B' ? 0xFF : 0x00));
}


// Runs build/bin/viewer headless in `directory` under `wrapper` (a command
// prefix, or nothing) and gives its status and standard error.
test::RunResult run_viewer(const fs::path& directory, const std::string& wrapper = {}) {
    const fs::path err = directory / "viewer.err";
    const std::string command = "cd " + quoted(directory.string()) +
                                " && EGA_DISPLAY=headless EGA_SPEED=max EGA_KEYS=Esc " + wrapper + " timeout 60 " +
                                quoted(std::string(BIN_DIR) + "/viewer") + " </dev/null >/dev/null 2>" +
                                quoted(err.string());
    const int raw = std::system(command.c_str());
    test::RunResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(err);
    result.err.assign(std::istreambuf_iterator<char>(in), {});
    return result;
}

bool stops_with(const test::RunResult& run, int error) {
    return run.status == 1 && run.err.rfind("Error " + std::to_string(error) + " at pgm-ctr: ", 0) == 0;
}

// Root reads any file whatever its mode. Without the two capabilities that let it,
// it is refused like anyone else: setpriv runs the viewer so, when it can.
std::string without_override_of_file_modes(const fs::path& unreadable) {
    if (::geteuid() != 0) return {};
    const std::string wrapper = "setpriv --bounding-set=-dac_override,-dac_read_search "
                                "--inh-caps=-dac_override,-dac_read_search";
    const std::string probe = wrapper + " cat " + quoted(unreadable.string()) + " >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return "-";   // still readable: no way to refuse it here
    return wrapper;
}

TEST(PictureFiles, UnreadablePlaneFileStopsWith75) {
    REQUIRE_BINARY("viewer");
    const fs::path directory = test::temporary_directory("unreadable");
    write_picture_set(directory);
    const fs::path green = directory / "demo.GRN";
    ASSERT_EQ(::chmod(green.c_str(), 0), 0);
    const std::string wrapper = without_override_of_file_modes(green);
    if (wrapper == "-") GTEST_SKIP() << "running as root and setpriv cannot drop CAP_DAC_OVERRIDE here: a file "
                                        "mode cannot make a file unreadable";
    const auto run = run_viewer(directory, wrapper);
    EXPECT_TRUE(stops_with(run, 75)) << "status " << run.status << ": " << run.err;
}

// A name that is there when looked up but gone when opened, or that is no file at all.
TEST(PictureFiles, NoFileInThePlaceOfAPlaneFile) {
    REQUIRE_BINARY("viewer");
    struct Case {
        const char* what;
        void (*make)(const fs::path& red);
        int error;
    };
    const Case cases[] = {
        {"a directory", [](const fs::path& red) { fs::create_directory(red); }, 75},
        {"a FIFO without a writer (must not wait for one)",
         [](const fs::path& red) { ASSERT_EQ(::mkfifo(red.c_str(), 0600), 0); }, 75},
        {"a socket (which cannot be opened at all)",
         [](const fs::path& red) {
             const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
             ASSERT_GE(listening, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             ASSERT_LT(red.string().size(), sizeof address.sun_path);
             std::strcpy(address.sun_path, red.c_str());
             ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(listening);   // the socket file stays
         },
         75},
        {"a link whose file has gone between lookup and open",
         [](const fs::path& red) { fs::create_symlink("gone.RED", red); }, 53},
        {"a link found without regard to case whose file has gone",
         [](const fs::path& red) { fs::create_symlink("gone.RED", red.parent_path() / "DEMO.red"); }, 53},
    };
    for (const Case& c : cases) {
        const fs::path directory = test::temporary_directory("in-place");
        write_picture_set(directory);
        const fs::path red = directory / "demo.RED";
        fs::remove(red);
        c.make(red);
        const auto run = run_viewer(directory);
        EXPECT_TRUE(stops_with(run, c.error)) << c.what << ": status " << run.status << ": " << run.err;
    }
}

// The file comes and goes while it is opened: every open either finds it or
// reports it missing, never anything else.
TEST(PictureFiles, FileVanishingWhileItIsOpenedIsMissing) {
    const fs::path directory = test::temporary_directory("vanishing");
    const fs::path real = directory / "DEMO.blu";
    std::atomic<bool> done = false;
    std::thread churn([&] {
        while (!done) {
            write_file(real, plane_file(1));
            fs::remove(real);
        }
    });
    int found = 0, missing = 0, other = 0;
    for (int i = 0; i < 3000; ++i) {
        host::InputFile file;
        switch (file.open((directory / "demo.BLU").string())) {
            case host::FileError::none: ++found; break;
            case host::FileError::missing_file: ++missing; break;
            default: ++other; break;
        }
    }
    done = true;
    churn.join();
    EXPECT_EQ(other, 0) << found << " found, " << missing << " missing";
    std::printf("vanishing file: %d opens found it, %d found it missing, %d other\n", found, missing, other);
}

// ---- A signal in the middle of a reveal ---------------------------------------

TEST(Signals, TerminatedMidRevealGivesBackTheDisplayAndWritesTheSnapshot) {
    REQUIRE_BINARY("viewer");
    const fs::path directory = test::temporary_directory("sigterm");
    write_picture_set(directory);
    const fs::path snapshot = directory / "shown.png";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(directory.c_str()) != 0) ::_exit(127);
        // At speed 1 the reveal takes about a second and a half.
        ::setenv("EGA_DISPLAY", "headless", 1);
        ::setenv("EGA_SPEED", "1", 1);
        ::setenv("EGA_KEYS", "G", 1);
        ::setenv("EGA_SNAPSHOT", snapshot.c_str(), 1);
        const std::string viewer = std::string(BIN_DIR) + "/viewer";
        ::execl(viewer.c_str(), "viewer", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    test::record_process(pid);
    // Paced, the reveal cannot be further on than the time since the start.
    EXPECT_TRUE(test::catches_signal(pid, SIGTERM, std::chrono::seconds(20))) << "the viewer never set up its handler";
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ::kill(pid, SIGTERM);
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
    EXPECT_EQ(WEXITSTATUS(raw), 0);

    // Rows 1 down to some row show the picture (colour 1 from column 1), the rest is blank.
    const test::Snapshot shown = test::read_snapshot(snapshot.string());
    ASSERT_EQ(shown.width, 640);
    ASSERT_EQ(shown.height, 350);
    auto row_is = [&](int y, int colour) {
        for (int x = 1; x < 640; ++x)
            if (shown.at(x, y) != colour) return false;
        return shown.at(0, y) == 0;
    };
    int revealed = 0;
    while (revealed + 1 < 350 && row_is(revealed + 1, 1)) ++revealed;
    for (int y = revealed + 1; y < 350; ++y) ASSERT_TRUE(row_is(y, 0)) << "row " << y << " is neither";
    EXPECT_GT(revealed, 0) << "the signal came before the reveal";
    EXPECT_LT(revealed, 349) << "the signal came after the reveal";
    std::printf("SIGTERM at 0.7 s: rows 1 to %d revealed, exit 0, snapshot written\n", revealed);
}

// ---- planes make onto a full file system ---------------------------------------

// A small tmpfs mounted for the test, or the reason there is none.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const fs::path& where, const char* size) : where_(where) {
        fs::create_directories(where);
        const std::string options = std::string("size=") + size;
        if (::geteuid() != 0) why_not_ = "mounting a tmpfs needs root";
        else if (::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0)
            why_not_ = std::string("a tmpfs could not be mounted: ") + std::strerror(errno);
        else test::record_started("mount " + where.string());   // unmounted even if the test dies
    }
    ~SmallFileSystem() {
        if (why_not_.empty()) ::umount2(where_.c_str(), MNT_DETACH);
    }
    const std::string& why_not() const { return why_not_; }

private:
    fs::path where_;
    std::string why_not_;
};

Bytes contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(FullFileSystem, PlanesMakeFailsCleanlyAndKeepsTheEarlierSet) {
    REQUIRE_BINARY("planes");
    const fs::path directory = test::temporary_directory("full");
    // Room for one set of four 28 008-byte files and a little more, not for two.
    SmallFileSystem small(directory / "small", "160k");
    if (!small.why_not().empty()) GTEST_SKIP() << "no small file system to fill: " << small.why_not();

    std::vector<std::uint8_t> colours(640 * 350);
    for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<std::uint8_t>(i % 640 / 40);
    host::Rgb palette[16];
    for (int i = 0; i < 16; ++i) palette[i] = host::rgb_of(screen::default_palette[i]);
    std::string error;
    const fs::path image = directory / "bars.png";
    ASSERT_TRUE(host::write_screen_png(image.string(), colours.data(), palette, error)) << error;

    const std::string planes = std::string(BIN_DIR) + "/planes";
    auto make = [&](const std::string& base, const std::string& options = {}) {
        const std::string command = quoted(planes) + " make " + options + " " + quoted(image.string()) + " " +
                                    quoted((directory / "small" / base).string()) + " >/dev/null 2>" +
                                    quoted((directory / "make.err").string());
        const int raw = std::system(command.c_str());
        test::RunResult result;
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        std::ifstream in(directory / "make.err");
        result.err.assign(std::istreambuf_iterator<char>(in), {});
        return result;
    };
    const auto first = make("first");
    ASSERT_EQ(first.status, 0) << first.err;
    std::vector<Bytes> kept;
    for (const char* extension : extensions) kept.push_back(contents(directory / "small" / (std::string("first") + extension)));

    for (const auto& [base, options] : {std::pair<std::string, std::string>{"second", ""}, {"first", "--force"}}) {
        const auto run = make(base, options);
        EXPECT_NE(run.status, 0) << base << " " << options;
        const auto lines = lines_of(run.err);
        EXPECT_EQ(lines.size(), 1u) << run.err;
        EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
        // The message says what became of the set: the user need not look.
        const std::string told = options.empty() ? "; no file of the set was written\n" : "; the earlier set is left as it was\n";
        EXPECT_TRUE(run.err.ends_with(told)) << run.err;
        // Nothing of the failed set is left: no file of its own, no temporary.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory / "small")) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"first.BLU", "first.GRN", "first.INT", "first.RED"}))
            << base << " " << options;
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(contents(directory / "small" / (std::string("first") + extensions[i])), kept[i]) << extensions[i];
        std::printf("planes make %s onto a full file system: exit %d, \"%s\"\n", options.c_str(), run.status,
                    lines.empty() ? "" : lines[0].c_str());
    }
}

// ---- Files the programs write over ----------------------------------------------

// What a path holds, enough to tell that nothing changed: the kind, the link's
// text, the bytes of a file.
std::string state_of(const fs::path& path) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) return "nothing";
    if (S_ISLNK(status.st_mode)) return "link to " + fs::read_symlink(path).string();
    if (S_ISCHR(status.st_mode)) return "character device " + std::to_string(status.st_rdev);
    if (S_ISFIFO(status.st_mode)) return "FIFO";
    if (S_ISDIR(status.st_mode)) return "directory";
    const Bytes bytes = contents(path);
    return "file of " + std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> listing_of(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

bool is_png(const fs::path& path) {
    const Bytes bytes = contents(path);
    const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return bytes.size() > 8 && std::equal(signature.begin(), signature.end(), bytes.begin());
}

// The recorder's face, written to EGA_SNAPSHOT=`path` at ESC.
test::RunResult snapshot_to(const std::string& path) {
    return test::run_binary("recorder", with(headless, {{"EGA_KEYS", "Esc"}, {"EGA_SNAPSHOT", path}}));
}

TEST(WrittenFiles, SnapshotOverWhatThePathHolds) {
    REQUIRE_BINARY("recorder");
    struct Case {
        const char* what;
        void (*make)(const fs::path& folder);   // makes folder/"shot" and whatever it leads to
        int status;
        const char* message;                    // in the one line on standard error; "" for none
        const char* shot_after;                 // what folder/"shot" holds after: "png", or "same"
    };
    const Case cases[] = {
        {"nothing there", [](const fs::path&) {}, 0, "", "png"},
        {"an old file", [](const fs::path& f) { std::ofstream(f / "shot") << "old"; }, 0, "", "png"},
        {"a link to an old file (the file is replaced, the link stays)",
         [](const fs::path& f) {
             std::ofstream(f / "target") << "old";
             fs::create_symlink("target", f / "shot");
         },
         0, "", "same"},
        {"a link that leads nowhere (its target is made, as the shell's > makes it)",
         [](const fs::path& f) { fs::create_symlink("target", f / "shot"); }, 0, "", "same"},
        {"a link into a folder that is not there",
         [](const fs::path& f) { fs::create_symlink("gone/target", f / "shot"); }, 2, ": No such file or directory\n",
         "same"},
        {"a device that is always full",
         [](const fs::path& f) { ASSERT_EQ(::mknod((f / "shot").c_str(), S_IFCHR | 0600, ::makedev(1, 7)), 0); }, 2,
         ": No space left on device\n", "same"},
        {"a link to the full device",
         [](const fs::path& f) {
             ASSERT_EQ(::mknod((f / "target").c_str(), S_IFCHR | 0600, ::makedev(1, 7)), 0);
             fs::create_symlink("target", f / "shot");
         },
         2, ": No space left on device\n", "same"},
        {"a FIFO no program reads (must not wait)",
         [](const fs::path& f) { ASSERT_EQ(::mkfifo((f / "shot").c_str(), 0600), 0); }, 2,
         ": a FIFO that no program reads\n", "same"},
        {"a directory", [](const fs::path& f) { fs::create_directory(f / "shot"); }, 2, ": Is a directory\n", "same"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (::geteuid() != 0 && std::string(c.what).find("device") != std::string::npos) continue;   // mknod needs root
        const fs::path folder = test::temporary_directory("written");
        c.make(folder);
        std::map<std::string, std::string> before;
        for (const auto& entry : fs::directory_iterator(folder))
            before[entry.path().filename()] = state_of(entry.path());
        const fs::path shot = folder / "shot";
        const auto run = snapshot_to(shot.string());
        EXPECT_EQ(run.status, c.status) << run.err;
        if (*c.message) {
            EXPECT_EQ(run.err, "recorder: the snapshot " + shot.string() + " could not be written" + c.message);
        } else {
            EXPECT_EQ(run.err, "");
        }
        // Nothing else in the folder changed, and nothing was left beside it.
        std::map<std::string, std::string> after;
        for (const auto& entry : fs::directory_iterator(folder))
            after[entry.path().filename()] = state_of(entry.path());
        const std::string shot_after = c.shot_after;
        if (shot_after == "png") {
            EXPECT_TRUE(is_png(shot));
            after.erase("shot");
            before.erase("shot");
        } else if (c.status == 0) {
            EXPECT_TRUE(is_png(folder / "target")) << "the link's target is the snapshot";
            after.erase("target");
            before.erase("target");
        }
        EXPECT_EQ(after, before);
    }
}

// A disk that fills while the snapshot is written: the old file and a link to it stay.
TEST(WrittenFiles, SnapshotOntoAFullDiskKeepsTheOldFile) {
    REQUIRE_BINARY("recorder");
    const fs::path directory = test::temporary_directory("full-snapshot");
    SmallFileSystem small(directory / "small", "8k");
    if (!small.why_not().empty()) GTEST_SKIP() << "no small file system to fill: " << small.why_not();
    write_file(directory / "small" / "old.png", Bytes(4000, 'o'));
    fs::create_symlink(directory / "small" / "old.png", directory / "link.png");
    for (const fs::path& path : {directory / "small" / "old.png", directory / "link.png"}) {
        SCOPED_TRACE(path);
        const auto run = snapshot_to(path.string());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "recorder: the snapshot " + path.string() + " could not be written: No space left on device\n");
        EXPECT_EQ(contents(directory / "small" / "old.png"), Bytes(4000, 'o'));
        EXPECT_EQ(listing_of(directory / "small"), std::vector<std::string>{"old.png"});
    }
    EXPECT_EQ(state_of(directory / "link.png"), "link to " + (directory / "small" / "old.png").string());
}

// A closed pipe, /dev/stdout, a character device given by its name: written as streams.
TEST(WrittenFiles, SnapshotToStreams) {
    REQUIRE_BINARY("recorder");
    const auto to_null = snapshot_to("/dev/null");
    EXPECT_EQ(to_null.status, 0) << to_null.err;

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);   // no reader: every write fails with EPIPE
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(ends[1], 1);
        ::setenv("EGA_DISPLAY", "headless", 1);
        ::setenv("EGA_SPEED", "max", 1);
        ::setenv("EGA_KEYS", "Esc", 1);
        ::setenv("EGA_SNAPSHOT", "/dev/stdout", 1);
        const int err = ::open((test::temporary_directory("pipe") + "/err").c_str(), O_WRONLY | O_CREAT, 0600);
        ::dup2(err, 2);
        ::execl((std::string(BIN_DIR) + "/recorder").c_str(), "recorder", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ends[1]);
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
    EXPECT_EQ(WEXITSTATUS(raw), 2);
}

// A FIFO that a program holds open and never reads: the run is never held up by
// it, and at the end the stream is given up, with status 2, after 5 s with nothing
// taken, or at once when a stop signal comes meanwhile. A snapshot small enough
// for the pipe's buffer is written whole.
TEST(WrittenFiles, AFifoNeverReadHoldsNothingUp) {
    REQUIRE_BINARY("recorder");
    const fs::path folder = test::temporary_directory("fifo-unread");
    const fs::path fifo = folder / "f";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);   // open, never read
    ASSERT_GE(reader, 0);
    // Several sweeps: far more than the pipe's buffer holds.
    const auto recorded = test::run_binary("recorder", with(headless, {{"EGA_KEYS", "6000:Esc"}, {"EGA_RECORD", "f"}}),
                                           folder.string());
    EXPECT_EQ(recorded.status, 2);
    EXPECT_EQ(recorded.err, "recorder: the recording f could not be written: its reader took nothing for 5 seconds; "
                            "given up\n");
    // The run ended by SIGTERM waits for the stream; a second SIGTERM gives it up.
    const pid_t pid = test::start_process({std::string(BIN_DIR) + "/recorder"},
                                          with(headless, {{"EGA_SPEED", "1"}, {"EGA_RECORD", "f"}}), folder.string(),
                                          "/dev/null", -1, (folder / "err").string());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(test::catches_signal(pid, SIGTERM, std::chrono::seconds(20)));
    std::this_thread::sleep_for(std::chrono::seconds(1));   // the pipe's buffer filled
    ::kill(pid, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(pid, SIGTERM);
    const auto status = test::wait_for_exit(pid, std::chrono::seconds(20));
    ASSERT_TRUE(status) << "still running after the second SIGTERM";
    EXPECT_EQ(*status, 2);
    EXPECT_EQ(test::slurp((folder / "err").string()),
              "recorder: the recording f could not be written: a stop signal came while its reader took nothing; given "
              "up\n");
    ::close(reader);
    // A FIFO of its own, its buffer empty.
    const fs::path empty_fifo = folder / "g";
    ASSERT_EQ(::mkfifo(empty_fifo.c_str(), 0600), 0);
    const int second_reader = ::open(empty_fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(second_reader, 0);
    const auto snapshot = test::run_binary("recorder", with(headless, {{"EGA_KEYS", "Esc"}, {"EGA_SNAPSHOT", "g"}}),
                                           folder.string());
    EXPECT_EQ(snapshot.status, 0) << snapshot.err;
    ::close(second_reader);
    EXPECT_EQ(listing_of(folder), (std::vector<std::string>{"err", "f", "g"}));
}

// Screenshots are made under names of their own, never through a link.
TEST(WrittenFiles, ScreenshotNamesAreCreatedExclusively) {
    const fs::path folder = test::temporary_directory("screenshots");
    fs::create_symlink(folder / "elsewhere.png", folder / "viewer-0001.png");
    std::ofstream(folder / "viewer-0002.png") << "kept";
    const std::string name = host::next_capture_name(folder.string(), "viewer");
    EXPECT_EQ(name, (folder / "viewer-0003").string()) << "a link leading nowhere counts as taken";
    std::string error;
    test::fresh_machine();
    host::display.graphics = true;
    EXPECT_TRUE(host::write_screenshot(name, error)) << error;
    EXPECT_TRUE(is_png(folder / "viewer-0003.png"));
    EXPECT_TRUE(is_png(folder / "viewer-0003-raw.png"));
    EXPECT_FALSE(fs::exists(folder / "elsewhere.png")) << "the link was followed";
    EXPECT_EQ(state_of(folder / "viewer-0002.png"), "file of kept");

    // A link planted at the name after it was chosen: refused, followed never, nothing left.
    fs::create_symlink(folder / "planted.png", folder / "viewer-0004-raw.png");
    EXPECT_FALSE(host::write_screenshot((folder / "viewer-0004").string(), error));
    EXPECT_FALSE(fs::exists(folder / "planted.png"));
    EXPECT_FALSE(fs::exists(folder / "viewer-0004.png"));

    const fs::path full = test::temporary_directory("screenshots-taken");
    for (int number = 1; number <= 9999; ++number) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "-%04d.png", number);
        std::ofstream(full / ("viewer" + std::string(digits)));
    }
    EXPECT_EQ(host::next_capture_name(full.string(), "viewer"), "");
}

// Where Ctrl+F5 and the record key put their files: the current folder while a
// file can be made there, else XDG_PICTURES_DIR, else the home folder, each only
// when it is a folder still there; none of them, and nothing is tried.
TEST(WrittenFiles, CapturesFallBackWhenAFolderWillNotDo) {
    const fs::path root = test::temporary_directory("capture-folders");
    const fs::path pictures = root / "pictures", home = root / "home", removed = root / "removed";
    fs::create_directory(pictures);
    fs::create_directory(home);
    fs::create_directory(removed);
    std::ofstream(root / "a-file") << "not a folder";
    const std::string a_file = (root / "a-file").string();
    const int back = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(back, 0);
    const char* const saved_home = std::getenv("HOME");
    const std::string home_before = saved_home ? saved_home : "";
    struct Case {
        const char* what;
        bool current_removed;
        std::string pictures_dir, home_dir, expected;
    };
    const Case cases[] = {
        {"the current folder", false, pictures.string(), home.string(), "."},
        {"the current folder removed: the pictures folder", true, pictures.string(), home.string(), pictures.string()},
        {"the pictures folder a file: the home folder", true, a_file, home.string(), home.string()},
        {"the pictures folder not there: the home folder", true, (root / "none").string(), home.string(), home.string()},
        {"none will do", true, a_file, a_file, ""},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(::chdir(c.current_removed ? removed.c_str() : root.c_str()), 0);
        if (c.current_removed) {
            ASSERT_EQ(::rmdir(removed.c_str()), 0);
        }
        ::setenv("XDG_PICTURES_DIR", c.pictures_dir.c_str(), 1);
        ::setenv("HOME", c.home_dir.c_str(), 1);
        EXPECT_EQ(host::capture_folder(), c.expected) << c.what;
        if (!c.expected.empty()) {
            const std::string stem = c.expected == "." ? "" : c.expected + "/";
            EXPECT_EQ(host::next_capture_name(c.expected, "viewer"), stem + "viewer-0001") << c.what;
        }
        ASSERT_EQ(::fchdir(back), 0);
        if (c.current_removed) fs::create_directory(removed);
    }
    ::close(back);
    ::unsetenv("XDG_PICTURES_DIR");
    if (saved_home) ::setenv("HOME", home_before.c_str(), 1);
}

// A whole file from a producer: in place when it is done, and when it gives up or
// throws, the old file as it was and nothing beside it.
TEST(WrittenFiles, WholeFileFromAProducer) {
    const fs::path folder = test::temporary_directory("producer");
    const std::string path = (folder / "out").string();
    std::ofstream(path) << "old";
    std::string error;
    EXPECT_FALSE(host::write_output(path, [](host::OutputFile& file, std::string& cause) {
        file.write("half", 4, cause);
        cause = "the picture ran out";
        return false;
    }, error));
    EXPECT_EQ(error, "the picture ran out");
    EXPECT_THROW(host::write_output(path, [](host::OutputFile& file, std::string& cause) -> bool {
        file.write("half", 4, cause);
        throw std::bad_alloc();
    }, error), std::bad_alloc);
    EXPECT_EQ(listing_of(folder), std::vector<std::string>{"out"});
    EXPECT_EQ(state_of(path), "file of old");
    EXPECT_TRUE(host::write_output(path, "new", error)) << error;
    EXPECT_EQ(state_of(path), "file of new");
    EXPECT_EQ(listing_of(folder), std::vector<std::string>{"out"});
}

// A set of files replaced together: whichever rename fails, the earlier files
// are all back and nothing of the new ones or of the way back is left.
int renames = 0, failing_rename = 0;
int rename_failing_once(const char* from, const char* to) {
    if (++renames == failing_rename) {
        errno = EXDEV;
        return -1;
    }
    return std::rename(from, to);
}

TEST(WrittenFiles, FilesReplacedTogetherAreAllOrNothing) {
    for (bool earlier : {true, false})
        for (failing_rename = 1; failing_rename <= (earlier ? 8 : 4); ++failing_rename) {
            SCOPED_TRACE((earlier ? "over an earlier set, rename " : "no earlier set, rename ") +
                         std::to_string(failing_rename) + " fails");
            const fs::path folder = test::temporary_directory("together");
            std::map<std::string, std::string> before;
            if (earlier)
                for (const char* extension : extensions) std::ofstream(folder / (std::string("set") + extension)) << "old";
            for (const auto& entry : fs::directory_iterator(folder)) before[entry.path().filename()] = state_of(entry.path());
            std::vector<host::OutputFile> files(4);
            std::string error;
            for (int i = 0; i < 4; ++i) {
                ASSERT_TRUE(files[i].open((folder / (std::string("set") + extensions[i])).string(), error)) << error;
                ASSERT_TRUE(files[i].write("new", 3, error)) << error;
            }
            renames = 0;
            bool restored = false;
            EXPECT_FALSE(host::replace_together(files, error, restored, rename_failing_once));
            EXPECT_TRUE(restored);
            EXPECT_NE(error.find(": Invalid cross-device link"), std::string::npos) << error;
            std::map<std::string, std::string> after;
            for (const auto& entry : fs::directory_iterator(folder)) after[entry.path().filename()] = state_of(entry.path());
            EXPECT_EQ(after, before);
        }
    failing_rename = 0;
}

// planes, given paths that are not plain files, or that cannot take what it writes.
TEST(WrittenFiles, PlanesOutputAndItsMessages) {
    REQUIRE_BINARY("planes");
    const fs::path folder = test::temporary_directory("planes-out");
    std::vector<std::uint8_t> colours(640 * 350, 3);
    host::Rgb palette[16];
    for (int i = 0; i < 16; ++i) palette[i] = host::rgb_of(screen::default_palette[i]);
    std::string error;
    ASSERT_TRUE(host::write_screen_png((folder / "in.png").string(), colours.data(), palette, error)) << error;
    // A picture too large to read, named by its header alone.
    {
        const std::uint8_t huge[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                     0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 8, 2, 0, 0, 0, 0, 0, 0, 0};
        write_file(folder / "huge.png", Bytes(std::begin(huge), std::end(huge)));
    }
    const std::string planes = quoted(std::string(BIN_DIR) + "/planes");
    auto run = [&](const std::string& arguments) {
        // Braced, so that what every command of a pipeline or list says is caught.
        const std::string command = "cd " + quoted(folder.string()) + " && { " + arguments + "; } 2>" +
                                    quoted((folder / "..err").string());
        const int raw = std::system(command.c_str());
        test::RunResult result;
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.err = state_of(folder / "..err").substr(8);
        fs::remove(folder / "..err");
        return result;
    };
    ASSERT_EQ(run(planes + " make in.png set").status, 0);
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);   // that no program writes to
    {
        const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        ASSERT_LT((folder / "socket").string().size(), sizeof address.sun_path);
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (folder / "socket").c_str());
        ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
        ::close(socket);
    }
    std::ofstream(folder / "old.png") << "old";
    fs::create_symlink("old.png", folder / "link.png");
    struct Case {
        std::string command;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {planes + " show set /dev/full", 1, "planes: /dev/full: No space left on device\n"},
        {planes + " show set .", 1, "planes: .: Is a directory\n"},
        {planes + " show set ''", 2, "planes: show: OUT.png is empty\n(planes --help tells how to use it)\n"},
        {planes + " show set /dev/stdout >/dev/null", 0, ""},
        {planes + " check set >/dev/full", 1, "planes: standard output: No space left on device\n"},
        {planes + " make in.png ''", 2, "planes: make: BASE names no file (it is '')\n(planes --help tells how to use it)\n"},
        {planes + " make in.png sub/", 2,
         "planes: make: BASE names no file (it is 'sub/')\n(planes --help tells how to use it)\n"},
        {planes + " make huge.png big", 1,
         "planes: huge.png: the picture is 65535×65535 pixels; planes takes at most 20000 on a side and 40000000 in all\n"},
        {planes + " make /dev/stdin piped <in.png && rm piped.*", 0, ""},
        // Read once, as it comes: the first bytes are not lost to telling a PNG from a JPEG.
        {"cat in.png | " + planes + " make /dev/stdin piped && rm piped.*", 0, ""},
        {"timeout 20 " + planes + " make fifo set", 1, "planes: fifo: a FIFO that no program writes to\n"},
        {planes + " make socket set", 1, "planes: socket: a socket, not a picture file\n"},
        // A file size limit is a write error naming the file, not SIGXFSZ.
        {"(ulimit -f 20; " + planes + " make in.png capped)", 1,
         "planes: capped.BLU: File too large; no file of the set was written\n"},
        {"(ulimit -f 20; " + planes + " make --force in.png set)", 1,
         "planes: set.BLU: File too large; the earlier set is left as it was\n"},
        {planes + " make --force in.png set", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::map<std::string, std::string> before;
        for (const auto& entry : fs::directory_iterator(folder)) before[entry.path().filename()] = state_of(entry.path());
        const auto result = run(c.command);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.message);
        std::map<std::string, std::string> after;
        for (const auto& entry : fs::directory_iterator(folder)) after[entry.path().filename()] = state_of(entry.path());
        if (c.command.find("--force") == std::string::npos) EXPECT_EQ(after, before);
        else EXPECT_EQ(after.size(), before.size());
    }
    // Through a link, as the shell's > goes: the file it leads to gets the picture.
    EXPECT_EQ(run(planes + " show set link.png").status, 0);
    EXPECT_EQ(state_of(folder / "link.png"), "link to old.png");
    EXPECT_TRUE(is_png(folder / "old.png"));

    // A link planted where a temporary named after the process would go leads nowhere
    // it is written to: the child plants it under its own number, then becomes planes.
    std::ofstream(folder / "victim") << "kept";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const std::string planted = (folder / "out.png").string() + ".tmp-" + std::to_string(::getpid());
        if (::symlink((folder / "victim").c_str(), planted.c_str()) != 0) ::_exit(126);
        const std::string program = std::string(BIN_DIR) + "/planes";
        ::execl(program.c_str(), "planes", "show", (folder / "set").c_str(), (folder / "out.png").c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0);
    EXPECT_EQ(state_of(folder / "victim"), "file of kept");
    EXPECT_EQ(state_of(folder / ("out.png.tmp-" + std::to_string(pid))), "link to " + (folder / "victim").string());
    struct stat out;
    ASSERT_EQ(::lstat((folder / "out.png").c_str(), &out), 0);
    EXPECT_TRUE(S_ISREG(out.st_mode));
    EXPECT_TRUE(is_png(folder / "out.png"));
}

// Out of memory: one line and status 1, not an abort.
TEST(WrittenFiles, PlanesOutOfMemoryEndsWithAMessage) {
    REQUIRE_BINARY("planes");
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
    const fs::path folder = test::temporary_directory("planes-memory");
    // 20000×2000 one-bit grey pixels: a few kilobytes of PNG, 160 MB once read.
    {
        std::FILE* file = std::fopen((folder / "wide.png").c_str(), "wb");
        ASSERT_TRUE(file);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, file);
        png_set_IHDR(png, info, 20000, 2000, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<png_byte> row(2500, 0);
        for (int y = 0; y < 2000; ++y) png_write_row(png, row.data());
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
    }
    const std::string command = "cd " + quoted(folder.string()) + " && ulimit -v 100000 && " +
                                quoted(std::string(BIN_DIR) + "/planes") + " make wide.png set 2>err";
    const int raw = std::system(("sh -c " + quoted(command)).c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    EXPECT_EQ(state_of(folder / "err"), "file of planes: wide.png: not enough memory to read it\n");
}

// What one input may cost planes make: at most 256 MB of address space, whatever
// the file claims (a 44-byte PNG whose text chunk claims 2 GB) and whatever the
// shape of its pixels (a tall picture of wide pixels).
TEST(WrittenFiles, PlanesTakesNoInputBeyond256MB) {
    REQUIRE_BINARY("planes");
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
    const fs::path folder = test::temporary_directory("planes-bound");
    for (const char* type : {"tEXt", "zTXt", "iTXt"}) {
        // The signature, the header of one grey pixel, then 3 bytes of a chunk said to be 0x7fffffff long.
        auto byte = [](char c) { return static_cast<std::uint8_t>(c); };
        const Bytes lie = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                           0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0, 0x3A, 0x7E, 0x9B, 0x55,
                           0x7F, 0xFF, 0xFF, 0xFF, byte(type[0]), byte(type[1]), byte(type[2]), byte(type[3]), 'a', 'b', 'c'};
        ASSERT_EQ(lie.size(), 44u);
        write_file(folder / (std::string("lie-") + type + ".png"), lie);
    }
    // 2000×20000 one-bit pixels, each 20 times as wide as it is high: 160 MB once
    // read, and fitted to the screen's full width.
    {
        std::FILE* file = std::fopen((folder / "tall.png").c_str(), "wb");
        ASSERT_TRUE(file);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, file);
        png_set_IHDR(png, info, 2000, 20000, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_set_pHYs(png, info, 1, 20, PNG_RESOLUTION_UNKNOWN);
        png_write_info(png, info);
        std::vector<png_byte> row(250, 0x55);
        for (int y = 0; y < 20000; ++y) png_write_row(png, row.data());
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
    }
    const struct {
        std::string image;
        int status;
        std::string message;
    } cases[] = {
        {"lie-tEXt.png", 1, "planes: lie-tEXt.png: unreadable PNG: the file ends too soon\n"},
        {"lie-zTXt.png", 1, "planes: lie-zTXt.png: unreadable PNG: the file ends too soon\n"},
        {"lie-iTXt.png", 1, "planes: lie-iTXt.png: unreadable PNG: the file ends too soon\n"},
        {"tall.png", 0, ""},
    };
    const std::vector<std::string> before = listing_of(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        const std::string command = "cd " + quoted(folder.string()) + " && ulimit -v 262144 && timeout 120 " +
                                    quoted(std::string(BIN_DIR) + "/planes") + " make " + c.image +
                                    " set >/dev/null 2>../" + folder.filename().string() + ".err";
        const int raw = std::system(("sh -c " + quoted(command)).c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), c.status);
        const fs::path err = folder.string() + ".err";
        EXPECT_EQ(state_of(err), "file of " + c.message);
        fs::remove(err);
        if (c.status == 0) {
            for (const char* extension : extensions) EXPECT_TRUE(fs::remove(folder / (std::string("set") + extension)));
        }
        EXPECT_EQ(listing_of(folder), before);
    }
}

// ---- planes make ended by a signal ----------------------------------------------

// strace holds planes inside a system call while the signal comes.
bool strace_traces() { return std::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0; }

// The one child of a process, or 0.
pid_t child_of(pid_t parent) {
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    pid_t child = 0;
    return children >> child ? child : 0;
}

bool has_name_starting(const fs::path& folder, const std::string& start) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(start)) return true;
    return false;
}

// A signal that ends planes make while it writes the files, or while it renames
// them into place, leaves the earlier set or the whole new one: never a mixture,
// never a temporary. SIGPIPE and SIGXFSZ end nothing. planes show's picture is
// never left half made either.
TEST(Signals, PlanesEndedBySignalLeavesNoFileHalfMade) {
    REQUIRE_BINARY("planes");
    if (!strace_traces()) GTEST_SKIP() << "strace is missing or may not trace here";
    const std::string planes = std::string(BIN_DIR) + "/planes";
    struct Case {
        int signal;
        const char* call;       // held for 3 s at its entry …
        const char* occurrence;
        const char* ready;      // … once a name starting so is in the folder
        bool new_set;
        bool show = false;      // planes show set out.png, not planes make --force second.png set
    };
    // At the second fsync the blue file is written and flushed and the green one
    // written; at the fourth rename the blue file is new and the green one's old
    // file has been moved aside.
    std::vector<Case> cases;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGRTMIN + 1}) {
        cases.push_back({signal, "fsync", "2", ".set.GRN.new-", false});
        cases.push_back({signal, "rename", "4", ".set.GRN.old-", true});
    }
    // Ignored: a write error to report instead, where there is one.
    for (int signal : {SIGPIPE, SIGXFSZ}) cases.push_back({signal, "fsync", "2", ".set.GRN.new-", true});
    // planes show's picture is written whole or not at all too.
    for (int signal : {SIGINT, SIGTERM}) cases.push_back({signal, "fsync", "1", ".out.png.new-", false, true});
    std::vector<std::uint8_t> colours(640 * 350);
    host::Rgb palette[16];
    for (int i = 0; i < 16; ++i) palette[i] = host::rgb_of(screen::default_palette[i]);
    struct Running {
        Case c;
        fs::path folder, output;
        pid_t strace = 0, planes = 0;
        bool signalled = false;
        int status = 0;
        std::vector<Bytes> old_set, new_set;
        std::vector<ino_t> old_inodes;
    };
    auto inode = [](const fs::path& path) {
        struct stat status {};
        ::lstat(path.c_str(), &status);
        return status.st_ino;
    };
    // The two pictures, the earlier set made of the first and the set the second makes.
    const fs::path made = test::temporary_directory("planes-signal-sets");
    std::string error;
    for (const char* image : {"first.png", "second.png"}) {
        for (std::size_t i = 0; i < colours.size(); ++i)
            colours[i] = static_cast<std::uint8_t>(image[0] == 'f' ? i % 640 / 40 : 15 - i % 350 / 22);
        ASSERT_TRUE(host::write_screen_png((made / image).string(), colours.data(), palette, error)) << error;
    }
    ASSERT_EQ(test::run_tool("planes", {"make", "first.png", "set"}, made.string()).status, 0);
    ASSERT_EQ(test::run_tool("planes", {"make", "second.png", "new"}, made.string()).status, 0);
    std::vector<Running> runs;
    for (const Case& c : cases) {
        Running run{c, test::temporary_directory("planes-signal"), test::temporary_directory("planes-signal-output")};
        for (const char* image : {"first.png", "second.png"}) fs::copy_file(made / image, run.folder / image);
        for (const char* extension : extensions) {
            const std::string name = std::string("set") + extension;
            fs::copy_file(made / name, run.folder / name);
            run.old_set.push_back(contents(run.folder / name));
            run.old_inodes.push_back(inode(run.folder / name));
            run.new_set.push_back(contents(made / (std::string("new") + extension)));
        }
        runs.push_back(std::move(run));
    }
    for (Running& run : runs) {
        const std::string trace = std::string("trace=") + run.c.call;
        const std::string inject = std::string("inject=") + run.c.call + ":delay_enter=3000000:when=" + run.c.occurrence;
        run.strace = ::fork();
        ASSERT_GE(run.strace, 0);
        if (run.strace == 0) {
            // As a shell would start it in the foreground: every signal at its default, none held, no core file.
            for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            const rlimit no_core{0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);
            // The leak checker of a sanitizer build cannot work under ptrace, and says so.
            const char* asan = std::getenv("ASAN_OPTIONS");
            const std::string options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
            ::setenv("ASAN_OPTIONS", options.c_str(), 1);
            if (::chdir(run.folder.c_str()) != 0) ::_exit(126);
            const int err = ::open((run.output / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err < 0 || ::dup2(err, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
            if (run.c.show)
                ::execlp("strace", "strace", "-qq", "-o", "/dev/null", "-e", trace.c_str(), "-e", inject.c_str(),
                         planes.c_str(), "show", "set", "out.png", static_cast<char*>(nullptr));
            else
                ::execlp("strace", "strace", "-qq", "-o", "/dev/null", "-e", trace.c_str(), "-e", inject.c_str(),
                         planes.c_str(), "make", "--force", "second.png", "set", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // Each planes is signalled once it is where its case holds it; each run ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (std::size_t ended = 0; ended < runs.size();) {
        for (Running& run : runs) {
            if (run.strace == 0) continue;
            // Only once planes has made the name: strace's own short-lived children are gone by then.
            if (!run.signalled && has_name_starting(run.folder, run.c.ready)) {
                run.planes = child_of(run.strace);
                if (run.planes != 0 && test::slurp("/proc/" + std::to_string(run.planes) + "/comm") == "planes\n") {
                    ::kill(run.planes, run.c.signal);
                    run.signalled = true;
                }
            }
            if (::waitpid(run.strace, &run.status, WNOHANG) == run.strace) {
                run.strace = 0;
                ++ended;
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            for (Running& run : runs)
                if (run.strace != 0) {
                    ::kill(run.strace, SIGKILL);
                    if (run.planes != 0) ::kill(run.planes, SIGKILL);
                    ::waitpid(run.strace, &run.status, 0);
                    run.strace = 0;
                }
            FAIL() << "a run of planes make did not end within 120 s";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (const Running& run : runs) {
        SCOPED_TRACE(std::string(::strsignal(run.c.signal)) + " at " + run.c.call + " " + run.c.occurrence +
                     (run.c.show ? " of planes show" : ""));
        EXPECT_TRUE(run.signalled) << "planes was never where the case holds it";
        if (run.c.signal == SIGPIPE || run.c.signal == SIGXFSZ) {
            EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
                << "status " << run.status << "; " << state_of(run.output / "err");
        } else {
            EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == run.c.signal)
                << "status " << run.status << "; " << state_of(run.output / "err");
        }
        EXPECT_EQ(listing_of(run.folder),
                  (std::vector<std::string>{"first.png", "second.png", "set.BLU", "set.GRN", "set.INT", "set.RED"}));
        for (std::size_t i = 0; i < 4; ++i) {
            const fs::path file = run.folder / (std::string("set") + extensions[i]);
            if (run.c.new_set) {
                EXPECT_TRUE(contents(file) == run.new_set[i])
                    << extensions[i] << " is not the new one";
                EXPECT_NE(inode(file), run.old_inodes[i]) << extensions[i];
            } else {
                EXPECT_TRUE(contents(file) == run.old_set[i]) << extensions[i] << " is not the earlier one";
                EXPECT_EQ(inode(file), run.old_inodes[i]) << extensions[i];
            }
        }
    }
}

// A program's statements asking for more memory than there is: error 7, as the
// program's own runtime reported it, and the snapshot still written.
TEST(WrittenFiles, ProgramOutOfMemoryStopsWithError7) {
    REQUIRE_BINARY("probe");
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer stops a program that asks for a terabyte";
#endif
    const fs::path folder = test::temporary_directory("probe-memory");
    const std::string command = "cd " + quoted(folder.string()) +
                                " && ulimit -v 400000 && EGA_DISPLAY=headless EGA_SPEED=max EGA_PROBE=memory "
                                "EGA_SNAPSHOT=shot.png timeout 60 " +
                                quoted(std::string(BIN_DIR) + "/probe") + " </dev/null >/dev/null 2>err";
    const int raw = std::system(("sh -c " + quoted(command)).c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    EXPECT_EQ(state_of(folder / "err"), "file of Error 7\n");
    EXPECT_TRUE(is_png(folder / "shot.png"));
}

// A folder the viewer may not search: refused access (75), not a missing file (53).
// The shell goes into the folder before its search permission is taken away, as
// one cannot go in after (unless root, who is then run without the override).
TEST(PictureFiles, FolderThatCannotBeSearchedStopsWith75) {
    REQUIRE_BINARY("viewer");
    const fs::path directory = test::temporary_directory("unsearchable");
    write_picture_set(directory);
    ASSERT_EQ(::chmod(directory.c_str(), 0600), 0);
    const std::string wrapper = without_override_of_file_modes(directory / "demo.BLU");
    ASSERT_EQ(::chmod(directory.c_str(), 0700), 0);
    if (wrapper == "-") GTEST_SKIP() << "running as root and setpriv cannot drop CAP_DAC_OVERRIDE here";
    const fs::path err = directory.parent_path() / (directory.filename().string() + ".err");
    const std::string command = "cd " + quoted(directory.string()) +
                                " && chmod 0600 . && EGA_DISPLAY=headless EGA_SPEED=max EGA_KEYS=Esc " + wrapper +
                                " timeout 60 " + quoted(std::string(BIN_DIR) + "/viewer") + " </dev/null >/dev/null 2>" +
                                quoted(err.string());
    const int raw = std::system(command.c_str());
    ::chmod(directory.c_str(), 0700);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    const std::string said = state_of(err);
    EXPECT_EQ(said.substr(0, 29), "file of Error 75 at pgm-ctr: ") << said;
    EXPECT_NE(said.find("\nviewer: demo.BLU: Permission denied in " + directory.string() + "\n"), std::string::npos)
        << said;
}

}  // namespace
