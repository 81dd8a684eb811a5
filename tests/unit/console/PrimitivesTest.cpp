// The screen primitives: centred lines, cleared rows, the cursor shape and
// the text that slides into place.
#include <string>

#include "console/ScreenPrimitives.h"
#include "platform/linux/HostControl.h"
#include "StepFixture.h"

namespace steps {
namespace {

// Runs the screen primitives through the harness and checks the text, cursor and bells they leave
// behind. A test passes its calls to h.Run as a lambda, then reads the result from h.Now() or from
// the host controls. The tests of centred and cleared rows first open a window on screen rows 8 to
// 25, so window row r is screen row r + 7 and cursor rows are compared with 7 added. The slide
// tests set no window and read rows of the whole screen.
class PrimitivesTest : public StepTest {};

struct CentredCase {
    const char* Name;
    bool Bell;
    std::string Visible;
    int Column; // where the first visible character stands
};

class CentredTest : public PrimitivesTest, public ::testing::WithParamInterface<CentredCase> {};

TEST_P(CentredTest, StandsWhereTheRulePutsIt) {
    const CentredCase& c = GetParam();
    h.Run([&c] {
        SetWindow(1, 8, 80, 25);
        // The bell goes in as a separate first text, so Visible holds just what must appear on the
        // row.
        ShowCentred(c.Bell ? BellText() : TextRef(""), Ref(c.Visible), "", 9);
    });
    EXPECT_EQ(Row(h.Now(), 9), At(c.Column, c.Visible));
    EXPECT_EQ(h.Bells(), c.Bell ? 1 : 0);
    // The cursor stays right behind the text: "Reading ..." has 11 characters from column 35, so
    // it ends at column 46.
    EXPECT_EQ(h.Now().CursorColumn, c.Column + static_cast<int>(c.Visible.size()));
}

// The start column is 40 minus half the length, rounded down, and the bell counts as one
// character. "Unknown drive - B" has 17 characters, 18 with the bell, so it starts at 40 - 9 = 31;
// without the bell it would be 32. The even text gives 31 either way, so the odd one is what
// proves the bell is counted. 79 characters give 40 - 39 = 1.
INSTANTIATE_TEST_SUITE_P(
    Texts, CentredTest,
    ::testing::Values(CentredCase{"Reading", false, "Reading ...", 35},
                      CentredCase{"BellBeforeEvenText", true, "Not enough memory.", 31},
                      CentredCase{"BellBeforeOddText", true, "Unknown drive - B", 31},
                      CentredCase{"SeventyNine", false, std::string(79, 'x'), 1}),
    [](const ::testing::TestParamInfo<CentredCase>& info) { return info.param.Name; });

TEST_F(PrimitivesTest, ThreeEmptyTextsPlaceTheCursorAtColumnForty) {
    h.Run([] {
        SetWindow(1, 8, 80, 25);
        ShowCentred("", "", "", 4);
    });
    EXPECT_EQ(h.Now().CursorColumn, 40);
    EXPECT_EQ(h.Now().CursorRow, 4 + 7);
    EXPECT_EQ(Row(h.Now(), 4), "");
}

// A line of 80 characters or more stands from column 1, cut to its own row:
// the rows around it and the cursor's row are untouched.
TEST_F(PrimitivesTest, LongLineStaysOnItsRow) {
    // The path is 3 + 76 = 79 characters; with the 24 of the message the line is 103 long, far
    // past the row's end.
    std::string path = "A:\\" + std::string(76, 'P');
    h.Run([&path] {
        SetWindow(1, 8, 80, 25);
        PlaceCursor(1, 10);
        WriteText("row ten");
        PlaceCursor(1, 18);
        WriteText("last row");
        ShowCentred(BellText(), "Not enough room to copy ", Ref(path), 9);
        // Row 18 is the window's last, where running past the right edge would scroll the window
        // and not just spill onto the next row.
        ShowCentred(BellText(), "Not enough room to copy ", Ref(path), 18);
    });
    std::string expected = ("Not enough room to copy " + path).substr(0, 79);
    EXPECT_EQ(Row(h.Now(), 9), expected);
    EXPECT_EQ(Row(h.Now(), 10), "row ten");
    EXPECT_EQ(Row(h.Now(), 18), expected);
    // Had the window scrolled, the text of row 18 would now stand here.
    EXPECT_EQ(Row(h.Now(), 17), "");
    EXPECT_EQ(h.Now().CursorRow, 18 + 7);
}

// ShowCentredLine, unlike ShowCentred, ends the line. On row 18 that pushes everything up by one:
// "above" goes from 17 to 16, "bottom" from 18 to 17, and the cursor lands at the start of an
// empty row 18, screen row 25.
TEST_F(PrimitivesTest, CentredLineOnTheLastRowScrollsTheWindow) {
    h.Run([] {
        SetWindow(1, 8, 80, 25);
        PlaceCursor(1, 17);
        WriteText("above");
        ShowCentredLine("bottom", "", "", 18);
    });
    EXPECT_EQ(Row(h.Now(), 16), "above");
    EXPECT_EQ(Row(h.Now(), 17), Centred("bottom"));
    EXPECT_EQ(Row(h.Now(), 18), "");
    EXPECT_EQ(h.Now().CursorColumn, 1);
    EXPECT_EQ(h.Now().CursorRow, 25);
    // The banner above the window does not move.
    EXPECT_EQ(Trimmed(h.Now().Row(7)), "");
}

TEST_F(PrimitivesTest, ClearRowLeavesTheCursorAtColumnOne) {
    h.Run([] {
        SetWindow(1, 8, 80, 25);
        ShowCentred("something", "", "", 9);
        ClearRow(9);
    });
    EXPECT_EQ(Row(h.Now(), 9), "");
    EXPECT_EQ(h.Now().CursorColumn, 1);
    EXPECT_EQ(h.Now().CursorRow, 9 + 7);
}

struct ShapeCase {
    const char* Name;
    uint8_t Equipment, VideoMode, Mode;
    uint16_t CursorType;
    bool Visible;
};

class CursorShapeTest : public PrimitivesTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(CursorShapeTest, FollowsTheAdapter) {
    const ShapeCase& c = GetParam();
    // The adapter bytes must be in place before SetCursorShape runs, as the shape it picks depends
    // on them.
    hostcontrol::SetBiosBytes(c.Equipment, c.VideoMode);
    h.Run([&c] { SetCursorShape(c.Mode); });
    EXPECT_EQ(hostcontrol::CursorTypeValue(), c.CursorType);
    EXPECT_EQ(hostcontrol::CursorVisible(), c.Visible);
}

// Mode 1 shows the cursor, in a shape that differs between the two adapters; 0 and 2 both hide it,
// so 1 is the one value tested that makes it visible.
INSTANTIATE_TEST_SUITE_P(Adapters, CursorShapeTest,
                         ::testing::Values(ShapeCase{"Colour", 0x20, 3, 1, 0x0607, true},
                                           ShapeCase{"Monochrome", 0x30, 7, 1, 0x0C0D, true},
                                           ShapeCase{"Hidden", 0x20, 3, 0, 0x2000, false},
                                           ShapeCase{"AnyOtherValueHides", 0x20, 3, 2, 0x2000, false}),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) { return info.param.Name; });

struct SlideCase {
    int Length;
    int First, Last; // columns
};

class SlideTest : public PrimitivesTest, public ::testing::WithParamInterface<SlideCase> {};

// The text starts at column 41 minus half its length, rounded down, one column further right than
// ShowCentred puts it: 26 characters start at 41 - 13 = 28, and 13 at 41 - 6 = 35.
TEST_P(SlideTest, EndsCentred) {
    std::string text;
    for (int i = 0; i < GetParam().Length; ++i) text += static_cast<char>('A' + i % 26);
    h.Run([&text] { SlideInText(Ref(text), 11); });
    EXPECT_EQ(Trimmed(h.Now().Row(11)), At(GetParam().First, text));
    // This checks the table row against itself, not the screen: 28 + 26 - 1 = 53.
    EXPECT_EQ(GetParam().First + GetParam().Length - 1, GetParam().Last);
}

INSTANTIATE_TEST_SUITE_P(Lengths, SlideTest,
                         ::testing::Values(SlideCase{26, 28, 53}, SlideCase{25, 29, 53}, SlideCase{1, 41, 41},
                                           SlideCase{13, 35, 47}),
                         [](const auto& info) {
                             // The case has no name of its own, so one is built from its numbers,
                             // such as Length26From28. Names must differ within the suite.
                             return "Length" + std::to_string(info.param.Length) + "From" +
                                    std::to_string(info.param.First);
                         });

TEST_F(PrimitivesTest, SlideKeepsOtherRowsAndNeverWraps) {
    h.Run([] {
        PlaceCursor(1, 12);
        WriteText("next row");
        SlideInText(Ref(std::string(80, 'w')), 11);
        SlideInText("", 13);
    });
    // Cut to 78 characters, from column 2: nothing reaches column 80.
    EXPECT_EQ(Trimmed(h.Now().Row(11)), " " + std::string(78, 'w'));
    EXPECT_EQ(Trimmed(h.Now().Row(12)), "next row");
    // An empty text is accepted and draws nothing.
    EXPECT_EQ(Trimmed(h.Now().Row(13)), "");
}

}  // namespace
}  // namespace steps
