// The file-name line editor: what is stored, what is echoed, and what the
// keys that are not part of a name do.
#include <string>
#include <vector>

#include "console/LineEditor.h"
#include "StepFixture.h"

namespace steps {
namespace {

struct EditCase {
    const char* Name;
    std::vector<int> Keys; // -n stands for an extended key: 0, then scan code n
    std::string Stored;
    std::string Echo; // row 2 after Enter, trimmed
};

class EditorTest : public StepTest, public ::testing::WithParamInterface<EditCase> {};

// The prompt's place: column 30 of row 2, as the name prompts prepare it.
void EditAtPrompt() {
    PlaceCursor(30, 2);
    EditLine();
}

TEST_P(EditorTest, StoresAndEchoes) {
    const EditCase& c = GetParam();
    for (int key : c.Keys) {
        if (key < 0)
            h.Extended(-key);
        else
            h.Key(key);
    }
    RunResult r = h.Run([] {
        SetWindow(1, 8, 80, 25);
        EditAtPrompt();
    });
    ASSERT_FALSE(r.Ended) << r;
    ASSERT_FALSE(r.ScriptExhausted) << r;
    EXPECT_EQ(Plain(State.EditBuffer), c.Stored);
    EXPECT_EQ(State.LastKey, 13);
    EXPECT_EQ(Row(h.Now(), 2), c.Echo);
}

const std::string Cr = "\r";

INSTANTIATE_TEST_SUITE_P(
    Keys, EditorTest,
    ::testing::Values(
        EditCase{"EnterFirst", {13}, Cr, ""},
        EditCase{"BackspaceTwice", {'x', 'y', 'z', 8, 8, 13}, "x", At(30, "x")},
        EditCase{"ErasedToNothing", {'a', 8, 13}, Cr, ""},
        EditCase{"BackspaceOnEmptyLine", {8, 'q', 13}, "q", At(30, "q")},
        EditCase{"BlankRefused", {'a', ' ', 'b', 13}, "ab", At(30, "ab")},
        EditCase{"WildcardsRefused", {'*', 'a', '?', 13}, "a", At(30, "a")},
        EditCase{"EveryRefusedCharacter",
                 {1, 7, 9, 10, 26, 31, 32, 34, 42, 43, 44, 47, 59, 60, 61, 62, 63, 91, 93, 124, 'k', 13},
                 "k",
                 At(30, "k")},
        EditCase{"PathCharactersPass", {'b', ':', '\\', 'w', '.', 'd', 13}, "b:\\w.d", At(30, "b:\\w.d")},
        EditCase{"CaseKept", {'A', 'b', 13}, "Ab", At(30, "Ab")},
        EditCase{"HighCharactersAccepted", {0x81, 0xE1, 13}, "\x81\xE1", At(30, "üß")},
        EditCase{"ExtendedKeysIgnored", {'a', -75, -59, -77, 'b', 13}, "ab", At(30, "ab")}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return info.param.Name; });

TEST_F(EditorTest, ClearsTheHintAtTheFirstAcceptedKey) {
    h.Keys("x\r");
    h.Run([] {
        SetWindow(1, 8, 80, 25);
        PlaceCursor(1, 2);
        WriteText("Enter the file to copy FROM:  [Esc to quit]");
        EditAtPrompt();
    });
    EXPECT_EQ(Trimmed(h.AtKey()[0].WorkRow(2)), "Enter the file to copy FROM:  [Esc to quit]");
    EXPECT_EQ(Trimmed(h.AtKey()[1].WorkRow(2)), "Enter the file to copy FROM: x");
}

TEST_F(EditorTest, RefusedKeysLeaveTheHint) {
    h.Keys("*?\r");
    h.Run([] {
        SetWindow(1, 8, 80, 25);
        PlaceCursor(1, 2);
        WriteText("Enter the file to copy FROM:  [Esc to quit]");
        EditAtPrompt();
    });
    EXPECT_EQ(Trimmed(h.AtKey()[2].WorkRow(2)), "Enter the file to copy FROM:  [Esc to quit]");
}

TEST_F(EditorTest, EnterLeavesTheCursorAtColumnOne) {
    h.Keys("ab\r");
    h.Run([] {
        SetWindow(1, 8, 80, 25);
        EditAtPrompt();
    });
    EXPECT_EQ(h.Now().CursorColumn, 1);
    EXPECT_EQ(h.Now().CursorRow, 2 + 7);
}

TEST_F(EditorTest, EscEndsTheProgramThroughTheCredits) {
    h.Keys("abc\x1b");
    RunResult r = h.Run([] {
        SetWindow(1, 8, 80, 25);
        EditAtPrompt();
    });
    EXPECT_TRUE(r.Ended);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_TRUE(h.Now().Shows("Thank you for using DISKHOP"));
}

// A name longer than the row has room for: the row takes what fits (the
// cursor never goes past column 80), the count and the text stay in step,
// and the rows below are untouched.
TEST_F(EditorTest, InputBeyondTheRowIsNotTaken) {
    std::string typed(70, 'n');
    h.Keys(typed).Key(8).Keys("Z\r");
    h.Run([] {
        SetWindow(1, 8, 80, 25);
        PlaceCursor(1, 3);
        WriteText("row three stays");
        EditAtPrompt();
    });
    // Columns 30 to 79 hold 50 characters; one erased, one typed again.
    std::string expected = std::string(49, 'n') + "Z";
    EXPECT_EQ(Plain(State.EditBuffer), expected);
    EXPECT_EQ(Row(h.Now(), 2), At(30, expected));
    EXPECT_EQ(Row(h.Now(), 3), "row three stays");
    for (const Screen& s : h.AtKey()) EXPECT_EQ(s.CursorRow, 2 + 7);
}

}  // namespace
}  // namespace steps
