// Exit guards: attributes put back and a partial copy removed however the
// process ends, on the files named when the guards were set.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "PlatformTestSupport.h"
#include "harness/Harness.h"
#include "platform/linux/process/Process.h"

namespace platformtest {
namespace {

class ExitGuardsTest : public PlatformTest {
  protected:
    std::string a;
    void SetUp() override {
        PlatformTest::SetUp();
        a = Fixed('A', "a");
    }
};

TEST_F(ExitGuardsTest, TheGuardsActOnceAndAreThenForgotten) {
    std::string source = a + "/source.txt", partial = a + "/COPY.TXT";
    WriteHost(source, "s");
    WriteHost(partial, "half");
    GuardAttributes(Ref("A:\\SOURCE.TXT"), AttrReadOnly);
    GuardPartialFile(Ref("a:\\copy.txt"));
    host::RunExitGuards();
    EXPECT_EQ(ModeOf(source) & 0222, 0u);
    EXPECT_FALSE(Exists(partial));

    chmod(source.c_str(), 0644);
    WriteHost(partial, "again");
    host::RunExitGuards(); // a second run has nothing left to do
    EXPECT_EQ(ModeOf(source), 0644u);
    EXPECT_TRUE(Exists(partial));
}

TEST_F(ExitGuardsTest, ReleasedGuardsDoNothing) {
    std::string partial = a + "/COPY.TXT";
    WriteHost(partial, "whole");
    GuardPartialFile(Ref("A:\\COPY.TXT"));
    GuardAttributes(Ref("A:\\COPY.TXT"), AttrReadOnly);
    ReleasePartialFileGuard();
    ReleaseAttributesGuard();
    host::RunExitGuards();
    EXPECT_TRUE(Exists(partial));
    EXPECT_EQ(ModeOf(partial), 0644u);
}

// Putting the attributes back before the end uses the guard up: a later end
// of the process leaves the file alone.
TEST_F(ExitGuardsTest, RestoringTheAttributesNowUsesTheGuardUp) {
    std::string source = a + "/source.txt";
    WriteHost(source, "s");
    GuardAttributes(Ref("A:\\SOURCE.TXT"), AttrReadOnly);
    RestoreGuardedAttributes();
    EXPECT_EQ(ModeOf(source) & 0222, 0u);
    chmod(source.c_str(), 0644);
    host::RunExitGuards();
    RestoreGuardedAttributes(); // no guard held: nothing
    EXPECT_EQ(ModeOf(source), 0644u);
}

TEST_F(ExitGuardsTest, ANewGuardReplacesTheOld) {
    WriteHost(a + "/ONE.TXT", "1");
    WriteHost(a + "/TWO.TXT", "2");
    GuardPartialFile(Ref("A:\\ONE.TXT"));
    GuardPartialFile(Ref("A:\\TWO.TXT"));
    host::RunExitGuards();
    EXPECT_TRUE(Exists(a + "/ONE.TXT"));
    EXPECT_FALSE(Exists(a + "/TWO.TXT"));
}

// The guard removes the file it was given, never another that came to its
// name since (even one given the inode number just freed).
TEST_F(ExitGuardsTest, AFileThatCameToTheNameSinceIsLeftAlone) {
    std::string partial = a + "/COPY.TXT";
    WriteHost(partial, "half");
    GuardPartialFile(Ref("A:\\COPY.TXT"));
    ASSERT_EQ(unlink(partial.c_str()), 0);
    WriteHost(partial, "a user's own file");
    host::RunExitGuards();
    EXPECT_EQ(ReadHost(partial), "a user's own file");
}

TEST_F(ExitGuardsTest, ADiskChangedAfterwardsDoesNotRedirectThem) {
    std::string one = scratch.Dir("one"), two = scratch.Dir("two"), link = scratch / "drive";
    WriteHost(one + "/COPY.TXT", "partial");
    WriteHost(two + "/COPY.TXT", "another disk's file");
    ASSERT_EQ(symlink(one.c_str(), link.c_str()), 0);
    ASSERT_TRUE(hostcontrol::MapFloppyDrive('B', link));
    GuardPartialFile(Ref("B:\\COPY.TXT"));
    ASSERT_EQ(unlink(link.c_str()), 0);
    ASSERT_EQ(symlink(two.c_str(), link.c_str()), 0);
    host::RunExitGuards();
    EXPECT_FALSE(Exists(one + "/COPY.TXT"));
    EXPECT_EQ(ReadHost(two + "/COPY.TXT"), "another disk's file");
}

TEST_F(ExitGuardsTest, ARuntimeErrorRunsThem) {
    harness::Harness h;
    std::string b = Fixed('B', "b");
    WriteHost(b + "/COPY.TXT", "half");
    GuardPartialFile(Ref("B:\\COPY.TXT"));
    harness::RunResult result = h.Run([] { RuntimeError(160, "WriteTarget"); });
    EXPECT_TRUE(result.Ended);
    EXPECT_FALSE(Exists(b + "/COPY.TXT"));
}

}  // namespace
}  // namespace platformtest
