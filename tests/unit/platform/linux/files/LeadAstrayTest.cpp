// The ways a name or a file could lead astray below the commit: a create
// at a link, a walk that meets a link part-way down without openat2, a file
// taken for another because a field of its identity was not looked at, a
// flush whose failure must be told by the call that made it, and the
// read-back of a file still being written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fusefault/FuseMount.h"
#include "KernelCalls.h"
#include "platform/linux/files/Files.h"
#include "PlatformTestSupport.h"

namespace platformtest {
namespace {

using kernelcalls::Kind;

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
}  // namespace platformtest
