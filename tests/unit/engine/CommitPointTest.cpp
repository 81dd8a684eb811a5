// The commit point of a copy: once the rename has put the copy under its
// name, nothing erases or renames it again, whatever fails after. Run on a
// FUSE file system whose directory flushes fail on purpose.
#include <sys/stat.h>

#include <string>

#include "control/MainDriver.h"
#include "fusefault/FuseMount.h"
#include "PlatformTestSupport.h"
#include "StepFixture.h"

namespace steps {
namespace {

const std::string Copied = Centred("File copied.");
const std::string Unconfirmed = Centred("File copied, but the disk did not confirm it.", true);
const std::string Menu = "Make another copy: [M]";

bool NoTemporaries(const std::string& dir) {
    for (const std::string& name : platformtest::NamesIn(dir))
        if (name.size() == 12 && name.compare(0, 3, "~DH") == 0) return false;
    return true;
}

bool AnyRowShows(const Harness& h, int row, const std::string& text) {
    for (const Screen& s : h.AtKey())
        if (Row(s, row) == text) return true;
    for (const auto& wait : h.Waits())
        if (Row(wait.During, row) == text) return true;
    return false;
}

bool MenuShown(const Harness& h) {
    for (const Screen& s : h.AtKey())
        for (int row = 1; row <= 18; ++row)
            if (Row(s, row).find(Menu) != std::string::npos) return true;
    return false;
}

// A:, a folder holding new.txt ("fresh bytes"), and B:, the FUSE disk.
void NewFileForTheMount(Harness& h, const fusefault::Mount& mount) {
    BuildIdentityTexts();
    std::string a = h.Dir("a");
    h.File("a/new.txt", "fresh bytes");
    h.Fixed('A', a);
    h.Fixed('B', mount.Point());
}

// A same-drive replace of the source's own file (Y, no swap) with the n-th
// directory flush failing (0: none), on the FUSE disk as drive A:.
struct ReplaceRun {
    bool Started = false;
    bool Unconfirmed = false;
    bool Copied = false;
    bool Menu = false;
    int ExitCode = -1;
    std::string Bytes;
    bool Temporaries = false;
    long DirectoryFlushes = 0;
};

ReplaceRun ReplaceItselfWithFlushFailing(long nth) {
    ReplaceRun run;
    std::vector<std::string> options;
    if (nth > 0) options.push_back("--fail=fsyncdir:EIO:" + std::to_string(nth));
    fusefault::Mount mount(options);
    if (!mount.Ok()) return run;
    run.Started = true;
    platformtest::WriteHost(mount.Dir() + "/only.txt", std::string(3000, 'o'));
    Harness h;
    BuildIdentityTexts();
    h.Fixed('A', mount.Point());
    h.Keys(" a:\\only.txt\r\ry");
    h.Keys("k\x1b"); // the unconfirmed copy's key (ignored by the menu otherwise), then Esc
    RunResult r = h.Run(RunCopies);
    run.ExitCode = r.Ended ? r.ExitCode : -1;
    run.Unconfirmed = AnyRowShows(h, 9, Unconfirmed);
    run.Copied = AnyRowShows(h, 9, Copied);
    run.Menu = MenuShown(h);
    run.Bytes = platformtest::ReadHost(mount.Dir() + "/only.txt");
    run.Temporaries = !NoTemporaries(mount.Dir());
    run.DirectoryFlushes = mount.Count("fsyncdir");
    return run;
}

TEST(CommitPointTest, AFailedDirectoryFlushAfterTheRenameNeverUndoesTheCopy) {
    std::string why = fusefault::SkipReason();
    if (!why.empty()) GTEST_SKIP() << why;
    ReplaceRun clean = ReplaceItselfWithFlushFailing(0);
    ASSERT_TRUE(clean.Started);
    ASSERT_TRUE(clean.Copied);
    ASSERT_GT(clean.DirectoryFlushes, 0);
    // Each directory flush of the copy failing in turn; the last one is the
    // flush after the rename.
    for (long nth = 1; nth <= clean.DirectoryFlushes; ++nth) {
        SCOPED_TRACE("directory flush " + std::to_string(nth) + " of " + std::to_string(clean.DirectoryFlushes));
        ReplaceRun run = ReplaceItselfWithFlushFailing(nth);
        ASSERT_TRUE(run.Started);
        EXPECT_EQ(run.ExitCode, 0);
        EXPECT_EQ(run.Bytes, std::string(3000, 'o')); // the copy, or the file kept: never nothing
        EXPECT_FALSE(run.Temporaries);
        EXPECT_TRUE(run.Menu); // the image is still there for another copy
        EXPECT_NE(run.Copied, run.Unconfirmed);
        if (nth == clean.DirectoryFlushes) {
            EXPECT_TRUE(run.Unconfirmed);
        }
    }
}

// A copy to another drive whose every directory flush fails: the copy
// stands under its name, and the screen says the disk did not confirm it.
TEST(CommitPointTest, AnUnconfirmedCopyIsSaidAndStays) {
    std::string why = fusefault::SkipReason();
    if (!why.empty()) GTEST_SKIP() << why;
    fusefault::Mount mount({"--fail=fsyncdir:EIO"});
    ASSERT_TRUE(mount.Ok());
    Harness h;
    NewFileForTheMount(h, mount);
    const std::string names = " a:\\new.txt\rb:\r";
    h.Keys(names);
    size_t said = names.size(); // the key request after the names
    h.Keys("k\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(r.ExitCode, 0);
    ASSERT_GT(h.AtKey().size(), said);
    EXPECT_EQ(Row(h.AtKey()[said], 9), Unconfirmed);
    EXPECT_EQ(platformtest::ReadHost(mount.Dir() + "/new.txt"), "fresh bytes");
    EXPECT_TRUE(NoTemporaries(mount.Dir()));
    EXPECT_TRUE(MenuShown(h));
}

// The file a copy replaces comes out of the swap under the temporary's name
// and is then removed; where the disk refuses that, it stays under that
// name, and the screen says so (row 13), not "File copied." alone.
TEST(CommitPointTest, AReplacedFileThatCannotBeRemovedIsSaid) {
    std::string why = fusefault::SkipReason();
    if (!why.empty()) GTEST_SKIP() << why;
    fusefault::Mount mount({"--fail=unlink:EIO"});
    ASSERT_TRUE(mount.Ok());
    platformtest::WriteHost(mount.Dir() + "/OLD.TXT", "the old file");
    Harness h;
    NewFileForTheMount(h, mount);
    h.Keys(" a:\\new.txt\rb:old.txt\ry");
    h.Keys("k\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(platformtest::ReadHost(mount.Dir() + "/OLD.TXT"), "fresh bytes");
    ASSERT_FALSE(NoTemporaries(mount.Dir())); // the disk kept the old file
    EXPECT_TRUE(AnyRowShows(h, 13, Centred("An old temporary copy stays in B:\\", true)));
    EXPECT_TRUE(MenuShown(h));
}

}  // namespace
}  // namespace steps
