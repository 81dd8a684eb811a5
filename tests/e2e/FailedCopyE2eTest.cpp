// The built program's exit status after a copy that failed: a code of its
// own (1), so a script tells it from a copy made (0).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "e2e/Tmux.h"

namespace {

TEST(FailedCopyE2e, ARunEndingAfterAFailedCopyExitsWithOne) {
    e2e::TmuxSession t;
    std::string a = t.Dir() + "/a", b = t.Dir() + "/b";
    mkdir(a.c_str(), 0755);
    mkdir(b.c_str(), 0755);
    e2e::WriteFile(a + "/big.txt", std::string(100000, 'b'));
    // A file-size limit of 20 KiB: the copy cannot be written whole.
    std::string limited = t.Dir() + "/limited.sh";
    e2e::WriteFile(limited, "#!/bin/sh\nulimit -f 40\nexec '" + e2e::Binary() + "' \"$@\"\n");
    chmod(limited.c_str(), 0755);
    e2e::Launch launch;
    launch.Program = limited;
    launch.Arguments = {"--drive", "A=" + a, "--drive", "B=" + b, "a:big.txt"};
    ASSERT_TRUE(t.Start(launch));
    ASSERT_TRUE(t.WaitForText("Enter the file to copy   TO:")) << t.Screen();
    t.Type("b:");
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText("File not copied.")) << t.Screen();
    t.Press("Enter");
    ASSERT_NO_FATAL_FAILURE(e2e::ExpectEndedWith(t, 1));
    struct stat info;
    EXPECT_NE(stat((b + "/big.txt").c_str(), &info), 0);
}

}  // namespace
