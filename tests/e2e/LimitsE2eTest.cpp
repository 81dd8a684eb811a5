// The built program under a shell's limits: an address-space limit (the
// pool then fits within it) and umasks (the copy gets its source's
// permission bits under them). Judged by the copy's bytes and mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "Tmux.h"

namespace {

using e2e::ReadFile;
using e2e::WriteFile;

struct LimitCase {
    const char* Name;
    const char* Prelude; // shell commands before the program starts
    mode_t Source;
    mode_t Copy;
};

const LimitCase LimitCases[] = {
    {"AddressSpaceLimit", "ulimit -v 1000000", 0644, 0644},
    {"Umask0222", "umask 0222", 0755, 0555},
    {"Umask0077", "umask 0077", 0640, 0600},
    {"Umask0077ReadOnly", "umask 0077", 0444, 0400},
};

class LimitsTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LimitsTest, ASmallFileIsCopiedWithItsPermissionBitsUnderTheLimit) {
    const LimitCase& c = GetParam();
    e2e::TmuxSession t;
    std::string b = t.Dir() + "/b";
    ASSERT_EQ(mkdir(b.c_str(), 0755), 0);
    WriteFile(t.Dir() + "/six.sh", "echo 6");
    ASSERT_EQ(chmod((t.Dir() + "/six.sh").c_str(), c.Source), 0);
    std::string wrapper = t.Dir() + "/limited.sh";
    std::ofstream(wrapper) << "#!/bin/sh\n" << c.Prelude << " || exit 98\nexec '" << e2e::Binary() << "' \"$@\"\n";
    ASSERT_EQ(chmod(wrapper.c_str(), 0755), 0);

    e2e::Launch launch;
    launch.Program = wrapper;
    launch.Arguments = {"--drive", "B=" + b, "six.sh"};
    ASSERT_TRUE(t.Start(launch));
    ASSERT_TRUE(t.WaitForText("TO:  [Esc to quit]")) << t.Screen();
    t.Type("b:");
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText("Make another copy")) << t.Screen();
    EXPECT_EQ(t.Screen().find("Not kept"), std::string::npos) << t.Screen();
    t.Press("Escape");
    e2e::ExpectEndedWith(t, 0);
    EXPECT_EQ(ReadFile(b + "/six.sh"), "echo 6");
    struct stat info {};
    ASSERT_EQ(stat((b + "/six.sh").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.Copy) << std::oct << (info.st_mode & 07777);
}

INSTANTIATE_TEST_SUITE_P(Shells, LimitsTest, ::testing::ValuesIn(LimitCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
