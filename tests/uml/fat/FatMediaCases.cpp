// The program's copies onto FAT media mounted as vfat inside the real
// kernel. Run there by fat_guest.sh, one case at a time, on the folders
// named by RIG_SOURCE and RIG_TARGET (A: and B:); what the copies left is
// judged from outside as well, after the kernel halts (fat_media.sh reads
// the images back with mtools).
#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/MainDriver.h"
#include "StepFixture.h"
#include "PlatformTestSupport.h"
#include "uml/RigCases.h"

namespace steps {
namespace {

// Every name in a folder, as the kernel lists them.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names = platformtest::NamesIn(dir);
    std::sort(names.begin(), names.end());
    return names;
}

class FatMedia : public ::testing::Test {
  protected:
    std::string source = Env("RIG_SOURCE"), target = Env("RIG_TARGET");
    void SetUp() override {
        BuildIdentityTexts();
        ASSERT_FALSE(source.empty() || target.empty()) << "RIG_SOURCE and RIG_TARGET name the disks";
    }
    // One whole run of the program with A: on the source and B: on the target.
    void Run(Harness& h, const std::string& keys) {
        h.Fixed('A', source);
        h.Fixed('B', target);
        h.Keys(keys);
        RunResult r = h.Run(RunCopies);
        ASSERT_TRUE(r.Ended) << r;
    }
};

// Each file of the source's root, copied to B:'s root in a run of its own.
TEST_F(FatMedia, EveryFileOfTheSourceCopies) {
    std::vector<std::string> names;
    for (const std::string& name : Entries(source)) {
        struct stat info;
        if (stat((source + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) names.push_back(name);
    }
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        Harness h;
        Run(h, " a:\\" + name + "\rb:\r\x1b");
        EXPECT_TRUE(Shown(h, 9, Copied)) << name << "\n" << h.Now();
        // The time to the second, as the kernel gives it (FAT keeps even seconds).
        struct stat from, to;
        ASSERT_EQ(stat((source + "/" + name).c_str(), &from), 0);
        ASSERT_EQ(stat((target + "/" + name).c_str(), &to), 0) << name;
        EXPECT_EQ(to.st_mtime, from.st_mtime) << name;
    }
    EXPECT_EQ(Temporaries(target), 0u);
}

// B:\REPORT.TXT typed reaches the report.txt on the disk: asked about, and
// replaced in its one entry.
TEST_F(FatMedia, ATypedCapitalNameIsTheSmallLetteredFile) {
    std::vector<std::string> before = Entries(target);
    Harness h;
    Run(h, " a:\\REPORT.TXT\rb:\\REPORT.TXT\ry\x1b");
    EXPECT_TRUE(Shown(h, 5, Centred("B:\\REPORT.TXT exists.", true))) << h.Now();
    EXPECT_TRUE(Shown(h, 9, Copied)) << h.Now();
    EXPECT_EQ(Entries(target), before);
}

// The 8.3 alias of a long-named file is that file: asked about, replaced,
// and still one entry.
TEST_F(FatMedia, AShortNameIsTheLongNamedFile) {
    std::vector<std::string> before = Entries(target);
    Harness h;
    Run(h, " a:\\LONGNEW.TXT\rb:\\LONGFI~1.TXT\ry\x1b");
    EXPECT_TRUE(Shown(h, 5, Centred("B:\\LONGFI~1.TXT exists.", true))) << h.Now();
    EXPECT_TRUE(Shown(h, 9, Copied)) << h.Now();
    EXPECT_EQ(Entries(target).size(), before.size());
}

// Directories that do not exist are made on the FAT disk, level by level,
// and the copy lands in the deepest.
TEST_F(FatMedia, NestedDirectoriesAreMadeForTheCopy) {
    Harness h;
    Run(h, " a:\\NEW.TXT\rb:\\SUB\\DEEP\\NEW.TXT\ry\x1b");
    EXPECT_TRUE(Shown(h, 9, Copied)) << h.Now();
    EXPECT_EQ(platformtest::ReadHost(target + "/SUB/DEEP/NEW.TXT"), platformtest::ReadHost(source + "/NEW.TXT"));
}

// A root directory with no free entry (clusters left): the copy is not
// made, and is said not to be, with the reason the rig names (RIG_REASON);
// nothing of the disk changes.
TEST_F(FatMedia, AFullRootDirectoryGivesTheWarning) {
    std::vector<std::string> before = Entries(target);
    Harness h;
    Run(h, " a:\\NEW.TXT\rb:\r\x1b\x1b");
    EXPECT_FALSE(Shown(h, 9, Copied)) << h.Now();
    EXPECT_TRUE(Shown(h, 9, NotCopied)) << h.Now();
    EXPECT_TRUE(Shown(h, 10, Centred(Env("RIG_REASON")))) << "not said: " << Env("RIG_REASON") << h.Now();
    EXPECT_EQ(Entries(target), before);
}

// A file copied from a FAT disk keeps the spelling the disk lists it by
// (its long name, Spelt.Txt), never its DOS upper-case form, whichever
// spelling the kernel's case-blind lookup would answer to.
TEST_F(FatMedia, ACopyKeepsTheSpellingItsSourceIsListedBy) {
    Harness h;
    Run(h, " a:\\spelt.txt\rb:\\spelt\\\ry\x1b");
    EXPECT_TRUE(Shown(h, 9, Copied)) << h.Now();
    std::vector<std::string> names = Entries(target + "/SPELT");
    EXPECT_NE(std::find(names.begin(), names.end(), "Spelt.Txt"), names.end()) << "the copy is not listed as Spelt.Txt";
    EXPECT_EQ(std::find(names.begin(), names.end(), "SPELT.TXT"), names.end()) << "the copy took the DOS spelling";
    EXPECT_EQ(platformtest::ReadHost(target + "/SPELT/Spelt.Txt"), platformtest::ReadHost(source + "/Spelt.Txt"));
}

// A file one byte larger than the free clusters hold gets the room prompt
// and is not written; one that fills them exactly is copied.
TEST_F(FatMedia, OneClusterTooFewGivesTheRoomPrompt) {
    {
        Harness h;
        Run(h, " a:\\BIG.DAT\rb:\r\x1b");
        EXPECT_TRUE(Shown(h, 9, Centred("Not enough room to copy B:\\BIG.DAT", true))) << h.Now();
    }
    EXPECT_EQ(Temporaries(target), 0u);
    Harness h;
    Run(h, " a:\\EXACT.DAT\rb:\r\x1b");
    EXPECT_TRUE(Shown(h, 9, Copied)) << h.Now();
    EXPECT_EQ(FreeSpace(1), 0);
}

// The free space and the cluster of a vfat disk, as the platform reads them.
TEST_F(FatMedia, ClusterBytesIsTheDisksCluster) {
    Harness h;
    h.Fixed('A', source);
    h.Fixed('B', target);
    EXPECT_EQ(ClusterBytes(1), std::atoi(Env("RIG_CLUSTER").c_str()));
    EXPECT_EQ(FreeSpace(1), std::atoi(Env("RIG_FREE").c_str()));
}

// A medium that is itself write-protected: the prompt to remove the
// protection, and Esc quits with nothing written.
TEST_F(FatMedia, AWriteProtectedMediumAsksToRemoveProtection) {
    Harness h;
    Run(h, " a:\\NEW.TXT\rb:\r\x1b");
    EXPECT_TRUE(Shown(h, 7, Centred("Disk is protected.", true))) << h.Now();
    EXPECT_TRUE(Shown(h, 9, Centred("Remove protection or replace disk."))) << h.Now();
    EXPECT_FALSE(Shown(h, 9, Copied));
}

// FAT makes its inode numbers up as it reads: once the disk is mounted
// again, the file the image was read from has another one, and is still
// known as the source by its disk's serial number and its entry. A copy of
// that disk with another serial number holds a file of the same name, size
// and times: it is not the source.
TEST_F(FatMedia, TheSourceIsKnownAgainOnceItsDiskIsMountedAgain) {
    const std::string device = Env("RIG_DEVICE"), twin = Env("RIG_TWIN");
    ASSERT_FALSE(device.empty() || twin.empty()) << "RIG_DEVICE and RIG_TWIN name the disk and its twin";
    Harness h;
    h.Fixed('A', source);
    const TextRef name = Ref("A:\\REPORT.TXT");
    FileVar file{};
    SetOpenMode(OpenReadOnly);
    BindName(file, name);
    ASSERT_EQ(OpenFile(file, 1), 0);
    ASSERT_EQ(CloseFile(file), 0);
    ASSERT_EQ(IsImageSource(name), 1);
    struct stat before {}, after {};
    ASSERT_EQ(stat((source + "/REPORT.TXT").c_str(), &before), 0);
    auto remount = [&](const std::string& from) {
        ASSERT_EQ(umount(source.c_str()), 0);
        int caches = open("/proc/sys/vm/drop_caches", O_WRONLY);
        if (caches >= 0) {
            (void)!write(caches, "3", 1);
            close(caches);
        }
        ASSERT_EQ(mount(from.c_str(), source.c_str(), "vfat", 0, nullptr), 0) << from;
    };
    // Another file read first takes the inode number the source had.
    remount(device);
    (void)!access((source + "/NEW.TXT").c_str(), F_OK);
    ASSERT_EQ(stat((source + "/REPORT.TXT").c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "the kernel gave the file its number again";
    EXPECT_EQ(IsImageSource(name), 1);
    remount(twin);
    EXPECT_EQ(IsImageSource(name), 0);
    remount(device);
    EXPECT_EQ(IsImageSource(name), 1);
}

// Two floppies cloned from one another (the same files, sizes and times;
// another volume serial number) swapped in one drive: the same device, so
// the same fsid. The disk in the drive is told by its serial number: the
// clone's file is not the source.
TEST_F(FatMedia, ACloneWithAnotherSerialInTheSameDriveIsAnotherDisk) {
    const std::string image = Env("RIG_IMAGE"), clone = Env("RIG_CLONE");
    ASSERT_FALSE(image.empty() || clone.empty()) << "RIG_IMAGE and RIG_CLONE name the disk and its clone";
    std::string scratch, drive;
    MakeScratch("clone", scratch, drive);
    std::string device = platformtest::FreeLoopDevice();
    ASSERT_FALSE(device.empty());
    int loop = open(device.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(loop, 0) << device;
    // The disk put in: the image on the one loop device, mounted as vfat.
    auto insert = [&](const std::string& disk) {
        int backing = open(disk.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(backing, 0) << disk;
        ASSERT_EQ(ioctl(loop, LOOP_SET_FD, backing), 0) << disk;
        close(backing);
        ASSERT_EQ(mount(device.c_str(), drive.c_str(), "vfat", 0, nullptr), 0) << disk;
    };
    auto takeOut = [&] {
        ASSERT_EQ(umount(drive.c_str()), 0);
        ASSERT_EQ(ioctl(loop, LOOP_CLR_FD, 0), 0);
    };
    Harness h;
    h.Fixed('A', drive);
    const TextRef name = Ref("A:\\REPORT.TXT");
    insert(image);
    FileVar file{};
    SetOpenMode(OpenReadOnly);
    BindName(file, name);
    ASSERT_EQ(OpenFile(file, 1), 0);
    ASSERT_EQ(CloseFile(file), 0);
    EXPECT_EQ(IsImageSource(name), 1);
    takeOut();
    insert(clone);
    EXPECT_EQ(IsImageSource(name), 0) << "the clone's file was taken for the source";
    EXPECT_EQ(AgreeToReplace(name), 1);
    takeOut();
    insert(image);
    EXPECT_EQ(IsImageSource(name), 1);
    EXPECT_EQ(IsAgreedFile(name), 0) << "the clone's file agreed about is this disk's";
    takeOut();
    close(loop);
}

}  // namespace
}  // namespace steps
