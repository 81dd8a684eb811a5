// Every call on the copy goes through the file DiskHop made, never through
// a name it looked at before: a name can become a link or another file
// between two calls. And the other ways a name could lead astray: the sweep
// of leftover temporaries that must only look at a FIFO or a device, a
// create at a link, a walk that meets a link part-way down without openat2,
// a file taken for another because a field of its identity was not looked
// at, a flush whose failure must be told by the call that made it, and the
// read-back of a file still being written.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "AsUser.h"
#include "control/MainDriver.h"
#include "fusefault/FuseMount.h"
#include "KernelCalls.h"
#include "platform/linux/files/DirHandles.h"
#include "platform/linux/files/FileIdentity.h"
#include "PlatformTestSupport.h"
#include "StepFixture.h"

namespace steps {
namespace {

using asuser::Who;
using hostcontrol::Op;
using kernelcalls::Kind;

const std::string Copied = Centred("File copied.");

bool Shown(const Harness& h, int row, const std::string& text) {
    for (const auto& wait : h.Waits())
        if (Row(wait.During, row) == text) return true;
    for (const Screen& s : h.AtKey())
        if (Row(s, row) == text) return true;
    return false;
}

std::string TemporaryIn(const std::string& dir) {
    for (const std::string& name : platformtest::NamesIn(dir))
        if (name.size() == 12 && name.compare(0, 3, "~DH") == 0) return name;
    return "";
}

class ThroughItsFileTest : public ::testing::TestWithParam<Who> {
  protected:
    void SetUp() override {
        ASUSER_SKIP_UNLESS_POSSIBLE(GetParam());
        BuildIdentityTexts();
    }
};

// A user who may write the target's folder puts a file of their own at the
// temporary's name before its attributes are set, and then a link to a file
// outside every drive: neither that file's mode nor anything else of it
// changes, and the copy is not said to be made at a name that holds a link.
TEST_P(ThroughItsFileTest, ALinkSwappedInAtTheTemporarysNameReachesNothing) {
    Harness h;
    std::string a = h.Dir("a"), b = h.Dir("b"), outside = h.Dir("outside");
    h.Fixed('A', a);
    h.Fixed('B', b);
    h.File("a/report.txt", "the report");
    std::string theirs = h.File("outside/private.txt", "a private file");
    chmod(theirs.c_str(), 0600);
    asuser::GiveToUser(h.Temp());
    h.Keys(" a:\\report.txt\rb:\r");
    h.Keys("k\x1b");
    std::string moved;
    hostcontrol::AtOperation(Op::SetAttributes, [&] {
        std::string name = TemporaryIn(b);
        if (name.empty()) return;
        std::string at = b + "/" + name;
        moved = b + "/moved-away";
        rename(at.c_str(), moved.c_str());
        platformtest::WriteHost(at, "a file of the user's own");
        chmod(at.c_str(), 0600);
        // Between the next look at the name and the call that acts on it.
        kernelcalls::BeforeNext(Kind::Chmod, [at, theirs] {
            unlink(at.c_str());
            (void)!symlink(theirs.c_str(), at.c_str());
        });
    });
    asuser::RunAs(GetParam(), [&] {
        RunResult r = h.Run(RunCopies);
        kernelcalls::ClearAction();
        ASSERT_TRUE(r.Ended) << r;
        EXPECT_FALSE(Shown(h, 9, Copied)) << "said to be copied to a name that holds a link";
    });
    kernelcalls::ClearAction();
    EXPECT_EQ(platformtest::ModeOf(theirs), 0600u) << "the mode of a file outside every drive changed";
    EXPECT_EQ(platformtest::ReadHost(theirs), "a private file");
    struct stat target {};
    if (lstat((b + "/report.txt").c_str(), &target) == 0) {
        EXPECT_FALSE(S_ISLNK(target.st_mode));
    }
}

// The sweep of leftovers only looks at what is not a regular file: a FIFO
// named like a temporary keeps its writer waiting (its data stays for its
// reader), and a device node of that name is never opened.
TEST_P(ThroughItsFileTest, TheSweepNeverOpensAFifoOrADevice) {
    Harness h;
    std::string a = h.Dir("a"), b = h.Dir("b");
    h.Fixed('A', a);
    h.Fixed('B', b);
    h.File("a/report.txt", "the report");
    std::string fifo = b + "/~DH00001.TMP";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    std::string device = b + "/~DH00002.TMP";
    bool node = asuser::IsRoot() && mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    asuser::GiveToUser(h.Temp());
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    if (node) {
        ASSERT_GE(inotify_add_watch(watch, device.c_str(), IN_OPEN), 0);
    }
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        int fd = open(fifo.c_str(), O_WRONLY); // waits for a reader
        _exit(fd >= 0 && write(fd, "kept", 4) == 4 ? 0 : 1);
    }
    h.Keys(" a:\\report.txt\rb:\r\x1b");
    asuser::RunAs(GetParam(), [&] {
        RunResult r = h.Run(RunCopies);
        ASSERT_TRUE(r.Ended) << r;
        EXPECT_TRUE(Shown(h, 9, Copied)) << h.Now();
    });
    int status = 0;
    EXPECT_EQ(waitpid(writer, &status, WNOHANG), 0) << "the FIFO's writer was let through by an open";
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    pollfd ready{reader, POLLIN, 0};
    (void)poll(&ready, 1, 5000);
    char data[8] = {};
    EXPECT_EQ(read(reader, data, sizeof data), 4);
    EXPECT_EQ(std::string(data), "kept");
    close(reader);
    kill(writer, SIGKILL);
    waitpid(writer, &status, 0);
    if (node) {
        char events[256];
        EXPECT_LT(read(watch, events, sizeof events), 0) << "the device node was opened";
    }
    close(watch);
    EXPECT_TRUE(platformtest::Exists(fifo));
    if (node) {
        EXPECT_TRUE(platformtest::Exists(device));
    }
}

INSTANTIATE_TEST_SUITE_P(Users, ThroughItsFileTest, asuser::BothUsers, asuser::NameOf);

using platformtest::DriveATest;

// A file created at a name that is a link is never created or emptied
// through it, whether the link leads out of the drive or to a file in it.
TEST_F(DriveATest, ACreateAtALinkEmptiesNothing) {
    std::string outside = scratch.Dir("outside");
    std::string theirs = scratch.File("outside/theirs.txt", "outside every drive");
    std::string inside = scratch.File("a/inside.txt", "inside the drive");
    ASSERT_EQ(symlink(theirs.c_str(), (a + "/OUT.TXT").c_str()), 0);
    ASSERT_EQ(symlink("inside.txt", (a + "/IN.TXT").c_str()), 0);
    SetOpenMode(OpenReadWrite);
    for (const char* name : {"A:\\OUT.TXT", "A:\\IN.TXT"}) {
        BindName(file, platformtest::Ref(name));
        EXPECT_NE(CreateFile(file, 1), 0) << name;
        (void)CloseFile(file);
    }
    EXPECT_EQ(platformtest::ReadHost(theirs), "outside every drive");
    EXPECT_EQ(platformtest::ReadHost(inside), "inside the drive");
}

// Without openat2 the walk goes one level at a time and follows no link on
// the way: a directory that is a link, two levels down, leads nowhere.
TEST_F(DriveATest, AWalkWithoutOpenat2FollowsNoLinkPartWayDown) {
    std::string outside = scratch.Dir("outside/d2");
    scratch.File("outside/d2/f.txt", "outside every drive");
    scratch.Dir("a/d1");
    ASSERT_EQ(symlink((scratch / "outside").c_str(), (a + "/d1/link").c_str()), 0);
    hostcontrol::SetNoOpenat2(true);
    host::DirHandle root = host::OpenDirectoryPath(a);
    ASSERT_TRUE(root);
    for (const char* rel : {"d1/link/d2/f.txt", "d1/link/d2", "d1/link"}) {
        int fd = host::OpenBeneath(*root, rel, O_RDONLY);
        EXPECT_LT(fd, 0) << rel << " was reached through the link";
        if (fd >= 0) close(fd);
    }
    // The program's own road to it: nothing of it is read.
    EXPECT_NE(Open("A:\\D1\\LINK\\D2\\F.TXT", 1), 0);
    hostcontrol::SetNoOpenat2(false);
}

// Two files are the same only when every field of their identity matches:
// each field changed alone makes another file.
TEST(FileIdentityTest, EveryFieldChangedAloneMakesAnotherFile) {
    platformtest::ScratchDir scratch;
    std::string path = scratch.File("f.txt", "a file");
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    host::FileIdentity known = host::IdentityOf(fd);
    close(fd);
    ASSERT_TRUE(known.Known);
    EXPECT_TRUE(host::SameIdentity(known, known));
    struct Change {
        const char* Field;
        void (*Apply)(host::FileIdentity&);
    } changes[] = {
        {"device", [](host::FileIdentity& id) { id.Device += 1; }},
        {"inode", [](host::FileIdentity& id) { id.Inode += 1; }},
        {"fsid", [](host::FileIdentity& id) { id.FsId[0] += 1; }},
        {"fsid, second word", [](host::FileIdentity& id) { id.FsId[1] += 1; }},
        {"birth seconds", [](host::FileIdentity& id) { id.BirthSeconds += 1; }},
        {"birth nanoseconds", [](host::FileIdentity& id) { id.BirthNanoseconds += 1; }},
        {"whether a birth time is kept", [](host::FileIdentity& id) { id.HasBirth = !id.HasBirth; }},
        {"size", [](host::FileIdentity& id) { id.Size += 1; }},
        {"modification seconds", [](host::FileIdentity& id) { id.Modified.tv_sec += 1; }},
        {"modification nanoseconds", [](host::FileIdentity& id) { id.Modified.tv_nsec += 1; }},
        {"change seconds", [](host::FileIdentity& id) { id.Changed.tv_sec += 1; }},
        {"change nanoseconds", [](host::FileIdentity& id) { id.Changed.tv_nsec += 1; }},
        {"the FAT kind", [](host::FileIdentity& id) { id.Fat = !id.Fat; }},
    };
    for (const Change& c : changes) {
        host::FileIdentity other = known;
        c.Apply(other);
        EXPECT_FALSE(host::SameIdentity(known, other)) << c.Field;
        EXPECT_FALSE(host::SameIdentity(other, known)) << c.Field;
    }
    // On FAT the disk is its volume serial number; device, inode and fsid
    // mean nothing there.
    host::FileIdentity fat = known;
    fat.Fat = true;
    fat.VolumeId = 0x1234abcd;
    host::FileIdentity twin = fat;
    twin.VolumeId = 0x1234abce;
    EXPECT_FALSE(host::SameIdentity(fat, twin)) << "a FAT disk with another serial number";
    twin = fat;
    twin.Inode += 1;
    twin.Device += 1;
    twin.FsId[0] += 1;
    EXPECT_TRUE(host::SameIdentity(fat, twin)) << "FAT makes inode numbers up as it reads";
}

// A buffered write whose flush the disk refuses is told by the very call
// during which the disk refused it, never by a later one.
TEST(FlushFailureTest, IsToldByTheCallDuringWhichTheDiskRefusedIt) {
    std::string why = fusefault::SkipReason();
    if (!why.empty()) GTEST_SKIP() << why;
    fusefault::Mount fuse({"--fail=write:ENOSPC:1"});
    ASSERT_TRUE(fuse.Ok()) << "the FUSE mount did not come up";
    hostcontrol::ResetDrives();
    hostcontrol::ResetFiles();
    std::string mapping;
    ASSERT_TRUE(hostcontrol::MapFixedDrive('F', fuse.Point(), &mapping)) << mapping;
    FileVar file{};
    BindName(file, platformtest::Ref("F:\\COPY.BIN"));
    SetOpenMode(OpenReadWrite);
    ASSERT_EQ(CreateFile(file, 1024), 0);
    const std::string record(1024, 'r');
    // The first write that reaches the disk is refused.
    auto refusedWrites = [&] { return fuse.Count("write"); };
    bool told = false;
    for (int i = 0; i < 8192 && !told; ++i) {
        uint16_t done = 0;
        uint16_t result = WriteRecords(file, record.data(), 1, done);
        if (refusedWrites() > 0) {
            EXPECT_NE(result, 0) << "record " << i << ": the disk refused the write during this call";
            EXPECT_EQ(done, 0) << "record " << i;
            told = true;
        } else {
            ASSERT_EQ(result, 0) << "record " << i;
        }
    }
    EXPECT_TRUE(told) << "the disk never refused a write";
    (void)CloseFile(file);
    hostcontrol::ResetFiles();
    hostcontrol::ResetDrives();
}

// Reading back a file through the very handle that wrote it: its data goes
// to the disk first, so that the cache dropped then holds nothing of it and
// the read comes from the disk.
TEST_F(DriveATest, TheReadBackOfAHandleThatWroteFlushesItsDataFirst) {
    const std::string data = platformtest::CountingBytes(1 << 20, 7, 4096);
    BindName(file, platformtest::Ref("A:\\COPY.BIN"));
    SetOpenMode(OpenReadWrite);
    ASSERT_EQ(CreateFile(file, 1024), 0);
    uint16_t done = 0;
    ASSERT_EQ(WriteRecords(file, data.data(), 1024, done), 0);
    std::vector<kernelcalls::Call> calls;
    {
        kernelcalls::Recording recording;
        ASSERT_EQ(DropCachedData(file), 0);
        calls = kernelcalls::Recorded();
    }
    (void)CloseFile(file);
    std::string copy = kernelcalls::Canonical(a + "/COPY.BIN");
    bool flushed = false, dropped = false;
    for (const kernelcalls::Call& call : calls) {
        if (call.Path != copy) continue;
        if (call.What == Kind::Fsync || call.What == Kind::Fdatasync) flushed = true;
        if (call.What == Kind::Fadvise) {
            dropped = true;
            EXPECT_TRUE(flushed) << "its cache was dropped before its data reached the disk\n"
                                 << kernelcalls::Listing(calls);
        }
    }
    EXPECT_TRUE(dropped) << kernelcalls::Listing(calls);
}

}  // namespace
}  // namespace steps
