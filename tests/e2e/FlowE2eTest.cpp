// The program as a user meets it in a real terminal: the title and help
// screen, the source prompt, a same-drive copy with a disk swap, the menu
// after it, and the credits screen with the shell's prompt below.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ExpectedScreens.h"
#include "e2e/Tmux.h"

namespace {

using e2e::ReadFile;
using e2e::ScreenRow;
using e2e::WriteFile;

std::string Centred(const std::string& text, bool bell = false) {
    int length = static_cast<int>(text.size()) + (bell ? 1 : 0);
    return std::string(40 - length / 2 - 1, ' ') + text;
}

const std::vector<std::string> TitleScreen(std::begin(expected::ExpectedTitleWithHelp),
                                           std::end(expected::ExpectedTitleWithHelp));

// The credits as the program leaves them, with the shell's prompt on row 23,
// the row below the frame.
std::vector<std::string> CreditsWithPrompt() {
    std::vector<std::string> rows(std::begin(expected::ExpectedCredits), std::end(expected::ExpectedCredits));
    rows[22] = "$";
    return rows;
}

// The credits, with the shell's prompt at column 1 of row 23, exit code 0.
void ExpectCreditsAndPrompt(e2e::TmuxSession& t) {
    ASSERT_NO_FATAL_FAILURE(e2e::ExpectEndedWith(t, 0));
    ASSERT_TRUE(t.WaitForText("$")) << t.Screen();
    EXPECT_EQ(t.Rows(), CreditsWithPrompt()) << t.Screen();
    EXPECT_EQ(t.CursorRow(), 23);
    EXPECT_EQ(t.CursorColumn(), 3);
}

TEST(Flow, TitleScreenThenEscEndsOnTheCredits) {
    e2e::TmuxSession t;
    ASSERT_TRUE(t.Start({}));
    ASSERT_TRUE(t.WaitForText("duplicates the date and time stamp")) << t.Screen();
    EXPECT_EQ(t.Rows(), TitleScreen) << t.Screen();
    t.Press("Escape");
    ExpectCreditsAndPrompt(t);
}

TEST(Flow, SourcePromptRefusesCharactersAndReportsAMissingFile) {
    e2e::TmuxSession t;
    ASSERT_TRUE(t.Start({}));
    ASSERT_TRUE(t.WaitForText("duplicates the date")) << t.Screen();
    t.Press("Space");
    ASSERT_TRUE(t.WaitForText("[Esc to quit]")) << t.Screen();
    EXPECT_EQ(t.Row(ScreenRow(2)), "Enter the file to copy FROM:  [Esc to quit]");
    EXPECT_EQ(t.CursorColumn(), 30);
    EXPECT_EQ(t.CursorRow(), ScreenRow(2));
    t.Type("no t*e?x\"ist|.txt");
    ASSERT_TRUE(t.WaitForText("notexist.txt")) << t.Screen();
    EXPECT_EQ(t.Row(ScreenRow(2)), "Enter the file to copy FROM: notexist.txt");
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText("Can't find C:\\NOTEXIST.TXT")) << t.Screen();
    EXPECT_EQ(t.Row(ScreenRow(9)), Centred("Can't find C:\\NOTEXIST.TXT", true));
    EXPECT_EQ(t.Row(ScreenRow(2)), "Enter the file to copy FROM: C:\\NOTEXIST.TXT");
    // Three seconds later the question comes again.
    ASSERT_TRUE(t.WaitForText("[Esc to quit]")) << t.Screen();
    EXPECT_EQ(t.Row(ScreenRow(9)), "");
    t.Type("c:\\nodir\\x.txt");
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText("Path not found: C:\\NODIR\\")) << t.Screen();
    EXPECT_EQ(t.Row(ScreenRow(9)), Centred("Path not found: C:\\NODIR\\", true));
    ASSERT_TRUE(t.WaitForText("[Esc to quit]")) << t.Screen();
    t.Press("Escape");
    ExpectCreditsAndPrompt(t);
}

TEST(Flow, PresetSourceSkipsTheHelpAndGoesToTheTarget) {
    e2e::TmuxSession t;
    WriteFile(t.Dir() + "/report.txt", "preset");
    e2e::Launch launch;
    launch.Arguments = {"report.txt"};
    ASSERT_TRUE(t.Start(launch));
    ASSERT_TRUE(t.WaitForText("TO:  [Esc to quit]")) << t.Screen();
    EXPECT_EQ(t.Row(ScreenRow(2)), "Enter the file to copy FROM: C:\\REPORT.TXT");
    EXPECT_EQ(t.Row(ScreenRow(3)), "Enter the file to copy   TO:  [Esc to quit]");
    EXPECT_EQ(t.Screen().find("was designed to copy"), std::string::npos) << "no help text";
    t.Press("Escape");
    ExpectCreditsAndPrompt(t);
}

// The reason the program exists: one floppy drive, the disk swapped between
// reading and writing; then another copy of the same file from memory.
TEST(Flow, SameDriveCopyWithADiskSwapAndAnotherCopy) {
    e2e::TmuxSession t;
    std::string link = t.Dir() + "/drive-a";
    ASSERT_EQ(mkdir((t.Dir() + "/disk1").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((t.Dir() + "/disk2").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((t.Dir() + "/disk3").c_str(), 0755), 0);
    std::string data(5000, 'd');
    WriteFile(t.Dir() + "/disk1/report.txt", data);
    ASSERT_EQ(symlink("disk1", link.c_str()), 0);
    auto swapTo = [&](const std::string& disk) {
        std::string next = link + ".new";
        ASSERT_EQ(symlink(disk.c_str(), next.c_str()), 0);
        ASSERT_EQ(rename(next.c_str(), link.c_str()), 0);
    };

    e2e::Launch launch;
    launch.Arguments = {"--floppy", "A=" + link};
    ASSERT_TRUE(t.Start(launch));
    ASSERT_TRUE(t.WaitForText("duplicates the date")) << t.Screen();
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText("FROM:  [Esc to quit]")) << t.Screen();
    t.Type("a:\\report.txt");
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText("TO:  [Esc to quit]")) << t.Screen();
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText("Place TARGET disk in drive A:")) << t.Screen();
    EXPECT_EQ(t.Row(ScreenRow(3)), "Enter the file to copy   TO: A:\\REPORT.TXT");
    EXPECT_EQ(t.Row(ScreenRow(5)), Centred("Place TARGET disk in drive A:"));
    swapTo("disk2");
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText("Make another copy: [M]")) << t.Screen();
    EXPECT_EQ(ReadFile(t.Dir() + "/disk2/report.txt"), data);
    EXPECT_EQ(t.Row(ScreenRow(3)), "                   Make another copy: [M] \\");
    EXPECT_EQ(t.Row(ScreenRow(4)), "                                    [Esc]  >");
    EXPECT_EQ(t.Row(ScreenRow(5)), "                   Copy another file: [C] /");
    EXPECT_EQ(t.CursorColumn(), 45);
    EXPECT_EQ(t.CursorRow(), ScreenRow(4));

    // Another copy: the source disk is not needed again.
    ASSERT_EQ(rename((t.Dir() + "/disk1").c_str(), (t.Dir() + "/gone").c_str()), 0);
    t.Press("Right"); // its scan code, the code of M, makes another copy
    ASSERT_TRUE(t.WaitForText("TO:  [Esc to quit]")) << t.Screen();
    EXPECT_EQ(t.Row(ScreenRow(2)), "Enter the file to copy FROM: A:\\REPORT.TXT");
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText("Place TARGET disk in drive A:")) << t.Screen();
    swapTo("disk3");
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText("Make another copy: [M]")) << t.Screen();
    EXPECT_EQ(ReadFile(t.Dir() + "/disk3/report.txt"), data);

    // Another file: the source is asked for afresh.
    t.Press("c");
    ASSERT_TRUE(t.WaitForText("FROM:  [Esc to quit]")) << t.Screen();
    EXPECT_EQ(t.Row(ScreenRow(3)), "");
    t.Press("Escape");
    ExpectCreditsAndPrompt(t);
}

}  // namespace
