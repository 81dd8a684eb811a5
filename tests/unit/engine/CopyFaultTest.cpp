// What happens when the machine fails the copy: unreadable sources, write
// failures, a full disk, deletes that keep failing. Nothing is lost from the
// source and no incomplete copy is left behind.
#include <sys/mount.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <string>

#include "control/MainDriver.h"
#include "engine/ReadSource.h"
#include "engine/WriteCopy.h"
#include "platform/linux/HostControl.h"
#include "platform/linux/process/Process.h"
#include "PlatformTestSupport.h"
#include "StepFixture.h"

namespace steps {
namespace {

using hostcontrol::Op;
using platformtest::Exists;
using platformtest::NamesIn;

const std::string ReadOnlyHidden = "A:\\SRC.TXT";
const std::string SourceBytes(5000, 's');

class CopyFaultTest : public TwoDriveTest {
  protected:
    void SetUp() override {
        TwoDriveTest::SetUp();
        h.File("a/src.txt", SourceBytes);
        SetAttributesOf(ReadOnlyHidden, AttrReadOnly | AttrHidden);
    }
    void TearDown() override { SetAttributesOf(ReadOnlyHidden, 0); }

    // Types the source name; `beforeEnter` runs just before its Enter, so
    // faults set there count from the checks of that name on.
    void Source(const std::function<void()>& beforeEnter) {
        Type(" ");
        Type("a:\\src.txt");
        h.Then(beforeEnter);
        Type("\r");
    }

    bool SourceIntact() const {
        return h.Read(a + "/src.txt") == SourceBytes && AttributesOf(ReadOnlyHidden) == (AttrReadOnly | AttrHidden);
    }
};

// OpenFile calls after Enter at the source prompt: the two directory probes
// (CheckSourcePath, the driver), InspectSource, CheckMemory, ReadSource.
constexpr int InspectOpen = 2, MemoryOpen = 3, ReadOpen = 4;

struct UnreadableCase {
    const char* Name;
    Op Operation;
    int Skip;
};

class UnreadableSourceTest : public CopyFaultTest, public ::testing::WithParamInterface<UnreadableCase> {};

// A source that cannot be opened or read gives no copy: the user is told and
// asked for another source, and the source keeps its attributes.
TEST_P(UnreadableSourceTest, IsReportedAndNeverCopied) {
    const UnreadableCase& c = GetParam();
    Source([&c] { hostcontrol::FailOperation(c.Operation, c.Skip, 161); });
    int report = Type("k");
    int asked = Type("\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(Row(h.AtKey()[report], 9), Centred("Can't read A:\\SRC.TXT", true));
    EXPECT_EQ(Row(h.AtKey()[report], 11), Centred("Press a key to continue..."));
    EXPECT_EQ(Row(h.AtKey()[asked], 2), "Enter the file to copy FROM:  [Esc to quit]");
    EXPECT_EQ(Row(h.AtKey()[asked], 3), "");
    EXPECT_TRUE(SourceIntact());
}

INSTANTIATE_TEST_SUITE_P(Faults, UnreadableSourceTest,
                         ::testing::Values(UnreadableCase{"InspectionOpen", Op::Open, InspectOpen},
                                           UnreadableCase{"MemoryTestOpen", Op::Open, MemoryOpen},
                                           UnreadableCase{"ReadingOpen", Op::Open, ReadOpen},
                                           UnreadableCase{"BlockRead", Op::Read, 0},
                                           UnreadableCase{"SecondBlockRead", Op::Read, 1}),
                         [](const ::testing::TestParamInfo<UnreadableCase>& info) { return info.param.Name; });

// The same for a source named on the command line: once reported, it is not
// offered again; the next prompt asks for a name.
TEST_F(CopyFaultTest, UnreadablePresetSourceIsReportedOnce) {
    h.Args({"a:\\src.txt"});
    hostcontrol::FailOperation(Op::Read, 0, 161, -1);
    int report = Type("k");
    int asked = Type("\x1b");
    RunResult r = h.Run(RunCopies);
    hostcontrol::ClearFaults();
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(Row(h.AtKey()[report], 9), Centred("Can't read A:\\SRC.TXT", true));
    EXPECT_EQ(Row(h.AtKey()[asked], 2), "Enter the file to copy FROM:  [Esc to quit]");
    EXPECT_TRUE(SourceIntact());
}

// A source that grew after its size was measured gives no copy: the image
// would hold only the bytes measured, and the copy would come out cut short.
// Measured at a whole number of blocks, only the end of the file tells.
TEST_F(CopyFaultTest, SourceThatGrewAfterItWasMeasuredIsNotCopied) {
    for (int32_t measured : {0, 2048, 4500}) {
        SCOPED_TRACE(std::to_string(measured) + " bytes measured of " + std::to_string(SourceBytes.size()));
        State.SourcePath.Set("A:\\SRC.TXT");
        State.SourceSize = measured;
        int report = Type("k");
        RunResult r = Step(ReadSource);
        ASSERT_FALSE(r.Ended) << r;
        EXPECT_EQ(State.ImageComplete, 0);
        EXPECT_EQ(Row(h.AtKey().at(static_cast<size_t>(report)), 9), Centred("Can't read A:\\SRC.TXT", true));
    }
    EXPECT_TRUE(SourceIntact());
}

// The same for a source of many runs of records: one that grew by less
// than a record, by a whole run, or that shrank (its last run comes short)
// gives no copy; one that kept its size is read whole, every byte in place.
TEST_F(CopyFaultTest, ALargeSourceThatChangedSizeIsNotCopied) {
    const std::string big(2 * 1024 * 1024 + 300, 'b');
    std::string bytes = big;
    for (size_t i = 0; i < bytes.size(); i += 997) bytes[i] = static_cast<char>(i / 997);
    h.File("a/big.bin", bytes);
    const int32_t size = static_cast<int32_t>(bytes.size());
    for (int32_t measured : {size - 200, size - 8 * 1024 - 300, size + 5000, size}) {
        SCOPED_TRACE(std::to_string(measured) + " bytes measured of " + std::to_string(size));
        State.SourcePath.Set("A:\\BIG.BIN");
        State.SourceSize = measured;
        int report = measured == size ? -1 : Type("k");
        RunResult r = Step(ReadSource);
        ASSERT_FALSE(r.Ended) << r;
        if (measured != size) {
            EXPECT_EQ(State.ImageComplete, 0);
            EXPECT_EQ(Row(h.AtKey().at(static_cast<size_t>(report)), 9), Centred("Can't read A:\\BIG.BIN", true));
            continue;
        }
        ASSERT_EQ(State.ImageComplete, 1);
        std::string image;
        for (ImageBlock* block = State.ImageHead; block->Next != nullptr; block = block->Next)
            image.append(reinterpret_cast<const char*>(block->Data), ImageBlockBytes);
        EXPECT_EQ(image.size(), (bytes.size() + ImageBlockBytes - 1) / ImageBlockBytes * ImageBlockBytes);
        EXPECT_TRUE(image.compare(0, bytes.size(), bytes) == 0);
        EXPECT_EQ(image.find_first_not_of('\0', bytes.size()), std::string::npos) << "the last block's tail";
        ReleaseImage();
    }
}

// A write-protected source disk at the inspection: asked, then opened again.
TEST_F(CopyFaultTest, ProtectedSourceIsAskedAboutThenRead) {
    Source([] { hostcontrol::FailOperation(Op::Open, InspectOpen, 150); });
    int asked = Type("k");
    int target = Type("\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(Row(h.AtKey()[asked], 5), Centred("Disk is write-protected.", true));
    EXPECT_EQ(Row(h.AtKey()[asked], 7), Centred("Remove the protection and press a key when ready."));
    EXPECT_EQ(Row(h.AtKey()[asked], 9), Centred("Or press [Esc] to quit."));
    EXPECT_EQ(Row(h.AtKey()[target], 3), "Enter the file to copy   TO:  [Esc to quit]");
    EXPECT_TRUE(SourceIntact());
}

// Esc at that question ends the program, and the source still gets its
// attributes back.
TEST_F(CopyFaultTest, EscAtTheSourceProtectionPromptRestoresTheSource) {
    Source([] { hostcontrol::FailOperation(Op::Open, InspectOpen, 150); });
    Type("\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_TRUE(SourceIntact());
}

// A termination signal while the source is being handled (here: at the
// protection question) ends the program with 128 + 15; the source keeps its
// attributes all along, since reading it needs none cleared.
TEST_F(CopyFaultTest, SignalWhileTheSourceIsHandledLeavesItAlone) {
    struct sigaction saved {};
    sigaction(SIGTERM, nullptr, &saved);
    host::InstallSignalHandlers();
    Source([] { hostcontrol::FailOperation(Op::Open, InspectOpen, 150); });
    h.Then([] {
        EXPECT_EQ(AttributesOf(ReadOnlyHidden), AttrReadOnly | AttrHidden);
        std::raise(SIGTERM);
    });
    Type("k");
    RunResult r = h.Run(RunCopies);
    sigaction(SIGTERM, &saved, nullptr);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(r.ExitCode, 128 + SIGTERM);
    EXPECT_TRUE(SourceIntact());
}

TEST_F(CopyFaultTest, RuntimeErrorWhileReadingRestoresTheSource) {
    Source([] { hostcontrol::FailOperation(Op::AtEnd, 1, 162); });
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(r.ExitCode, 162);
    EXPECT_TRUE(h.Now().Shows("Runtime error 162 at ReadSource."));
    EXPECT_TRUE(SourceIntact());
}

// A failure while the copy is written ends the program with the runtime
// error report, and the part already written is removed.
TEST_F(CopyFaultTest, RuntimeErrorWhileWritingRemovesThePartialCopy) {
    Source([] {});
    Type("b:");
    h.Then([] { hostcontrol::FailOperation(Op::Write, 2, 160); });
    Type("\r");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(r.ExitCode, 160);
    EXPECT_TRUE(h.Now().Shows("Runtime error 160 at WriteTarget."));
    EXPECT_FALSE(Exists(b + "/src.txt"));
    EXPECT_FALSE(Exists(b + "/SRC.TXT"));
    EXPECT_TRUE(SourceIntact());
}

TEST_F(CopyFaultTest, CopyThatCannotBeCreatedIsNotReportedCopied) {
    Source([] {});
    Type("b:");
    h.Then([] { hostcontrol::FailOperation(Op::CreateTemp, 0, 5); });
    Type("\r");
    int warned = Type("k");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(r.ExitCode, 1); // a failed copy's own exit code
    EXPECT_EQ(Row(h.AtKey()[warned], 9), Centred("W A R N I N G  >>>> File not copied.", true));
    EXPECT_EQ(Row(h.AtKey()[warned], 11), Centred("Press a key to quit."));
    EXPECT_TRUE(h.Now().Shows("Thank you for using DISKHOP"));
    EXPECT_FALSE(Exists(b + "/src.txt"));
}

// A disk that fills up while the copy is written (here: taken by another
// file after the room check) gives the warning, not "File copied.", and the
// incomplete copy is removed.
TEST_F(CopyFaultTest, DiskThatFillsUpGivesTheWarning) {
    std::string small = h.Dir("small");
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    h.Fixed('D', small);
    std::string big(100 * 1024, 'x');
    h.File("a/big.bin", big);
    Type(" ");
    Type("a:\\big.bin\r");
    Type("d:\\new\\\r");
    // Another program takes the room once every check is done.
    hostcontrol::AtOperation(Op::CreateTemp, [&] {
        std::ofstream filler(small + "/filler", std::ios::binary);
        filler << std::string(200 * 1024, 'f');
    });
    Type("y");
    int warned = Type("k");
    RunResult r = h.Run(RunCopies);
    bool copyLeft = Exists(small + "/NEW/big.bin");
    bool nothingElse = Exists(small + "/NEW") && NamesIn(small + "/NEW").empty();
    umount(small.c_str());
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(Row(h.AtKey()[warned], 9), Centred("W A R N I N G  >>>> File not copied.", true));
    EXPECT_FALSE(copyLeft);
    EXPECT_TRUE(nothingElse); // no temporary either
    for (const auto& wait : h.Waits()) EXPECT_NE(Row(wait.During, 9), Centred("File copied."));
}

// A file of the target's name that nobody was asked about (it turned up
// only when WriteTarget began) is never written over: the copy is not made,
// and no temporary is left.
TEST_F(CopyFaultTest, TargetFoundAtWritingIsLeftAlone) {
    const std::string older = "an older file of that name" + std::string(6000, 'o');
    h.File("b/OLD.TXT", older);
    h.File("a/new.txt", "fresh");
    State.SourcePath.Set("A:\\NEW.TXT");
    State.SourceSize = 5;
    State.SourceAttributes = AttrArchive;
    State.TargetPath.Set("B:\\OLD.TXT");
    State.TargetDir.Set("B:\\");
    State.TargetDriveLetter = 'B';
    int warned = Type("k");
    RunResult r = Step([] {
        ReadSource();
        WriteTarget();
    });
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(h.Read(b + "/OLD.TXT"), older);
    EXPECT_EQ(NamesIn(b), std::vector<std::string>{"OLD.TXT"});
    EXPECT_EQ(Row(h.AtKey()[warned], 9), Centred("W A R N I N G  >>>> File not copied.", true));
}

TEST_F(CopyFaultTest, DeleteThatKeepsFailingEndsWithANewTargetPrompt) {
    // A small disk: the copy fits only in the old file's room, so that file
    // is to be erased first.
    platformtest::ScopedMount small("tmpfs", b, "tmpfs", 0, "size=8k");
    if (!small.Ok()) GTEST_SKIP() << small.Why();
    h.File("b/SRC.TXT", std::string(5000, 'w'));
    Source([] {});
    Type("b:\r");
    h.Then([] { hostcontrol::FailOperation(Op::Erase, 0, 5, -1); });
    Type("y");
    int report = Type("k");
    int again = Type("\x1b");
    RunResult r = h.Run(RunCopies);
    hostcontrol::ClearFaults();
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(Row(h.AtKey()[report], 9), Centred("Could not erase B:\\SRC.TXT", true));
    EXPECT_EQ(Row(h.AtKey()[again], 3), "Enter the file to copy   TO:  [Esc to quit]");
    EXPECT_EQ(h.Read(b + "/SRC.TXT"), std::string(5000, 'w'));
}

// The spinner: slash, backslash, slash, backslash for four blocks, just
// behind "Reading ..." and "Writing ..." (column 46 of row 9).
TEST_F(CopyFaultTest, SpinnerTurnsOncePerBlock) {
    h.File("a/four.bin", std::string(3 * 1024 + 1, 'f'));
    State.SourcePath.Set("A:\\FOUR.BIN");
    State.SourceSize = 3 * 1024 + 1;
    State.TargetPath.Set("B:\\FOUR.BIN");
    State.TargetDir.Set("B:\\");
    State.TargetDriveLetter = 'B';
    hostcontrol::TraceCell(46, 9 + 7);
    Step(ReadSource);
    std::vector<uint8_t> reading = hostcontrol::TracedCell();
    hostcontrol::TraceCell(46, 9 + 7);
    Step(WriteTarget);
    std::vector<uint8_t> writing = hostcontrol::TracedCell();
    EXPECT_EQ(std::string(reading.begin(), reading.end()), "/\\/\\");
    EXPECT_EQ(std::string(writing.begin(), writing.end()), "/\\/\\");
    EXPECT_EQ(h.Read(b + "/four.bin"), std::string(3 * 1024 + 1, 'f'));
}

TEST_F(CopyFaultTest, EmptySourceShowsNoSpinnerAndGivesAnEmptyCopy) {
    h.File("a/empty.bin", "");
    State.SourcePath.Set("A:\\EMPTY.BIN");
    State.SourceSize = 0;
    State.TargetPath.Set("B:\\EMPTY.BIN");
    State.TargetDir.Set("B:\\");
    State.TargetDriveLetter = 'B';
    hostcontrol::TraceCell(46, 9 + 7);
    Step([] {
        ReadSource();
        WriteTarget();
    });
    EXPECT_TRUE(hostcontrol::TracedCell().empty());
    EXPECT_TRUE(Exists(b + "/empty.bin"));
    EXPECT_EQ(h.Read(b + "/empty.bin"), "");
    EXPECT_EQ(Row(h.Waits().back().During, 9), Centred("File copied."));
}

}  // namespace
}  // namespace steps
