// Every command of the README's shell blocks is run by a test: the quick
// start by QuickStartE2eTest, the others here, each as written in README.md
// (read at run time), with only what a test must change: no sudo (the
// install goes into a scratch DESTDIR, apt-get only simulates), a scratch
// folder for a fixed one, and a scripted keyboard for dosbox.
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/Tmux.h"

namespace {

namespace fs = std::filesystem;

const std::string SourceDir = DISKHOP_SOURCE_DIR;
// Every test that runs make on the main build (build/) takes this lock.
const std::string MakeLock = SourceDir + "/build/.make-lock";

using e2e::ReadFile;

// Who runs each command outside the quick start (those are all run by
// QuickStartE2eTest). A command the README gains must be added here with
// the test that runs it. An entry ending in " ..." stands for every command
// that begins with what comes before (the package list grows).
const std::map<std::string, std::string>& Runners() {
    static const std::map<std::string, std::string> runners = {
        {"sudo apt-get install g++ ...", "Readme.TheBuildingPackagesExist"},
        {"npm install --prefix build/npm emulators@8.4.2", "make test itself, which installs it so"},
        {"make", "Readme.TheMakeTargetsRun"},
        {"make run", "Readme.TheMakeTargetsRun"},
        {"make test", "make test itself, which runs this"},
        {"make check", "Readme.TheTestTargetsAreThere"},
        {"make check TESTS=TypeAhead.NoKeyTypedAheadAnswersAnyPrompt", "Readme.TheTestTargetsAreThere"},
        {"make bench", "Readme.TheBenchmarkRunsAndPrintsItsFigures"},
        {"make fuzz", "Readme.TheMakeTargetsRun"},
        {"make dos", "Readme.TheMakeTargetsRun, Readme.TheDosImagesAndDosboxRun"},
        {"mkdir -p /tmp/stick", "Readme.MakeRunCopiesTheReadmeToDriveB"},
        {"make run ARGS='--drive B=/tmp/stick README.md'", "Readme.MakeRunCopiesTheReadmeToDriveB"},
        {"sudo make install", "Readme.TheInstallCommandsRun"},
        {"make install PREFIX=$HOME/.local", "Readme.TheInstallCommandsRun"},
        {"sudo make uninstall", "Readme.TheInstallCommandsRun"},
        {"make uninstall PREFIX=$HOME/.local", "Readme.TheInstallCommandsRun"},
        {"sudo apt-get remove diskhop", "Readme.TheInstallCommandsRun"},
        {"make package", "Readme.TheInstallCommandsRun"},
        {"sudo apt-get install ./build/diskhop_1.0_amd64.deb", "Readme.TheInstallCommandsRun"},
        {"cd build/dos", "Readme.TheDosImagesAndDosboxRun"},
        {"mformat -C -f 1440 -i disk1.img ::", "Readme.TheDosImagesAndDosboxRun"},
        {"mformat -C -f 1440 -i disk2.img ::", "Readme.TheDosImagesAndDosboxRun"},
        {"echo 'Hello from floppy 1' > hello.txt", "Readme.TheDosImagesAndDosboxRun"},
        {"mcopy -o -i disk1.img hello.txt ::HELLO.TXT", "Readme.TheDosImagesAndDosboxRun"},
        {"dosbox -c \"mount c .\" -c \"imgmount a disk1.img -t floppy\" -c \"imgmount b disk2.img -t floppy\" "
         "-c \"c:\" -c \"DISKHOP A:\\HELLO.TXT\" -c \"exit\"",
         "Readme.TheDosImagesAndDosboxRun"},
        {"mtype -i disk2.img ::HELLO.TXT", "Readme.TheDosImagesAndDosboxRun"},
    };
    return runners;
}

// The entry of Runners() that stands for this command, or "".
std::string RunnerEntry(const std::string& command) {
    for (const auto& [entry, runner] : Runners()) {
        if (entry == command) return entry;
        size_t dots = entry.size() >= 4 ? entry.size() - 4 : 0;
        if (entry.compare(dots, 4, " ...") == 0 && command.rfind(entry.substr(0, dots + 1), 0) == 0) return entry;
    }
    return "";
}

// A command line of a shell block without its comment, continuation lines
// joined.
std::string WithoutComment(const std::string& line) {
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '#' && (i == 0 || line[i - 1] == ' ')) {
            return line.substr(0, i);
        }
    }
    return line;
}

std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

struct Block {
    std::string Section;               // the "## " heading it stands under
    std::vector<std::string> Commands; // its commands, in order
};

std::vector<Block> ShellBlocksOf(const std::string& page) {
    std::vector<Block> blocks;
    std::istringstream readme(ReadFile(SourceDir + page));
    std::string section, pending;
    bool inBlock = false;
    for (std::string line; std::getline(readme, line);) {
        if (!inBlock && line.rfind("## ", 0) == 0) section = line.substr(3);
        if (!inBlock && line == "```sh") {
            inBlock = true;
            blocks.push_back({section, {}});
        } else if (inBlock && line == "```") {
            inBlock = false;
        } else if (inBlock) {
            std::string command = Trimmed(WithoutComment(line));
            if (!command.empty() && command.back() == '\\') {
                pending += Trimmed(command.substr(0, command.size() - 1)) + " ";
                continue;
            }
            command = pending + command;
            pending.clear();
            if (!command.empty()) blocks.back().Commands.push_back(command);
        }
    }
    return blocks;
}

// The shell blocks of the README and of the pages it sends a newcomer to
// for a road of their own (the DOS build).
std::vector<Block> ShellBlocks() {
    std::vector<Block> blocks;
    for (const char* page : {"/README.md", "/doc/dos.md"}) {
        std::vector<Block> more = ShellBlocksOf(page);
        blocks.insert(blocks.end(), more.begin(), more.end());
    }
    return blocks;
}

// The README's command that begins with `start` (the first such).
std::string Command(const std::string& start) {
    for (const Block& block : ShellBlocks())
        for (const std::string& command : block.Commands)
            if (command.rfind(start, 0) == 0) return command;
    ADD_FAILURE() << "the README has no command that begins with " << start;
    return "false";
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from << " in " << text;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Runs a script with sh -e in dir with this home; its make waits for the
// other tests that run make on the main build.
e2e::ProcessResult RunScript(const std::string& script, const std::string& dir, const std::string& home) {
    std::string prologue = "set -e\nunset MAKEFLAGS MFLAGS MAKELEVEL\nHOME='" + home + "'; export HOME\n" +
                           "make() { flock '" + MakeLock + "' make \"$@\"; }\ncd '" + dir + "'\n";
    return e2e::RunProgram({"sh", "-c", prologue + script});
}

// A scratch folder with a home in it, removed at the end.
class Scratch {
  public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "diskhop-readme-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
        fs::create_directories(Home());
    }
    ~Scratch() {
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }
    const std::string& Dir() const { return dir_; }
    std::string Home() const { return dir_ + "/home"; }

  private:
    std::string dir_;
};

bool Installed(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(Readme, EveryCommandIsRunByATest) {
    std::vector<Block> blocks = ShellBlocks();
    ASSERT_FALSE(blocks.empty());
    std::map<std::string, bool> seen;
    int quickStartBlocks = 0;
    for (const Block& block : blocks) {
        if (block.Section == "Quick start") {
            ++quickStartBlocks;  // QuickStartE2eTest runs those
            continue;
        }
        for (const std::string& command : block.Commands) {
            std::string entry = RunnerEntry(command);
            seen[entry] = true;
            EXPECT_NE(entry, "") << "no test runs this README command (section " << block.Section << "): " << command;
        }
    }
    // The start, the swap, the check, the real media and the machine's own
    // removable drive: what QuickStartE2eTest runs.
    EXPECT_EQ(quickStartBlocks, 5);
    for (const auto& [command, runner] : Runners())
        EXPECT_TRUE(seen.count(command)) << "the README no longer says " << command << " (" << runner << ")";
}

TEST(Readme, TheBuildingPackagesExist) {
    if (!Installed("apt-get")) GTEST_SKIP() << "apt-get is not installed";
    if (std::system("apt-cache show make >/dev/null 2>&1") != 0) GTEST_SKIP() << "apt-get has no package lists";
    // The line as written, simulated (-s): every package is known and installable.
    std::string line = Replaced(Command("sudo apt-get install g++"), "sudo apt-get install", "apt-get -s install");
    Scratch s;
    e2e::ProcessResult r = RunScript(line, s.Dir(), s.Home());
    EXPECT_EQ(r.ExitCode, 0) << line << "\n" << r.Stdout << r.Stderr;
}

// The words of a command, blanks of any kind between them.
std::set<std::string> Words(const std::string& command) {
    std::set<std::string> words;
    std::istringstream in(command);
    for (std::string word; in >> word;) words.insert(word);
    return words;
}

// The packages of a list (.ci/build-packages, .ci/packages): one a line,
// # comments.
std::vector<std::string> ListedPackages(const std::string& list) {
    std::vector<std::string> packages;
    std::ifstream in(SourceDir + list);
    EXPECT_TRUE(in) << list;
    std::string package;
    while (std::getline(in, package)) {
        package = package.substr(0, package.find('#'));
        while (!package.empty() && std::isspace(static_cast<unsigned char>(package.back()))) package.pop_back();
        if (!package.empty()) packages.push_back(package);
    }
    return packages;
}

// What `make` and `make test` install where it is missing is what the
// README's line installs, both ways: every Debian package of
// .ci/build-packages and .ci/packages stands on the line, and every package
// on the line is on one of those lists. An npm package of the lists
// (npm:NAME@VERSION) stands on the README's `npm install` line in turn, and
// that line names no other.
TEST(Readme, TheBuildingLineAndThePackageListsAgree) {
    std::set<std::string> onLine = Words(Command("sudo apt-get install g++"));
    for (const char* word : {"sudo", "apt-get", "install"}) onLine.erase(word);
    std::set<std::string> onNpmLine;
    for (const Block& block : ShellBlocks())
        for (const std::string& command : block.Commands)
            if (command.rfind("npm install ", 0) == 0)
                for (const std::string& word : Words(command))
                    if (word.find('@') != std::string::npos) onNpmLine.insert(word);
    std::set<std::string> listed, listedNpm;
    for (const char* list : {"/.ci/build-packages", "/.ci/packages"})
        for (const std::string& package : ListedPackages(list)) {
            if (package.rfind("npm:", 0) == 0) {
                listedNpm.insert(package.substr(4));
                EXPECT_TRUE(onNpmLine.count(package.substr(4))) << package << " of " << list << " is on no npm install line";
            } else {
                listed.insert(package);
                EXPECT_TRUE(onLine.count(package)) << package << " of " << list << " is not on the README's line";
            }
        }
    for (const std::string& package : onLine)
        EXPECT_TRUE(listed.count(package)) << package << " of the README's line is on neither list: make does not install it";
    for (const std::string& package : onNpmLine)
        EXPECT_TRUE(listedNpm.count(package)) << package << " of the README's npm line is on neither list";
}

TEST(Readme, TheMakeTargetsRun) {
    Scratch s;
    for (const char* target : {"make", "make dos"}) {
        e2e::ProcessResult r = RunScript(Command(target), SourceDir, s.Home());
        EXPECT_EQ(r.ExitCode, 0) << target << "\n" << r.Stdout << r.Stderr;
    }
    EXPECT_TRUE(fs::exists(SourceDir + "/build/diskhop"));
    EXPECT_TRUE(fs::exists(SourceDir + "/build/dos/DISKHOP.COM"));
    // Each fuzz target for a second, not a minute; without clang it says so.
    e2e::ProcessResult fuzz = RunScript("FUZZ_SECONDS=1 " + Command("make fuzz"), SourceDir, s.Home());
    EXPECT_EQ(fuzz.ExitCode, 0) << fuzz.Stdout << fuzz.Stderr;
    EXPECT_NE(fuzz.Stdout.find("fuzz: "), std::string::npos) << fuzz.Stdout;

    // make run starts the program on its help screen; a key, then Esc ends it.
    e2e::TmuxSession t;
    e2e::Launch launch;
    launch.WorkDir = SourceDir;
    launch.Program = "sh";
    launch.Arguments = {"-c", "unset MAKEFLAGS MFLAGS MAKELEVEL\nmake() { flock '" + MakeLock +
                                  "' make \"$@\"; }\n" + Command("make run")};
    ASSERT_TRUE(t.Start(launch));
    ASSERT_TRUE(t.WaitForText(e2e::HelpLine, 120000)) << t.Screen();
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText("FROM:")) << t.Screen();
    t.Press("Escape");
    e2e::ExpectEndedWith(t, 0);
}

TEST(Readme, MakeRunCopiesTheReadmeToDriveB) {
    e2e::TmuxSession t;
    std::string stick = t.Dir() + "/stick";
    // Twice, as someone trying it again would.
    for (int run = 0; run < 2; ++run) {
        e2e::ProcessResult made = RunScript(Replaced(Command("mkdir -p /tmp/stick"), "/tmp/stick", stick), t.Dir(), t.Dir());
        ASSERT_EQ(made.ExitCode, 0) << made.Stderr;
    }
    e2e::Launch launch;
    launch.WorkDir = SourceDir;
    launch.Program = "sh";
    launch.Arguments = {"-c", "unset MAKEFLAGS MFLAGS MAKELEVEL\nmake() { flock '" + MakeLock +
                                  "' make \"$@\"; }\n" + Replaced(Command("make run ARGS="), "/tmp/stick", stick)};
    ASSERT_TRUE(t.Start(launch));
    ASSERT_TRUE(t.WaitForText("TO:  [Esc to quit]", 120000)) << t.Screen();
    t.Type("b:");
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText("Make another copy: [M]")) << t.Screen();
    EXPECT_EQ(ReadFile(stick + "/README.md"), ReadFile(SourceDir + "/README.md"));
    t.Press("Escape");
    e2e::ExpectEndedWith(t, 0);
}

TEST(Readme, TheInstallCommandsRun) {
    Scratch s;
    // sudo make install: here into a scratch DESTDIR, with the default PREFIX.
    std::string root = s.Dir() + "/root";
    std::string install = Replaced(Command("sudo make install"), "sudo ", "") + " DESTDIR='" + root + "'";
    e2e::ProcessResult r = RunScript(install, SourceDir, s.Home());
    ASSERT_EQ(r.ExitCode, 0) << install << "\n" << r.Stdout << r.Stderr;
    EXPECT_TRUE(fs::exists(root + "/usr/local/bin/diskhop"));
    EXPECT_TRUE(fs::exists(root + "/usr/local/share/man/man1/diskhop.1.gz"));
    // sudo make uninstall, from the same DESTDIR; a second one says there
    // is nothing to remove, in a line of its own and no more.
    std::string uninstall = Replaced(Command("sudo make uninstall"), "sudo ", "") + " DESTDIR='" + root + "'";
    r = RunScript(uninstall, SourceDir, s.Home());
    EXPECT_EQ(r.ExitCode, 0) << uninstall << "\n" << r.Stdout << r.Stderr;
    EXPECT_FALSE(fs::exists(root + "/usr/local/bin/diskhop"));
    r = RunScript(uninstall, SourceDir, s.Home());
    EXPECT_NE(r.ExitCode, 0);
    EXPECT_NE((r.Stdout + r.Stderr).find("make uninstall: nothing to uninstall: DiskHop is not installed"),
              std::string::npos) << r.Stdout << r.Stderr;
    EXPECT_EQ((r.Stdout + r.Stderr).find("CMake Error"), std::string::npos) << r.Stdout << r.Stderr;

    r = RunScript(Command("make install PREFIX="), SourceDir, s.Home());
    ASSERT_EQ(r.ExitCode, 0) << r.Stdout << r.Stderr;
    e2e::ProcessResult version = e2e::RunProgram({s.Home() + "/.local/bin/diskhop", "--version"});
    EXPECT_EQ(version.Stdout, "DISKHOP 1.0 (2026)\n") << version.Stderr;
    r = RunScript(Command("make uninstall PREFIX="), SourceDir, s.Home());
    EXPECT_EQ(r.ExitCode, 0) << r.Stdout << r.Stderr;
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(s.Home()))
        if (!entry.is_directory()) left.push_back(entry.path().string());
    EXPECT_TRUE(left.empty()) << "make uninstall left " << left.size() << " files, the first " << left[0];

    if (!Installed("dpkg-deb")) GTEST_SKIP() << "dpkg-deb is not installed: make package was not run";
    e2e::ProcessResult arch = e2e::RunProgram({"dpkg", "--print-architecture"});
    if (arch.Stdout != "amd64\n") GTEST_SKIP() << "the README names the amd64 package; this machine makes another";
    // make package and the install, simulated (apt-get takes the file and
    // finds what it needs), under the lock, so that no other test's make
    // package replaces the file meanwhile.
    std::string apt = Command("sudo apt-get install ./build/");
    std::string deb = apt.substr(apt.find("./build/"));
    std::string locked = "set -e\nrm -f build/diskhop_*.deb\n" + Command("make package") + " >/dev/null\n" +
                         "ls build/diskhop_*.deb\ndpkg-deb -f build/diskhop_*.deb Package\n";
    if (Installed("apt-get")) locked += Replaced(apt, "sudo apt-get install", "apt-get -s install") + "\n";
    e2e::WriteFile(s.Dir() + "/package.sh", locked);
    r = RunScript("flock '" + MakeLock + "' sh '" + s.Dir() + "/package.sh'", SourceDir, s.Home());
    ASSERT_EQ(r.ExitCode, 0) << locked << "\n" << r.Stdout << r.Stderr;
    EXPECT_EQ(e2e::Lines(r.Stdout).at(0), deb.substr(2)) << "make package made another file than the README names";
    // The README's removal names the package that file installs.
    std::string remove = Command("sudo apt-get remove ");
    EXPECT_EQ("sudo apt-get remove " + e2e::Lines(r.Stdout).at(1), remove) << r.Stdout;
    if (!Installed("apt-get")) GTEST_SKIP() << "apt-get is not installed: the package was not tried";
    EXPECT_NE(r.Stdout.find("Inst diskhop"), std::string::npos) << r.Stdout;
}

// make check and make check TESTS=...: what they would run (make -n), since
// running them would run the tests again inside this one. The fast set
// leaves out the slow labels; TESTS= runs the tests it names, whatever
// their label.
TEST(Readme, TheTestTargetsAreThere) {
    Scratch s;
    e2e::ProcessResult r = RunScript(Replaced(Command("make check"), "make check", "make -n check"), SourceDir, s.Home());
    ASSERT_EQ(r.ExitCode, 0) << r.Stdout << r.Stderr;
    EXPECT_NE(r.Stdout.find("run_tests.sh build/sanitize"), std::string::npos) << r.Stdout;
    EXPECT_NE(r.Stdout.find("-LE 'uml|dos|install|fuzz'"), std::string::npos) << r.Stdout;
    std::string one = Command("make check TESTS=");
    std::string name = one.substr(one.find('=') + 1);
    r = RunScript(Replaced(one, "make check", "make -n check"), SourceDir, s.Home());
    ASSERT_EQ(r.ExitCode, 0) << r.Stdout << r.Stderr;
    EXPECT_NE(r.Stdout.find("-R '" + name + "'"), std::string::npos) << r.Stdout;
    EXPECT_EQ(r.Stdout.find("-LE "), std::string::npos) << r.Stdout;
    // The test it names is one of ours: the unit test program lists it.
    // (Not ctest -N in the test build: that would write over the log of the
    // ctest that runs this.)
    e2e::ProcessResult listed =
        e2e::RunProgram({SourceDir + "/build/sanitize/tests/diskhop_tests", "--gtest_list_tests", "--gtest_filter=" + name});
    size_t dot = name.find('.');
    EXPECT_NE(listed.Stdout.find(name.substr(0, dot + 1) + "\n  " + name.substr(dot + 1) + "\n"), std::string::npos)
        << listed.Stdout;
}

TEST(Readme, TheBenchmarkRunsAndPrintsItsFigures) {
    Scratch s;
    // A small file and one pair: the figures are not read, only that the
    // benchmark runs the built program and prints them.
    std::string small = " BENCH_MIB=8 BENCH_PAIRS=1 BENCH_DIR='" + s.Dir() + "/files'";
    e2e::ProcessResult r = RunScript(Command("make bench") + small, SourceDir, s.Home());
    ASSERT_EQ(r.ExitCode, 0) << r.Stdout << r.Stderr;
    // The figures bench/README.md names.
    for (const char* figure : {"\nprogram: " DISKHOP_SOURCE_DIR "/build/diskhop\n", "\nfiles in: ", "\n  warm-up: ",
                               "\n  pair 1: ", "\n  diskhop_s: min ", "\n  prompt_s:  min ", "\n  cp_s:      min ",
                               "\n  ratio:     min ", "\n  peak_rss_mib: "})
        EXPECT_NE(("\n" + r.Stdout).find(figure), std::string::npos) << figure << " in\n" << r.Stdout;
    EXPECT_EQ(r.Stdout.find("tmpfs"), std::string::npos) << r.Stdout;
    EXPECT_FALSE(fs::exists(s.Dir() + "/files/source")) << "the benchmark left its source behind";

    // On tmpfs it says that it measures memory.
    struct statfs shm;
    if (statfs("/dev/shm", &shm) != 0 || shm.f_type != TMPFS_MAGIC) GTEST_SKIP() << "/dev/shm is not a tmpfs";
    Scratch t;
    std::string onTmpfs = "/dev/shm/diskhop-bench-" + std::to_string(getpid());
    r = RunScript(Command("make bench") + " BENCH_MIB=8 BENCH_PAIRS=1 BENCH_DIR='" + onTmpfs + "'", SourceDir, t.Home());
    fs::remove_all(onTmpfs);
    ASSERT_EQ(r.ExitCode, 0) << r.Stdout << r.Stderr;
    EXPECT_NE(r.Stdout.find("is on tmpfs: this measures memory, not a disk"), std::string::npos) << r.Stdout;
}

TEST(Readme, TheDosImagesAndDosboxRun) {
    for (const char* tool : {"dosbox", "mformat", "mcopy", "mtype"})
        if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed";
    Scratch s;
    e2e::ProcessResult r = RunScript(Command("make dos"), SourceDir, s.Home());
    ASSERT_EQ(r.ExitCode, 0) << r.Stdout << r.Stderr;
    // The rest in a copy of build/dos, so that nothing is left in the real one.
    std::string dos = s.Dir() + "/build/dos";
    fs::create_directories(dos);
    for (const char* program : {"DISKHOP.COM", "DHTEST.COM"})
        fs::copy_file(SourceDir + "/build/dos/" + program, dos + "/" + program);

    std::vector<std::string> block;
    for (const Block& b : ShellBlocks())
        if (!b.Commands.empty() && b.Commands[0] == "make dos" && b.Commands.size() > 1) block = b.Commands;
    ASSERT_FALSE(block.empty()) << "the README has no block that makes the images and runs dosbox";
    std::string script;
    for (size_t i = 1; i < block.size(); ++i) {
        std::string command = block[i];
        if (command.rfind("dosbox ", 0) == 0) {
            // DHTEST.COM is DISKHOP.COM with its keys read from KEYS.TXT: B:
            // and Enter at the TO prompt, Enter at the disk prompt, and then
            // Esc at every question. Headless, and never more than two minutes.
            command = Replaced(command, "DISKHOP ", "DHTEST ");
            script += "printf 'B:\\r\\r' > KEYS.TXT\n"
                      "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 " + command + "\n";
        } else {
            script += command + "\n";
        }
    }
    // Twice: the images are made anew, the file put there again.
    for (int run = 0; run < 2; ++run) {
        r = RunScript(script, s.Dir(), s.Home());
        ASSERT_EQ(r.ExitCode, 0) << script << "\n" << r.Stdout << r.Stderr;
    }
    std::string screens = ReadFile(dos + "/SCREENS.TXT");
    EXPECT_NE(screens.find("Enter the file to copy FROM: A:\\HELLO.TXT"), std::string::npos);
    r = RunScript(Command("mtype -i disk2.img"), dos, s.Home());
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
    EXPECT_EQ(r.Stdout, ReadFile(dos + "/hello.txt"));
    EXPECT_FALSE(r.Stdout.empty());
}

}  // namespace
