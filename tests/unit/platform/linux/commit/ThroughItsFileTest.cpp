// Every call on the copy goes through the file DiskHop made, never through
// a name it looked at before: a name can become a link or another file
// between two calls. And the sweep of leftover temporaries only looks at a
// FIFO or a device of a temporary's name.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "AsUser.h"
#include "control/MainDriver.h"
#include "KernelCalls.h"
#include "PlatformTestSupport.h"
#include "StepFixture.h"

namespace steps {
namespace {

using asuser::Who;
using hostcontrol::Op;
using kernelcalls::Kind;

const std::string Copied = Centred("File copied.");

std::string TemporaryIn(const std::string& dir) {
    for (const std::string& name : platformtest::NamesIn(dir))
        if (name.size() == 12 && name.compare(0, 3, "~DH") == 0) return name;
    return "";
}

class ThroughItsFileTest : public ::testing::TestWithParam<Who> {
  protected:
    void SetUp() override {
        ASUSER_SKIP_UNLESS_POSSIBLE(GetParam());
        BuildIdentityTexts();
    }
};

// A user who may write the target's folder puts a file of their own at the
// temporary's name before its attributes are set, and then a link to a file
// outside every drive: neither that file's mode nor anything else of it
// changes, and the copy is not said to be made at a name that holds a link.
TEST_P(ThroughItsFileTest, ALinkSwappedInAtTheTemporarysNameReachesNothing) {
    Harness h;
    std::string a = h.Dir("a"), b = h.Dir("b"), outside = h.Dir("outside");
    h.Fixed('A', a);
    h.Fixed('B', b);
    h.File("a/report.txt", "the report");
    std::string theirs = h.File("outside/private.txt", "a private file");
    chmod(theirs.c_str(), 0600);
    asuser::GiveToUser(h.Temp());
    h.Keys(" a:\\report.txt\rb:\r");
    h.Keys("k\x1b");
    std::string moved;
    hostcontrol::AtOperation(Op::SetAttributes, [&] {
        std::string name = TemporaryIn(b);
        if (name.empty()) return;
        std::string at = b + "/" + name;
        moved = b + "/moved-away";
        rename(at.c_str(), moved.c_str());
        platformtest::WriteHost(at, "a file of the user's own");
        chmod(at.c_str(), 0600);
        // Between the next look at the name and the call that acts on it.
        kernelcalls::BeforeNext(Kind::Chmod, [at, theirs] {
            unlink(at.c_str());
            (void)!symlink(theirs.c_str(), at.c_str());
        });
    });
    asuser::RunAs(GetParam(), [&] {
        RunResult r = h.Run(RunCopies);
        kernelcalls::ClearAction();
        ASSERT_TRUE(r.Ended) << r;
        EXPECT_FALSE(Shown(h, 9, Copied)) << "said to be copied to a name that holds a link";
    });
    kernelcalls::ClearAction();
    EXPECT_EQ(platformtest::ModeOf(theirs), 0600u) << "the mode of a file outside every drive changed";
    EXPECT_EQ(platformtest::ReadHost(theirs), "a private file");
    struct stat target {};
    if (lstat((b + "/report.txt").c_str(), &target) == 0) {
        EXPECT_FALSE(S_ISLNK(target.st_mode));
    }
}

// The sweep of leftovers only looks at what is not a regular file: a FIFO
// named like a temporary keeps its writer waiting (its data stays for its
// reader), and a device node of that name is never opened.
TEST_P(ThroughItsFileTest, TheSweepNeverOpensAFifoOrADevice) {
    Harness h;
    std::string a = h.Dir("a"), b = h.Dir("b");
    h.Fixed('A', a);
    h.Fixed('B', b);
    h.File("a/report.txt", "the report");
    std::string fifo = b + "/~DH00001.TMP";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    std::string device = b + "/~DH00002.TMP";
    bool node = asuser::IsRoot() && mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    asuser::GiveToUser(h.Temp());
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    if (node) {
        ASSERT_GE(inotify_add_watch(watch, device.c_str(), IN_OPEN), 0);
    }
    platformtest::WaitingFifoWriter writer(fifo);
    ASSERT_TRUE(writer.Started());
    h.Keys(" a:\\report.txt\rb:\r\x1b");
    asuser::RunAs(GetParam(), [&] {
        RunResult r = h.Run(RunCopies);
        ASSERT_TRUE(r.Ended) << r;
        EXPECT_TRUE(Shown(h, 9, Copied)) << h.Now();
    });
    EXPECT_TRUE(writer.StillWaiting()) << "the FIFO's writer was let through by an open";
    EXPECT_EQ(writer.Read(), "kept");
    if (node) {
        char events[256];
        EXPECT_LT(read(watch, events, sizeof events), 0) << "the device node was opened";
    }
    close(watch);
    EXPECT_TRUE(platformtest::Exists(fifo));
    if (node) {
        EXPECT_TRUE(platformtest::Exists(device));
    }
}

INSTANTIATE_TEST_SUITE_P(Users, ThroughItsFileTest, asuser::BothUsers, asuser::NameOf);

}  // namespace
}  // namespace steps
