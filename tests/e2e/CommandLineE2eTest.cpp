// The command line outside the screen: --help, --version, wrong options, and
// the terminal checks that come before anything is drawn.
#include <gtest/gtest.h>

#include "e2e/Tmux.h"

namespace {

using e2e::Lines;
using e2e::RunProgram;

// Checks what reaches the caller when the program ends before drawing its screen. Cases that need
// no terminal go through RunProgram, which gives exit code, standard output and standard error
// apart. Cases about the terminal itself start the program in a TmuxSession, wait for it to end
// and read the message from the pane.
TEST(CommandLine, HelpGoesToStandardOutputWithoutATerminal) {
    e2e::ProcessResult r = RunProgram({e2e::Binary(), "--help"});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_NE(r.Stdout.find("diskhop"), std::string::npos) << r.Stdout;
    EXPECT_EQ(r.Stdout.find('\x1b'), std::string::npos) << "no terminal control sequences";
    EXPECT_EQ(r.Stderr, "");
}

TEST(CommandLine, ShortHelpIsHelpAndNamesOptionsKeysAndExitStatus) {
    e2e::ProcessResult full = RunProgram({e2e::Binary(), "--help"});
    e2e::ProcessResult shortForm = RunProgram({e2e::Binary(), "-h"});
    EXPECT_EQ(shortForm.ExitCode, 0);
    // Equal output lets the searches below look at the long form alone and still cover both.
    EXPECT_EQ(shortForm.Stdout, full.Stdout);
    for (const char* piece : {"Usage: diskhop [OPTION]... [SOURCE]", "--drive L=DIR", "--floppy L=PATH",
                              "--memory SIZE", "--verify", "-h, --help", "--version", "ln -sfn disk2 slot",
                              "Esc quits", "Exit status:", "128+N", "120"})
        EXPECT_NE(full.Stdout.find(piece), std::string::npos) << piece;
    // 79 characters at most leave the last column of an 80-column terminal free.
    for (const std::string& line : Lines(full.Stdout)) EXPECT_LE(line.size(), 79u) << line;
}

// The help says what the command line does in the cases a user trips over:
// more than one argument, and each reason for exit status 2.
TEST(CommandLine, HelpSaysWhatTwoArgumentsAndExitStatus2Mean) {
    std::string help = RunProgram({e2e::Binary(), "--help"}).Stdout;
    std::string flat;  // the lines joined, every run of blanks as one
    for (char c : help) {
        if (c == '\n') c = ' ';
        // A blank is added only after a non-blank, so leading blanks go and "a\n   b" becomes "a
        // b". A phrase is then found wherever the help breaks its lines.
        if (c != ' ' || (!flat.empty() && flat.back() != ' ')) flat += c;
    }
    EXPECT_NE(flat.find("with two or more arguments (then none is preset), the source is asked for"),
              std::string::npos) << help;
    size_t two = flat.find("2 a wrong option"), next = flat.find("N after");
    // Fatal, because substr throws when its start is npos.
    ASSERT_NE(two, std::string::npos) << help;
    // Limits the search to the text on status 2, so a reason named elsewhere in the help does not
    // count. If "N after" is not found, the length is huge and substr stops at the end of the
    // text.
    std::string exit2 = flat.substr(two, next - two);
    for (const char* reason : {"wrong option", "no terminal", "below 80 x 25", "terminal type (TERM)"})
        EXPECT_NE(exit2.find(reason), std::string::npos) << reason << " in: " << exit2;
}

TEST(CommandLine, AnUnknownTerminalTypeIsNamedInTheMessage) {
    e2e::TmuxSession t;
    e2e::Launch launch;
    // Going through env changes TERM for the program alone; the pane around it keeps its own type.
    launch.Program = "env";
    launch.Arguments = {"TERM=no-such-terminal-9", e2e::Binary()};
    ASSERT_TRUE(t.Start(launch));
    // A fatal failure inside a helper leaves only the helper; the wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(e2e::ExpectEndedWith(t, 2));
    EXPECT_TRUE(t.WaitForText("diskhop: the terminal type 'no-such-terminal-9' (TERM) is not known")) << t.Screen();
}

TEST(CommandLine, VersionGoesToStandardOutputWithoutATerminal) {
    e2e::ProcessResult r = RunProgram({e2e::Binary(), "--version"});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Stdout, "DISKHOP 1.0 (2026)\n");
    EXPECT_EQ(r.Stdout.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.Stderr, "");
}

TEST(CommandLine, AWrongOptionIsOneLineOnStandardErrorAndExitCode2) {
    // "--drive" comes last, so no value follows it, and "--drive=Q" has a letter but no "=DIR"
    // part.
    for (const char* option : {"--bogus", "--drive", "--drive=Q", "--memory=lots", "--verify=x"}) {
        e2e::ProcessResult r = RunProgram({e2e::Binary(), option});
        EXPECT_EQ(r.ExitCode, 2) << option;
        EXPECT_EQ(Lines(r.Stderr).size(), 1u) << option << ": " << r.Stderr;
        // rfind from position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(r.Stderr.rfind("diskhop: ", 0), 0u) << r.Stderr;
        EXPECT_EQ(r.Stdout, "") << option;
    }
}

// A source on a letter that is no drive (no option names it, and the
// machine, here a sysfs tree without disks, has no removable drive) is said
// as such at once, with where to look, before anything is drawn.
TEST(CommandLine, ASourceOnNoDriveIsSaidAsSuchWithDrivesNamed) {
    e2e::TmuxSession scratch; // its folder: an empty machine
    for (const char* source : {"a:report.txt", "Q:\\DATA\\X.TXT"}) {
        e2e::ProcessResult r = RunProgram({"env", "DISKHOP_SYS_ROOT=" + scratch.Dir(), e2e::Binary(), source});
        std::string letter(1, static_cast<char>(source[0] & 0xDF));
        EXPECT_EQ(r.ExitCode, 2) << source;
        EXPECT_EQ(Lines(r.Stderr).size(), 1u) << r.Stderr;
        EXPECT_EQ(r.Stderr.rfind("diskhop: there is no drive " + letter + ": for " + source, 0), 0u) << r.Stderr;
        EXPECT_NE(r.Stderr.find("diskhop --drives shows the drives"), std::string::npos) << r.Stderr;
        EXPECT_EQ(r.Stdout, "");
    }
    // A letter an option names is a drive, with or without a disk in it.
    e2e::ProcessResult r = RunProgram({"env", "DISKHOP_SYS_ROOT=" + scratch.Dir(), e2e::Binary(), "--floppy",
                                       "A=" + scratch.Dir() + "/slot", "a:report.txt"});
    EXPECT_EQ(r.Stderr.find("there is no drive"), std::string::npos) << r.Stderr;
}

TEST(CommandLine, WithoutATerminalTheProgramRefusesToStart) {
    e2e::ProcessResult r = RunProgram({e2e::Binary()});
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(Lines(r.Stderr).size(), 1u) << r.Stderr;
    EXPECT_NE(r.Stderr.find("not a terminal"), std::string::npos) << r.Stderr;
    EXPECT_EQ(r.Stdout, "");
}

TEST(CommandLine, StandardInputThatIsNoTerminalGivesExitCode2) {
    e2e::TmuxSession t;
    e2e::Launch launch;
    launch.Stdin = "/dev/null";
    ASSERT_TRUE(t.Start(launch));
    ASSERT_NO_FATAL_FAILURE(e2e::ExpectEndedWith(t, 2));
    EXPECT_TRUE(t.WaitForText("diskhop: standard input is not a terminal")) << t.Screen();
}

TEST(CommandLine, ATerminalSmallerThan80By25GivesExitCode2) {
    // One column short, one row short, then both too small: each limit is tested by itself, right
    // at its edge.
    const struct {
        int Columns, Rows;
    } sizes[] = {{79, 25}, {80, 24}, {40, 10}};
    for (auto size : sizes) {
        e2e::TmuxSession t;
        e2e::Launch launch;
        launch.Columns = size.Columns;
        launch.Rows = size.Rows;
        ASSERT_TRUE(t.Start(launch));
        ASSERT_TRUE(t.WaitForExit()) << t.Screen();
        EXPECT_EQ(t.ExitCode(), 2) << size.Columns << " x " << size.Rows;
        EXPECT_TRUE(t.WaitForText("diskhop: ")) << t.Screen();
        EXPECT_TRUE(t.WaitForText("80 x 25")) << t.Screen();
    }
}

}  // namespace
