// What users meet before they run anything: --help and --version, the man pages,
// the README's settings table, an install into a prefix of their own, and dev's
// guidance when packages are missing.
#include "manual/manual.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using test::slurp;
using test::quoted;



// `command` run by the shell, with no input and a deadline.
test::RunResult shell(const std::string& command) {
    // Standard output and standard error go to two files, so that a test can ask for text on one
    // and silence on the other.
    const std::string work = test::temporary_directory("shell");
    // The command is quoted for the shell that std::system starts and then run by an inner sh -c,
    // so that the deadline and both redirections cover all of it. Without the inner shell, a
    // command such as "cd demo && viewer" would have only its first part under them. The paths are
    // quoted for the outer shell alone.
    const std::string line = "timeout 300 sh -c " + quoted(command) + " >" + quoted(work + "/out") + " 2>" +
                             quoted(work + "/err") + " </dev/null";
    const int raw = std::system(line.c_str());
    // std::system returns a wait status, not an exit code: on Linux a program that ends with 2
    // gives 512 here, and WEXITSTATUS turns that back into 2. A shell that was killed or never
    // started gives -1. A command that outlives the deadline gives timeout's own 124.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(work + "/out"), slurp(work + "/err")};
}

// The result is quoted already, so callers join it into a command as it stands; quoting it again
// would make the quotes part of the path.
std::string program(const std::string& name) { return quoted(std::string(BIN_DIR) + "/" + name); }

// The tool's name goes into the command unquoted, so it must be one plain word.
bool have(const std::string& tool) { return shell("command -v " + tool).status == 0; }

// Empty lines are dropped, so blank lines or a final newline in a list file add no entry. A last
// line without a newline still counts.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// These assignments hold only for the one program that follows them, so after a cd they must stand
// behind the &&. The space at the end lets another setting or the program's path be appended
// directly.
const std::string headless_run = "EGA_DISPLAY=headless EGA_SPEED=max ";

}  // namespace

TEST(Help, EachProgramPrintsItsPageAndExitsZero) {
    struct Case {
        const char* program;
        const char* arguments;
    };
    // recorder and viewer are given the option behind or between other words too. The bare word
    // help is tried with planes only, because recorder must ignore it, as OtherArgumentsAreIgnored
    // checks.
    for (const Case& c : {Case{"recorder", "--help"}, Case{"recorder", "-h"}, Case{"recorder", "other --help"},
                          Case{"viewer", "--help"}, Case{"viewer", "x -h y"}, Case{"planes", "--help"},
                          Case{"planes", "-h"}, Case{"planes", "help"}}) {
        SCOPED_TRACE(std::string(c.program) + " " + c.arguments);
        // No display setting: help must not need one.
        const auto run = shell("env -u DISPLAY -u WAYLAND_DISPLAY " + program(c.program) + " " + c.arguments);
        EXPECT_EQ(run.status, 0);
        // The expected text is made from the manual's own tables, so a reworded page needs no
        // change here. The result of find_page is dereferenced unchecked: each program named above
        // must have a page.
        EXPECT_EQ(run.out, manual::help_text(*manual::find_page(c.program)));
        EXPECT_EQ(run.err, "");
    }
}

TEST(Help, TellsEverySettingHostKeyAndExitStatus) {
    for (const char* name : {"recorder", "viewer"}) {
        const std::string help = shell(program(name) + " --help").out;
        for (const manual::Setting& setting : manual::settings()) EXPECT_NE(help.find(setting.name), std::string::npos) << name << " " << setting.name;
        // Without this a nearly empty key table would let the loop below pass with hardly anything
        // compared.
        ASSERT_GE(manual::host_keys().size(), 2u);
        for (const manual::Entry& key : manual::host_keys())
            EXPECT_NE(help.find(key.term), std::string::npos) << name << " " << key.term;
        // The line break, the two spaces and the space after the digit tie the match to a row of
        // the status list; a digit in running text would not do.
        for (const char* status : {"\n  0 ", "\n  1 ", "\n  2 "}) EXPECT_NE(help.find(status), std::string::npos) << name;
        // The name itself must occur, as the first loop asks, but not followed by this many
        // spaces.
        EXPECT_EQ(help.find("EGA_SNAPSHOT       "), std::string::npos) << "a term column out of line";
    }
}

TEST(Help, VersionNamesProgramPackageAndVersion) {
    for (const char* name : {"recorder", "viewer", "planes"}) {
        const auto run = shell(program(name) + " --version");
        EXPECT_EQ(run.status, 0);
        // The whole output is compared, so an extra line or a missing final newline fails as well.
        EXPECT_EQ(run.out, std::string(name) + " (ega-display-programs) " + std::string(manual::version()) + "\n");
    }
}

// The DOS programs ignored their command line, and so do these but for help.
TEST(Help, OtherArgumentsAreIgnored) {
    const std::string work = test::temporary_directory("ignored");
    // The string ends at the equals sign so that each run can append a picture path of its own;
    // keys and speed stay the same for both.
    const std::string run = headless_run + "EGA_KEYS=300:Esc EGA_SNAPSHOT=";
    ASSERT_EQ(shell(run + quoted(work + "/plain.png") + " " + program("recorder")).status, 0);
    // The arguments are near misses: help without dashes, which planes does accept, and --helpful,
    // which merely begins like the option.
    const auto with_arguments = shell(run + quoted(work + "/arguments.png") + " " + program("recorder") + " -x help --helpful /");
    EXPECT_EQ(with_arguments.status, 0);
    EXPECT_EQ(with_arguments.out, "");
    // The two pictures are compared byte for byte, which works only while equal runs write equal
    // files.
    EXPECT_EQ(slurp(work + "/plain.png"), slurp(work + "/arguments.png"));
}

TEST(ManPages, RenderWithoutWarningsAndHoldTheFacts) {
    if (!have("man")) GTEST_SKIP() << "man is not installed (Debian package man-db)";
    for (const manual::Page& page : manual::pages()) {
        const std::string name(page.name);
        SCOPED_TRACE(name);
        // The wide page keeps names from being broken across lines, where the searches below would
        // miss them. -l reads the given file instead of searching the manual path, and --warnings
        // sends formatting complaints to standard error, which must stay empty.
        const auto run = shell("MANWIDTH=200 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l " +
                               quoted(std::string(BUILD_DIR) + "/man/" + name + ".1.gz"));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        // A heading counts only when it begins its line and fills it, so the same word inside a
        // sentence is no match.
        for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "FILES", "EXAMPLES", "SEE ALSO"})
            EXPECT_NE(run.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
        // Pages without this flag are held to the section headings alone.
        if (page.runs_on_host) {
            for (const manual::Setting& setting : manual::settings())
                EXPECT_NE(run.out.find(setting.name), std::string::npos) << setting.name;
            for (const manual::Entry& key : manual::host_keys())
                EXPECT_NE(run.out.find(key.term), std::string::npos) << key.term;
        }
    }
}

TEST(Readme, SettingsTableIsTheProgramsOwn) {
    // make_manual does the comparing and answers with its exit status; what it wrote to standard
    // error is shown when the two differ.
    const auto run = shell(quoted(std::string(BUILD_DIR) + "/tools/make_manual") + " check-readme " +
                           quoted(std::string(SOURCE_DIR) + "/README.md"));
    EXPECT_EQ(run.status, 0) << run.err;
}

// Everything a user's install gets, in a prefix of the user's own; the desktop's
// files pass their validators; the installed viewer shows the installed demo set.
TEST(Install, IntoAPrefixGivesTheListedFiles) {
    const std::string prefix = test::temporary_directory("prefix");
    // This copies from a tree that must be built already, and --prefix takes the place of the
    // prefix chosen when it was configured.
    const auto install = shell(quoted(CMAKE_COMMAND) + " --install " + quoted(BUILD_DIR) + " --prefix " + quoted(prefix));
    ASSERT_EQ(install.status, 0) << install.err;
    std::vector<std::string> installed;
    // Paths are taken relative to the prefix, giving entries such as bin/viewer. Directories are
    // skipped, so an empty one would go unnoticed.
    for (const auto& entry : fs::recursive_directory_iterator(prefix))
        if (!entry.is_directory()) installed.push_back(fs::relative(entry.path(), prefix).string());
    // The directory walk has no fixed order. installed-files.txt must be sorted as std::string
    // compares, by byte value, so capitals come before small letters.
    std::sort(installed.begin(), installed.end());
    EXPECT_EQ(installed, lines_of(slurp(std::string(SOURCE_DIR) + "/tests/installed-files.txt")));

    // A missing validator leaves out its own check only; GTEST_SKIP here would drop the rest of
    // the test too.
    if (have("desktop-file-validate")) {
        // The pattern stands outside the quotes so that the shell expands it.
        const auto check = shell("desktop-file-validate " + quoted(prefix) + "/share/applications/*.desktop");
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        EXPECT_EQ(check.out, "");
    }
    if (have("appstreamcli")) {
        const auto check = shell("appstreamcli validate --no-net " + quoted(prefix) + "/share/metainfo/*.xml");
        EXPECT_EQ(check.status, 0) << check.out << check.err;
    }
    const std::string demo = prefix + "/share/ega-display-programs/demo";
    const std::string work = test::temporary_directory("installed-viewer");
    // The viewer is given no path, so it is started inside the demo folder. The key list has a
    // space in it and needs its quotes.
    const auto viewer = shell("cd " + quoted(demo) + " && " + headless_run + "EGA_KEYS='G Esc' EGA_SNAPSHOT=" +
                              quoted(work + "/shown.png") + " " + quoted(prefix + "/bin/viewer"));
    EXPECT_EQ(viewer.status, 0) << viewer.err;
    // planes draws the same set to a second file, which is the reference for the viewer's
    // snapshot, so no picture has to be stored with the tests.
    ASSERT_EQ(shell(quoted(prefix + "/bin/planes") + " show " + quoted(demo + "/demo") + " " + quoted(work + "/set.png")).status, 0);
    EXPECT_EQ(slurp(work + "/shown.png"), slurp(work + "/set.png"));
}

// Started from the menu it shows the demo set; "Open with" gives it a PNG or JPEG.
TEST(Install, ViewerEntryStartsWhereTheDemoSetIsAndTakesAPicture) {
    const std::string entry = slurp(std::string(BUILD_DIR) + "/desktop/org.ega_display_programs.viewer.desktop");
    // The line breaks on both sides make each search match a whole line of the entry. Path is the
    // folder a desktop starts the program in, and %f stands for the one file the user opened.
    EXPECT_NE(entry.find("\nPath=" + std::string(manual::demo_folder()) + "\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nExec=viewer %f\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nMimeType=image/png;image/jpeg;\n"), std::string::npos) << entry;
    const std::string metainfo = slurp(std::string(BUILD_DIR) + "/desktop/org.ega_display_programs.viewer.metainfo.xml");
    EXPECT_NE(metainfo.find("<mediatype>image/png</mediatype>"), std::string::npos) << metainfo;
    EXPECT_NE(metainfo.find("<mediatype>image/jpeg</mediatype>"), std::string::npos) << metainfo;
}

// dev, run by a user who is not root and cannot install, says what to run as root.
TEST(Dev, WithoutRootOrSudoNamesTheMissingPackagesAndTheCommand) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    if (!have("setpriv")) GTEST_SKIP() << "setpriv is not installed";
    // This folder comes first on the PATH given to dev below, so dev finds the script written here
    // before the system's dpkg-query. The script's empty loop leaves its last argument in $last,
    // which it takes for the package asked about.
    const std::string fake = test::temporary_directory("fake-tools");
    // dpkg-query saying that libsdl2-dev is not installed, and everything else is.
    std::ofstream(fake + "/dpkg-query") << "#!/bin/sh\n"
                                           "for last; do :; done\n"
                                           "[ \"$last\" = libsdl2-dev ] && { echo 'unknown ok not-installed'; exit 0; }\n"
                                           "echo 'install ok installed'\n";
    // The stream above was a temporary, so the file is closed by now; Linux refuses to execute a
    // file still open for writing. This call replaces the mode, while the next one adds to what
    // the folder has.
    fs::permissions(fake + "/dpkg-query", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                              fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(fake, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    // Another user reaches a file only if every folder above it grants search permission, so the
    // bit is added all the way up, stopping short of the root.
    for (fs::path up = fake; up != up.root_path(); up = up.parent_path())
        fs::permissions(up, fs::perms::others_exec, fs::perm_options::add);
    // A copy of dev beside them: the other user may not be able to reach the
    // project's folder (one under /root), and dev says what is missing before it
    // builds anything.
    const std::string dev = fake + "/dev";
    // copy_file throws if the target exists, so the folder must not hold a dev yet.
    fs::copy_file(std::string(SOURCE_DIR) + "/dev", dev);
    fs::permissions(dev, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    for (const char* command : {"recorder", "test"}) {
        SCOPED_TRACE(command);
        // setpriv changes user and group and drops the extra groups, so nothing of root's access
        // remains through them. SUDO_USER is unset because dev refuses to run when it finds it, as
        // the next test shows.
        const auto run = shell("setpriv --reuid=65534 --regid=65534 --clear-groups env -u SUDO_USER HOME=/tmp PATH=" +
                               quoted(fake) + ":/usr/bin:/bin sh " + quoted(dev) + " " + command);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.err.find("these packages are missing: libsdl2-dev"), std::string::npos) << run.err;
        // The line must end right after libsdl2-dev, which proves that no other package was put on
        // the list.
        EXPECT_NE(run.err.find("\n    apt-get install -y libsdl2-dev\n"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(std::string("then ./dev ") + command + " again as yourself"), std::string::npos) << run.err;
    }
}

TEST(Dev, RefusesToRunUnderSudo) {
    if (::geteuid() != 0) GTEST_SKIP() << "sudo runs dev as root";
    // Setting the variable by hand gives dev what sudo would, without needing sudo. The name must
    // come back in the message.
    const auto run = shell("SUDO_USER=someone sh " + quoted(std::string(SOURCE_DIR) + "/dev") + " recorder");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("run it as someone, not under sudo"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}
