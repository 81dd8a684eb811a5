// --verify in the built program: the option reaches the copy, and a copy
// that reads back as written is kept and reported as copied.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "e2e/Tmux.h"

namespace {

TEST(VerifyFlow, AVerifiedCopyToAnotherDriveIsKept) {
    e2e::TmuxSession t;
    std::string data;
    for (int i = 0; i < 200000; ++i) data += static_cast<char>(i * 17 + i / 1024);
    e2e::WriteFile(t.Dir() + "/report.txt", data);
    ASSERT_EQ(mkdir((t.Dir() + "/b").c_str(), 0755), 0);

    e2e::Launch launch;
    launch.Arguments = {"--verify", "--drive", "B=" + t.Dir() + "/b", "report.txt"};
    ASSERT_TRUE(t.Start(launch));
    ASSERT_TRUE(t.WaitForText("TO:  [Esc to quit]")) << t.Screen();
    t.Type("b:");
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText("Make another copy: [M]")) << t.Screen();
    std::string copy = e2e::ReadFile(t.Dir() + "/b/report.txt");
    EXPECT_TRUE(copy == data) << copy.size() << " bytes";
    t.Press("Escape");
    e2e::ExpectEndedWith(t, 0);
}

}  // namespace
