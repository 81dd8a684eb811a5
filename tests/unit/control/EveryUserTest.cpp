// The copy roads as root and as an ordinary user, on folders and files of
// one's own and of others: what stands on the disk afterwards (bytes, mode,
// owner) and what the user was told. Permissions, ownership, sticky and
// drop-box folders behave otherwise for an ordinary user than for root.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "AsUser.h"
#include "control/MainDriver.h"
#include "PlatformTestSupport.h"
#include "StepFixture.h"

namespace steps {
namespace {

using asuser::Who;

const std::string Copied = Centred("File copied.");
const std::string NotCopied = Centred("W A R N I N G  >>>> File not copied.", true);

struct stat StatOf(const std::string& path) {
    struct stat info {};
    lstat(path.c_str(), &info);
    return info;
}

// Drives A: and B: on folders a and b of the harness, the user's own.
class EveryUserTest : public ::testing::TestWithParam<Who> {
  protected:
    Harness h;
    std::string a, b;
    bool asUser = false;

    void SetUp() override {
        ASUSER_SKIP_UNLESS_POSSIBLE(GetParam());
        BuildIdentityTexts();
        asUser = GetParam() == Who::User;
        a = h.Dir("a");
        b = h.Dir("b");
        h.Fixed('A', a);
        h.Fixed('B', b);
    }
    // The ground is ready: the harness's folders become the user's.
    void Ready() { asuser::GiveToUser(h.Temp()); }
    // Runs the whole program as the test's user.
    void RunAs(const std::function<void(const RunResult&)>& check) {
        asuser::RunAs(GetParam(), [&] {
            RunResult r = h.Run(RunCopies);
            ASSERT_TRUE(r.Ended) << r << h.Now();
            check(r);
        });
    }
};

// The plain road: the copy is the user's, with the source's bytes and
// permission bits under the umask, and nothing else is left in the folder.
TEST_P(EveryUserTest, ACopyIntoTheUsersOwnFolder) {
    const std::string data = platformtest::RandomBytes(70000, 3);
    h.File("a/report.txt", data);
    chmod((a + "/report.txt").c_str(), 0640);
    Ready();
    h.Keys(" a:\\report.txt\rb:\r\x1b");
    RunAs([&](const RunResult& r) {
        EXPECT_EQ(r.ExitCode, 0);
        EXPECT_TRUE(Shown(h, 9, Copied)) << h.Now();
        EXPECT_EQ(platformtest::ReadHost(b + "/report.txt"), data);
        mode_t mask = umask(0);
        umask(mask);
        EXPECT_EQ(StatOf(b + "/report.txt").st_mode & 07777, 0640 & ~mask);
        EXPECT_EQ(StatOf(b + "/report.txt").st_uid, geteuid());
        EXPECT_EQ(platformtest::NamesIn(b).size(), 1u);
    });
}

// A target that exists but cannot be read is there all the same: the user
// is asked about it, and the rename replaces it.
TEST_P(EveryUserTest, ATargetThatCannotBeReadIsAskedAboutAndReplaced) {
    h.File("a/report.txt", "the new report");
    h.File("b/report.txt", "the old report nobody may read");
    chmod((b + "/report.txt").c_str(), 0000);
    Ready();
    h.Keys(" a:\\report.txt\rb:\ry\x1b");
    RunAs([&](const RunResult& r) {
        EXPECT_EQ(r.ExitCode, 0);
        EXPECT_TRUE(Shown(h, 5, Centred("B:\\REPORT.TXT exists.", true))) << h.Now();
        EXPECT_TRUE(Shown(h, 9, Copied)) << h.Now();
    });
    EXPECT_EQ(platformtest::ReadHost(b + "/report.txt"), "the new report");
    EXPECT_TRUE(TemporariesIn(b).empty());
}

// The same for a file of someone else's in the user's own folder: the
// folder's owner may replace it, as the rename does.
TEST_P(EveryUserTest, AnotherUsersFileInTheUsersFolderIsAskedAboutAndReplaced) {
    h.File("a/report.txt", "the new report");
    std::string theirs = h.File("b/report.txt", "their report");
    Ready();
    if (!asuser::GiveToSomeoneElse(theirs)) GTEST_SKIP() << "giving a file to someone else needs root";
    chmod(theirs.c_str(), 0600);
    h.Keys(" a:\\report.txt\rb:\ry\x1b");
    RunAs([&](const RunResult& r) {
        EXPECT_EQ(r.ExitCode, 0);
        EXPECT_TRUE(Shown(h, 5, Centred("B:\\REPORT.TXT exists.", true))) << h.Now();
        EXPECT_TRUE(Shown(h, 9, Copied)) << h.Now();
    });
    EXPECT_EQ(platformtest::ReadHost(theirs), "the new report");
    EXPECT_EQ(StatOf(theirs).st_uid, asUser ? asuser::UserUid() : 0u); // the copy is its maker's
}

// A source that exists but cannot be read is "Can't read", never "Can't
// find" (root reads it).
TEST_P(EveryUserTest, ASourceThatCannotBeReadIsCantRead) {
    h.File("a/secret.txt", "nobody reads this");
    chmod((a + "/secret.txt").c_str(), 0000);
    Ready();
    h.Keys(" a:\\secret.txt\r");
    if (asUser && !asuser::IsRoot() && access((a + "/secret.txt").c_str(), R_OK) == 0)
        GTEST_SKIP() << "this user reads a file of mode 0000";
    if (asUser)
        h.Keys("k\x1b");
    else
        h.Keys("b:\r\x1b");
    RunAs([&](const RunResult&) {
        if (asUser) {
            EXPECT_TRUE(Shown(h, 9, Centred("Can't read A:\\SECRET.TXT", true))) << h.Now();
            EXPECT_FALSE(ShownAnywhere(h, "Can't find"));
        } else {
            EXPECT_TRUE(Shown(h, 9, Copied)) << h.Now();
        }
    });
}

// A folder the user may not write in is said to be so before anything is
// asked about a file in it; root writes there.
TEST_P(EveryUserTest, AFolderTheUserMayNotWriteInIsSaidSoFirst) {
    h.File("a/report.txt", "the new report");
    h.Dir("b/closed");
    h.File("b/closed/report.txt", "the old report");
    Ready();
    chmod((b + "/closed").c_str(), 0555);
    h.Keys(" a:\\report.txt\rb:\\closed\\report.txt\r");
    if (asUser)
        h.Keys("k\x1b");
    else
        h.Keys("y\x1b");
    RunAs([&](const RunResult&) {
        if (asUser) {
            EXPECT_TRUE(Shown(h, 9, Centred("No permission to write in B:\\CLOSED\\", true))) << h.Now();
            EXPECT_FALSE(ShownAnywhere(h, "exists.")) << "asked about a file it cannot replace";
            EXPECT_FALSE(ShownAnywhere(h, "File not copied."));
        } else {
            EXPECT_TRUE(Shown(h, 9, Copied)) << h.Now();
        }
    });
    chmod((b + "/closed").c_str(), 0755);
    EXPECT_EQ(platformtest::ReadHost(b + "/closed/report.txt"), asUser ? "the old report" : "the new report");
    EXPECT_TRUE(TemporariesIn(b + "/closed").empty());
}

// A writable folder on a drive whose root is not writable takes the copy:
// the disk is not "protected".
TEST_P(EveryUserTest, AWritableFolderOnARootThatIsNotTakesTheCopy) {
    h.File("a/report.txt", "the new report");
    h.Dir("b/open");
    Ready();
    chmod(b.c_str(), 0555);
    h.Keys(" a:\\report.txt\rb:\\open\\\r\x1b");
    RunAs([&](const RunResult& r) {
        EXPECT_EQ(r.ExitCode, 0);
        EXPECT_FALSE(ShownAnywhere(h, "Disk is protected.")) << h.Now();
        EXPECT_TRUE(Shown(h, 9, Copied)) << h.Now();
    });
    chmod(b.c_str(), 0755);
    EXPECT_EQ(platformtest::ReadHost(b + "/open/report.txt"), "the new report");
}

// A drop-box folder (write and search, no read) takes the copy, as cp puts
// a file there: someone else's folder under root, the user's own otherwise.
TEST_P(EveryUserTest, ADropBoxFolderTakesTheCopy) {
    const std::string data = platformtest::RandomBytes(5000, 9);
    h.File("a/report.txt", data);
    std::string drop = h.Dir("b/drop");
    Ready();
    bool theirs = asuser::GiveToSomeoneElse(drop);
    chmod(drop.c_str(), theirs ? 0733 : 0333);
    h.Keys(" a:\\report.txt\rb:\\drop\\\r\x1b");
    RunAs([&](const RunResult& r) {
        EXPECT_EQ(r.ExitCode, 0);
        EXPECT_TRUE(Shown(h, 9, Copied)) << h.Now();
    });
    chmod(drop.c_str(), 0755);
    EXPECT_EQ(platformtest::ReadHost(drop + "/report.txt"), data);
    EXPECT_TRUE(TemporariesIn(drop).empty());
}

// In a sticky folder the user may not replace another user's file: the copy
// is not made, with the reason, their file stays as it was, and nothing of
// the copy is left; root replaces it.
TEST_P(EveryUserTest, AnotherUsersFileInAStickyFolderStays) {
    h.File("a/report.txt", "the new report");
    std::string shared = h.Dir("b/shared");
    std::string theirs = h.File("b/shared/report.txt", "their report");
    Ready();
    if (!asuser::GiveToSomeoneElse(shared) || !asuser::GiveToSomeoneElse(theirs))
        GTEST_SKIP() << "a folder and a file of someone else's need root";
    chmod(shared.c_str(), 01777);
    chmod(theirs.c_str(), 0644);
    h.Keys(" a:\\report.txt\rb:\\shared\\report.txt\ry");
    if (asUser)
        h.Keys("k");
    else
        h.Keys("\x1b");
    RunAs([&](const RunResult& r) {
        if (asUser) {
            EXPECT_EQ(r.ExitCode, CopyFailedExitCode);
            EXPECT_TRUE(Shown(h, 9, NotCopied)) << h.Now();
            EXPECT_TRUE(Shown(h, 10, Centred("The file there belongs to another user, who keeps it."))) << h.Now();
        } else {
            EXPECT_TRUE(Shown(h, 9, Copied)) << h.Now();
        }
    });
    EXPECT_EQ(platformtest::ReadHost(theirs), asUser ? "their report" : "the new report");
    EXPECT_TRUE(TemporariesIn(shared).empty());
}

INSTANTIATE_TEST_SUITE_P(Users, EveryUserTest, asuser::BothUsers, asuser::NameOf);

}  // namespace
}  // namespace steps
