// --verify: every copy is read back from its disk and compared with the image
// before "File copied."; a copy that differs, or cannot be read back, gives
// the warning and is removed. Without the option nothing is read back.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <string>
#include <vector>

#include "control/MainDriver.h"
#include "engine/ReadSource.h"
#include "engine/WriteCopy.h"
#include "KernelCalls.h"
#include "platform/linux/HostControl.h"
#include "PlatformTestSupport.h"
#include "StepFixture.h"

namespace steps {
namespace {

using hostcontrol::Op;
using platformtest::Exists;
using platformtest::NamesIn;

std::string Pattern(size_t size) { return platformtest::CountingBytes(size, 13, 1024); }

// Spinner of "Verifying ..." (columns 34 to 46 of row 9): column 47. The
// first column of row 9's texts, 34, is where "Verifying ..." and "File
// copied." begin; "Reading ..." and "Writing ..." begin at 35.
constexpr int SpinnerColumn = 47, FirstColumn = 34, ScreenRow9 = 9 + 7;

class VerifyCopyTest : public TwoDriveTest {
  protected:
    std::string data;

    // A:\DATA.BIN read into the image, to be written to B:\DATA.BIN.
    void Source(const std::string& bytes, uint16_t attributes = 0) {
        data = bytes;
        h.File("a/data.bin", data);
        State.SourcePath.Set("A:\\DATA.BIN");
        State.SourceSize = static_cast<int32_t>(data.size());
        State.SourceAttributes = attributes;
        State.SourceStamp = PackStamp(StampFields{2026, 12, 20, 10, 30, 0});
        State.TargetPath.Set("B:\\DATA.BIN");
        State.TargetDir.Set("B:\\");
        State.TargetDriveLetter = 'B';
        RunResult r = Step(ReadSource);
        ASSERT_FALSE(r.Ended) << r;
        ASSERT_EQ(State.ImageComplete, 1);
    }

    // WriteTarget; true when it returned ("File copied."), false when it
    // gave the warning and asked for the key that ends the program (none is
    // scripted, so the run stops there with the warning on the screen, which
    // a test that expects the warning says).
    bool Write(bool copyExpected = true) {
        if (!copyExpected) h.ExpectScriptEnd();
        RunResult r = Step(WriteTarget);
        EXPECT_FALSE(r.Ended) << r;
        return !r.ScriptExhausted;
    }

    void ExpectWarningAndNoCopy() {
        Screen shown = h.Now();
        EXPECT_EQ(Row(shown, 9), Centred("W A R N I N G  >>>> File not copied.", true));
        EXPECT_EQ(Row(shown, 11), Centred("Press a key to quit."));
        EXPECT_FALSE(Exists(b + "/DATA.BIN"));
        EXPECT_FALSE(Exists(b + "/data.bin"));
        EXPECT_EQ(h.Read(a + "/data.bin"), data); // the source is untouched
    }
};

// A verified copy: every block read back under the spinner, "Verifying ..."
// before "File copied.", and the copy as the source.
class VerifiedSizeTest : public VerifyCopyTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(VerifiedSizeTest, TheCopyIsReadBackBlockByBlockAndKept) {
    Source(Pattern(GetParam()));
    hostcontrol::SetVerifyWanted(true);
    hostcontrol::TraceCell(SpinnerColumn, ScreenRow9);
    ASSERT_TRUE(Write());
    std::vector<uint8_t> spinner = hostcontrol::TracedCell();
    std::string expected;
    for (size_t block = 0; block < (data.size() + 1023) / 1024; ++block) expected += block % 2 == 0 ? '/' : '\\';
    EXPECT_EQ(std::string(spinner.begin(), spinner.end()), expected);
    EXPECT_EQ(h.Read(b + "/data.bin"), data);
    EXPECT_EQ(State.CopyVerified, 1);
    EXPECT_EQ(Row(h.Waits().back().During, 9), Centred("File copied."));
    // The image stays ready for another copy.
    EXPECT_EQ(State.ImageCursor->Next, nullptr);
    EXPECT_EQ(State.ImageCursor == State.ImageHead, data.empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, VerifiedSizeTest, ::testing::Values(0, 700, 1024, 3 * 1024 + 1, 300000));

TEST_F(VerifyCopyTest, VerifyingComesBetweenWritingAndFileCopied) {
    Source(Pattern(5000));
    hostcontrol::SetVerifyWanted(true);
    hostcontrol::TraceCell(FirstColumn, ScreenRow9);
    ASSERT_TRUE(Write());
    std::vector<uint8_t> first = hostcontrol::TracedCell();
    EXPECT_EQ(std::string(first.begin(), first.end()), "VF"); // "Verifying ...", then "File copied."
    EXPECT_EQ(Row(h.Now(), 9), "");
}

// A byte that the medium gives back changed: the copy is not kept. A change
// beyond the end of the copy is no difference.
TEST_F(VerifyCopyTest, ADifferenceGivesTheWarningAndRemovesTheCopy) {
    const size_t size = 3 * 1024 + 1;
    struct Case {
        int64_t Offset;
        bool Kept;
    };
    for (Case c : {Case{0, false}, Case{1023, false}, Case{1024, false}, Case{size - 1, false}, Case{size, true}}) {
        SCOPED_TRACE("byte " + std::to_string(c.Offset));
        State = CopyState{};
        hostcontrol::ClearFaults();
        std::remove((b + "/data.bin").c_str());
        Source(Pattern(size));
        hostcontrol::SetVerifyWanted(true);
        hostcontrol::ChangeReadBackByte(c.Offset);
        bool kept = Write(c.Kept);
        EXPECT_EQ(kept, c.Kept);
        if (c.Kept) {
            EXPECT_EQ(h.Read(b + "/data.bin"), data);
        } else {
            ExpectWarningAndNoCopy();
            EXPECT_EQ(State.CopyVerified, 0);
        }
    }
}

// The copy is read back while it is still the temporary: one that differs
// never takes the target's name, so writing over the image's own source (a
// same-drive copy without a swap) still leaves the only copy as it was.
TEST_F(VerifyCopyTest, ACopyThatDiffersNeverReplacesTheFileThatWasThere) {
    Source(Pattern(5000));
    State.TargetPath.Set("A:\\DATA.BIN");
    State.TargetDir.Set("A:\\");
    State.TargetDriveLetter = 'A';
    State.ReplaceWanted = 1;
    hostcontrol::SetVerifyWanted(true);
    hostcontrol::ChangeReadBackByte(4000);
    EXPECT_FALSE(Write(false));
    EXPECT_EQ(Row(h.Now(), 9), Centred("W A R N I N G  >>>> File not copied.", true));
    EXPECT_EQ(h.Read(a + "/data.bin"), data);
    EXPECT_EQ(NamesIn(a), std::vector<std::string>{"data.bin"}); // no temporary left
}

// The read-back comes from the disk: when its first block is read, none of
// the copy's pages is left in memory (where the file system keeps them on a
// medium at all), and the kernel was asked to drop them after the copy was
// opened for it.
TEST_F(VerifyCopyTest, TheFirstBlockReadBackFindsNoPageOfTheCopyInMemory) {
    struct statfs where {};
    ASSERT_EQ(statfs(b.c_str(), &where), 0);
    bool onAMedium = where.f_type != TMPFS_MAGIC && where.f_type != RAMFS_MAGIC;
    Source(Pattern(1 << 20));
    hostcontrol::SetVerifyWanted(true);
    std::string temporary;
    size_t resident = 0;
    bool read = false;
    // The image is read: the next read is the read-back's first.
    hostcontrol::AtOperation(Op::Read, [&] {
        read = true;
        for (const std::string& name : NamesIn(b))
            if (name.compare(0, 3, "~DH") == 0) temporary = kernelcalls::Canonical(b + "/" + name);
        resident = platformtest::CachedPages(temporary, data.size());
    });
    kernelcalls::Record();
    bool kept = Write();
    kernelcalls::Stop();
    ASSERT_TRUE(kept);
    ASSERT_TRUE(read) << "nothing was read back";
    ASSERT_FALSE(temporary.empty());
    if (onAMedium) {
        EXPECT_EQ(resident, 0u) << "pages of the copy were still in memory";
    }
    bool dropped = false;
    for (const kernelcalls::Call& call : kernelcalls::Recorded())
        if (call.What == kernelcalls::Kind::Fadvise && call.Value == POSIX_FADV_DONTNEED && call.Path == temporary &&
            call.Result == 0)
            dropped = true;
    EXPECT_TRUE(dropped) << kernelcalls::Listing(kernelcalls::Recorded());
    EXPECT_EQ(h.Read(b + "/data.bin"), data);
}

// A copy that reads back one byte or one block shorter, or one byte longer,
// than the image is not kept, even where the bytes it lacks are zeros, as the
// tail of a short read might show them, and where the byte it has too many
// follows a whole last block.
TEST_F(VerifyCopyTest, ACopyThatReadsBackShorterOrLongerIsNotKept) {
    struct {
        size_t Size;
        long Change;
    } cases[] = {{5000, -1}, {5000, -1024}, {5000, 1}, {4096, 1}};
    for (const auto& c : cases) {
        const long change = c.Change;
        SCOPED_TRACE(std::to_string(c.Size) + " bytes, length changed by " + std::to_string(change));
        State = CopyState{};
        hostcontrol::ClearFaults();
        std::string bytes = Pattern(c.Size);
        bytes.replace(c.Size - 2000, 2000, std::string(2000, '\0')); // ends in zeros
        Source(bytes);
        hostcontrol::SetVerifyWanted(true);
        // The copy, whole on the disk, as it stands when it is opened to be
        // read back: its last attribute call came just before.
        std::string dir = b;
        hostcontrol::AtOperation(Op::SetAttributes, [dir, change] {
            hostcontrol::AtOperation(Op::Open, [dir, change] {
                for (const std::string& name : NamesIn(dir)) {
                    if (name.compare(0, 3, "~DH") != 0) continue;
                    std::string path = dir + "/" + name;
                    struct stat info;
                    stat(path.c_str(), &info);
                    ASSERT_EQ(truncate(path.c_str(), info.st_size + change), 0);
                }
            });
        });
        EXPECT_FALSE(Write(false));
        ExpectWarningAndNoCopy();
        EXPECT_EQ(State.CopyVerified, 0);
        EXPECT_TRUE(NamesIn(b).empty());
    }
}

TEST_F(VerifyCopyTest, AReadErrorWhileReadingBackGivesTheWarning) {
    Source(Pattern(4 * 1024));
    hostcontrol::SetVerifyWanted(true);
    hostcontrol::FailOperation(Op::Read, 2, DosReadFault); // the third block read back
    EXPECT_FALSE(Write(false));
    ExpectWarningAndNoCopy();
    EXPECT_EQ(State.IoStatus, DosReadFault);
}

TEST_F(VerifyCopyTest, ACopyThatCannotBeOpenedAgainGivesTheWarning) {
    Source(Pattern(2000));
    hostcontrol::SetVerifyWanted(true);
    // WriteTarget opens the copy twice itself (to cut it, to stamp it).
    hostcontrol::FailOperation(Op::Open, 2, DosAccessDenied);
    EXPECT_FALSE(Write(false));
    ExpectWarningAndNoCopy();
}

// A read-only, hidden copy is read back all the same, whatever the open mode,
// and keeps its attributes.
TEST_F(VerifyCopyTest, AReadOnlyCopyIsReadBackAndKeepsItsAttributes) {
    Source(Pattern(3000), AttrReadOnly | AttrHidden);
    hostcontrol::SetVerifyWanted(true);
    ASSERT_TRUE(Write());
    EXPECT_EQ(h.Read(b + "/data.bin"), data);
    EXPECT_EQ(AttributesOf("B:\\DATA.BIN"), AttrReadOnly | AttrHidden);
    EXPECT_EQ(OpenMode(), OpenReadWrite);
    SetAttributesOf("B:\\DATA.BIN", 0);
}

TEST_F(VerifyCopyTest, WithoutTheOptionNothingIsReadBack) {
    Source(Pattern(3000));
    hostcontrol::ChangeReadBackByte(10); // would be found if the copy were read back
    hostcontrol::TraceCell(FirstColumn, ScreenRow9);
    ASSERT_TRUE(Write());
    std::vector<uint8_t> first = hostcontrol::TracedCell();
    EXPECT_EQ(std::string(first.begin(), first.end()), "F");
    EXPECT_EQ(h.Read(b + "/data.bin"), data);
}

// The read-back opens the copy for reading, as the source was opened; it
// must not take the copy for the source. Another copy to B: still gets the
// source's spelling, and the whole image again.
TEST_F(VerifyCopyTest, ReadingBackLeavesTheSourcesSpellingAndTheImageAlone) {
    std::string bytes = Pattern(2500);
    h.File("a/report.txt", bytes);
    hostcontrol::SetVerifyWanted(true);
    Type(" ");
    Type("a:\\report.txt\r");
    Type("b:\\other.txt\r");
    Type("m");
    Type("b:\r");
    Type("\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(h.Read(b + "/OTHER.TXT"), bytes);
    EXPECT_EQ(h.Read(b + "/report.txt"), bytes);
    EXPECT_FALSE(Exists(b + "/REPORT.TXT"));
}

// A real disk: an ext2 file system on a loop device, where dropping the
// cached pages makes the read-back come from the device.
TEST(VerifyOnADisk, AVerifiedCopyOnAnExt2Disk) {
    Harness h;
    BuildIdentityTexts();
    platformtest::LoopDisk loop(h.Temp() + "/disk.img", 4);
    if (!loop.Ok()) GTEST_SKIP() << loop.Why();
    std::string where = h.Dir("mounted");
    platformtest::ScopedMount mounted(loop.Device(), where, "ext2", 0);
    if (!mounted.Ok()) GTEST_SKIP() << mounted.Why();
    h.Fixed('A', h.Dir("a"));
    h.Fixed('B', where);
    std::string bytes = Pattern(700 * 1024 + 5);
    h.File("a/big.bin", bytes);
    hostcontrol::SetVerifyWanted(true);
    h.Keys(" ").Keys("a:\\big.bin\r").Keys("b:\r").Keys("\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(r.ExitCode, 0);
    bool copied = false;
    for (const Harness::Wait& wait : h.Waits())
        if (Row(wait.During, 9) == Centred("File copied.")) copied = true;
    EXPECT_TRUE(copied);
    EXPECT_EQ(h.Read(where + "/big.bin"), bytes);
    mounted.Unmount();
}

}  // namespace
}  // namespace steps
