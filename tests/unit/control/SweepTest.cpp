// One whole run (a same-drive copy with a disk swap that replaces an
// existing read-only target, then another copy into a directory level that
// it creates), with each platform operation in turn failing, or the process
// ending there as abruptly as SIGKILL. After every run: the source is
// byte-identical, each target name holds its earlier file, nothing, or the
// whole copy, "File copied." was shown exactly for the copies made, and no
// temporary is left (after a crash, the next copy into the directory
// removes it).
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/QuitProgram.h"
#include "control/MainDriver.h"
#include "platform/linux/HostControl.h"
#include "PlatformTestSupport.h"
#include "StepFixture.h"

namespace steps {
namespace {

using hostcontrol::Op;

const std::string SourceBytes = std::string(2500, 's') + "end";
const std::string OldBytes = "the old file, read-only";
const std::string SourceValue = "0x2021"; // user.DOSATTRIB of the source

struct Seen {
    bool Exists = false;
    std::string Bytes;
    mode_t Mode = 0;
    timespec Modified{}, Changed{};
    std::string Xattr;
};

Seen Look(const std::string& path) {
    Seen s;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return s;
    s.Exists = true;
    s.Bytes = platformtest::ReadHost(path);
    s.Mode = info.st_mode & 07777;
    s.Modified = info.st_mtim;
    s.Changed = info.st_ctim;
    char value[64];
    ssize_t length = lgetxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value);
    if (length > 0) s.Xattr.assign(value, static_cast<size_t>(length));
    return s;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The error numbers the platform gives for a failing call of each kind.
std::vector<uint16_t> ErrorsOf(Op op) {
    switch (op) {
    case Op::Open: return {2, 5, 152};
    case Op::Create:
    case Op::CreateTemp: return {5, 101, 150};
    case Op::Read: return {161};
    case Op::Write: return {160, 101};
    case Op::Seek: return {25};
    case Op::Truncate: return {5};
    case Op::Size:
    case Op::AtEnd:
    case Op::GetStamp: return {162};
    case Op::Close: return {160};
    case Op::Erase: return {5, 150};
    case Op::GetAttributes: return {2};
    case Op::SetAttributes: return {5};
    case Op::SetStamp: return {5};
    case Op::MakeDirectory: return {5, 150};
    case Op::AbsoluteRead: return {0x8002};
    case Op::AbsoluteWrite: return {0x0300};
    case Op::FreeSpace:
    case Op::Exists: return {1};
    case Op::Rename: return {5, 150};
    }
    return {5};
}

class SweepTest : public ::testing::Test {
  protected:
    // Sets up the disks and the script in a fresh harness; the operation
    // log then counts from the start of the run.
    void Prepare(Harness& h) {
        BuildIdentityTexts();
        drive = h.Temp() + "/drive-a";
        h.Floppy('A', drive);
        disk1 = h.Dir("disk1");
        disk2 = h.Dir("disk2");
        h.File("disk1/SRC.TXT", SourceBytes);
        setxattr((disk1 + "/SRC.TXT").c_str(), "user.DOSATTRIB", SourceValue.data(), SourceValue.size(), 0);
        chmod((disk1 + "/SRC.TXT").c_str(), 0444);
        h.File("disk2/SRC.TXT", OldBytes);
        chmod((disk2 + "/SRC.TXT").c_str(), 0444);
        source = Look(disk1 + "/SRC.TXT");
        old = Look(disk2 + "/SRC.TXT");
        h.Insert(drive, disk1);

        h.Keys(" a:\\src.txt\r"); // the help, the source
        h.Keys("\r");             // the same path
        h.Then([&h, this] { h.Insert(drive, disk2); });
        h.Keys("\r");        // the target disk is in
        h.Keys("y");         // replace the read-only file
        h.Keys("m");         // another copy
        h.Keys("a:\\new\\\r"); // into a directory not there
        h.Keys("\r");        // same disk
        h.Keys("y");         // create it
        // Esc for whatever else a failure may ask, and at the menu.
        h.Keys("\x1b\x1b\x1b\x1b\x1b\x1b");
        hostcontrol::ResetOperationLog();
    }

    int CopiedShown(const Harness& h) {
        int shown = 0;
        for (const auto& wait : h.Waits())
            if (wait.Milliseconds == 1000 && Row(wait.During, 9) == Centred("File copied.")) ++shown;
        return shown;
    }

    // The disk checks of every run; `what` names the run. Every file on
    // the two disks is the source unchanged, the old file (untouched, or
    // with its attributes cleared when `clearedAllowed`: the user agreed to
    // lose it, and the process ended between clearing and erasing it), a
    // whole copy wherever a run that went astray put it, or a temporary
    // (counted apart). Returns the number of whole copies.
    int CheckDisks(const std::string& what, bool clearedAllowed = false) {
        Seen now = Look(disk1 + "/SRC.TXT");
        EXPECT_TRUE(now.Exists && now.Bytes == source.Bytes && now.Mode == source.Mode &&
                    SameTime(now.Modified, source.Modified) && SameTime(now.Changed, source.Changed) &&
                    now.Xattr == source.Xattr)
            << what << ": the source changed";
        int copies = 0;
        for (const std::string& path : FilesUnder(disk1, disk2)) {
            if (path == disk1 + "/SRC.TXT") continue;
            std::string name = path.substr(path.rfind('/') + 1);
            if (name.size() == 12 && name.compare(0, 3, "~DH") == 0) continue;
            Seen file = Look(path);
            if (path == disk2 + "/SRC.TXT" && file.Bytes == OldBytes) {
                bool untouched = file.Mode == old.Mode && file.Xattr == old.Xattr;
                EXPECT_TRUE(untouched || (clearedAllowed && file.Mode == (old.Mode | 0200)))
                    << what << ": the old file changed";
                continue;
            }
            EXPECT_EQ(file.Bytes, SourceBytes) << what << ": " << path << " is no whole copy";
            if (file.Bytes == SourceBytes) ++copies;
        }
        return copies;
    }

    static std::vector<std::string> FilesUnder(const std::string& a, const std::string& b) {
        std::vector<std::string> files;
        std::vector<std::string> dirs{a, b};
        while (!dirs.empty()) {
            std::string dir = dirs.back();
            dirs.pop_back();
            for (const std::string& name : platformtest::NamesIn(dir)) {
                std::string path = dir + "/" + name;
                struct stat info;
                if (lstat(path.c_str(), &info) != 0) continue;
                if (S_ISDIR(info.st_mode))
                    dirs.push_back(path);
                else
                    files.push_back(path);
            }
        }
        return files;
    }

    static std::vector<std::string> AllTemporaries(const std::string& a, const std::string& b) {
        std::vector<std::string> found;
        for (const std::string& path : FilesUnder(a, b)) {
            std::string name = path.substr(path.rfind('/') + 1);
            if (name.size() == 12 && name.compare(0, 3, "~DH") == 0) found.push_back(path);
        }
        return found;
    }

    std::string drive, disk1, disk2;
    Seen source, old;
};

TEST_F(SweepTest, EveryOperationFailingInTurnLosesNothing) {
    std::vector<Op> log;
    {
        Harness h;
        Prepare(h);
        RunResult r = h.Run(RunCopies);
        ASSERT_TRUE(r.Ended) << r;
        ASSERT_EQ(r.ExitCode, 0);
        ASSERT_EQ(CheckDisks("the run without faults"), 2);
        for (const std::string& copy : {disk2 + "/SRC.TXT", disk2 + "/NEW/SRC.TXT"}) {
            EXPECT_EQ(Look(copy).Xattr, SourceValue);
            EXPECT_EQ(Look(copy).Mode & 0222, 0u);
        }
        ASSERT_EQ(CopiedShown(h), 2);
        log = hostcontrol::OperationLog();
    }
    ASSERT_GT(log.size(), 20u);
    for (size_t k = 0; k < log.size(); ++k) {
        for (uint16_t error : ErrorsOf(log[k])) {
            std::string what = "operation " + std::to_string(k) + " failing with " + std::to_string(error);
            Harness h;
            Prepare(h);
            hostcontrol::FailNthOperation(static_cast<int>(k), error);
            RunResult r = h.Run(RunCopies);
            ASSERT_TRUE(r.Ended) << what << r;
            int copies = CheckDisks(what);
            EXPECT_EQ(CopiedShown(h), copies) << what;
            EXPECT_TRUE(AllTemporaries(disk1, disk2).empty()) << what;
            // An ordinary end, the end after a copy that failed, or the
            // runtime error of a watched operation.
            if (r.ExitCode == CopyFailedExitCode) {
                EXPECT_LT(copies, 2) << what;
            } else if (r.ExitCode != 0) {
                EXPECT_EQ(r.ExitCode, error & 0xFF) << what;
                EXPECT_TRUE(h.Now().Shows("Runtime error " + std::to_string(error) + " at")) << what;
            }
        }
    }
}

// The process ends at operation k with no guard run, as SIGKILL ends it.
TEST_F(SweepTest, TheProcessEndingAtAnyOperationLosesNothing) {
    std::vector<Op> log;
    {
        Harness h;
        Prepare(h);
        RunResult r = h.Run(RunCopies);
        ASSERT_TRUE(r.Ended) << r;
        log = hostcontrol::OperationLog();
    }
    for (size_t k = 0; k < log.size(); ++k) {
        std::string what = "ended at operation " + std::to_string(k);
        Harness h;
        Prepare(h);
        int status = StatusOfARunEndedAt(h, RunCopies, k);
        ASSERT_NE(status, -1) << what << ": the run could not be started or waited for";
        ASSERT_TRUE(WIFEXITED(status)) << what;
        EXPECT_EQ(WEXITSTATUS(status), 99) << what;
        // Between the clearing of the old file's attributes and its erase,
        // nothing can put them back when the process is killed.
        CheckDisks(what, log[k] == Op::Erase);
        // The next copy into each directory removes what was left there.
        h.Insert(drive, disk2);
        for (const std::string& dir : {std::string("A:\\"), std::string("A:\\NEW\\")}) {
            FileVar next{};
            SetOpenMode(OpenReadWrite);
            uint16_t made = CreateTempFile(next, platformtest::Ref(dir), 1024);
            if (made != 0) continue; // no such directory: nothing was left in it
            CloseFile(next);
            EXPECT_EQ(EraseFile(next), 0) << what;
        }
        EXPECT_TRUE(AllTemporaries(disk1, disk2).empty()) << what;
    }
}

}  // namespace
}  // namespace steps
