// The program in a real terminal: keys, signals, resizing and the screen left
// behind when it ends. These start from the title and help screen.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "e2e/Tmux.h"

namespace {

using e2e::ExpectEndedWith;
using e2e::HelpLine;
using e2e::StartAtHelp;

const char* const SourcePrompt = "Enter the file to copy FROM:";

// If the terminal still turned the key into SIGINT, the run would end with 128 + 2 = 130, so the
// final 0 proves that both presses arrived as plain input, one on the help screen and one in the
// line editor.
TEST(Terminal, CtrlCIsAnOrdinaryKeyAndDoesNotEndTheProgram) {
    e2e::TmuxSession t;
    StartAtHelp(t);
    t.Press("C-c");  // any key leaves the help screen
    ASSERT_TRUE(t.WaitForText(SourcePrompt)) << t.Screen();
    EXPECT_FALSE(t.Ended());
    t.Press("C-c");  // the line editor takes it as a key
    t.Press("Escape");
    ExpectEndedWith(t, 0);
}

TEST(Terminal, TypedCharactersReachTheLineEditorAsCodePage437) {
    e2e::TmuxSession t;
    StartAtHelp(t);
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText(SourcePrompt)) << t.Screen();
    t.Type("abé");
    ASSERT_TRUE(t.WaitForText("abé")) << t.Screen();
    // One press must remove é whole, although it is two bytes in UTF-8. Together with the ignored
    // euro sign that leaves "ab" + "ü" + "x".
    t.Press("BSpace");
    t.Type("ü€x");  // the euro sign has no code page 437 code: ignored
    ASSERT_TRUE(t.WaitForText("abüx")) << t.Screen();
    t.Press("Escape");
    ExpectEndedWith(t, 0);
}

TEST(Terminal, EscLeavesTheCreditsScreenWithThePromptBelowIt) {
    e2e::TmuxSession t;
    StartAtHelp(t);
    t.Press("Escape");
    // An ASSERT inside a helper function returns from that helper alone. This wrapper stops the
    // test as well, so the screen is not examined while the program is still running.
    ASSERT_NO_FATAL_FAILURE(ExpectEndedWith(t, 0));
    // The exit code is recorded before the shell that follows prints its prompt, so the end of the
    // program does not yet mean that the prompt is on the screen.
    ASSERT_TRUE(t.WaitForText("$")) << t.Screen();
    EXPECT_NE(t.Row(2).find("Thank you for using"), std::string::npos) << t.Screen();
    EXPECT_EQ(t.Row(23), "$") << "the prompt at column 1 of the row below the frame\n" << t.Screen();
    EXPECT_NE(t.Row(22).find("┘"), std::string::npos) << t.Screen();
}

// Name leaves out the "SIG" prefix and has one capital, as in "Usr1". It serves as the test's name
// and, in upper case, for the comparison with the behaviour page.
struct SignalCase {
    int Signal;
    const char* Name;
};

// GoogleTest finds this by argument-dependent lookup and shows "SIGHUP" in its messages instead of
// the bytes of the struct.
void PrintTo(const SignalCase& c, std::ostream* out) { *out << "SIG" << c.Name; }

class TerminalSignal : public testing::TestWithParam<SignalCase> {};

TEST_P(TerminalSignal, EndsTheProgramWith128PlusTheSignalAndLeavesTheLastScreen) {
    e2e::TmuxSession t;
    StartAtHelp(t);
    ASSERT_TRUE(t.Signal(GetParam().Signal));
    // The code is the $? of the shell that ran the program, for example 128 + 15 = 143 for
    // SIGTERM.
    ASSERT_NO_FATAL_FAILURE(ExpectEndedWith(t, 128 + GetParam().Signal));
    // The shell's prompt starts a line of its own below the last help line.
    ASSERT_TRUE(t.WaitForText("$")) << t.Screen();
    EXPECT_EQ(t.Row(23), "$") << t.Screen();
    EXPECT_EQ(t.CursorRow(), 23) << t.Screen();
    EXPECT_NE(t.Row(22).find("original file."), std::string::npos) << t.Screen();
    EXPECT_TRUE(t.WaitForText(HelpLine)) << "the last screen stays\n" << t.Screen();
    EXPECT_NE(t.Row(1).find("┌"), std::string::npos) << t.Screen();
}

// A signal added or removed here also needs the list in doc/behaviour.md and the count in the test
// below changed. The order is free, since the comparison uses sets.
const SignalCase EndingSignals[] = {
    {SIGHUP, "Hup"},   {SIGINT, "Int"},   {SIGQUIT, "Quit"},    {SIGTERM, "Term"},
    {SIGUSR1, "Usr1"}, {SIGUSR2, "Usr2"}, {SIGALRM, "Alrm"},    {SIGPIPE, "Pipe"},
    {SIGVTALRM, "Vtalrm"}, {SIGPROF, "Prof"}, {SIGXCPU, "Xcpu"},
};

// The returned name becomes the last part of the test's name, so it must be unique and hold
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignal, testing::ValuesIn(EndingSignals),
                         [](const testing::TestParamInfo<SignalCase>& info) { return info.param.Name; });

// The table above is the list of the signals that end the program in
// doc/behaviour.md, neither more nor fewer.
TEST(Terminal, TheSignalTableHoldsEverySignalTheBehaviourPageLists) {
    // A page that cannot be opened gives an empty text, which the check of the first phrase then
    // reports.
    std::ifstream in(std::string(DISKHOP_SOURCE_DIR) + "/doc/behaviour.md");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t from = text.find("Ctrl-C does not end the program.");
    // If the first phrase is missing, from is npos and this search fails too, so both can be
    // checked afterwards, before substr uses them.
    size_t to = text.find("end it with exit code 128", from);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    std::string list = text.substr(from, to - from);
    std::set<std::string> listed, tabled;
    // Words of three or more capitals or digits that start with a capital: "HUP" and "USR1" match,
    // while the single "C" of "Ctrl-C" does not.
    const std::regex name("\\b[A-Z][A-Z0-9]{2,}\\b");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), name); it != std::sregex_iterator(); ++it)
        listed.insert(it->str());
    for (const SignalCase& c : EndingSignals) {
        std::string name = c.Name;
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF.
        for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        tabled.insert(name);
    }
    EXPECT_EQ(listed, tabled);
    // A fixed count also catches a signal dropped from the page and the table together, which the
    // comparison of the sets would let through.
    EXPECT_EQ(listed.size(), 11u);
}

TEST(Terminal, ATooSmallTerminalShowsANoticeUntilItIsLargeEnoughAgain) {
    e2e::TmuxSession t;
    StartAtHelp(t);
    t.Resize(70, 20);
    ASSERT_TRUE(t.WaitForText("80 x 25")) << t.Screen();
    // Waited for separately, because a capture can catch the screen halfway through the redraw.
    EXPECT_TRUE(t.WaitForGone(HelpLine)) << t.Screen();
    t.Resize(80, 25);
    ASSERT_TRUE(t.WaitForText(HelpLine)) << t.Screen();
    EXPECT_NE(t.Row(1).find("┌"), std::string::npos) << t.Screen();
    EXPECT_FALSE(t.Ended());
    t.Press("Escape");
    ExpectEndedWith(t, 0);
}

TEST(Terminal, ALargerTerminalShowsTheScreenAtItsTopLeft) {
    e2e::TmuxSession t;
    // StartAtHelp uses the default launch, so a different size needs a launch of its own.
    e2e::Launch launch;
    launch.Columns = 100;
    launch.Rows = 30;
    ASSERT_TRUE(t.Start(launch));
    ASSERT_TRUE(t.WaitForText(HelpLine)) << t.Screen();
    EXPECT_EQ(t.Row(1).find("┌"), 0u) << t.Screen();
    EXPECT_EQ(t.Row(7).find("└"), 0u) << t.Screen();
    // The first row beneath the 25 that the program draws must stay empty.
    EXPECT_EQ(t.Row(26), "");
}

}  // namespace
