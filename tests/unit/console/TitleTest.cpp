// The title banner, the working window below it and the help text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/BoxDrawing.h"
#include "console/IdentityTexts.h"
#include "console/TitleScreen.h"
#include "common/CopyState.h"
#include "ExpectedScreens.h"
#include "harness/Harness.h"
#include "platform/linux/HostControl.h"
#include "platform/Platform.h"

namespace {

using expected::ExpectedTitleWithHelp;

using harness::Harness;
using harness::Trimmed;


// Runs ShowTitle against a screen filled with letters and checks the banner, the help text, the
// cursor and the window left for later steps. The fill comes first, so a cell that ShowTitle fails
// to clear shows up as a stray letter in a row expected to be blank. Scripted keys answer the help
// prompt; h.AtKey() holds the screen as it stood at a key wait, and h.Now() the screen after the
// run.
void FillScreen() {
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            // A row takes 160 bytes, two for each of its 80 cells, and only the first byte of a
            // cell is written. Row 2, column 3 is at 160 + 4 = 164.
            uint16_t offset = static_cast<uint16_t>((row - 1) * 160 + (column - 1) * 2);
            PokeVideo(0xB800, offset, static_cast<uint8_t>('a' + (row * 7 + column) % 26));
        }
}

// Rows of the working window are screen row r + 7: after ShowTitle, the
// window's first cell is screen cell (1, 8).
void ExpectWorkingWindowActive() {
    PlaceCursor(1, 1);
    EXPECT_EQ(hostcontrol::CursorScreenColumn(), 1);
    EXPECT_EQ(hostcontrol::CursorScreenRow(), 8);
    // Row 18 must be screen row 25, so the window reaches the bottom of the screen.
    PlaceCursor(1, 18);
    EXPECT_EQ(hostcontrol::CursorScreenRow(), 25);
}

class TitleTest : public ::testing::Test {
  protected:
    Harness h;
    void SetUp() override {
        // The tests call ShowTitle directly, without the driver, so the set-up makes these
        // preparations itself.
        BuildIdentityTexts();
        SelectVideoSegment();
        FillScreen();
    }
};

TEST_F(TitleTest, HelpTextWaitsForAKeyUnderTheBanner) {
    h.Keys("x");
    harness::RunResult r = h.Run(ShowTitle);
    ASSERT_FALSE(r.Ended) << r;
    ASSERT_FALSE(r.ScriptExhausted);
    // Exactly one key wait is expected, and this must hold before the first screen is taken below.
    ASSERT_EQ(h.AtKey().size(), 1u);

    const harness::Screen& waiting = h.AtKey()[0];
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(Trimmed(waiting.Row(row)), ExpectedTitleWithHelp[row - 1]) << "row " << row;
    EXPECT_FALSE(waiting.CursorVisible);
    EXPECT_EQ(State.LastKey, 'x');

    // The key clears the working window and brings the cursor back; the banner stays.
    harness::Screen after = h.Now();
    for (int row = 1; row <= 7; ++row) EXPECT_EQ(Trimmed(after.Row(row)), ExpectedTitleWithHelp[row - 1]);
    for (int row = 8; row <= 25; ++row) EXPECT_EQ(Trimmed(after.Row(row)), "") << "row " << row;
    EXPECT_TRUE(after.CursorVisible);
    EXPECT_EQ(after.CursorRow, 8);
    ExpectWorkingWindowActive();
}

TEST_F(TitleTest, HelpLinesAreAll73CharactersLong) {
    h.Keys("x");
    h.Run(ShowTitle);
    ASSERT_EQ(h.AtKey().size(), 1u);
    // Trimmed keeps leading blanks, so 73 means that the last visible character of each line
    // stands in column 73.
    for (int windowRow = 2; windowRow <= 11; ++windowRow)
        EXPECT_EQ(Trimmed(h.AtKey()[0].WorkRow(windowRow)).size(), 73u) << "window row " << windowRow;
}

TEST_F(TitleTest, PresetSourceSkipsTheHelpTextWithTheCursorHidden) {
    // With a preset source no key is scripted: ShowTitle must return without waiting for one.
    State.SourcePreset = 1;
    harness::RunResult r = h.Run(ShowTitle);
    ASSERT_FALSE(r.Ended) << r;
    EXPECT_FALSE(r.ScriptExhausted);
    EXPECT_TRUE(h.AtKey().empty());
    harness::Screen s = h.Now();
    for (int row = 1; row <= 7; ++row) EXPECT_EQ(Trimmed(s.Row(row)), ExpectedTitleWithHelp[row - 1]);
    for (int row = 8; row <= 25; ++row) EXPECT_EQ(Trimmed(s.Row(row)), "") << "row " << row;
    // No key brings the cursor back on this path, so it is still hidden when ShowTitle returns.
    EXPECT_FALSE(s.CursorVisible);
    ExpectWorkingWindowActive();
}

TEST_F(TitleTest, AnyKeyButEscContinues) {
    // 0 is the first code of a cursor or function key.
    for (int key : {int('x'), 13, int(' '), 0, 3}) {
        SCOPED_TRACE(key);
        // A new harness for each key keeps the script and result of one round out of the next.
        Harness fresh;
        BuildIdentityTexts();
        SetBreakChecking(false); // as the driver has it by now: Ctrl-C is key 3
        fresh.Key(key);
        harness::RunResult r = fresh.Run(ShowTitle);
        EXPECT_FALSE(r.Ended) << r;
        EXPECT_FALSE(r.ScriptExhausted);
        EXPECT_EQ(State.LastKey, key);
    }
}

TEST_F(TitleTest, KeysTypedBeforeTheHelpTextDoNotAnswerIt) {
    // The Esc is typed ahead and would end the program if it reached the help prompt. That the run
    // goes on and LastKey is 'x' shows it was dropped.
    h.Ahead("\x1b").Keys("x");
    harness::RunResult r = h.Run(ShowTitle);
    EXPECT_FALSE(r.Ended) << r;
    EXPECT_EQ(State.LastKey, 'x');
}

TEST_F(TitleTest, EscEndsTheProgramThroughTheCreditsScreen) {
    h.Keys("\x1b");
    harness::RunResult r = h.Run(ShowTitle);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(r.ExitCode, 0);
    harness::Screen s = h.Now();
    EXPECT_TRUE(s.Shows("Thank you for using DISKHOP"));
    EXPECT_FALSE(s.Shows("DISKHOP  1.0")); // the banner went with the rest of the screen
}

}  // namespace
