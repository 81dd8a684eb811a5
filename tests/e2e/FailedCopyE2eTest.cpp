// The built program after a copy that failed: its exit status, a code of
// its own (1), so a script tells it from a copy made (0); and what it leaves
// at its temporary's name.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/Tmux.h"

namespace {

// A session copying a:big.txt to b: under a file-size limit of 20 KiB, so
// that the copy cannot be written whole.
struct LimitedCopy {
    e2e::TmuxSession t;
    std::string a = t.Dir() + "/a", b = t.Dir() + "/b";

    testing::AssertionResult Start() {
        mkdir(a.c_str(), 0755);
        mkdir(b.c_str(), 0755);
        e2e::WriteFile(a + "/big.txt", std::string(100000, 'b'));
        std::string limited = t.Dir() + "/limited.sh";
        e2e::WriteFile(limited, "#!/bin/sh\nulimit -f 40\nexec '" + e2e::Binary() + "' \"$@\"\n");
        chmod(limited.c_str(), 0755);
        e2e::Launch launch;
        launch.Program = limited;
        launch.Arguments = {"--drive", "A=" + a, "--drive", "B=" + b, "a:big.txt"};
        testing::AssertionResult started = t.Start(launch);
        if (!started) return started;
        if (!t.WaitForText("Enter the file to copy   TO:")) return testing::AssertionFailure() << t.Screen();
        return testing::AssertionSuccess();
    }
    void CopyToB() {
        t.Type("b:");
        t.Press("Enter");
    }
};

TEST(FailedCopyE2e, ARunEndingAfterAFailedCopyExitsWithOne) {
    LimitedCopy copy;
    ASSERT_TRUE(copy.Start());
    copy.CopyToB();
    ASSERT_TRUE(copy.t.WaitForText("File not copied.")) << copy.t.Screen();
    copy.t.Press("Enter");
    ASSERT_NO_FATAL_FAILURE(e2e::ExpectEndedWith(copy.t, 1));
    struct stat info;
    EXPECT_NE(stat((copy.b + "/big.txt").c_str(), &info), 0);
}

// The names made in a folder since the watch began, as the kernel reports
// them (inotify).
std::vector<std::string> NamesMade(int watch) {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        ssize_t got = read(watch, buffer, sizeof buffer);
        if (got <= 0) return names;
        for (ssize_t at = 0; at < got;) {
            const inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0) names.push_back(event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

// After a failed copy has erased its temporary, a file a user puts at the
// temporary's name is the user's: neither a termination signal nor the
// ordinary end at the key that follows removes it.
TEST(FailedCopyE2e, AFilePutAtTheErasedTemporarysNameStays) {
    for (bool signalled : {true, false}) {
        SCOPED_TRACE(signalled ? "SIGTERM" : "the key that quits");
        LimitedCopy copy;
        ASSERT_TRUE(copy.Start());
        int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, copy.b.c_str(), IN_CREATE | IN_MOVED_TO), 0);
        copy.CopyToB();
        ASSERT_TRUE(copy.t.WaitForText("Press a key to quit.")) << copy.t.Screen();
        std::vector<std::string> made = NamesMade(watch);
        close(watch);
        std::string temporary;
        for (const std::string& name : made)
            if (name.rfind("~DH", 0) == 0) temporary = copy.b + "/" + name;
        ASSERT_FALSE(temporary.empty()) << "no temporary was made in b";
        struct stat before, after;
        ASSERT_NE(lstat(temporary.c_str(), &before), 0) << "the failed copy's temporary stays";

        const std::string own = "a user's own file, made after the copy failed\n";
        e2e::WriteFile(temporary, own);
        ASSERT_EQ(lstat(temporary.c_str(), &before), 0);
        if (signalled) {
            ASSERT_TRUE(copy.t.Signal(SIGTERM));
            ASSERT_NO_FATAL_FAILURE(e2e::ExpectEndedWith(copy.t, 128 + SIGTERM));
        } else {
            copy.t.Press("Enter");
            ASSERT_NO_FATAL_FAILURE(e2e::ExpectEndedWith(copy.t, 1));
        }
        ASSERT_EQ(lstat(temporary.c_str(), &after), 0) << "the user's file was removed";
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(e2e::ReadFile(temporary), own);
    }
}

}  // namespace
