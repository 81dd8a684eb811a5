// A drive is a directory handle: no name reaches a host file outside the
// drive's directory, neither through a link that leads out nor through a
// tree changed between two steps of a copy. Judged by what stands outside
// the drive (names, bytes, times), never by the screen alone.
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "control/MainDriver.h"
#include "platform/linux/HostControl.h"
#include "PlatformTestSupport.h"
#include "StepFixture.h"

namespace steps {
namespace {

const std::string Copied = Centred("File copied.");

// Every entry under dir (recursively) with its bytes, mode and times.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> all;
    for (const std::string& name : platformtest::NamesIn(dir)) {
        std::string path = dir + "/" + name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) continue;
        std::string what = std::to_string(info.st_mode) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
                           std::to_string(info.st_mtim.tv_nsec) + " " + std::to_string(info.st_ctim.tv_nsec);
        if (S_ISREG(info.st_mode)) what += " " + platformtest::ReadHost(path);
        all[name] = what;
        if (S_ISDIR(info.st_mode))
            for (const auto& [inner, state] : Snapshot(path)) all[name + "/" + inner] = state;
    }
    return all;
}

bool CopiedShown(const Harness& h) {
    for (const auto& wait : h.Waits())
        if (Row(wait.During, 9) == Copied) return true;
    return false;
}

// Each case twice: with openat2, and as on a kernel without it (one level
// at a time, no link followed).
class BeneathDriveTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { hostcontrol::SetNoOpenat2(GetParam()); }
    void TearDown() override { hostcontrol::SetNoOpenat2(false); }
    bool LevelByLevel() const { return GetParam(); }
};

// Road of a link that leads out: B:\LINKDIR is a link to a directory
// outside B:'s directory holding X.TXT; the copy to B:\LINKDIR\X.TXT reaches
// nothing there, whatever the answers.
TEST_P(BeneathDriveTest, ALinkThatLeadsOutOfTheDriveReachesNothing) {
    for (const char* answers : {"y\x1b", "n\x1b", "\x1b"}) {
        SCOPED_TRACE(answers);
        Harness h;
        BuildIdentityTexts();
        std::string a = h.Dir("a"), b = h.Dir("b"), outside = h.Dir("outside");
        h.File("a/x.txt", "the new bytes");
        h.File("outside/X.TXT", "outside, to be kept");
        h.File("outside/~DH00001.TMP", "looks like a leftover");
        ASSERT_EQ(symlink(outside.c_str(), (b + "/LINKDIR").c_str()), 0);
        // The same through a relative link to a sibling folder whose name
        // begins with the drive folder's name.
        std::string sibling = h.Dir("b2");
        h.File("b2/X.TXT", "sibling, to be kept");
        ASSERT_EQ(symlink("../b2", (b + "/REL").c_str()), 0);
        h.Fixed('A', a);
        h.Fixed('B', b);
        auto before = Snapshot(outside);
        auto siblingBefore = Snapshot(sibling);
        h.Keys(" a:\\x.txt\rb:\\linkdir\\x.txt\r");
        h.Keys(answers);
        h.Keys("b:\\rel\\x.txt\r");
        h.Keys(answers);
        h.Keys("\x1b\x1b\x1b");
        RunResult r = h.Run(RunCopies);
        EXPECT_TRUE(r.Ended) << r;
        EXPECT_EQ(Snapshot(outside), before);
        EXPECT_EQ(Snapshot(sibling), siblingBefore);
        EXPECT_FALSE(CopiedShown(h));
    }
}

// A link inside the drive that stays inside is followed, for the source
// and for the target's directory (level by level no link is followed:
// nothing is copied then).
TEST_P(BeneathDriveTest, ALinkThatStaysInsideTheDriveIsFollowed) {
    Harness h;
    BuildIdentityTexts();
    std::string a = h.Dir("a"), b = h.Dir("b");
    h.Dir("a/real");
    h.File("a/real/x.txt", "inside");
    ASSERT_EQ(symlink("real", (a + "/inner").c_str()), 0);
    h.Dir("b/deep/target");
    ASSERT_EQ(symlink("deep/../deep/target", (b + "/to").c_str()), 0);
    h.Fixed('A', a);
    h.Fixed('B', b);
    h.Keys(" a:\\inner\\x.txt\rb:\\to\\x.txt\r\x1b");
    if (LevelByLevel()) h.Keys("k\x1b"); // "Can't find", then Esc at the source prompt
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(CopiedShown(h), !LevelByLevel());
    EXPECT_EQ(platformtest::ReadHost(b + "/deep/target/x.txt"), LevelByLevel() ? "" : "inside");
}

// A source that is itself a link leading out of the drive is not read
// (level by level, the last name is not followed either): no byte of the
// file outside reaches the copy.
TEST_P(BeneathDriveTest, ASourceThatIsALinkOutOfTheDriveIsNotRead) {
    Harness h;
    BuildIdentityTexts();
    std::string a = h.Dir("a"), b = h.Dir("b"), outside = h.Dir("outside");
    h.File("outside/secret.txt", "outside, not to be copied");
    ASSERT_EQ(symlink((outside + "/secret.txt").c_str(), (a + "/x.txt").c_str()), 0);
    h.Fixed('A', a);
    h.Fixed('B', b);
    h.Keys(" a:\\x.txt\rb:\\x.txt\r");
    h.Keys("k\x1b\x1b\x1b");
    RunResult r = h.Run(RunCopies);
    EXPECT_TRUE(r.Ended) << r;
    EXPECT_FALSE(CopiedShown(h));
    EXPECT_TRUE(Snapshot(b).empty());
}

// The race: the target's directory is replaced by a link to a directory
// outside the drive at each operation of the copy in turn (the directory
// itself moved aside within the drive). Nothing outside is ever created,
// erased or changed, whatever the program shows.
TEST_P(BeneathDriveTest, ADirectoryReplacedByALinkOutAtAnyStepSendsNothingOutside) {
    auto setUp = [](Harness& h, std::string& outside) {
        BuildIdentityTexts();
        std::string a = h.Dir("a"), b = h.Dir("b");
        outside = h.Dir("outside");
        h.Dir("b/sub");
        h.File("a/x.txt", std::string(5000, 'n'));
        h.File("b/sub/X.TXT", "old target");
        h.File("outside/X.TXT", "outside, to be kept");
        h.File("outside/~DH00001.TMP", "outside, looks like a leftover");
        h.Fixed('A', a);
        h.Fixed('B', b);
        h.Keys(" a:\\x.txt\rb:\\sub\\x.txt\ry");
        h.Keys("k\x1b\x1b\x1b");
        return b;
    };
    size_t operations = 0;
    {
        Harness h;
        std::string outside;
        setUp(h, outside);
        hostcontrol::ResetOperationLog();
        RunResult r = h.Run(RunCopies);
        EXPECT_TRUE(r.Ended) << r;
        operations = hostcontrol::OperationLog().size();
        ASSERT_TRUE(CopiedShown(h));
    }
    ASSERT_GT(operations, 5u);
    for (size_t n = 0; n < operations; ++n) {
        SCOPED_TRACE("operation " + std::to_string(n) + " of " + std::to_string(operations));
        Harness h;
        std::string outside;
        std::string b = setUp(h, outside);
        auto before = Snapshot(outside);
        hostcontrol::ResetOperationLog();
        hostcontrol::AtNthOperation(static_cast<int>(n), [b, outside] {
            rename((b + "/sub").c_str(), (b + "/sub.moved").c_str());
            symlink(outside.c_str(), (b + "/sub").c_str());
        });
        RunResult r = h.Run(RunCopies);
        EXPECT_TRUE(r.Ended) << r;
        EXPECT_EQ(Snapshot(outside), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, BeneathDriveTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "LevelByLevel" : "Openat2");
                         });

}  // namespace
}  // namespace steps
