// The credits screen and the identity texts it shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "TextHelpers.h"
#include "console/BoxDrawing.h"
#include "console/CreditsScreen.h"
#include "console/IdentityTexts.h"
#include "console/ScreenPrimitives.h"
#include "common/CopyState.h"
#include "ExpectedScreens.h"
#include "harness/Harness.h"
#include "platform/linux/HostControl.h"
#include "platform/Platform.h"

namespace {

using expected::ExpectedCredits;

namespace fs = std::filesystem;
using harness::Harness;
using harness::Trimmed;
using testtext::Plain;


// One stored text with the name that failure messages print and the number of characters it must
// hold.
struct IdentityField {
    const char* Name;
    TextRef Field; // as stored
    int Capacity;
};

// Each TextRef takes its length when this list is built, so BuildIdentityTexts has to run first;
// the fixture's SetUp sees to that before each test body.
std::vector<IdentityField> Fields() {
    const IdentityTexts& i = Identity;
    return {
        {"ProgramName", i.ProgramName, 7},     {"VersionText", i.VersionText, 3},
        {"NoticeText", i.NoticeText, 13},      {"YearText", i.YearText, 4},
        {"ContactLine1A", i.ContactLine1A, 13}, {"ContactLine1B", i.ContactLine1B, 13},
        {"ContactLine2", i.ContactLine2, 20},  {"ContactLine3A", i.ContactLine3A, 16},
        {"ContactLine3B", i.ContactLine3B, 7}, {"ContactLine4", i.ContactLine4, 13},
    };
}

// Plain copies the characters into a string at once, so two results can be compared without
// relying on how long the text from UnscrambleText stays valid.
std::string Unscrambled(TextRef field) { return Plain(UnscrambleText(field)); }

// Fills the whole screen with letters, as if a dialogue had stood there.
void FillScreen() {
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            // A row takes 160 bytes, a character and its attribute for each of 80 cells: column 80
            // of row 25 is at 24 * 160 + 79 * 2 = 3998, its attribute at 3999.
            uint16_t offset = static_cast<uint16_t>((row - 1) * 160 + (column - 1) * 2);
            // Letters rather than blanks, so that a cell the credits fail to clear shows up in the
            // comparison of rows.
            PokeVideo(0xB800, offset, static_cast<uint8_t>('a' + (row + column) % 26));
            PokeVideo(0xB800, static_cast<uint16_t>(offset + 1), 0x07);
        }
}

class CreditsTest : public ::testing::Test {
  protected:
    Harness h;
    void SetUp() override {
        BuildIdentityTexts();
        SelectVideoSegment();
    }
};

TEST_F(CreditsTest, ScreenMatchesTheExpectedCapture) {
    // As at a prompt: working window, cursor hidden, another colour in force.
    FillScreen();
    // The window starts at row 8, so the rows above it come out right only if the credits widen it
    // first.
    SetWindow(1, 8, 80, 25);
    SetCursorShape(0);
    SetTextColour(14);
    // Background 1 and text colour 14 make the attribute 1 * 16 + 14 = 0x1E, which the cells are
    // checked for below; FillScreen left 0x07, so a cell not repainted is noticed.
    SetBackgroundColour(1);
    harness::RunResult r = h.Run(ShowCredits);
    ASSERT_FALSE(r.Ended) << r; // ShowCredits leaves the end to its callers
    ASSERT_FALSE(r.ScriptExhausted);

    harness::Screen s = h.Now();
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(Trimmed(s.Row(row)), ExpectedCredits[row - 1]) << "row " << row;
    // Everything was drawn in the colour in force, which is restored only at the end.
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column)
            ASSERT_EQ(s.Attr(column, row), 0x1E) << "cell " << column << "," << row;
    EXPECT_EQ(hostcontrol::CurrentAttribute(), 0x07);
    EXPECT_EQ(s.CursorColumn, 1);
    EXPECT_EQ(s.CursorRow, 22);
    EXPECT_TRUE(s.CursorVisible);
    // The full screen stays the window for the shell that follows.
    PlaceCursor(1, 25);
    // PlaceCursor counts from the top of the window: in the old one, starting at row 8, row 25
    // would mean screen row 32.
    EXPECT_EQ(hostcontrol::CursorScreenRow(), 25);
}

TEST_F(CreditsTest, RowsHaveTheirFixedLengths) {
    h.Run(ShowCredits);
    harness::Screen s = h.Now();
    // Row 3: the program's name and its sentence, 72 characters from column 4.
    std::string row3 = Trimmed(s.Row(3));
    // The index counts from 0, so 3 is column 4; the three blanks before it are taken off the
    // length below.
    EXPECT_EQ(row3.find_first_not_of(' '), 3u);
    EXPECT_EQ(row3.size() - 3, 72u);
    // The paragraph: four lines of 79 characters and one of 66 ending with a colon.
    const size_t lengths[5] = {79, 79, 79, 79, 66};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Trimmed(s.Row(5 + i)).size(), lengths[i]) << "row " << 5 + i;
    EXPECT_EQ(Trimmed(s.Row(9)).back(), ':');
}

TEST_F(CreditsTest, IdentityTextsAreFullAndContactLinesHaveTheirLengths) {
    for (const IdentityField& f : Fields()) {
        EXPECT_EQ(f.Field.Length, f.Capacity) << f.Name;
        EXPECT_EQ(Unscrambled(f.Field).size(), size_t(f.Capacity)) << f.Name;
    }
    const IdentityTexts& i = Identity;
    EXPECT_EQ(Unscrambled(i.ProgramName), "DISKHOP");
    EXPECT_EQ(Unscrambled(i.VersionText), "1.0");
    EXPECT_EQ(Unscrambled(i.YearText), "2026");
    // The two halves join without a blank, 13 + 13 = 26; the pairs below are joined by one, as in
    // 16 + 1 + 7 = 24.
    EXPECT_EQ((Unscrambled(i.ContactLine1A) + Unscrambled(i.ContactLine1B)).size(), 26u);
    EXPECT_EQ(Unscrambled(i.ContactLine2).size(), 20u);
    EXPECT_EQ((Unscrambled(i.ContactLine3A) + " " + Unscrambled(i.ContactLine3B)).size(), 24u);
    EXPECT_EQ(Unscrambled(i.ContactLine4).size(), 13u);
    EXPECT_EQ((Unscrambled(i.ProgramName) + " " + Unscrambled(i.VersionText)).size(), 11u);
    EXPECT_EQ((Unscrambled(i.NoticeText) + " " + Unscrambled(i.YearText)).size(), 18u);
}

TEST_F(CreditsTest, UnscramblingLeavesTheFieldScrambled) {
    for (const IdentityField& f : Fields()) {
        SCOPED_TRACE(f.Name);
        // A copy of the bytes, not another TextRef, which would point at the same characters and
        // follow any change to them.
        const std::string stored = Plain(f.Field);
        const std::string first = Unscrambled(f.Field);
        const std::string second = Unscrambled(f.Field);
        EXPECT_EQ(first, second);
        EXPECT_EQ(Plain(f.Field), stored);
        ASSERT_EQ(stored.size(), first.size());
        for (size_t k = 0; k < stored.size(); ++k) {
            EXPECT_NE(stored[k], first[k]) << "position " << k + 1 << " is plain";
            // Every position uses the same key. The casts keep the comparison to one byte, since a
            // char above 127 may turn negative when it is widened for the XOR.
            EXPECT_EQ(static_cast<uint8_t>(stored[k] ^ IdentityTexts::IdentityKey), static_cast<uint8_t>(first[k]));
        }
    }
    EXPECT_EQ(Plain(UnscrambleText(TextRef(nullptr, 0))), "");
}

// Frees the image only when one was read, and then forgets it.
TEST_F(CreditsTest, ImageIsReleasedOnlyWhenOneExists) {
    for (bool imageRead : {false, true}) {
        SCOPED_TRACE(imageRead ? "an image was read" : "no image");
        // The mark is taken before the allocation, so releasing to it gives the block back.
        PoolMark mark = MarkPool();
        const int32_t freeBefore = LargestFreeBlock();
        void* blocks = AllocatePool(64 * 1024);
        // Shows that the allocation is visible in LargestFreeBlock; otherwise the comparisons
        // after the run would prove nothing.
        ASSERT_LT(LargestFreeBlock(), freeBefore);
        State.HeapMark = mark;
        // The test writes nothing into the block: a head that is not null is all that stands for
        // an image read.
        State.ImageHead = imageRead ? static_cast<ImageBlock*>(blocks) : nullptr;
        harness::RunResult r = h.Run(ShowCredits);
        ASSERT_FALSE(r.Ended) << r;
        EXPECT_EQ(State.ImageHead, nullptr);
        if (imageRead)
            EXPECT_EQ(LargestFreeBlock(), freeBefore);
        else
            EXPECT_LT(LargestFreeBlock(), freeBefore);
        // Without an image the block is still allocated here, and has to go before the next round
        // measures the pool.
        ReleasePool(mark);
    }
}

// The plain identity texts never stand in a text literal of the program.
TEST_F(CreditsTest, NoIdentityTextStandsInTheProgramAsAWholeText) {
    // The source tree: the nearest folder above this file that holds console/.
    fs::path root = fs::path(__FILE__).parent_path();
    // Both conditions are needed: tests/unit has a console folder too, so looking for that alone
    // would stop the climb there. The climb also ends when no parent is left.
    while (root.has_relative_path() && !(fs::is_directory(root / "console") && fs::exists(root / "CMakeLists.txt")))
        root = root.parent_path();
    if (!fs::is_directory(root / "console")) GTEST_SKIP() << "sources not found above " << __FILE__;
    std::vector<std::string> plain;
    for (const IdentityField& f : Fields()) plain.push_back(Unscrambled(f.Field));
    // Group 1 is the text between the quotes as spelled in the source; a backslash takes the next
    // character with it, so an escaped quote does not end the literal.
    const std::regex literal(R"re("((?:[^"\\\n]|\\.)*)")re");
    int files = 0;
    // Only these folders are searched, not the tests, where this very file spells out the
    // program's name.
    for (const char* dir : {"control", "console", "source", "target", "engine"})
        for (const auto& entry : fs::directory_iterator(root / dir)) {
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            // The regex iterators point into this string, so it needs a name that outlives the
            // loop.
            const std::string code = text.str();
            ++files;
            for (auto it = std::sregex_iterator(code.begin(), code.end(), literal); it != std::sregex_iterator(); ++it)
                for (const std::string& p : plain)
                    EXPECT_EQ((*it)[1].str().find(p), std::string::npos)
                        << entry.path() << " holds \"" << p << "\" in " << (*it)[0].str();
        }
    // With no file read, the loops above would pass without having checked anything.
    EXPECT_GT(files, 0);
}

}  // namespace
