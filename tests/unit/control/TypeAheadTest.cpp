// Keys typed ahead never answer a prompt: at each prompt that waits for a
// key, a key typed before the prompt came (one that would take the run
// elsewhere) is dropped, and the run goes exactly as it goes without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/MainDriver.h"
#include "platform/linux/HostControl.h"
#include "PlatformTestSupport.h"
#include "StepFixture.h"

namespace steps {
namespace {

using hostcontrol::Op;

// A small disk that a case mounts on B: for the length of one run.
std::unique_ptr<platformtest::ScopedMount> SmallDisk;

struct Prompt {
    const char* Name;
    const char* Shows;  // text on the screen while the prompt waits
    std::string Before; // keys that lead to the prompt (one key request each)
    std::string Ahead;  // typed while the program worked towards it
    std::string Answer; // the key the prompt is meant to get
    std::string After;  // keys to the end of the run
    // Drives, files and faults; B: is a fixed disk unless this maps it.
    std::function<void(Harness&, const std::string& a, const std::string& b)> Setup;
    bool NeedsMount = false; // mounts a small disk: its own test, skipped where mounting is refused
};

struct Outcome {
    bool Ended = false;
    int ExitCode = -1;
    std::vector<std::string> Screens; // at each key request, as text
    std::vector<std::string> OnB;     // the names on B: at the end
    std::string Copy;                 // B:\SRC.TXT's bytes
    long AnswerAt = -1;               // the key request that took the answer
};

Outcome RunPrompt(const Prompt& p, bool typedAhead) {
    Harness h;
    std::string a = h.Dir("a"), b = h.Dir("b");
    h.Fixed('A', a);
    h.File("a/src.txt", "the source");
    p.Setup(h, a, b);
    h.Keys(p.Before);
    if (typedAhead) h.Ahead(p.Ahead);
    Outcome o;
    h.Then([&] { o.AnswerAt = static_cast<long>(h.AtKey().size()); });
    h.Keys(p.Answer + p.After);
    RunResult r = h.Run(RunCopies);
    o.Ended = r.Ended;
    o.ExitCode = r.ExitCode;
    for (const Screen& s : h.AtKey()) o.Screens.push_back(s.Text());
    o.OnB = platformtest::NamesIn(b);
    std::sort(o.OnB.begin(), o.OnB.end());
    o.Copy = h.Read(b + "/src.txt");
    if (!typedAhead) {
        size_t at = p.Before.size();
        EXPECT_LT(at, h.AtKey().size()) << "the run never came to the prompt";
        if (at < h.AtKey().size()) {
            EXPECT_TRUE(h.AtKey()[at].Shows(p.Shows)) << h.AtKey()[at].Text();
        }
    }
    hostcontrol::ClearFaults();
    SmallDisk.reset();
    return o;
}

void FixedB(Harness& h, const std::string&, const std::string& b) { h.Fixed('B', b); }

const std::vector<Prompt>& Prompts() {
    static const std::string copyTo = " a:\\src.txt\rb:\r";
    static const std::vector<Prompt> prompts = {
        {"the help screen", "Press", "", "\x1b", " ", "a:\\src.txt\rb:\r\x1b", FixedB},
        {"the source's name", "Enter the file to copy FROM:", " ", "\x1b", "a", ":\\src.txt\rb:\r\x1b", FixedB},
        {"the target's name", "Enter the file to copy   TO:", " a:\\src.txt\r", "\x1b", "b", ":\r\x1b", FixedB},
        {"a source that cannot be read", "Press a key to continue...", " a:\\src.txt\r", "\x1b", "k", "\x1b",
         [](Harness& h, const std::string& a, const std::string& b) {
             FixedB(h, a, b);
             hostcontrol::FailOperation(Op::Read, 0, DosReadFault);
         }},
        {"a protected source disk", "Disk is write-protected.", " a:\\src.txt\r", "\x1b", "k", "b:\r\x1b",
         [](Harness& h, const std::string& a, const std::string& b) {
             FixedB(h, a, b);
             hostcontrol::FailOperation(Op::Open, 2, DosWriteProtected);
         }},
        {"too little memory", "Not enough memory.", " a:\\src.txt\r", "\x1b", "k", "\x1b",
         [](Harness& h, const std::string& a, const std::string& b) {
             FixedB(h, a, b);
             hostcontrol::ResetPool(2000);
         }},
        {"the replace question", "Do you wish to REPLACE it", copyTo, "y", "n", "\x1b",
         [](Harness& h, const std::string& a, const std::string& b) {
             FixedB(h, a, b);
             h.File("b/SRC.TXT", "kept");
         }},
        // The old file is erased first only where the copy needs its room:
        // a small disk that holds one of the two.
        {"an erase that failed", "Could not erase", copyTo + "y", "\x1b", "k", "\x1b",
         [](Harness& h, const std::string& a, const std::string& b) {
             SmallDisk = std::make_unique<platformtest::ScopedMount>("tmpfs", b, "tmpfs", 0, "size=100k");
             ASSERT_TRUE(SmallDisk->Ok()) << SmallDisk->Why();
             FixedB(h, a, b);
             h.File("a/src.txt", std::string(60 * 1024, 's'));
             h.File("b/SRC.TXT", std::string(60 * 1024, 'o'));
             hostcontrol::FailOperation(Op::Erase, 0, 5, -1);
         },
         true},
        {"an unknown drive", "Unknown drive", " a:\\src.txt\rq:\r", "\x1b", "k", "\x1b", FixedB},
        {"a protected disk", "Disk is protected.", copyTo, "\x1b", "k", "\x1b",
         [](Harness& h, const std::string& a, const std::string& b) {
             FixedB(h, a, b);
             hostcontrol::FailOperation(Op::AbsoluteWrite, 1, 0x0300);
         }},
        {"a disk without room", "Not enough room", copyTo, "\x1b", "k", "\x1b",
         [](Harness& h, const std::string& a, const std::string& b) {
             FixedB(h, a, b);
             hostcontrol::FailOperation(Op::FreeSpace, 0, 0);
         }},
        {"the directories question", "Create it?", " a:\\src.txt\rb:\\new\\src.txt\r", "y", "n", "\x1b", FixedB},
        {"the target disk", "Place TARGET disk in drive", copyTo, "\x1b", "\r", "\x1b",
         [](Harness& h, const std::string&, const std::string& b) {
             std::string link = h.Temp() + "/drive-b";
             h.Floppy('B', link);
             h.Insert(link, b);
         }},
        {"the menu after a copy", "Make another copy", copyTo, "m", "\x1b", "", FixedB},
        {"the warning of a copy not made", "Press a key to quit.", copyTo, "x", "k", "",
         [](Harness& h, const std::string& a, const std::string& b) {
             FixedB(h, a, b);
             hostcontrol::FailOperation(Op::CreateTemp, 0, 5);
         }},
    };
    return prompts;
}

void CheckPrompt(const Prompt& p) {
    SCOPED_TRACE(p.Name);
    Outcome plain = RunPrompt(p, false);
    Outcome ahead = RunPrompt(p, true);
    EXPECT_TRUE(plain.Ended);
    EXPECT_EQ(ahead.Ended, plain.Ended);
    EXPECT_EQ(ahead.ExitCode, plain.ExitCode);
    EXPECT_EQ(ahead.AnswerAt, plain.AnswerAt) << "the prompt did not take the key meant for it";
    EXPECT_EQ(ahead.Screens, plain.Screens) << "the run went otherwise with a key typed ahead";
    EXPECT_EQ(ahead.OnB, plain.OnB);
    EXPECT_EQ(ahead.Copy, plain.Copy);
}

TEST(TypeAhead, NoKeyTypedAheadAnswersAnyPrompt) {
    BuildIdentityTexts();
    for (const Prompt& p : Prompts())
        if (!p.NeedsMount) CheckPrompt(p);
}

// The prompts that need a small disk of their own, mounted for the run.
TEST(TypeAhead, NoKeyTypedAheadAnswersAPromptOfASmallDisk) {
    BuildIdentityTexts();
    platformtest::ScratchDir scratch;
    platformtest::ScopedMount probe("tmpfs", scratch.Dir("probe"), "tmpfs", 0, "size=100k");
    if (!probe.Ok()) GTEST_SKIP() << "a small tmpfs disk cannot be mounted here (" << probe.Why() << ")";
    probe.Unmount();
    for (const Prompt& p : Prompts())
        if (p.NeedsMount) CheckPrompt(p);
}

}  // namespace
}  // namespace steps
