// The delimited-field functions: counting and cutting texts into fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TextHelpers.h"
#include "common/QuitProgram.h"
#include "harness/Harness.h"
#include "platform/Platform.h"
#include "target/FieldFunctions.h"

namespace {

using testtext::Plain;
using testtext::Ref;

struct FieldCase {
    std::string Text;
    std::string Delimiters;
    int16_t Count;
    std::vector<std::string> Fields; // fields 1 to Count
};

const std::string B = "\\";
const std::string Mark(1, '\xFF');

const std::vector<FieldCase> WorkedExamples = {
    {"A:\\X\\Y", B, 3, {"A:", "X", "Y"}},
    {"\\X\\\\Y\\", B, 2, {"X", "Y"}},
    {"A:\\", B, 1, {"A:"}},
    {"", B, 0, {}},
    {"\\\\\\", B, 0, {}},
    {"A:\\X", ":\\", 2, {"A", "X"}},
    {"ABC", "", 1, {"ABC"}},
    {"", "", 0, {}},
    {"A" + Mark + "B", B, 2, {"A", "B"}},
    {"A\\" + Mark + "B", B, 1, {"A"}},
    {"one, two;;three ", ",; ", 3, {"one", "two", "three"}},
};

TEST(FieldsTest, WorkedExamplesCountAndCutEveryField) {
    for (const FieldCase& c : WorkedExamples) {
        SCOPED_TRACE("text \"" + c.Text + "\" delimiters \"" + c.Delimiters + "\"");
        const std::string textBefore = c.Text;
        EXPECT_EQ(STRCNTFN(Ref(c.Text), Ref(c.Delimiters)), c.Count);
        for (int n = 1; n <= c.Count; ++n)
            EXPECT_EQ(Plain(SPARTFN(Ref(c.Text), Ref(c.Delimiters), static_cast<int16_t>(n))),
                      c.Fields[n - 1])
                << "field " << n;
        for (int16_t n : {int16_t(-1), int16_t(0), static_cast<int16_t>(c.Count + 1), int16_t(32767)})
            EXPECT_EQ(Plain(SPARTFN(Ref(c.Text), Ref(c.Delimiters), n)), "Out of range") << "N = " << n;
        EXPECT_EQ(c.Text, textBefore); // the caller's text is never changed
    }
}

TEST(FieldsTest, TextOf253CharactersIsAccepted) {
    std::string text;
    for (int i = 0; i < 126; ++i) text += "X\\";
    text += "Y"; // 253 characters, 127 fields
    ASSERT_EQ(text.size(), 253u);
    EXPECT_EQ(STRCNTFN(Ref(text), "\\"), 127);
    EXPECT_EQ(Plain(SPARTFN(Ref(text), "\\", 127)), "Y");
    EXPECT_EQ(Plain(SPARTFN(Ref(text), "\\", 128)), "Out of range");
}

TEST(FieldsTest, DelimiterSetOf254CharactersStillFindsTheEnd) {
    std::string delimiters;
    for (int c = 1; c <= 254; ++c) delimiters += static_cast<char>(c == 'A' ? 0 : c);
    EXPECT_EQ(STRCNTFN("ABAA", Ref(delimiters)), 2);
    EXPECT_EQ(Plain(SPARTFN("ABAA", Ref(delimiters), 2)), "AA");
}

// The two ways the module stops the program: written at the cursor as plain
// lines, the exit code of an internal failure (never 0), and no credits
// screen.
struct FailureCase {
    const char* Name;
    std::string Text;
    std::string Delimiters;
    bool ThroughSPARTFN;
    std::vector<std::string> Lines;
    int Bells;
};

const std::string TooLong = "STRCNTFN out of range";
const std::vector<std::string> CountFailure = {"PROGRAM FAILURE IN MODULE STRCNTFN",
                                               "PLEASE DOCUMENT THE DETAILS AND NOTIFY THE AUTHOR, #7"};

std::string AllButEndMark() {
    std::string set;
    for (int c = 0; c < 255; ++c) set += static_cast<char>(c); // 255 characters, no 255
    return set;
}

const std::vector<FailureCase> Failures = {
    {"text of 254 characters", std::string(254, 'X'), B, false, {TooLong}, 1},
    {"text of 255 characters through SPARTFN", std::string(255, 'X'), B, true, {TooLong}, 1},
    {"end mark in the set, text ending with a delimiter", "A\\", B + Mark, false, CountFailure, 0},
    {"end mark in the set, empty text", "", Mark, false, CountFailure, 0},
    // SPARTFN counts first, so the count meets the overrun and names itself.
    {"end mark in the set, through SPARTFN", "\\", B + Mark, true, CountFailure, 0},
    {"set of 255 characters leaves no room for the end mark", "\xFF\xFF", AllButEndMark(), false, CountFailure,
     0},
};

TEST(FieldsTest, FailuresWriteTheirReportAndEndWithTheInternalFailureCode) {
    for (const FailureCase& c : Failures) {
        SCOPED_TRACE(c.Name);
        harness::Harness h;
        PlaceCursor(5, 3);
        harness::RunResult r = h.Run([&] {
            if (c.ThroughSPARTFN)
                SPARTFN(Ref(c.Text), Ref(c.Delimiters), 1);
            else
                STRCNTFN(Ref(c.Text), Ref(c.Delimiters));
        });
        ASSERT_TRUE(r.Ended) << r;
        EXPECT_EQ(r.ExitCode, InternalFailureExitCode);
        EXPECT_NE(r.ExitCode, 0);
        harness::Screen s = h.Now();
        // The first line from the cursor, the next one from column 1.
        EXPECT_EQ(harness::Trimmed(s.Row(3)), "    " + c.Lines[0]);
        for (size_t i = 1; i < c.Lines.size(); ++i) EXPECT_EQ(harness::Trimmed(s.Row(3 + int(i))), c.Lines[i]);
        EXPECT_EQ(harness::Trimmed(s.Row(3 + int(c.Lines.size()))), "");
        EXPECT_EQ(s.CursorRow, 3 + int(c.Lines.size()));
        EXPECT_EQ(s.CursorColumn, 1);
        EXPECT_EQ(h.Bells(), c.Bells);
        EXPECT_FALSE(s.Shows("Thank you for using"));
    }
}

}  // namespace
