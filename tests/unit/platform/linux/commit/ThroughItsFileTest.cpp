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

#include <cctype>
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
        EXPECT_TRUE(Shown(h, 10, Centred("Another file took the place of the copy while it was written.")))
            << h.Now();
    });
    kernelcalls::ClearAction();
    EXPECT_EQ(platformtest::ModeOf(theirs), 0600u) << "the mode of a file outside every drive changed";
    EXPECT_EQ(platformtest::ReadHost(theirs), "a private file");
    struct stat target {};
    if (lstat((b + "/report.txt").c_str(), &target) == 0) {
        EXPECT_FALSE(S_ISLNK(target.st_mode));
    }
}

// While the copy's attributes are set, what its name reaches changes under
// it: another spelling of the temporary's name holds a file of the user's
// own (the temporary moved away), or the folder it is in was moved and a
// new folder of that name holds such a file. Neither file is given the
// target's name, erased or changed; the copy is not said to be made, and
// the reason is said.
struct NameChange {
    const char* Name;
    const char* Target; // the target typed, and where it lies in b
    const char* TargetFile;
    // Run once, at the first attribute call: b, the folder of the temporary
    // in b, and the temporary's name; returns the user's file put in.
    std::string (*Change)(const std::string& b, const std::string& folder, const std::string& temporary);
    const char* Reason;
};

std::string Lowered(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

const NameChange NameChanges[] = {
    {"AnotherSpelling", "b:\\report.txt", "report.txt",
     [](const std::string&, const std::string& folder, const std::string& temporary) {
         rename((folder + "/" + temporary).c_str(), (folder + "/moved-away").c_str());
         std::string theirs = folder + "/" + Lowered(temporary);
         platformtest::WriteHost(theirs, "a file of the user's own");
         return theirs;
     },
     "Another file took the place of the copy while it was written."},
    {"FolderMoved", "b:\\sub\\report.txt", "sub/report.txt",
     [](const std::string& b, const std::string& folder, const std::string& temporary) {
         rename(folder.c_str(), (b + "/old").c_str());
         mkdir(folder.c_str(), 0777);
         std::string theirs = folder + "/" + temporary;
         platformtest::WriteHost(theirs, "a file of the user's own");
         return theirs;
     },
     "The folder was moved while the copy was written."},
};

TEST_P(ThroughItsFileTest, WhatTheTemporarysNameReachesAfterAChangeIsNotTheCopy) {
    for (const NameChange& change : NameChanges) {
        SCOPED_TRACE(change.Name);
        Harness h;
        std::string a = h.Dir("a"), b = h.Dir("b"), sub = h.Dir("b/sub");
        h.Fixed('A', a);
        h.Fixed('B', b);
        h.File("a/report.txt", "the report");
        asuser::GiveToUser(h.Temp());
        h.Keys(std::string(" a:\\report.txt\r") + change.Target + "\r");
        h.Keys("k\x1b");
        std::string folder = std::string(change.TargetFile).find('/') == std::string::npos ? b : sub;
        std::string theirs;
        hostcontrol::AtOperation(Op::SetAttributes, [&] {
            std::string name = TemporaryIn(folder);
            if (!theirs.empty() || name.empty()) return;
            theirs = change.Change(b, folder, name);
        });
        asuser::RunAs(GetParam(), [&] {
            RunResult r = h.Run(RunCopies);
            ASSERT_TRUE(r.Ended) << r;
            EXPECT_FALSE(Shown(h, 9, Copied)) << h.Now();
            EXPECT_TRUE(Shown(h, 10, Centred(change.Reason))) << h.Now();
            // Looked at where the change was made (the program may run in
            // a process of its own, as the ordinary user).
            ASSERT_FALSE(theirs.empty()) << "the copy's attributes were never set";
            EXPECT_EQ(platformtest::ReadHost(theirs), "a file of the user's own");
            EXPECT_FALSE(platformtest::Exists(b + "/" + change.TargetFile)) << "a copy was said to be made";
            // The copy itself went when the program ended, wherever it was.
            EXPECT_TRUE(TemporariesIn(b + "/old").empty());
        });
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
