// The built program under a shell's limits: an address-space limit and a
// memory cgroup (the pool then fits within them: a file too large is
// refused, never read into a kill), and umasks (the copy gets its source's
// permission bits under them). Judged by the copy's bytes and mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "MemoryCgroup.h"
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

// In a 200 MiB memory cgroup a sparse 300 MiB source is refused with "Not
// enough memory." (not read until the kernel kills the program), and a
// 40 MiB one is then copied whole.
TEST(Limits, InAMemoryCgroupATooLargeFileIsRefusedAndASmallerOneCopied) {
    memorycgroup::MadeCgroup cgroup = memorycgroup::MakeMemoryCgroup();
    if (cgroup.Dir.empty()) GTEST_SKIP() << cgroup.Why;
    struct Removed {
        std::string Dir;
        ~Removed() { rmdir(Dir.c_str()); }
    } removed{cgroup.Dir};
    if (!memorycgroup::WriteTo(cgroup.Dir + "/" + cgroup.LimitFile, std::to_string(200u << 20)))
        GTEST_SKIP() << "the memory cgroup takes no limit here";
    e2e::TmuxSession t;
    std::string b = t.Dir() + "/b";
    ASSERT_EQ(mkdir(b.c_str(), 0755), 0);
    std::ofstream(t.Dir() + "/big.bin").close();
    ASSERT_EQ(truncate((t.Dir() + "/big.bin").c_str(), 300 << 20), 0);
    std::ofstream(t.Dir() + "/mid.bin").close();
    ASSERT_EQ(truncate((t.Dir() + "/mid.bin").c_str(), 40 << 20), 0);
    std::string wrapper = t.Dir() + "/limited.sh";
    std::ofstream(wrapper) << "#!/bin/sh\necho $$ > '" << cgroup.Dir << "/cgroup.procs' || exit 97\nexec '"
                           << e2e::Binary() << "' \"$@\"\n";
    ASSERT_EQ(chmod(wrapper.c_str(), 0755), 0);

    e2e::Launch launch;
    launch.Program = wrapper;
    launch.Arguments = {"--drive", "B=" + b, "big.bin"};
    ASSERT_TRUE(t.Start(launch));
    ASSERT_TRUE(t.WaitForText("Not enough memory.", 20000)) << t.Screen();
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText("Enter the file to copy FROM:")) << t.Screen();
    t.Type("mid.bin");
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText("TO:  [Esc to quit]", 30000)) << t.Screen();
    t.Type("b:");
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText("Make another copy", 60000)) << t.Screen();
    t.Press("Escape");
    e2e::ExpectEndedWith(t, 0);
    struct stat info {};
    ASSERT_EQ(stat((b + "/mid.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 40 << 20);
    EXPECT_EQ(ReadFile(b + "/mid.bin"), ReadFile(t.Dir() + "/mid.bin"));
    EXPECT_EQ(stat((b + "/big.bin").c_str(), &info), -1);
}

}  // namespace
