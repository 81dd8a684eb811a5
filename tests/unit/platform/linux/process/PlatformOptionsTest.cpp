// The platform's options, the program's command line that remains, and the
// start-up that applies them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "PlatformTestSupport.h"
#include "platform/linux/process/Process.h"

namespace platformtest {
namespace {

class OptionsTest : public PlatformTest {
  protected:
    // Filled by Parse and kept between calls in one test. Tests that parse several times rely on
    // each parse starting afresh: a flag or argument left from the call before would fail them.
    host::HostOptions options;
    std::string error;

    // Builds an argv as main gets it: the program's name first and a null pointer last, which the
    // count leaves out. The pointers lead into this call's own strings, so the options must hold
    // copies to be readable after it returns.
    bool Parse(std::vector<std::string> arguments) {
        // This has to come before the pointers are taken, because inserting moves the strings.
        arguments.insert(arguments.begin(), "diskhop");
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        // Cleared so that a message from an earlier case cannot pass for this one's.
        error.clear();
        return host::ParseHostOptions(static_cast<int>(arguments.size()), argv.data(), options, error);
    }
};

TEST_F(OptionsTest, WrongCommandLinesAreOneLineNamingTheProblem) {
    std::string dir = scratch.Dir("d");
    std::string file = scratch.File("f", "x");
    // Each message must quote the offending piece. Letters are compared without regard to case, so
    // "C=" and "c=" clash, as do "a=x" and "A=y". That last pair names no real directory, yet the
    // complaint is about the double mapping, since a floppy's path is not checked here.
    struct {
        std::vector<std::string> Arguments;
        const char* Names; // a piece of the message
    } cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"-x", "a.txt"}, "-x"},
        {{"-"}, "'-'"},
        {{"a.txt", "--verbose"}, "--verbose"},
        {{"--drive"}, "--drive"},
        {{"--drive", "C"}, "'C'"},
        {{"--drive=1=" + dir}, "1="},
        {{"--drive", "C="}, "'C='"},
        {{"--drive", "C=" + scratch / "none"}, "not a directory"},
        {{"--drive", "C=" + file}, "not a directory"},
        {{"--drive", "C=" + dir, "--floppy", "c=" + dir}, "C: is mapped twice"},
        {{"--floppy", "a=x", "--floppy=A=y"}, "A: is mapped twice"},
        {{"--memory", "12X"}, "12X"},
        {{"--memory="}, "--memory"},
        {{"--memory", "K"}, "'K'"},
        {{"--help=yes"}, "--help"},
        {{"--verify=x"}, "--verify"},
        {{"--verify="}, "--verify"},
        {{"--verifY"}, "--verifY"},
        {{"--drives=all"}, "--drives"},
    };
    for (auto& c : cases) {
        EXPECT_FALSE(Parse(c.Arguments)) << c.Arguments[0];
        EXPECT_NE(error.find(c.Names), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST_F(OptionsTest, DrivesMemoryAndTheRestAreTakenApart) {
    std::string dir = scratch.Dir("d");
    // Both spellings are used: the value after "=" and the value as the next argument. In
    // "--drive=a=DIR" only the first "=" ends the option's name; the second parts the letter from
    // the path, and the letter comes out in upper case.
    ASSERT_TRUE(Parse({"--drive=a=" + dir, "--floppy", "B=/dev/fd0", "--memory", "64K", "report.txt"})) << error;
    ASSERT_EQ(options.Drives.size(), 2u);
    EXPECT_EQ(options.Drives[0].Letter, 'A');
    EXPECT_FALSE(options.Drives[0].Floppy);
    EXPECT_EQ(options.Drives[0].Path, dir);
    EXPECT_EQ(options.Drives[1].Letter, 'B');
    EXPECT_TRUE(options.Drives[1].Floppy);
    EXPECT_EQ(options.Drives[1].Path, "/dev/fd0"); // looked at only when used
    EXPECT_TRUE(options.MemoryGiven);
    EXPECT_EQ(options.MemoryBytes, 65536u);
    EXPECT_EQ(options.ProgramArguments, std::vector<std::string>{"report.txt"});
    EXPECT_FALSE(options.Help);
    EXPECT_FALSE(options.Version);
}

// Suffixes count in powers of 1024, in either case: 4k is 4 * 1024 = 4096. Sizes above 0x7FFFFFFF
// (2147483647) are cut down to it and not refused: 3G would be 3221225472. The 23-digit number
// does not fit in 64 bits, so the parser must not let it wrap round to a small size.
TEST_F(OptionsTest, MemorySizesTakeSuffixesAndStopAtTheLargestPool) {
    struct {
        const char* Given;
        uint64_t Bytes;
    } cases[] = {
        {"100", 100},
        {"0", 0},
        {"4k", 4096},
        {"4K", 4096},
        {"2M", 2u << 20},
        {"1g", 1u << 30},
        {"1G", 1u << 30},
        {"3G", 0x7FFFFFFF},
        {"2147483647", 0x7FFFFFFF},
        {"2147483648", 0x7FFFFFFF},
        {"99999999999999999999999", 0x7FFFFFFF},
    };
    for (auto& c : cases) {
        ASSERT_TRUE(Parse({"--memory=" + std::string(c.Given)})) << error;
        EXPECT_EQ(options.MemoryBytes, c.Bytes) << c.Given;
    }
}

TEST_F(OptionsTest, DoubleDashEndsTheOptions) {
    ASSERT_TRUE(Parse({"--", "--help", "-x"})) << error;
    EXPECT_FALSE(options.Help);
    EXPECT_EQ(options.ProgramArguments, (std::vector<std::string>{"--help", "-x"}));
    // Without "--", options may stand between arguments; they are taken out and the rest keep
    // their order.
    ASSERT_TRUE(Parse({"a", "--version", "b"})) << error;
    EXPECT_TRUE(options.Version);
    EXPECT_EQ(options.ProgramArguments, (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(Parse({"--help"}));
    EXPECT_TRUE(options.Help);
}

// --verify is a flag, before or after the source; the start-up hands it on.
TEST_F(OptionsTest, VerifyIsAFlagThatTheStartUpHandsOn) {
    // Giving the flag twice is no error, unlike mapping a letter twice. The "--" itself is not
    // handed on, so every case leaves exactly one program argument.
    struct {
        std::vector<std::string> Arguments;
        bool Verify;
    } cases[] = {
        {{"a.txt"}, false},
        {{"--verify", "a.txt"}, true},
        {{"a.txt", "--verify"}, true},
        {{"--verify", "a.txt", "--verify"}, true},
        {{"--", "--verify"}, false}, // a source named --verify
    };
    for (auto& c : cases) {
        ASSERT_TRUE(Parse(c.Arguments)) << error;
        EXPECT_EQ(options.Verify, c.Verify) << ::testing::PrintToString(c.Arguments);
        EXPECT_EQ(options.ProgramArguments.size(), 1u);
        ASSERT_TRUE(host::ApplyHostOptions(options, error)) << error;
        EXPECT_EQ(VerifyWanted(), c.Verify ? 1 : 0);
    }
    // The applied setting outlives this test's options, so it is switched off again for the tests
    // that follow.
    hostcontrol::SetVerifyWanted(false);
}

TEST_F(OptionsTest, HelpNamesTheCommandAndItsOptions) {
    EXPECT_NE(host::HelpText().find("diskhop [OPTION]... [SOURCE]"), std::string::npos);
    // The value placeholders are matched too, so a change to their wording in the help text must
    // be made here as well.
    for (const char* option :
         {"--drive L=DIR", "--floppy L=PATH", "--memory SIZE", "--verify", "--drives", "--help", "--version"})
        EXPECT_NE(host::HelpText().find(option), std::string::npos) << option;
}

TEST_F(OptionsTest, WithoutDriveCTheCurrentDirectoryIsTheCurrentDrive) {
    std::string dir = scratch.Dir("d");
    ASSERT_TRUE(Parse({"--drive", "D=" + dir, "--memory", "1M", "a.txt"})) << error;
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(scratch.Path().c_str()), 0);
    WriteHost(scratch / "here.txt", "h");
    // The result is kept and checked only after the directory is restored: a failing ASSERT
    // returns at once and would leave later tests in the scratch directory.
    bool applied = host::ApplyHostOptions(options, error);
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_TRUE(applied) << error;
    // The process is back in its old directory by now, yet the name still resolves: C: was tied to
    // the directory that was current when the options were applied.
    EXPECT_EQ(Plain(ExpandPath(Ref("here.txt"))), "C:\\HERE.TXT");
    EXPECT_TRUE(DirectOpenProbe(reinterpret_cast<const unsigned char*>("here.txt")));
    // No file of this name was put on D:, so the open succeeds through the device name alone, even
    // behind a drive and path.
    EXPECT_TRUE(DirectOpenProbe(reinterpret_cast<const unsigned char*>("D:\\nul")));
    // The whole 1M pool, 1048576 bytes, is free as one block.
    EXPECT_EQ(LargestFreeBlock(), 1 << 20);
    EXPECT_EQ(ArgumentCount(), 1);
    EXPECT_EQ(Plain(ArgumentText(1)), "a.txt");
}

TEST_F(OptionsTest, DriveCGivenIsUsedAndStaysTheCurrentDrive) {
    std::string dir = scratch.Dir("c");
    WriteHost(dir + "/in-c.txt", "c");
    ASSERT_TRUE(Parse({"--floppy", "C=" + dir})) << error;
    ASSERT_TRUE(host::ApplyHostOptions(options, error)) << error;
    // The name has no drive letter and differs in case from the host's file, so this shows both
    // that C: is current and that case is ignored.
    EXPECT_TRUE(DirectOpenProbe(reinterpret_cast<const unsigned char*>("IN-C.TXT")));
    uint8_t sector[512];
    EXPECT_EQ(AbsoluteRead(2, 0, 1, sector, sizeof sector), ProbeOk);
    EXPECT_EQ(sector[21], 0xF0);
}

struct ArgumentsCase {
    std::vector<std::string> Given;
    std::vector<std::string> Arguments; // code page 437
};

TEST(PlatformCommandLine, ArgumentsAreRunsOfCharactersAboveBlank) {
    const ArgumentsCase cases[] = {
        {{}, {}},
        {{"a.txt"}, {"a.txt"}},
        {{"a.txt", "b.txt"}, {"a.txt", "b.txt"}},
        {{"two words"}, {"two", "words"}},
        {{"  spaced  ", "", "x"}, {"spaced", "x"}},
        {{"tab\there"}, {"tab", "here"}},
        {{"\xC3\xA4rger.txt"}, {"\x84rger.txt"}},        // UTF-8 to code page 437
        {{"\xE6\x97\xA5\xE6\x9C\xAC.txt"}, {"??.txt"}},  // no code: '?'
        {{"bad\xFFutf8"}, {"bad?utf8"}},
    };
    for (const ArgumentsCase& c : cases) {
        hostcontrol::SetProgramArguments(c.Given);
        ASSERT_EQ(ArgumentCount(), c.Arguments.size());
        for (size_t i = 0; i < c.Arguments.size(); ++i)
            EXPECT_EQ(Plain(ArgumentText(static_cast<uint8_t>(i + 1))), c.Arguments[i]);
        // Arguments count from 1; number 0 and the number just past the last give an empty text.
        EXPECT_EQ(ArgumentText(0).Length(), 0);
        EXPECT_EQ(ArgumentText(static_cast<uint8_t>(c.Arguments.size() + 1)).Length(), 0);
    }
    hostcontrol::SetProgramArguments({});
}

}  // namespace
}  // namespace platformtest
