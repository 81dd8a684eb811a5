// "File not copied." never comes alone: the reason follows on a row of its
// own, in words a user understands, and the failed copy leaves nothing of
// itself on the disk whatever the source's attributes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "AsUser.h"
#include "control/MainDriver.h"
#include "PlatformTestSupport.h"
#include "SmallDisks.h"
#include "StepFixture.h"

namespace steps {
namespace {

using asuser::Who;
using hostcontrol::Op;

const std::string NotCopied = Centred("W A R N I N G  >>>> File not copied.", true);

// The screen at the warning: the reason on row 10, under it.
std::string ReasonShown(const Harness& h) {
    for (const Screen& s : h.AtKey())
        if (Row(s, 9) == NotCopied) return Trimmed(Row(s, 10));
    return "(no warning)";
}

class ReasonTest : public ::testing::TestWithParam<Who> {
  protected:
    Harness h;
    std::string a, b;
    void SetUp() override {
        ASUSER_SKIP_UNLESS_POSSIBLE(GetParam());
        BuildIdentityTexts();
        a = h.Dir("a");
        b = h.Dir("b");
        h.Fixed('A', a);
        h.Fixed('B', b);
    }
    // The whole program as the test's user, to a copy that fails; check
    // looks at what the user saw (in the user's process).
    void RunAsUser(const std::function<void()>& check) {
        asuser::RunAs(GetParam(), [&] {
            RunResult r = h.Run(RunCopies);
            ASSERT_TRUE(r.Ended) << r;
            EXPECT_EQ(r.ExitCode, CopyFailedExitCode);
            check();
        });
    }
};

// A folder at the target's name: the copy is not made, and why; the copy
// of a read-only (or hidden, or system) source leaves no temporary behind,
// and nothing is said about one that could not be removed.
TEST_P(ReasonTest, AFolderAtTheNameLeavesNothingOfTheCopyWhateverItsAttributes) {
    struct {
        const char* Name;
        uint16_t Attributes;
    } sources[] = {{"plain", 0}, {"read-only", AttrReadOnly}, {"read-only, hidden and system",
                                                               AttrReadOnly | AttrHidden | AttrSystem}};
    h.Dir("b/REPORT.TXT");
    h.File("b/REPORT.TXT/inside.txt", "a file in the folder");
    asuser::GiveToUser(h.Temp());
    for (const auto& c : sources) {
        SCOPED_TRACE(c.Name);
        h.File("a/report.txt", std::string("the report, ") + c.Name);
        chmod((a + "/report.txt").c_str(), 0644);
        asuser::GiveToUser(a);
        Harness run;
        run.Fixed('A', a);
        run.Fixed('B', b);
        asuser::RunAs(GetParam(), [&] {
            SetAttributesOf("A:\\REPORT.TXT", c.Attributes);
            run.Keys(" a:\\report.txt\rb:\rk");
            RunResult r = run.Run(RunCopies);
            ASSERT_TRUE(r.Ended) << r;
            EXPECT_EQ(r.ExitCode, CopyFailedExitCode);
            EXPECT_EQ(ReasonShown(run), Centred("A folder has the file's name.")) << run.Now();
            EXPECT_FALSE(ShownAnywhere(run, "Could not remove")) << run.Now();
            EXPECT_TRUE(TemporariesIn(b).empty());
            SetAttributesOf("A:\\REPORT.TXT", 0);
        });
        EXPECT_TRUE(TemporariesIn(b).empty());
    }
    EXPECT_EQ(platformtest::ReadHost(b + "/REPORT.TXT/inside.txt"), "a file in the folder");
}

// Every temporary name taken in the folder: said, at once, with the spinner's
// row up while the name is looked for.
TEST_P(ReasonTest, NoFreeNameForTheTemporaryIsSaid) {
    h.File("a/report.txt", "the report");
    std::string base1 = h.File("b/base1", ""), base2 = h.File("b/base2", "");
    char name[16];
    for (int n = 0; n < 100000; ++n) {
        std::snprintf(name, sizeof name, "~DH%05d.TMP", n);
        ASSERT_EQ(link((n < 50000 ? base1 : base2).c_str(), (b + "/" + name).c_str()), 0) << name;
    }
    asuser::GiveToUser(h.Temp());
    h.Keys(" a:\\report.txt\rb:\rk");
    // What the user sees while the name is looked for.
    Screen searching;
    hostcontrol::AtOperation(Op::CreateTemp, [&] { searching = harness::CaptureScreen(); });
    RunAsUser([&] {
        EXPECT_EQ(ReasonShown(h), Centred("No name was free in the folder for the copy while it is written."))
            << h.Now();
        EXPECT_TRUE(searching.Shows("Writing ...")) << "no sign of work while the name was looked for" << searching;
    });
    EXPECT_FALSE(platformtest::Exists(b + "/REPORT.TXT"));
    EXPECT_EQ(platformtest::NamesIn(b).size(), 100002u);
}

// An ext2 disk with blocks free but no inode: nothing can be made on it.
TEST_P(ReasonTest, NoInodeLeftIsSaid) {
    h.File("a/report.txt", "the report");
    smalldisks::Ext2Disk disk(h.Temp() + "/disk.img", h.Temp() + "/ext2", 2, 16);
    if (!disk.Ok()) GTEST_SKIP() << disk.Why();
    for (int i = 0; i < 4096; ++i) {
        int fd = open((disk.Path() + "/i" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) break;
        close(fd);
    }
    h.Fixed('D', disk.Path());
    asuser::GiveToUser(h.Temp());
    asuser::GiveToUser(disk.Path());
    h.Keys(" a:\\report.txt\rd:\rk");
    RunAsUser([&] {
        EXPECT_EQ(ReasonShown(h), Centred("No more files fit on this disk (it has no free inode).")) << h.Now();
    });
}

// A disk that fills while the copy is written, down to a buffer's worth
// (1 MiB free, less than a buffer takes with its file's index): told as a
// full disk, never a runtime error, and the copy is removed.
TEST_P(ReasonTest, ADiskThatFillsToABuffersWorthIsAFullDisk) {
    const std::string data = platformtest::RandomBytes(6 << 20, 4);
    h.File("a/big.bin", data);
    smalldisks::Ext2Disk disk(h.Temp() + "/disk.img", h.Temp() + "/ext2", 16);
    if (!disk.Ok()) GTEST_SKIP() << disk.Why();
    h.Fixed('D', disk.Path());
    asuser::GiveToUser(h.Temp());
    asuser::GiveToUser(disk.Path());
    // Another program takes the room once every check is done.
    hostcontrol::AtOperation(Op::CreateTemp, [&] { ASSERT_TRUE(disk.LeaveFree(1 << 20)); });
    h.Keys(" a:\\big.bin\rd:\rk");
    RunAsUser([&] {
        EXPECT_FALSE(ShownAnywhere(h, "Runtime error")) << h.Now();
        EXPECT_EQ(ReasonShown(h), Centred("The disk is full.")) << h.Now();
    });
    EXPECT_FALSE(platformtest::Exists(disk.Path() + "/BIG.BIN"));
    EXPECT_TRUE(TemporariesIn(disk.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Users, ReasonTest, asuser::BothUsers, asuser::NameOf);

}  // namespace
}  // namespace steps
