// Whole runs where a copy could lose or corrupt data, judged by what stands
// on the disks (bytes, mode, times, user.DOSATTRIB), not by the screen alone.
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <strings.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "control/MainDriver.h"
#include "platform/linux/HostControl.h"
#include "platform/linux/process/Process.h"
#include "KernelCalls.h"
#include "PlatformTestSupport.h"
#include "StepFixture.h"

namespace steps {
namespace {

using hostcontrol::Op;
using kernelcalls::Kind;

const std::string Copied = Centred("File copied.");
const std::string NotCopied = Centred("W A R N I N G  >>>> File not copied.", true);
const std::string ToPrompt = "Enter the file to copy   TO:  [Esc to quit]";
const std::string FromPrompt = "Enter the file to copy FROM:  [Esc to quit]";

// Everything of a host file that a copy must not change.
struct FileState {
    bool Exists = false;
    bool Link = false;
    std::string Bytes;
    mode_t Mode = 0;
    timespec Modified{}, Changed{};
    bool HasXattr = false;
    std::string Xattr;

    bool operator==(const FileState& o) const {
        return Exists == o.Exists && Link == o.Link && Bytes == o.Bytes && Mode == o.Mode &&
               Modified.tv_sec == o.Modified.tv_sec && Modified.tv_nsec == o.Modified.tv_nsec &&
               Changed.tv_sec == o.Changed.tv_sec && Changed.tv_nsec == o.Changed.tv_nsec &&
               HasXattr == o.HasXattr && Xattr == o.Xattr;
    }
};

std::ostream& operator<<(std::ostream& out, const FileState& s) {
    return out << "{exists " << s.Exists << ", link " << s.Link << ", " << s.Bytes.size() << " bytes, mode 0"
               << std::oct << s.Mode << std::dec << ", xattr " << (s.HasXattr ? s.Xattr : "(none)") << "}";
}

FileState StateOf(const std::string& path) {
    FileState s;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return s;
    s.Exists = true;
    s.Link = S_ISLNK(info.st_mode);
    s.Mode = info.st_mode & 07777;
    s.Modified = info.st_mtim;
    s.Changed = info.st_ctim;
    if (S_ISREG(info.st_mode)) s.Bytes = platformtest::ReadHost(path);
    char value[256];
    ssize_t length = lgetxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value);
    s.HasXattr = length >= 0;
    if (length > 0) s.Xattr.assign(value, static_cast<size_t>(length));
    return s;
}

std::vector<std::string> Temporaries(const std::string& dir) {
    std::vector<std::string> found;
    for (const std::string& name : platformtest::NamesIn(dir))
        if (name.size() == 12 && name.compare(0, 3, "~DH") == 0) found.push_back(name);
    return found;
}

bool XattrsWork(const std::string& dir) {
    std::string probe = dir + "/.probe";
    platformtest::WriteHost(probe, "p");
    bool ok = setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    unlink(probe.c_str());
    return ok;
}

bool Shown(const Harness& h, const std::string& row9) {
    for (const auto& wait : h.Waits())
        if (Row(wait.During, 9) == row9) return true;
    for (const Screen& s : h.AtKey())
        if (Row(s, 9) == row9) return true;
    return false;
}

class SafeCopyTest : public TwoDriveTest {
  protected:
    // Answers the help, names the source and the target.
    void Names(const std::string& source, const std::string& target) {
        Type(" ");
        Type(source + "\r");
        Type(target + "\r");
    }
};

// ---------------------------------------------------------------- road 1

// A real ext2 disk (1 KiB blocks, nothing reserved) with 20 blocks free,
// beside an old file of 5 blocks. A file of more than 12 blocks takes one
// more block of the room for its index (the indirect block): the room check
// counts it, so a copy that would not fit gets the room prompt before
// anything is written or erased, and one that fits is made. The old file is
// erased first only where the copy, index included, then fits: counted by
// the blocks it holds, not by its size (a sparse file's hole gives no room;
// nor does a file whose other name keeps its blocks).
TEST_F(SafeCopyTest, AnExt2DisksRoomCountsTheFilesIndex) {
    struct {
        const char* Name;
        int Bytes;           // the source's size
        const char* Target;  // typed at the TO prompt
        bool Replace;        // the target is OLD.BIN, answered Y
        bool Fits;
        bool SparseOld = false; // OLD.BIN's 5 blocks are the start of 100 KiB, the rest a hole
        bool LinkedOld = false; // OLD.BIN has another name, which keeps its blocks
    } cases[] = {
        {"at the room, its index included", 19 * 1024, "d:new.bin", false, true},   // 19 + 1 = 20 blocks
        {"a block above the room", 19956, "d:new.bin", false, false}, // 20 + 1 = 21 blocks
        {"no index, below the room", 12 * 1024, "d:new.bin", false, true},
        {"replacing, at the room", 24 * 1024, "d:old.bin", true, true}, // 24 + 1 of 20 + 5
        {"replacing, above the room", 25 * 1024, "d:old.bin", true, false},
        {"replacing a sparse file, above the room", 25 * 1024, "d:old.bin", true, false, true},
        {"replacing a file of two names, above the room", 21 * 1024, "d:old.bin", true, false, false, true},
    };
    for (const auto& c : cases) {
        Harness run;
        std::string ra = run.Dir("a");
        run.Fixed('A', ra);
        std::string image = run.Temp() + "/disk.img";
        std::string make =
            "truncate -s 2M '" + image + "' && mkfs.ext2 -q -F -b 1024 -m 0 '" + image + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(make.c_str()), 0);
        std::string mounted = run.Dir("ext2");
        if (std::system(("mount -o loop '" + image + "' '" + mounted + "' 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "cannot mount an ext2 image here";
        platformtest::UnmountAtEnd unmount{mounted};

        auto freeBytes = [&] {
            struct statvfs info;
            statvfs(mounted.c_str(), &info);
            return static_cast<long>(info.f_bavail) * static_cast<long>(info.f_frsize);
        };
        platformtest::WriteHost(mounted + "/OLD.BIN", std::string(5 * 1024, 'o'));
        if (c.SparseOld) {
            ASSERT_EQ(truncate((mounted + "/OLD.BIN").c_str(), 100 * 1024), 0);
        }
        if (c.LinkedOld) {
            ASSERT_EQ(link((mounted + "/OLD.BIN").c_str(), (mounted + "/other-name").c_str()), 0);
        }
        platformtest::WriteHost(mounted + "/filler", std::string(freeBytes() - 40 * 1024, 'f'));
        for (int i = 0; freeBytes() > 20480 && i < 100; ++i)
            platformtest::WriteHost(mounted + "/f" + std::to_string(i), "x");
        ASSERT_EQ(freeBytes(), 20480) << c.Name;
        FileState old = StateOf(mounted + "/OLD.BIN");

        std::string data(static_cast<size_t>(c.Bytes), '\0');
        std::mt19937 random(7);
        for (char& ch : data) ch = static_cast<char>(random());
        run.File("a/random.bin", data);
        run.Fixed('D', mounted);
        run.Keys(std::string(" a:\\random.bin\r") + c.Target + "\r");
        if (c.Replace) run.Keys("y");
        run.Key(27); // at the room prompt, or at the menu after the copy
        RunResult r = run.Run(RunCopies);
        ASSERT_TRUE(r.Ended) << c.Name << r;
        EXPECT_EQ(r.ExitCode, 0) << c.Name;
        std::string target = mounted + (c.Replace ? "/OLD.BIN" : "/NEW.BIN");
        std::string room = Centred(std::string("Not enough room to copy ") + (c.Replace ? "D:\\OLD.BIN" : "D:\\NEW.BIN"), true);
        if (c.Fits) {
            EXPECT_TRUE(Shown(run, Copied)) << c.Name;
            EXPECT_EQ(platformtest::ReadHost(target), data) << c.Name;
        } else {
            EXPECT_TRUE(Shown(run, room)) << c.Name;
            EXPECT_FALSE(Shown(run, NotCopied)) << c.Name;
            if (c.Replace) {
                EXPECT_EQ(StateOf(target), old) << c.Name;
            } else {
                EXPECT_FALSE(StateOf(target).Exists) << c.Name;
            }
        }
        if (!c.Replace) {
            EXPECT_EQ(StateOf(mounted + "/OLD.BIN"), old) << c.Name;
        }
        EXPECT_TRUE(Temporaries(mounted).empty()) << c.Name;
    }
}

// ---------------------------------------------------------------- road 2

// The same-drive copy without a swap onto the source's own name: the source
// is the only copy, so it is kept until the copy is whole.
struct OnlyCopyCase {
    const char* Name;
    int Signal;       // raised at the first record written, 0 for none
    uint16_t Failure; // the first record's write fails with it, 0 for none
    int ExitCode;
};

class OnlyCopyTest : public SafeCopyTest, public ::testing::WithParamInterface<OnlyCopyCase> {};

TEST_P(OnlyCopyTest, TheSourceIsKeptUntilTheCopyReplacesIt) {
    const OnlyCopyCase& c = GetParam();
    const std::string data(5000, 'd');
    h.File("a/only.txt", data);
    chmod((a + "/only.txt").c_str(), 0444);
    FileState before = StateOf(a + "/only.txt");
    struct sigaction saved {};
    sigaction(SIGTERM, nullptr, &saved);
    if (c.Signal != 0) {
        host::InstallSignalHandlers();
        hostcontrol::AtOperation(Op::Write, [&c] { std::raise(c.Signal); });
    }
    if (c.Failure != 0) hostcontrol::FailOperation(Op::Write, 0, c.Failure);
    Names("a:\\only.txt", "");
    int question = Type("y");
    Type("\x1b");
    RunResult r = h.Run(RunCopies);
    sigaction(c.Signal != 0 ? c.Signal : SIGTERM, &saved, nullptr);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(r.ExitCode, c.ExitCode);
    EXPECT_EQ(Row(h.AtKey().at(question), 5), Centred("A:\\ONLY.TXT exists.", true));
    FileState after = StateOf(a + "/only.txt");
    if (c.ExitCode == 0) {
        EXPECT_TRUE(Shown(h, Copied));
        EXPECT_EQ(after.Bytes, data);
        EXPECT_EQ(after.Mode, 0444u);
    } else {
        EXPECT_EQ(after, before);
    }
    EXPECT_TRUE(Temporaries(a).empty());
}

INSTANTIATE_TEST_SUITE_P(Ends, OnlyCopyTest,
                         ::testing::Values(OnlyCopyCase{"Copied", 0, 0, 0},
                                           OnlyCopyCase{"WriteFailure", 0, 160, 160},
                                           OnlyCopyCase{"Terminated", SIGTERM, 0, 128 + SIGTERM},
                                           OnlyCopyCase{"HungUp", SIGHUP, 0, 128 + SIGHUP}),
                         [](const ::testing::TestParamInfo<OnlyCopyCase>& info) { return info.param.Name; });

// A:\only.txt holding `data` (its folder in `dir`) and the keys that copy
// it onto itself: the only copy there is, replaced by its own copy.
void PrepareTheOnlyCopy(Harness& run, std::string& dir, const std::string& data) {
    dir = run.Dir("a");
    run.Fixed('A', dir);
    run.File("a/only.txt", data);
    run.Keys(" a:\\only.txt\r\ry\x1b\x1b\x1b");
}

// The same copy ended at each of its operations in turn, as abruptly as
// SIGKILL ends it: the source's name always holds all of its bytes.
TEST_F(SafeCopyTest, TheOnlyCopySurvivesAKillAtAnyPoint) {
    const std::string data(3000, 'k');
    auto prepare = [&](Harness& run, std::string& dir) {
        PrepareTheOnlyCopy(run, dir, data);
        hostcontrol::ResetOperationLog();
    };
    size_t count = 0;
    {
        Harness run;
        std::string dir;
        prepare(run, dir);
        ASSERT_TRUE(run.Run(RunCopies).Ended);
        count = hostcontrol::OperationLog().size();
    }
    for (size_t k = 0; k < count; ++k) {
        Harness run;
        std::string dir;
        prepare(run, dir);
        int status = StatusOfARunEndedAt(run, RunCopies, k);
        ASSERT_NE(status, -1) << "the run at operation " << k << " could not be started or waited for";
        // Ended there, not by a run that went elsewhere and never got to it.
        ASSERT_TRUE(WIFEXITED(status)) << "ended at operation " << k;
        EXPECT_EQ(WEXITSTATUS(status), 99) << "ended at operation " << k;
        EXPECT_EQ(StateOf(dir + "/only.txt").Bytes, data) << "ended at operation " << k;
    }
}

// The same, ended between any two calls that reach the kernel (within one
// operation too: the swap of the copy with the source and the removal of
// the source after it, say).
TEST_F(SafeCopyTest, TheOnlyCopySurvivesAKillBetweenAnyTwoKernelCalls) {
    const std::string data(3000, 'k');
    auto prepare = [&](Harness& run, std::string& dir) { PrepareTheOnlyCopy(run, dir, data); };
    size_t count = 0;
    {
        Harness run;
        std::string dir;
        prepare(run, dir);
        kernelcalls::Record();
        ASSERT_TRUE(run.Run(RunCopies).Ended);
        kernelcalls::Stop();
        count = kernelcalls::Recorded().size();
        ASSERT_EQ(run.Read(dir + "/only.txt"), data);
    }
    ASSERT_GT(count, 5u);
    for (size_t k = 0; k < count; ++k) {
        Harness run;
        std::string dir;
        prepare(run, dir);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            kernelcalls::AtNthCall(static_cast<long>(k), [] { _exit(99); });
            run.Run(RunCopies);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended at call " << k;
        EXPECT_EQ(WEXITSTATUS(status), 99) << "ended at call " << k;
        EXPECT_EQ(StateOf(dir + "/only.txt").Bytes, data) << "ended at call " << k;
    }
}

// The copy's bytes and its attributes are on the medium before it takes the
// target's name, and the directory holding the name is flushed right after:
// a power cut then leaves the old file or the whole copy with its bits.
class FlushOrderTest : public SafeCopyTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FlushOrderTest, TheCopyAndItsAttributesAreOnTheMediumBeforeItTakesItsName) {
    // On a FAT image the attributes are the file system's own.
    if (GetParam()) {
        std::string image = h.Temp() + "/fat.img";
        std::string make = "truncate -s 1440K '" + image + "' && mkfs.fat '" + image + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(make.c_str()), 0);
        if (std::system(("mount -o loop '" + image + "' '" + b + "' 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "cannot mount a FAT image here (Uml.FatMediaThroughTheKernelsFatCalls runs this case "
                            "under a real kernel)";
    }
    platformtest::UnmountAtEnd unmount{GetParam() ? b : ""};
    h.File("a/src.txt", "flushed");
    SetAttributesOf("A:\\SRC.TXT", AttrReadOnly | AttrHidden);
    Names("a:\\src.txt", "b:");
    Type("\x1b");
    kernelcalls::Record();
    RunResult r = h.Run(RunCopies);
    kernelcalls::Stop();
    ASSERT_TRUE(r.Ended) << r;
    ASSERT_TRUE(Shown(h, Copied));
    EXPECT_EQ(AttributesOf("B:\\SRC.TXT") & (AttrReadOnly | AttrHidden), AttrReadOnly | AttrHidden);

    // As the kernel saw it: the rename of a temporary into B's directory,
    // the last change the temporary got before it (mode, attribute, times),
    // a flush of the temporary between the two, then a flush of the copy at
    // its name and one of the directory that holds the name.
    std::vector<kernelcalls::Call> calls = kernelcalls::Recorded();
    const std::string dir = kernelcalls::Canonical(b);
    long rename = -1;
    std::string temporary;
    for (long k = 0; k < static_cast<long>(calls.size()); ++k) {
        const kernelcalls::Call& call = calls[k];
        if ((call.What == Kind::Rename || call.What == Kind::Link) && call.Result == 0 &&
            kernelcalls::NameOf(call.Path).compare(0, 3, "~DH") == 0 &&
            kernelcalls::DirectoryOf(call.To) == dir && strcasecmp(kernelcalls::NameOf(call.To).c_str(), "SRC.TXT") == 0) {
            rename = k;
            temporary = call.Path;
        }
    }
    ASSERT_GE(rename, 0) << "no rename of a temporary to the copy's name:\n" << kernelcalls::Listing(calls);
    long changed = -1, flushed = -1, directoryFlushed = -1, renamedFlushed = -1;
    for (long k = 0; k < static_cast<long>(calls.size()); ++k) {
        const kernelcalls::Call& call = calls[k];
        // Of the ioctls, only setting the FAT attributes changes the file
        // (the platform reads them back after).
        bool changes = call.What == Kind::Chmod || call.What == Kind::SetXattr || call.What == Kind::Times ||
                       (call.What == Kind::Ioctl && call.Value == static_cast<long>(FAT_IOCTL_SET_ATTRIBUTES)) ||
                       call.What == Kind::Truncate;
        if (k < rename && call.Path == temporary && changes) changed = k;
        if (k < rename && call.Path == temporary && call.What == Kind::Fsync && call.Result == 0) flushed = k;
        if (k > rename && directoryFlushed < 0 && call.What == Kind::Fsync && call.Directory && call.Path == dir &&
            call.Result == 0)
            directoryFlushed = k;
        if (k > rename && renamedFlushed < 0 && call.What == Kind::Fsync && !call.Directory &&
            kernelcalls::DirectoryOf(call.Path) == dir && strcasecmp(kernelcalls::NameOf(call.Path).c_str(), "SRC.TXT") == 0)
            renamedFlushed = k;
    }
    ASSERT_GE(changed, 0) << "the temporary got no attributes:\n" << kernelcalls::Listing(calls);
    EXPECT_GT(flushed, changed) << "the copy was not flushed after its last change and before the rename:\n"
                                << kernelcalls::Listing(calls);
    EXPECT_GT(directoryFlushed, rename) << "the directory holding the name was not flushed after the rename:\n"
                                        << kernelcalls::Listing(calls);
    // vfat writes the entry at the new name with the file, and frees the
    // replaced file's clusters with the directory: the file goes first.
    EXPECT_GT(renamedFlushed, rename) << "the copy was not flushed at its name after the rename:\n"
                                      << kernelcalls::Listing(calls);
    EXPECT_LT(renamedFlushed, directoryFlushed) << "the directory was flushed before the copy at its name:\n"
                                                << kernelcalls::Listing(calls);
}

INSTANTIATE_TEST_SUITE_P(Disks, FlushOrderTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "OnFat" : "HostDirectory");
                         });

// ---------------------------------------------------------------- road 4

// One Y replaces the one file asked about; other spellings of the name stay.
TEST_F(SafeCopyTest, OneAnswerReplacesOneFileOfTheName) {
    struct {
        std::vector<std::string> There;
        std::string Asked; // the spelling the DOS name reaches
    } cases[] = {
        {{"REPORT.TXT", "Report.txt", "report.txt"}, "REPORT.TXT"},
        {{"Report.txt", "report.txt"}, "Report.txt"},
    };
    for (const auto& c : cases) {
        Harness run;
        std::string ra = run.Dir("a"), rb = run.Dir("b");
        run.Fixed('A', ra);
        run.Fixed('B', rb);
        run.File("a/report.txt", "the new report");
        for (const std::string& name : c.There) run.File("b/" + name, "old " + name);
        run.Keys(" a:\\report.txt\rb:\ry\x1b");
        RunResult r = run.Run(RunCopies);
        ASSERT_TRUE(r.Ended) << r;
        for (const std::string& name : c.There)
            EXPECT_EQ(run.Read(rb + "/" + name), name == c.Asked ? "the new report" : "old " + name) << name;
        EXPECT_TRUE(Temporaries(rb).empty());
    }
}

// ---------------------------------------------------------------- road 5

// A disk put in at a later prompt, holding a read-only file of the target's
// name: it gets the replace question before anything touches it.
TEST_F(SafeCopyTest, AFileOnADiskPutInLaterIsAskedAbout) {
    struct {
        const char* Name;
        bool AtRoomPrompt; // else at the protection prompt
    } cases[] = {{"protection prompt", false}, {"room prompt", true}};
    for (const auto& c : cases) {
        Harness run;
        std::string ra = run.Dir("a");
        run.Fixed('A', ra);
        std::string drive = run.Temp() + "/drive-b";
        run.Floppy('B', drive);
        std::string empty = run.Dir("empty"), full = run.Dir("full");
        run.File("a/data.txt", "new data");
        run.File("full/DATA.TXT", "keep me");
        chmod((full + "/DATA.TXT").c_str(), 0444);
        FileState kept = StateOf(full + "/DATA.TXT");
        run.Insert(drive, empty);
        if (c.AtRoomPrompt) {
            hostcontrol::FailOperation(Op::FreeSpace, 0, 0); // no room on the first disk
        } else {
            hostcontrol::FailOperation(Op::AbsoluteWrite, 1, 0x0300); // the first disk is protected
        }
        run.Keys(" a:\\data.txt\rb:\r\r");
        run.Then([&] { run.Insert(drive, full); });
        run.Keys("k"); // at the prompt: the other disk is in
        run.Keys("n"); // keep the file
        run.Key(27);
        RunResult r = run.Run(RunCopies);
        ASSERT_TRUE(r.Ended) << c.Name << r;
        bool asked = false;
        for (const Screen& s : run.AtKey())
            if (Row(s, 5) == Centred("B:\\DATA.TXT exists.", true)) asked = true;
        EXPECT_TRUE(asked) << c.Name;
        EXPECT_EQ(StateOf(full + "/DATA.TXT"), kept) << c.Name;
        EXPECT_EQ(Row(run.AtKey().back(), 3), ToPrompt) << c.Name;
        EXPECT_TRUE(Temporaries(full).empty());
    }
}

// Another disk put in while the replace question waits (the drive's link
// re-pointed): Y was an answer about the file shown, so the file on the
// disk now in the drive is asked about in turn, and N keeps it.
TEST_F(SafeCopyTest, ADiskSwappedAtTheReplaceQuestionIsAskedAboutAgain) {
    std::string drive = h.Temp() + "/drive-d";
    h.Floppy('D', drive);
    std::string disk2 = h.Dir("disk2"), disk3 = h.Dir("disk3");
    h.File("a/data.txt", "new data");
    h.File("disk2/DATA.TXT", "disk 2");
    h.File("disk3/DATA.TXT", "disk 3, keep me");
    FileState kept = StateOf(disk3 + "/DATA.TXT");
    h.Insert(drive, disk2);
    Type(" a:\\data.txt\rd:\r\r");
    h.Then([&] { h.Insert(drive, disk3); });
    int first = Type("y");
    int second = Type("n");
    Type("\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(StateOf(disk3 + "/DATA.TXT"), kept);
    EXPECT_EQ(h.Read(disk2 + "/DATA.TXT"), "disk 2");
    ASSERT_GT(h.AtKey().size(), static_cast<size_t>(second));
    EXPECT_EQ(Row(h.AtKey().at(first), 5), Centred("D:\\DATA.TXT exists.", true));
    EXPECT_EQ(Row(h.AtKey().at(second), 5), Centred("D:\\DATA.TXT exists.", true));
    EXPECT_FALSE(Shown(h, Copied));
    EXPECT_TRUE(Temporaries(disk3).empty());
}

// ---------------------------------------------------------------- road 6

// The source keeps every byte of its state, and the copy gets its
// user.DOSATTRIB value exactly.
TEST_F(SafeCopyTest, TheSourceIsUnchangedAndItsValueIsCopiedExactly) {
    if (!XattrsWork(a) || !XattrsWork(b)) GTEST_SKIP() << "no user extended attributes here";
    const std::string values[] = {"0x80", "0x2020", std::string("0x22\0\x01\x02\x03", 8), "0x000000022", "0x22"};
    for (const std::string& value : values) {
        Harness run;
        std::string ra = run.Dir("a"), rb = run.Dir("b");
        run.Fixed('A', ra);
        run.Fixed('B', rb);
        run.File("a/src.txt", "source bytes");
        setxattr((ra + "/src.txt").c_str(), "user.DOSATTRIB", value.data(), value.size(), 0);
        chmod((ra + "/src.txt").c_str(), 0444);
        FileState before = StateOf(ra + "/src.txt");
        run.Keys(" a:\\src.txt\rb:\r\x1b");
        RunResult r = run.Run(RunCopies);
        ASSERT_TRUE(r.Ended) << r;
        EXPECT_EQ(StateOf(ra + "/src.txt"), before);
        FileState copy = StateOf(rb + "/src.txt");
        EXPECT_EQ(copy.Bytes, "source bytes");
        EXPECT_TRUE(copy.HasXattr);
        EXPECT_EQ(copy.Xattr, value);
        EXPECT_EQ(copy.Mode & 0222, 0u);
    }
}

// Any signal that ends the program during the reading leaves the source as
// it was, and ends with 128 + the signal.
TEST_F(SafeCopyTest, ASignalDuringTheReadingLeavesTheSourceAlone) {
    for (int signal : {SIGQUIT, SIGUSR1, SIGALRM, SIGPIPE, SIGXCPU}) {
        Harness run;
        std::string ra = run.Dir("a");
        run.Fixed('A', ra);
        run.File("a/src.txt", std::string(4000, 's'));
        chmod((ra + "/src.txt").c_str(), 0444);
        FileState before = StateOf(ra + "/src.txt");
        struct sigaction saved {};
        sigaction(signal, nullptr, &saved);
        host::InstallSignalHandlers();
        hostcontrol::AtOperation(Op::Read, [signal] { std::raise(signal); });
        run.Keys(" a:\\src.txt\r");
        RunResult r = run.Run(RunCopies);
        sigaction(signal, &saved, nullptr);
        ASSERT_TRUE(r.Ended) << r;
        EXPECT_EQ(r.ExitCode, 128 + signal);
        EXPECT_EQ(StateOf(ra + "/src.txt"), before) << signal;
    }
}

// A file-size limit shows as a full disk: the warning, not a killed process.
// A limit of exactly the source's size still takes the whole copy (the last
// record, written whole, falls short beyond it); one byte less does not.
TEST_F(SafeCopyTest, AFileSizeLimitIsAFullDisk) {
    struct {
        long Size, Limit;
        bool Copied;
    } cases[] = {
        {50000, 20000, false}, {50000, 50000, true}, {50000, 49999, false},
        {49152, 49152, true},  {49152, 49151, false}, // a whole number of records
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.Size) + ", limit " + std::to_string(c.Limit));
        Harness run;
        std::string ra = run.Dir("a"), rb = run.Dir("b");
        run.Fixed('A', ra);
        run.Fixed('B', rb);
        const std::string data = platformtest::CountingBytes(static_cast<size_t>(c.Size), 7, 1000);
        run.File("a/big.txt", data);
        run.Keys(" a:\\big.txt\rb:\r");
        run.Keys(c.Copied ? "\x1b" : "k");
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            host::InstallSignalHandlers();
            struct rlimit limit = {static_cast<rlim_t>(c.Limit), static_cast<rlim_t>(c.Limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
            RunResult r = run.Run(RunCopies);
            bool warned = false;
            for (const Screen& screen : run.AtKey())
                if (Row(screen, 9) == NotCopied) warned = true;
            // A failed copy ends with its own exit code, 1.
            _exit(r.Ended && r.ExitCode == (c.Copied ? 0 : 1) && warned != c.Copied && Shown(run, Copied) == c.Copied ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the screen did not say " << (c.Copied ? "copied" : "not copied");
        FileState copy = StateOf(rb + "/big.txt");
        EXPECT_EQ(copy.Exists, c.Copied);
        if (c.Copied) {
            EXPECT_TRUE(copy.Bytes == data);
        }
        EXPECT_TRUE(Temporaries(rb).empty());
    }
}

// ---------------------------------------------------------------- road 7

// A delete that fails puts the file's attributes back exactly.
TEST_F(SafeCopyTest, AFailedEraseGivesTheAttributesBack) {
    // A small disk: the copy fits only in the old file's room, so that file
    // is to be erased first.
    platformtest::ScopedMount small("tmpfs", b, "tmpfs", 0, "size=100k");
    if (!small.Ok()) GTEST_SKIP() << small.Why();
    h.File("a/src.txt", std::string(60 * 1024, 'n'));
    h.File("b/SRC.TXT", std::string(60 * 1024, 'o'));
    chmod((b + "/SRC.TXT").c_str(), 0444);
    if (XattrsWork(b)) setxattr((b + "/SRC.TXT").c_str(), "user.DOSATTRIB", "0x2022", 6, 0);
    FileState before = StateOf(b + "/SRC.TXT");
    hostcontrol::FailOperation(Op::Erase, 0, 5, -1);
    Names("a:\\src.txt", "b:");
    Type("y");
    int report = Type("k");
    Type("\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(Row(h.AtKey().at(report), 9), Centred("Could not erase B:\\SRC.TXT", true));
    FileState after = StateOf(b + "/SRC.TXT");
    EXPECT_EQ(after.Bytes, before.Bytes);
    EXPECT_EQ(after.Mode, before.Mode);
    EXPECT_EQ(after.Xattr, before.Xattr);
}

// A link at the target's name is replaced by the copy: the file it points
// to (here the source itself) is not touched.
TEST_F(SafeCopyTest, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
    h.File("a/src.txt", "the source");
    chmod((a + "/src.txt").c_str(), 0444);
    if (XattrsWork(a)) setxattr((a + "/src.txt").c_str(), "user.DOSATTRIB", "0x2", 3, 0);
    symlink((a + "/src.txt").c_str(), (b + "/LINK.TXT").c_str());
    FileState source = StateOf(a + "/src.txt");
    Names("a:\\src.txt", "b:\\link.txt");
    Type("y");
    Type("\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_TRUE(Shown(h, Copied));
    EXPECT_EQ(StateOf(a + "/src.txt"), source);
    FileState copy = StateOf(b + "/LINK.TXT");
    EXPECT_FALSE(copy.Link);
    EXPECT_EQ(copy.Bytes, "the source");
}

// A directory named as the target: not copied, and the directory untouched.
TEST_F(SafeCopyTest, ADirectoryNamedAsTheTargetIsLeftAlone) {
    h.File("a/src.txt", "s");
    std::string dir = h.Dir("b/SUBDIR");
    chmod(dir.c_str(), 0555);
    if (XattrsWork(b)) setxattr(dir.c_str(), "user.DOSATTRIB", "0x12", 4, 0);
    FileState before = StateOf(dir);
    Names("a:\\src.txt", "b:\\subdir");
    int warned = Type("k");
    RunResult r = h.Run(RunCopies);
    FileState after = StateOf(dir);
    chmod(dir.c_str(), 0755);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(Row(h.AtKey().at(warned), 9), NotCopied);
    EXPECT_EQ(after.Mode, 0555u);
    EXPECT_EQ(after.Xattr, before.Xattr);
    EXPECT_TRUE(Temporaries(b).empty());
}

// ---------------------------------------------------------------- road 8

// A path longer than its field is refused, never cut to another name.
TEST_F(SafeCopyTest, ALongPathIsRefusedNotCut) {
    // A:\DIRECTORYNAMEISLONG\...\REPORTFILE.TXT, 80 characters; cut to 79 it
    // would name REPORTFILE.TX, which exists.
    std::string dirs = "DIRECTORYNAMEISLONG/SECONDLONGDIRECTORY/THIRDLONGDIRECTORYXYZW";
    h.Dir("a/" + dirs);
    std::string path = "A:\\" + dirs + "/REPORTFILE.TXT";
    for (char& ch : path)
        if (ch == '/') ch = '\\';
    ASSERT_EQ(path.size(), 80u);
    h.File("a/" + dirs + "/REPORTFILE.TXT", "named");
    h.File("a/" + dirs + "/REPORTFILE.TX", "another file");
    h.Args({path});
    Type(" "); // the help: no source could be taken from the command line
    int refused = Type("k");
    int asked = Type("\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_TRUE(h.AtKey().at(refused).Shows("Name too long: A:\\DIRECTORYNAMEISLONG\\"));
    EXPECT_EQ(Row(h.AtKey().at(refused), 11), Centred("Press a key to continue..."));
    EXPECT_EQ(Row(h.AtKey().at(asked), 2), FromPrompt);
    EXPECT_FALSE(h.Now().Shows("Reading"));
    EXPECT_TRUE(Temporaries(b).empty());
    EXPECT_EQ(platformtest::ReadHost(b + "/REPORTFILE.TX"), "");
}

TEST_F(SafeCopyTest, ALongTargetPathIsRefusedAndAskedAgain) {
    h.File("a/src.txt", "s");
    std::string deep = "LONGDIRECTORYNUMBERONE/LONGDIRECTORYNUMBERTWO/LONGDIRECTORYNUMBER3";
    h.Dir("b/" + deep);
    hostcontrol::SetCurrentDirectory('B', "\\LONGDIRECTORYNUMBERONE\\LONGDIRECTORYNUMBERTWO\\LONGDIRECTORYNUMBER3");
    Names("a:\\src.txt", "b:NAMEDFILE.TXT"); // 81 characters expanded
    int refused = Type("k");
    int again = Type("\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(Row(h.AtKey().at(refused), 11), Centred("Press a key to continue..."));
    EXPECT_TRUE(h.AtKey().at(refused).Shows("Name too long: B:\\LONGDIRECTORYNUMBERONE"));
    EXPECT_EQ(Row(h.AtKey().at(again), 3), ToPrompt);
    EXPECT_TRUE(Temporaries(b + "/" + deep).empty());
}

// ---------------------------------------------------------------- road 9

// What is no regular file, or reads more than its size says, is never copied.
TEST_F(SafeCopyTest, ThingsThatAreNotFilesAreNotCopied) {
    struct {
        const char* Name;
        void (*Make)(const std::string& at);
    } cases[] = {
        {"fifo", [](const std::string& at) { mkfifo(at.c_str(), 0644); }},
        // /dev/zero on a drive that is /dev (making a node needs root), and
        // files of /proc, each on a drive of its own (see the loop).
        {"character device", [](const std::string&) {}},
        {"file of /proc", [](const std::string&) {}},
        // Shorter than one record: the read that confirms the end gets a
        // part of a record and no whole one.
        {"file of /proc shorter than a record", [](const std::string&) {}},
        {"socket", [](const std::string& at) {
             int s = platformtest::SocketAt(at);
             ASSERT_GE(s, 0) << std::strerror(errno);
             close(s);
         }},
    };
    for (const auto& c : cases) {
        Harness run;
        std::string ra = run.Dir("a"), rb = run.Dir("b");
        run.Fixed('A', ra);
        run.Fixed('B', rb);
        c.Make(ra + "/THING");
        int writer = -1, reader = -1;
        if (std::string(c.Name) == "fifo") {
            reader = open((ra + "/THING").c_str(), O_RDONLY | O_NONBLOCK);
            writer = open((ra + "/THING").c_str(), O_WRONLY | O_NONBLOCK);
            (void)!write(writer, "kept", 4);
        }
        std::string name = c.Name;
        bool device = name == "character device";
        bool proc = name.find("/proc") != std::string::npos;
        bool shortProc = name == "file of /proc shorter than a record";
        if (device) run.Fixed('D', "/dev");
        if (proc) run.Fixed('P', shortProc ? "/proc/sys/kernel" : "/proc/self");
        run.Keys(device ? " d:\\zero\r" : !proc ? " a:\\thing\r" : shortProc ? " p:\\ostype\r" : " p:\\status\r");
        run.Keys("k\x1b");
        RunResult r = run.Run(RunCopies);
        ASSERT_TRUE(r.Ended) << c.Name << r;
        bool refused = false;
        std::string said = device      ? "Can't read D:\\ZERO"
                           : !proc     ? "Can't read A:\\THING"
                           : shortProc ? "Can't read P:\\OSTYPE"
                                       : "Can't read P:\\STATUS";
        for (const Screen& screen : run.AtKey())
            if (Row(screen, 9) == Centred(said, true)) refused = true;
        EXPECT_TRUE(refused) << c.Name;
        EXPECT_FALSE(run.Now().Shows("Writing")) << c.Name;
        if (reader >= 0) {
            char data[8] = {};
            EXPECT_EQ(read(reader, data, sizeof data), 4) << "the FIFO's data was consumed";
            close(reader);
        }
        if (writer >= 0) close(writer);
    }
}

// A FIFO whose writer waits in its open for a reader is never opened (not to
// probe it, nor for its attributes): the writer would go on, and its data
// would be lost with the last reader gone.
TEST_F(SafeCopyTest, AFifoWhoseWriterWaitsIsNeverOpened) {
    std::string fifo = a + "/PIPE";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    platformtest::WaitingFifoWriter writer(fifo);
    ASSERT_TRUE(writer.Started());
    h.Keys(" a:\\pipe\r");
    h.Keys("k\x1b");
    RunResult r = h.Run(RunCopies);
    EXPECT_TRUE(r.Ended) << r;
    bool refused = false;
    for (const Screen& screen : h.AtKey())
        if (Row(screen, 9) == Centred("Can't read A:\\PIPE", true)) refused = true;
    EXPECT_TRUE(refused);
    EXPECT_TRUE(writer.StillWaiting()) << "the writer was let through by an open";
    // Now a reader comes: the writer goes on, and its data arrives.
    EXPECT_EQ(writer.Read(), "kept");
}

// ---------------------------------------------------------------- road 10

// A source changed while it is read gives no copy, however little of the
// change shows: the same size, the modification time put back (only the
// change time tells), or its link pointed at another file of the same size
// and times. Left alone, the same source is copied.
TEST_F(SafeCopyTest, ASourceChangedWhileReadIsNotCopied) {
    struct Case {
        const char* Name;
        bool Copied;
        void (*Change)(const std::string& dir); // at the first read
    } cases[] = {
        {"left alone", true, [](const std::string&) {}},
        {"rewritten in place", false,
         [](const std::string& dir) {
             int fd = open((dir + "/one.txt").c_str(), O_WRONLY);
             (void)!pwrite(fd, std::string(3000, 'n').data(), 3000, 0);
             close(fd);
         }},
        {"rewritten with its modification time put back", false,
         [](const std::string& dir) {
             std::string path = dir + "/one.txt";
             struct stat before;
             stat(path.c_str(), &before);
             int fd = open(path.c_str(), O_WRONLY);
             (void)!pwrite(fd, std::string(3000, 'n').data(), 3000, 0);
             timespec times[2] = {before.st_atim, before.st_mtim};
             futimens(fd, times);
             close(fd);
         }},
        {"its link pointed at another file", false,
         [](const std::string& dir) {
             unlink((dir + "/src.txt").c_str());
             symlink("two.txt", (dir + "/src.txt").c_str());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Harness run;
        std::string ra = run.Dir("a"), rb = run.Dir("b");
        run.Fixed('A', ra);
        run.Fixed('B', rb);
        // A:\SRC.TXT is a link to one.txt; two.txt has its size and times.
        run.File("a/one.txt", std::string(3000, 'o'));
        run.File("a/two.txt", std::string(3000, 't'));
        struct stat one;
        stat((ra + "/one.txt").c_str(), &one);
        timespec times[2] = {one.st_atim, one.st_mtim};
        utimensat(AT_FDCWD, (ra + "/two.txt").c_str(), times, 0);
        symlink("one.txt", (ra + "/src.txt").c_str());
        // Past the clock's tick, so that a change now moves the change time.
        usleep(20000);
        hostcontrol::AtOperation(Op::Read, [&c, ra] { c.Change(ra); });
        run.Keys(" a:\\src.txt\r");
        run.Keys(c.Copied ? "b:\r\x1b" : "k\x1b");
        RunResult r = run.Run(RunCopies);
        ASSERT_TRUE(r.Ended) << r;
        bool refused = false;
        for (const Screen& screen : run.AtKey())
            if (Row(screen, 9) == Centred("Can't read A:\\SRC.TXT", true)) refused = true;
        EXPECT_EQ(refused, !c.Copied);
        EXPECT_EQ(StateOf(rb + "/src.txt").Exists, c.Copied);
        if (c.Copied) {
            EXPECT_EQ(StateOf(rb + "/src.txt").Bytes, std::string(3000, 'o'));
        }
    }
}

// A disk that takes the cut of the copy to its size and drops it: the copy
// is as long as its records, longer than the source, and is not kept.
TEST_F(SafeCopyTest, ACutTheDiskDropsGivesNoCopy) {
    h.File("a/src.txt", std::string(5000, 's')); // 5 records, the last in part
    Names("a:\\src.txt", "b:");
    int warned = Type("k");
    kernelcalls::Record();
    kernelcalls::DropNext(Kind::Truncate);
    RunResult r = h.Run(RunCopies);
    kernelcalls::ClearAction();
    kernelcalls::Stop();
    ASSERT_TRUE(r.Ended) << r;
    bool dropped = false;
    for (const kernelcalls::Call& call : kernelcalls::Recorded())
        if (call.What == Kind::Truncate && call.To == "dropped") dropped = true;
    ASSERT_TRUE(dropped) << "the copy was never cut:\n" << kernelcalls::Listing(kernelcalls::Recorded());
    EXPECT_EQ(Row(h.AtKey().at(warned), 9), NotCopied);
    EXPECT_FALSE(StateOf(b + "/src.txt").Exists);
    EXPECT_TRUE(Temporaries(b).empty());
}

// A file put at the target's name after the rename's own look and before the
// rename itself is not replaced: the copy is not made, and the file stays.
// Two ways in: a new name (no file was there at the look), and the image's
// own source replaced by another file (a same-drive copy without a swap).
TEST_F(SafeCopyTest, AFileThatTakesTheNameJustBeforeTheRenameStays) {
    struct {
        const char* Name;
        bool OntoTheSource;
        bool PutThere;
    } cases[] = {
        {"a new name, left alone", false, false},
        {"a new name, taken just before", false, true},
        {"the source's own name, left alone", true, false},
        {"the source's own name, replaced just before", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Harness run;
        std::string ra = run.Dir("a"), rb = run.Dir("b");
        run.Fixed('A', ra);
        run.Fixed('B', rb);
        run.File("a/src.txt", "the copy");
        std::string target = c.OntoTheSource ? ra + "/src.txt" : rb + "/src.txt";
        if (c.PutThere)
            kernelcalls::BeforeNext(Kind::Rename, [target] {
                std::string other = target + ".new";
                platformtest::WriteHost(other, "another program's file");
                ::rename(other.c_str(), target.c_str());
            });
        run.Keys(c.OntoTheSource ? " a:\\src.txt\r\ry" : " a:\\src.txt\rb:\r");
        run.Keys(c.PutThere ? "k" : "\x1b");
        RunResult r = run.Run(RunCopies);
        kernelcalls::ClearAction();
        ASSERT_TRUE(r.Ended) << r;
        EXPECT_EQ(Shown(run, Copied), !c.PutThere);
        EXPECT_EQ(platformtest::ReadHost(target), c.PutThere ? "another program's file" : "the copy");
        EXPECT_EQ(platformtest::ReadHost(ra + "/src.txt"), c.OntoTheSource && c.PutThere ? "another program's file"
                                                                                          : "the copy");
        EXPECT_TRUE(Temporaries(ra).empty());
        EXPECT_TRUE(Temporaries(rb).empty());
    }
}

// A hard link to the source at the target's name: the copy takes that name
// only; the source's own name keeps its file, bytes, mode and time, now
// with one link less.
TEST_F(SafeCopyTest, AHardLinkToTheSourceIsReplacedNotWrittenThrough) {
    h.File("a/src.txt", "linked source");
    chmod((a + "/src.txt").c_str(), 0444);
    ASSERT_EQ(link((a + "/src.txt").c_str(), (b + "/LINK.TXT").c_str()), 0);
    struct stat before;
    ASSERT_EQ(stat((a + "/src.txt").c_str(), &before), 0);
    ASSERT_EQ(before.st_nlink, 2u);
    Names("a:\\src.txt", "b:\\link.txt");
    int question = Type("y");
    Type("\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(Row(h.AtKey().at(question), 5), Centred("B:\\LINK.TXT exists.", true));
    EXPECT_TRUE(Shown(h, Copied));
    struct stat source, copy;
    ASSERT_EQ(stat((a + "/src.txt").c_str(), &source), 0);
    ASSERT_EQ(stat((b + "/LINK.TXT").c_str(), &copy), 0);
    EXPECT_EQ(source.st_ino, before.st_ino);
    EXPECT_EQ(source.st_nlink, 1u);
    EXPECT_EQ(source.st_mode, before.st_mode);
    EXPECT_EQ(source.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(source.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_NE(copy.st_ino, before.st_ino);
    EXPECT_EQ(platformtest::ReadHost(a + "/src.txt"), "linked source");
    EXPECT_EQ(platformtest::ReadHost(b + "/LINK.TXT"), "linked source");
    EXPECT_TRUE(Temporaries(b).empty());
}

// ---------------------------------------------------------------- road 11

// A dangling link at the target's name is replaced by the copy; nothing is
// created outside the drive.
TEST_F(SafeCopyTest, ADanglingLinkAtTheTargetLeadsNowhereOutside) {
    h.File("a/src.txt", "copy me");
    std::string outside = h.Temp() + "/outside.txt";
    symlink(outside.c_str(), (b + "/SRC.TXT").c_str());
    Names("a:\\src.txt", "b:");
    Type("\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_TRUE(Shown(h, Copied));
    EXPECT_FALSE(StateOf(outside).Exists);
    FileState copy = StateOf(b + "/SRC.TXT");
    EXPECT_FALSE(copy.Link);
    EXPECT_EQ(copy.Bytes, "copy me");
}

}  // namespace
}  // namespace steps
