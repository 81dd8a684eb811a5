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

// The same, with the source prompt and its hint written first.
void EditAfterTheHint() {
    PlaceCursor(1, 2);
    WriteText("Enter the file to copy FROM:  [Esc to quit]");
    EditAtPrompt();
}

TEST_P(EditorTest, StoresAndEchoes) {
    const EditCase& c = GetParam();
    for (int key : c.Keys) {
        if (key < 0)
            h.Extended(-key);
        else
            h.Key(key);
    }
    RunResult r = Step(EditAtPrompt);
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
    Step(EditAfterTheHint);
    EXPECT_EQ(Trimmed(h.AtKey()[0].WorkRow(2)), "Enter the file to copy FROM:  [Esc to quit]");
    EXPECT_EQ(Trimmed(h.AtKey()[1].WorkRow(2)), "Enter the file to copy FROM: x");
}

TEST_F(EditorTest, RefusedKeysLeaveTheHint) {
    h.Keys("*?\r");
    Step(EditAfterTheHint);
    EXPECT_EQ(Trimmed(h.AtKey()[2].WorkRow(2)), "Enter the file to copy FROM:  [Esc to quit]");
}

TEST_F(EditorTest, EnterLeavesTheCursorAtColumnOne) {
    h.Keys("ab\r");
    Step(EditAtPrompt);
    EXPECT_EQ(h.Now().CursorColumn, 1);
    EXPECT_EQ(h.Now().CursorRow, 2 + 7);
}

TEST_F(EditorTest, EscEndsTheProgramThroughTheCredits) {
    h.Keys("abc\x1b");
    RunResult r = Step(EditAtPrompt);
    EXPECT_TRUE(r.Ended);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_TRUE(h.Now().Shows("Thank you for using DISKHOP"));
}

// Names of every length the path fields hold (79 characters) can be typed.
// The field runs from column 30 to column 79 of its row: a longer name
// scrolls, its end before the cursor, which stays in column 79; nothing is
// ever written to column 80 or onto another row.
std::string Name(int length) {
    std::string name;
    for (int i = 0; i < length; ++i) name += static_cast<char>('A' + i % 26);
    return name;
}

struct LongCase {
    const char* Name;
    int Typed;      // characters of Name(Typed) typed
    int Erased;     // then Backspaces
    std::string Then; // then these, before Enter
    std::string Stored;
    std::string Field; // columns 30 to 80 before the Enter
};

void PrintTo(const LongCase& c, std::ostream* out) { *out << c.Name; }

class LongNameTest : public StepTest, public ::testing::WithParamInterface<LongCase> {};

TEST_P(LongNameTest, TheFieldScrollsAndTheTextIsKept) {
    const LongCase& c = GetParam();
    h.Keys(Name(c.Typed));
    for (int i = 0; i < c.Erased; ++i) h.Key(8);
    h.Keys(c.Then).Key(13);
    RunResult r = h.Run([] {
        SetWindow(1, 8, 80, 25);
        PlaceCursor(1, 3);
        WriteText("row three stays");
        EditAtPrompt();
    });
    ASSERT_FALSE(r.ScriptExhausted) << r;
    EXPECT_EQ(Plain(State.EditBuffer), c.Stored);
    const Screen& beforeEnter = h.AtKey().back();
    EXPECT_EQ(Trimmed(beforeEnter.WorkRow(2).substr(29)), c.Field) << beforeEnter;
    EXPECT_EQ(beforeEnter.Char(80, 2 + 7), ' ');
    EXPECT_EQ(Row(h.Now(), 3), "row three stays");
    for (const Screen& s : h.AtKey()) {
        EXPECT_EQ(s.CursorRow, 2 + 7);
        EXPECT_LE(s.CursorColumn, 79);
    }
    int shown = static_cast<int>(c.Field.size());
    EXPECT_EQ(beforeEnter.CursorColumn, 30 + shown);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, LongNameTest,
    ::testing::Values(
        LongCase{"FillsTheFieldUnscrolled", 49, 0, "", Name(49), Name(49)},
        LongCase{"OneMoreScrollsByOne", 50, 0, "", Name(50), Name(50).substr(1)},
        LongCase{"TheLongestName", 79, 0, "", Name(79), Name(79).substr(30)},
        LongCase{"BeyondTheLongestIsNotTaken", 79, 0, "xyz", Name(79), Name(79).substr(30)},
        LongCase{"BackspaceBringsTheHiddenPartBack", 79, 29, "", Name(50), Name(50).substr(1)},
        LongCase{"BackspaceToUnscrolled", 79, 31, "z", Name(48) + "z", Name(48) + "z"},
        LongCase{"TypedAgainAfterErasing", 79, 1, "!", Name(78) + "!", (Name(78) + "!").substr(30)}),
    [](const ::testing::TestParamInfo<LongCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace steps
