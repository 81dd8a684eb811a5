// The harness itself: the order of scripted keys, actions and keys typed
// ahead, the screens at key requests, the virtual clock and the end of a run.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "harness/Harness.h"
#include "platform/linux/HostControl.h"
#include "platform/Platform.h"

namespace {

using harness::CaptureScreen;
using harness::Harness;
using harness::Trimmed;

std::string ReadAll(int count) {
    std::string keys;
    for (int i = 0; i < count; ++i) keys += static_cast<char>(ReadKey());
    return keys;
}

TEST(HarnessScript, KeysAreReadInOrderAndAnExhaustedScriptEndsTheRun) {
    Harness h;
    h.Keys("ab").Key(13).Extended(72).ExpectScriptEnd();
    // Declared outside the body so that the keys read before the run was cut short can still be
    // checked.
    std::string got;
    Harness::RunResult r = h.Run([&] {
        // The loop has no exit of its own; the run ends when ReadKey finds the script empty.
        for (;;) got += static_cast<char>(ReadKey());
    });
    EXPECT_TRUE(r.ScriptExhausted);
    EXPECT_FALSE(r.Ended);
    // The length 5 is needed because the text holds a zero: the extended key arrives as 0 and then
    // 72, which is 'H'.
    EXPECT_EQ(got, std::string("ab\r\0H", 5));
    // Six reads give four screens: 'a', 'b', Enter and the extended key, whose second byte adds
    // none, and neither does the read beyond the script.
    EXPECT_EQ(h.AtKey().size(), 4u); // the extended key is one request
}

// A key asked for beyond the script fails the test unless the test said so;
// a run that was to end that way and did not fails it too. The expectation
// holds for one run.
TEST(HarnessScript, AnUnexpectedScriptEndFailsTheTest) {
    Harness h;
    h.Keys("a");
    // Declared ahead of the macro, so that the result assigned inside the checked statement can be
    // examined after it.
    Harness::RunResult r;
    EXPECT_NONFATAL_FAILURE(r = h.Run([] { ReadAll(2); }), "a key was asked for after the script ran out");
    EXPECT_TRUE(r.ScriptExhausted);

    // The next run reads nothing and so fails the expectation, which is used up by it; the run
    // after that fails for the opposite reason.
    h.ExpectScriptEnd();
    EXPECT_NONFATAL_FAILURE(h.Run([] {}), "was to end asking for a key beyond the script");
    EXPECT_NONFATAL_FAILURE(h.Run([] { ReadKey(); }), "a key was asked for after the script ran out");
}

// An end of the program during a run must be looked at: a result whose end
// nobody read fails the test once it is gone; reading Ended or the exit code
// is looking.
TEST(HarnessScript, AnEndNobodyLooksAtFailsTheTest) {
    Harness h;
    // The unnamed result is destroyed at the end of the statement, so its failure falls inside the
    // check.
    EXPECT_NONFATAL_FAILURE(h.Run([] { EndProcess(3); }), "never looked at that end");
    // The inner braces end the life of kept within the checked statement; without them the failure
    // could come too late to be caught.
    EXPECT_NONFATAL_FAILURE({ Harness::RunResult kept = h.Run([] { EndProcess(0); }); }, "never looked at that end");
    Harness::RunResult seen = h.Run([] { EndProcess(0); });
    EXPECT_TRUE(seen.Ended);
    // The exit code is read here and Ended is not, which shows that either one is enough.
    Harness::RunResult coded = h.Run([] { EndProcess(5); });
    EXPECT_EQ(coded.ExitCode, 5);
    h.Run([] {}); // no end: nothing to look at
}

// The script is used up exactly, yet not exhausted: that needs a request for one key more.
TEST(HarnessScript, ABodyThatReturnsIsNeitherEndedNorExhausted) {
    Harness h;
    h.Keys("x");
    Harness::RunResult r = h.Run([] { ReadKey(); });
    EXPECT_FALSE(r.Ended);
    EXPECT_FALSE(r.ScriptExhausted);
}

TEST(HarnessScript, EndProcessEndsTheRunWithItsCode) {
    Harness h;
    Harness::RunResult r = h.Run([] { EndProcess(7); });
    EXPECT_TRUE(r.Ended);
    EXPECT_EQ(r.ExitCode, 7);
}

TEST(HarnessScript, ThenRunsWhenTheNextKeyIsAskedForBeforeTheProgramGetsIt) {
    Harness h;
    std::vector<std::string> log;
    // The action waits in the script between the two keys and runs at the second request, hence
    // after "between" is logged.
    h.Keys("a").Then([&] { log.push_back("action"); }).Keys("b");
    h.Run([&] {
        log.push_back(std::string(1, static_cast<char>(ReadKey())));
        log.push_back("between");
        log.push_back(std::string(1, static_cast<char>(ReadKey())));
    });
    EXPECT_EQ(log, (std::vector<std::string>{"a", "between", "action", "b"}));
}

TEST(HarnessScript, TrailingThenRunsBeforeTheScriptIsFoundExhausted) {
    Harness h;
    bool ran = false;
    h.Keys("a").Then([&] { ran = true; }).ExpectScriptEnd();
    // The second read finds no key, but the action standing before the end of the script still
    // runs first.
    Harness::RunResult r = h.Run([] { ReadAll(2); });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(r.ScriptExhausted);
}

TEST(HarnessScript, KeysTypedAheadAreLostAtTheNextFlush) {
    Harness h;
    // The flush drops both y's, so the first key read is the scripted one.
    h.Ahead("yy").Keys("n");
    std::string got;
    h.Run([&] {
        FlushTypeAhead();
        got = ReadAll(1);
    });
    EXPECT_EQ(got, "n");
    EXPECT_EQ(h.Flushes(), 1);
}

TEST(HarnessScript, KeysTypedAheadAnswerAReadThatComesBeforeAnyFlush) {
    Harness h;
    h.Ahead("xyz").Keys("n");
    std::string got;
    h.Run([&] { got = ReadAll(4); });
    EXPECT_EQ(got, "xyzn");
}

TEST(HarnessScript, TheRestOfKeysTypedAheadStayInTheTypeAheadUntilAFlush) {
    Harness h;
    h.Ahead("xyz").Keys("n");
    std::string got;
    h.Run([&] {
        got = ReadAll(1);
        // "x" has been taken by now; the flush loses "y" and "z", and the next read gets "n".
        FlushTypeAhead();
        got += ReadAll(1);
    });
    EXPECT_EQ(got, "xn");
}

TEST(HarnessScript, OnlyKeysTypedAheadThatStandNextAreFlushed) {
    Harness h;
    h.Keys("a").Ahead("q").Keys("b");
    std::string got;
    h.Run([&] {
        FlushTypeAhead();  // nothing typed ahead yet: "a" comes first
        got = ReadAll(1);
        FlushTypeAhead();  // now "q" is lost
        got += ReadAll(1);
    });
    EXPECT_EQ(got, "ab");
    // Flushes are counted by call, including the first, which found nothing to drop.
    EXPECT_EQ(h.Flushes(), 2);
}

TEST(HarnessScript, ScreensAreTakenAtEachKeyRequestBeforeItsActions) {
    Harness h;
    // The action writes after the second screen has been taken: "late" is missing from AtKey()[1]
    // and shows in Now().
    h.Key('1').Then([] { WriteText("late"); }).Key('2');
    h.Run([] {
        WriteText("first");
        ReadKey();
        WriteText(" second");
        ReadKey();
    });
    ASSERT_EQ(h.AtKey().size(), 2u);
    EXPECT_EQ(Trimmed(h.AtKey()[0].Row(1)), "first");
    EXPECT_EQ(Trimmed(h.AtKey()[1].Row(1)), "first second");
    EXPECT_EQ(Trimmed(h.Now().Row(1)), "first secondlate");
}

TEST(HarnessScript, DelaysRunOnTheVirtualClockWithTheScreenDuringThem) {
    Harness h;
    h.Run([] {
        WriteText("Reading ...");
        Delay(3000);
        ClearWindow();
        Delay(1000);
    });
    ASSERT_EQ(h.Waits().size(), 2u);
    EXPECT_EQ(h.Waits()[0].Milliseconds, 3000);
    EXPECT_TRUE(h.Waits()[0].During.Shows("Reading ..."));
    EXPECT_FALSE(h.Waits()[1].During.Shows("Reading ..."));
    // The clock adds up the delays asked for: 3000 + 1000.
    EXPECT_EQ(h.Clock(), 4000u);
}

TEST(HarnessScript, BellsAreCounted) {
    Harness h;
    h.Run([] { WriteText("\x07x\x07"); });
    EXPECT_EQ(h.Bells(), 2);
}

TEST(HarnessScript, EachHarnessStartsFromTheDefaultScreen) {
    {
        // This harness is destroyed before the next one is made, after leaving a colour, a window
        // and text behind.
        Harness h;
        SetTextColour(14);
        SetWindow(1, 8, 80, 25);
        WriteText("left over");
    }
    Harness h;
    // A blank screen reads as 25 empty rows joined by 24 line ends.
    EXPECT_EQ(h.Now().Text(), std::string(24, '\n'));
    EXPECT_EQ(hostcontrol::CurrentAttribute(), 0x07);
    EXPECT_EQ(h.Now().CursorRow, 1);
    // Row 25 can be reached just when the window from row 8, which has 18 rows, is no longer in
    // force.
    PlaceCursor(1, 25);  // the window is the whole screen again
    EXPECT_EQ(CursorRow(), 25);
}

TEST(HarnessScript, ScreenRowsShowGlyphsAndWorkRowsAreSevenBelow) {
    Harness h;
    PlaceCursor(1, 9);
    WriteText(Join("\xDA\xC4\xBF", "\x01"));
    Harness::Screen s = h.Now();
    // Work row 2 is screen row 9. Row texts turn the screen codes into glyphs, while Char gives
    // the raw code.
    EXPECT_EQ(Trimmed(s.WorkRow(2)), "┌─┐☺");
    EXPECT_EQ(s.Char(1, 9), 0xDA);
    EXPECT_EQ(s.Attr(1, 9), 0x07);
    // Column 0 lies outside the screen and is answered with 0.
    EXPECT_EQ(s.Char(0, 9), 0);
}

TEST(HarnessScript, FilesAndDirectoriesLiveUnderTheTemporaryDirectory) {
    std::string temp;
    {
        Harness h;
        temp = h.Temp();
        std::string dir = h.Dir("a/b");
        // The literal is split because "\02" would be read as one octal escape; the length 3 keeps
        // the zero in the middle.
        std::string file = h.File("a/b/x.txt", std::string("1\0" "2", 3));
        EXPECT_EQ(dir, temp + "/a/b");
        EXPECT_EQ(h.Read(file), std::string("1\0" "2", 3));
        // A file that does not exist reads as empty text.
        EXPECT_EQ(h.Read(temp + "/none"), "");
    }
    EXPECT_FALSE(std::filesystem::exists(temp));
}

TEST(HarnessScript, InsertPointsTheLinkAtADiskAndEjectRemovesIt) {
    Harness h;
    std::string one = h.Dir("disk1"), two = h.Dir("disk2");
    h.File("disk2/x", "2");
    std::string link = h.Temp() + "/drive-a";
    h.Insert(link, one);
    EXPECT_EQ(std::filesystem::read_symlink(link), one);
    // Inserting over an existing link replaces it, with no Eject in between.
    h.Insert(link, two);
    EXPECT_EQ(h.Read(link + "/x"), "2");
    h.Eject(link);
    // symlink_status looks at the link itself; a plain exists would follow it and also be false
    // for a link left dangling.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

}  // namespace
