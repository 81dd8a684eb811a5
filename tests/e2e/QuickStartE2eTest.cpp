// The README's quick start, run as written: its shell blocks are read from
// README.md and typed into a shell in a real terminal (tmux), the disk swap
// comes from a second shell as from another terminal, and the copy must be
// on the second disk. The real-media road is run with a mount point (tmpfs)
// in place of the USB stick, where this machine allows mounting.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/Tmux.h"

namespace {

namespace fs = std::filesystem;

const std::string SourceDir = DISKHOP_SOURCE_DIR;
// Every test that runs make on the main build (build/) takes this lock.
const std::string MakeLock = SourceDir + "/build/.make-lock";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The ```sh blocks of the README's "## Quick start" section, in order, each
// as its lines.
std::vector<std::vector<std::string>> QuickStartBlocks() {
    std::vector<std::vector<std::string>> blocks;
    std::istringstream readme(ReadFile(SourceDir + "/README.md"));
    bool inSection = false, inBlock = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("## ", 0) == 0) {
            if (inSection) break;
            inSection = line == "## Quick start";
            continue;
        }
        if (!inSection) continue;
        if (!inBlock && line == "```sh") {
            inBlock = true;
            blocks.emplace_back();
        } else if (inBlock && line == "```") {
            inBlock = false;
        } else if (inBlock) {
            blocks.back().push_back(line);
        }
    }
    return blocks;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string script;
    for (const std::string& line : lines) script += line + "\n";
    return script;
}

// Runs a README block in dir, as from another terminal.
e2e::ProcessResult RunIn(const std::string& dir, const std::vector<std::string>& lines) {
    return e2e::RunProgram({"sh", "-c", "cd \"$0\" && " + Joined(lines), dir});
}

TEST(QuickStart, TheSymbolicLinkSwapRunsAsWritten) {
    std::vector<std::vector<std::string>> blocks = QuickStartBlocks();
    ASSERT_GE(blocks.size(), 4u) << "the quick start has the start, the swap, the check and the real media";
    e2e::TmuxSession t;
    std::string tmp = t.Dir() + "/tmp";
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);

    // The first block as it stands, from the repository folder. The scratch
    // folder it makes goes under this test's own TMPDIR; its make waits for
    // any other test that runs make on the same build.
    e2e::Launch launch;
    launch.WorkDir = SourceDir;
    launch.Program = "sh";
    launch.Arguments = {"-c", "unset MAKEFLAGS MFLAGS MAKELEVEL\n"
                              "TMPDIR='" + tmp + "'; export TMPDIR\n"
                              "make() { flock '" + MakeLock + "' make \"$@\"; }\n" +
                                  Joined(blocks[0])};
    ASSERT_TRUE(t.Start(launch));
    ASSERT_TRUE(t.WaitForText("TO:  [Esc to quit]", 300000)) << t.Screen();
    EXPECT_TRUE(t.WaitForText("Enter the file to copy FROM: A:\\REPORT.TXT")) << t.Screen();
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText("Place TARGET disk in drive A:")) << t.Screen();

    std::vector<std::string> made;
    for (const auto& entry : fs::directory_iterator(tmp)) made.push_back(entry.path().string());
    ASSERT_EQ(made.size(), 1u) << "the quick start makes one scratch folder";
    std::string folder = made[0];
    std::string original = ReadFile(folder + "/disk1/report.txt");
    ASSERT_FALSE(original.empty());
    EXPECT_FALSE(fs::exists(folder + "/disk2/report.txt"));

    e2e::ProcessResult swap = RunIn(folder, blocks[1]);
    ASSERT_EQ(swap.ExitCode, 0) << swap.Stderr;
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText("Make another copy: [M]")) << t.Screen();
    t.Press("Escape");
    ASSERT_TRUE(t.WaitForExit()) << t.Screen();
    EXPECT_EQ(t.ExitCode(), 0);

    e2e::ProcessResult check = RunIn(folder, blocks[2]);
    EXPECT_EQ(check.ExitCode, 0) << check.Stderr;
    EXPECT_EQ(check.Stdout, original);
    EXPECT_EQ(ReadFile(folder + "/disk1/report.txt"), original) << "the source disk is left as it was";
}

// A tmpfs mounted on a directory, taken down (lazily) at the end.
class TmpfsDisk {
  public:
    explicit TmpfsDisk(const std::string& at) : at_(at) {
        ok_ = mount("diskhop-e2e", at.c_str(), "tmpfs", 0, "size=1m") == 0;
        if (!ok_) why_ = std::strerror(errno);
    }
    ~TmpfsDisk() { Unmount(); }
    void Unmount() {
        if (ok_) umount2(at_.c_str(), MNT_DETACH);
        ok_ = false;
    }
    bool Ok() const { return ok_; }
    const std::string& Why() const { return why_; }

  private:
    std::string at_, why_;
    bool ok_ = false;
};

TEST(QuickStart, TheRealMediaRoadByMountPointRunsAsWritten) {
    std::vector<std::vector<std::string>> blocks = QuickStartBlocks();
    ASSERT_GE(blocks.size(), 4u);
    std::string line;
    for (const std::string& l : blocks[3])
        if (l.find("/media/") != std::string::npos) line = l;
    const std::string stickPath = "/media/$USER/STICK";
    size_t at = line.find(stickPath);
    ASSERT_NE(at, std::string::npos) << "the quick start names a stick by its mount point";

    e2e::TmuxSession t;
    std::string stick = t.Dir() + "/stick";
    ASSERT_EQ(mkdir(stick.c_str(), 0755), 0);
    auto first = std::make_unique<TmpfsDisk>(stick);
    if (!first->Ok()) GTEST_SKIP() << "mounting is not allowed here: " << first->Why();
    std::string text = "from the first stick\n";
    std::ofstream(stick + "/report.txt") << text;

    line.replace(at, stickPath.size(), stick);
    e2e::Launch launch;
    launch.Program = "sh";
    launch.Arguments = {"-c", "PATH='" + SourceDir + "/build':$PATH\n" + line};
    ASSERT_TRUE(t.Start(launch));
    ASSERT_TRUE(t.WaitForText("TO:  [Esc to quit]")) << t.Screen();
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText("Place TARGET disk in drive A:")) << t.Screen();
    // Take the first stick out and put the other one in, on the same folder.
    first->Unmount();
    TmpfsDisk second(stick);
    ASSERT_TRUE(second.Ok()) << second.Why();
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText("Make another copy: [M]")) << t.Screen();
    EXPECT_EQ(ReadFile(stick + "/report.txt"), text);
    t.Press("Escape");
    ASSERT_TRUE(t.WaitForExit()) << t.Screen();
    EXPECT_EQ(t.ExitCode(), 0);
}

}  // namespace
