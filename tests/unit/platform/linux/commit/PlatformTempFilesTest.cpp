// The temporary copy and its rename, the file the image was read from, the
// spelling an erased name keeps, the exact user.DOSATTRIB value, sources
// that are no regular file or that change while they are read.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>


#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "KernelCalls.h"
#include "PlatformTestSupport.h"

namespace platformtest {
namespace {

std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names = NamesIn(dir);
    std::sort(names.begin(), names.end());
    return names;
}

class TempFilesTest : public PlatformTest {
  protected:
    std::string a;
    void SetUp() override {
        PlatformTest::SetUp();
        a = Fixed('A', "a");
    }

    // Opens a file for reading, as the source is, and closes it again.
    void ReadAsSource(const std::string& dosName) {
        FileVar source{};
        BindName(source, Ref(dosName));
        SetOpenMode(OpenReadOnly);
        ASSERT_EQ(OpenFile(source, 1), 0);
        ASSERT_EQ(CloseFile(source), 0);
    }

    // A whole temporary holding `bytes`, closed; its DOS name.
    std::string WriteTemporary(const std::string& bytes) {
        FileVar temp{};
        SetOpenMode(OpenReadWrite);
        EXPECT_EQ(CreateTempFile(temp, Ref("A:\\"), 1), 0);
        uint16_t done = 0;
        if (!bytes.empty()) {
            EXPECT_EQ(WriteRecords(temp, bytes.data(), static_cast<uint16_t>(bytes.size()), done), 0);
        }
        EXPECT_EQ(CloseFile(temp), 0);
        return Plain(temp.Name);
    }

    uint16_t Rename(const std::string& from, const std::string& to) {
        FileVar file{};
        BindName(file, Ref(from));
        return RenameFile(file, Ref(to));
    }
};

TEST_F(TempFilesTest, ATemporaryHasItsOwnDosNameInTheDirectory) {
    std::string sub = scratch.Dir("a/SUB");
    FileVar temp{};
    SetOpenMode(OpenReadWrite);
    ASSERT_EQ(CreateTempFile(temp, Ref("A:\\SUB\\"), 1024), 0);
    std::string name = Plain(temp.Name);
    ASSERT_EQ(name.size(), std::string("A:\\SUB\\~DH00000.TMP").size()) << name;
    EXPECT_EQ(name.substr(0, 10), "A:\\SUB\\~DH");
    EXPECT_EQ(name.substr(name.size() - 4), ".TMP");
    EXPECT_EQ(Names(sub), std::vector<std::string>{name.substr(7)});
    uint16_t done = 0;
    EXPECT_EQ(WriteRecords(temp, std::string(1024, 't').data(), 1, done), 0);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(CloseFile(temp), 0);
    EXPECT_EQ(CreateTempFile(temp, Ref("A:\\NOWHERE\\"), 1024), DosPathNotFound);
    // A directory link that leads out of the drive reaches nothing there.
    std::string outside = scratch.Dir("outside");
    symlink(outside.c_str(), (a + "/OUT").c_str());
    EXPECT_EQ(CreateTempFile(temp, Ref("A:\\OUT\\"), 1024), DosPathNotFound);
    EXPECT_EQ(MakeDirectory(Ref("A:\\OUT\\NEW")), DosPathNotFound);
    EXPECT_TRUE(Names(outside).empty());
}

// Temporaries of a killed run go when the next copy is written there; one
// that another running program still holds (locked) stays, and so does a
// file of another name.
TEST_F(TempFilesTest, LeftoverTemporariesAreRemovedUnlessStillHeld) {
    // A leftover carries the mark every temporary gets when it is made.
    for (const char* name : {"~DH00001.TMP", "~dh00002.tmp", "~DH00003.TMP", "~DH0004.TMP"}) {
        WriteHost(a + "/" + name, name);
        ASSERT_EQ(setxattr((a + "/" + name).c_str(), "user.diskhop.temporary", "1", 1, 0), 0);
    }
    WriteHost(a + "/KEEP.TXT", "k");
    int held = open((a + "/~DH00003.TMP").c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    std::string ours = WriteTemporary("x").substr(3);
    close(held);
    std::vector<std::string> expected{"KEEP.TXT", "~DH0004.TMP", "~DH00003.TMP", ours};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(a), expected);
}

// A file that another program creates at the temporary's name after the
// look for a free name and before the temporary is created is never opened:
// the temporary takes another name, and that file stays as it was.
TEST_F(TempFilesTest, AFileCreatedAtTheTemporarysNameJustBeforeItStays) {
    std::string taken;
    kernelcalls::BeforeNext(kernelcalls::Kind::Create, [&] {
        taken = kernelcalls::PendingPath();
        WriteHost(taken, "another program's file");
    });
    std::string ours = WriteTemporary("the copy").substr(3);
    kernelcalls::ClearAction();
    ASSERT_FALSE(taken.empty()) << "no file was created";
    EXPECT_NE(kernelcalls::Canonical(a) + "/" + ours, taken);
    EXPECT_EQ(ReadHost(taken), "another program's file");
    EXPECT_EQ(ReadHost(a + "/" + ours), "the copy");
}

// The temporary never takes a name that another spelling already holds in
// the directory: the name after a taken one, spelled in small letters, is
// passed over too, and no two entries end up with one DOS name.
TEST_F(TempFilesTest, TheTemporaryTakesNoNameThatAnotherSpellingHolds) {
    std::string variant;
    kernelcalls::BeforeNext(kernelcalls::Kind::Create, [&] {
        std::string first = kernelcalls::PendingPath();
        WriteHost(first, "taken"); // this one goes first: the next name is tried
        unsigned number = static_cast<unsigned>(std::stoul(kernelcalls::NameOf(first).substr(3, 5)));
        char next[16];
        std::snprintf(next, sizeof next, "~dh%05u.tmp", (number + 1) % 100000);
        variant = kernelcalls::DirectoryOf(first) + "/" + next;
        WriteHost(variant, "another spelling");
    });
    std::string ours = WriteTemporary("the copy").substr(3);
    kernelcalls::ClearAction();
    ASSERT_FALSE(variant.empty()) << "no file was created";
    EXPECT_EQ(ReadHost(variant), "another spelling");
    EXPECT_EQ(ReadHost(a + "/" + ours), "the copy");
    std::set<std::string> dosNames;
    for (const std::string& name : Names(a)) {
        std::string upper = name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_TRUE(dosNames.insert(upper).second) << "two entries of the DOS name " << upper;
    }
}

// A leftover that another run replaces with its own temporary (held) while
// the sweep takes its lock: the sweep removes only the file it locked, so the
// other run's temporary stays.
TEST_F(TempFilesTest, ALeftoverReplacedWhileItIsLockedIsNotRemoved) {
    const std::string leftover = a + "/~DH00001.TMP";
    WriteHost(leftover, "left by a killed run");
    int held = -1;
    kernelcalls::BeforeNext(kernelcalls::Kind::Lock, [&] {
        WriteHost(leftover + ".new", "another run's temporary");
        held = open((leftover + ".new").c_str(), O_RDONLY);
        flock(held, LOCK_EX);
        rename((leftover + ".new").c_str(), leftover.c_str());
    });
    std::string ours = WriteTemporary("x").substr(3);
    kernelcalls::ClearAction();
    ASSERT_GE(held, 0) << "the sweep took no lock";
    close(held);
    EXPECT_EQ(ReadHost(leftover), "another run's temporary");
    std::vector<std::string> expected{"~DH00001.TMP", ours};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(a), expected);
}

struct AtTheName {
    const char* Name;
    void (*Make)(const std::string& dir); // what stands at A:\T.TXT
    bool Replaced;
    bool TargetIsSource = false; // the image was read from A:\T.TXT itself
};

// The rename replaces nothing but the image's own source or a dangling link.
class RenameTest : public TempFilesTest, public ::testing::WithParamInterface<AtTheName> {};

TEST_P(RenameTest, ReplacesOnlyWhatNobodyLoses) {
    GetParam().Make(a);
    WriteHost(a + "/SRC.TXT", "the source");
    ReadAsSource(GetParam().TargetIsSource ? "A:\\T.TXT" : "A:\\SRC.TXT");
    std::string before = Exists(a + "/T.TXT") ? ReadHost(a + "/T.TXT") : "";
    std::string temp = WriteTemporary("the copy");
    uint16_t result = Rename(temp, "A:\\T.TXT");
    if (GetParam().Replaced) {
        EXPECT_EQ(result, 0);
        struct stat info;
        ASSERT_EQ(lstat((a + "/T.TXT").c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(ReadHost(a + "/T.TXT"), "the copy");
        EXPECT_FALSE(Exists(scratch / "outside"));
    } else {
        EXPECT_EQ(result, DosAccessDenied);
        EXPECT_EQ(Exists(a + "/T.TXT") ? ReadHost(a + "/T.TXT") : "", before);
        EXPECT_TRUE(Exists(a + "/" + temp.substr(3)));
    }
    EXPECT_EQ(ReadHost(a + "/SRC.TXT"), "the source");
}

INSTANTIATE_TEST_SUITE_P(
    Names, RenameTest,
    ::testing::Values(
        AtTheName{"Nothing", [](const std::string&) {}, true},
        AtTheName{"AnotherFile", [](const std::string& d) { WriteHost(d + "/T.TXT", "someone's"); }, false},
        AtTheName{"AReadOnlyFile",
                  [](const std::string& d) {
                      WriteHost(d + "/T.TXT", "read-only");
                      chmod((d + "/T.TXT").c_str(), 0444);
                  },
                  false},
        AtTheName{"TheImageSource", [](const std::string& d) { WriteHost(d + "/T.TXT", "read"); }, true, true},
        AtTheName{"ALinkToTheImageSource",
                  [](const std::string& d) { symlink("SRC.TXT", (d + "/T.TXT").c_str()); }, true},
        AtTheName{"ALinkToAFile",
                  [](const std::string& d) {
                      WriteHost(d + "/OTHER.TXT", "other");
                      symlink("OTHER.TXT", (d + "/T.TXT").c_str());
                  },
                  false},
        AtTheName{"ADanglingLinkOutOfTheDrive",
                  [](const std::string& d) { symlink("../outside", (d + "/T.TXT").c_str()); }, true},
        AtTheName{"ADirectory", [](const std::string& d) { mkdir((d + "/T.TXT").c_str(), 0755); }, false}),
    [](const ::testing::TestParamInfo<AtTheName>& info) { return info.param.Name; });

TEST_F(TempFilesTest, TheImageSourceIsReplacedAtItsOwnName) {
    WriteHost(a + "/SRC.TXT", "the source");
    ReadAsSource("A:\\SRC.TXT");
    EXPECT_EQ(IsImageSource(Ref("A:\\SRC.TXT")), 1);
    EXPECT_EQ(IsImageSource(Ref("a:\\src.txt")), 1);
    WriteHost(a + "/OTHER.TXT", "the source");
    EXPECT_EQ(IsImageSource(Ref("A:\\OTHER.TXT")), 0);
    EXPECT_EQ(IsImageSource(Ref("A:\\NONE.TXT")), 0);
    std::string temp = WriteTemporary("the copy");
    EXPECT_EQ(Rename(temp, "A:\\SRC.TXT"), 0);
    EXPECT_EQ(ReadHost(a + "/SRC.TXT"), "the copy");
    // Replaced: the name now reaches the copy, no longer the source.
    EXPECT_EQ(IsImageSource(Ref("A:\\SRC.TXT")), 0);
}

// The image's source and the file agreed to be replaced are known by more
// than their inode and times: rewritten in place with its modification
// time put back (only the change time tells, to the nanosecond), neither
// is taken for the file it was, and the rename leaves it at its name.
TEST_F(TempFilesTest, AFileRewrittenInPlaceWithItsTimePutBackIsNoLongerTheOneKnown) {
    for (bool agreed : {false, true}) {
        SCOPED_TRACE(agreed ? "agreed to replace" : "image source");
        WriteHost(a + "/SRC.TXT", "the source");
        WriteHost(a + "/OTHER.TXT", "another source");
        ReadAsSource(agreed ? "A:\\OTHER.TXT" : "A:\\SRC.TXT");
        if (agreed) {
            ASSERT_EQ(AgreeToReplace(Ref("A:\\SRC.TXT")), 1);
            ASSERT_EQ(IsAgreedFile(Ref("A:\\SRC.TXT")), 1);
        } else {
            ASSERT_EQ(IsImageSource(Ref("A:\\SRC.TXT")), 1);
        }
        std::string temp = WriteTemporary("the copy");
        struct stat before;
        ASSERT_EQ(stat((a + "/SRC.TXT").c_str(), &before), 0);
        usleep(20000); // past the kernel's coarse clock tick: a change time of its own
        int fd = open((a + "/SRC.TXT").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, "THE", 3, 0), 3); // the same size
        struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
        ASSERT_EQ(futimens(fd, times), 0);
        close(fd);
        struct stat after;
        ASSERT_EQ(stat((a + "/SRC.TXT").c_str(), &after), 0);
        ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        ASSERT_NE(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
        EXPECT_EQ(IsImageSource(Ref("A:\\SRC.TXT")), 0);
        EXPECT_EQ(IsAgreedFile(Ref("A:\\SRC.TXT")), 0);
        EXPECT_EQ(Rename(temp, "A:\\SRC.TXT"), DosAccessDenied);
        EXPECT_EQ(ReadHost(a + "/SRC.TXT"), "THE source");
        unlink((a + "/" + temp.substr(3)).c_str());
    }
}

// After REPORT.TXT is erased, its DOS name stands for that spelling: it does
// not reach Report.txt, and the copy takes the erased spelling.
TEST_F(TempFilesTest, AnErasedNameKeepsItsSpellingAndReachesNoOtherVariant) {
    WriteHost(a + "/REPORT.TXT", "upper");
    WriteHost(a + "/Report.txt", "mixed");
    WriteHost(a + "/report.txt", "lower");
    FileVar target{};
    BindName(target, Ref("A:\\REPORT.TXT"));
    ASSERT_EQ(EraseFile(target), 0);
    const unsigned char probe[] = "A:\\REPORT.TXT";
    EXPECT_FALSE(DirectOpenProbe(probe));
    std::string temp = WriteTemporary("the copy");
    EXPECT_EQ(Rename(temp, "A:\\report.txt"), 0);
    EXPECT_EQ(ReadHost(a + "/REPORT.TXT"), "the copy");
    EXPECT_EQ(ReadHost(a + "/Report.txt"), "mixed");
    EXPECT_EQ(ReadHost(a + "/report.txt"), "lower");
    EXPECT_EQ(Names(a).size(), 3u);
}

// Only regular files open: a FIFO (whose data stays for its reader), a
// device, a socket, a directory are refused without being read.
TEST_F(TempFilesTest, OnlyRegularFilesOpen) {
    std::string fifo = a + "/FIFO";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "data", 4), 4);
    // A device node: /dev/zero, on a drive that is /dev (making a node in
    // the drive needs root; a link to /dev/zero would lead out of it).
    std::string why;
    ASSERT_TRUE(hostcontrol::MapFixedDrive('D', "/dev", &why)) << why;
    int sock = platformtest::SocketAt(a + "/SOCK");
    ASSERT_GE(sock, 0) << std::strerror(errno);
    scratch.Dir("a/DIR");
    for (const char* name : {"A:\\FIFO", "D:\\ZERO", "A:\\SOCK", "A:\\DIR"}) {
        for (uint8_t mode : {OpenReadOnly, OpenReadWrite}) {
            FileVar f{};
            BindName(f, Ref(name));
            SetOpenMode(mode);
            EXPECT_EQ(OpenFile(f, 1), DosAccessDenied) << name;
        }
    }
    char data[8] = {};
    EXPECT_EQ(read(reader, data, sizeof data), 4);
    close(writer);
    close(reader);
    close(sock);
}

// A source whose bytes or name change between its open and the end of its
// reading fails the read that meets its end.
TEST_F(TempFilesTest, ASourceThatChangesWhileReadFailsAtItsEnd) {
    struct {
        const char* Name;
        void (*Change)(const std::string& path);
    } cases[] = {
        {"overwritten in place", [](const std::string& p) {
             int fd = open(p.c_str(), O_WRONLY);
             ASSERT_EQ(pwrite(fd, "XYZ", 3, 0), 3);
             close(fd);
         }},
        {"replaced by another file", [](const std::string& p) {
             WriteHost(p + ".new", "abcdefgh");
             rename((p + ".new").c_str(), p.c_str());
         }},
        {"grown", [](const std::string& p) {
             int fd = open(p.c_str(), O_WRONLY | O_APPEND);
             ASSERT_EQ(write(fd, "+", 1), 1);
             close(fd);
         }},
        {"untouched", [](const std::string&) {}},
    };
    for (const auto& c : cases) {
        WriteHost(a + "/SRC.TXT", "abcdefgh");
        FileVar source{};
        BindName(source, Ref("A:\\SRC.TXT"));
        SetOpenMode(OpenReadOnly);
        ASSERT_EQ(OpenFile(source, 4), 0);
        char buffer[4];
        uint16_t done = 0;
        uint32_t bytes = 0;
        ASSERT_EQ(ReadRecords(source, buffer, 1, done, bytes), 0);
        c.Change(a + "/SRC.TXT");
        EXPECT_EQ(ReadRecords(source, buffer, 1, done, bytes), 0) << c.Name; // from what was read ahead
        uint16_t end = ReadRecords(source, buffer, 1, done, bytes);
        EXPECT_EQ(end, std::string(c.Name) == "untouched" ? 0 : DosReadFault) << c.Name;
        CloseFile(source);
    }
}

constexpr const char* Xattr = "user.DOSATTRIB";

// The copy of a source's attributes carries its user.DOSATTRIB byte for
// byte, whatever form it has; the source is never written.
TEST_F(TempFilesTest, TheCopyGetsTheSourcesValueByteForByte) {
    WriteHost(a + "/SRC.TXT", "s");
    if (setxattr((a + "/SRC.TXT").c_str(), "user.probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "no user extended attributes here";
    const std::string values[] = {"0x80", "0x2020", std::string("0x22\0\1\2binary", 12), "0x000000022", "0x22",
                                  "0X26"};
    for (const std::string& value : values) {
        ASSERT_EQ(setxattr((a + "/SRC.TXT").c_str(), Xattr, value.data(), value.size(), 0), 0);
        struct stat before;
        stat((a + "/SRC.TXT").c_str(), &before);
        FileVar source{};
        BindName(source, Ref("A:\\SRC.TXT"));
        uint16_t attributes = 0;
        ASSERT_EQ(GetAttributes(source, attributes), 0);
        ReadAsSource("A:\\SRC.TXT");
        std::string temp = WriteTemporary("c");
        FileVar copy{};
        BindName(copy, Ref(temp));
        EXPECT_EQ(SetAttributes(copy, attributes), 0);
        char stored[64];
        ssize_t length = getxattr((a + "/" + temp.substr(3)).c_str(), Xattr, stored, sizeof stored);
        EXPECT_EQ(std::string(stored, length > 0 ? length : 0), value);
        // The source: same value, same change time (nothing written to it).
        length = getxattr((a + "/SRC.TXT").c_str(), Xattr, stored, sizeof stored);
        EXPECT_EQ(std::string(stored, length > 0 ? length : 0), value);
        struct stat after;
        stat((a + "/SRC.TXT").c_str(), &after);
        EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
        EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
        unlink((a + "/" + temp.substr(3)).c_str());
    }
}

// Attributes are never changed through a symbolic link.
TEST_F(TempFilesTest, NoAttributeChangeFollowsALink) {
    WriteHost(a + "/REAL.TXT", "r");
    chmod((a + "/REAL.TXT").c_str(), 0444);
    symlink("REAL.TXT", (a + "/LINK.TXT").c_str());
    FileVar link{};
    BindName(link, Ref("A:\\LINK.TXT"));
    uint16_t attributes = 0;
    EXPECT_EQ(GetAttributes(link, attributes), 0); // read through it, as any read
    EXPECT_EQ(attributes & AttrReadOnly, AttrReadOnly);
    EXPECT_EQ(SetAttributes(link, 0), DosAccessDenied);
    EXPECT_EQ(ModeOf(a + "/REAL.TXT"), 0444u);
    // Erasing the link removes the link only.
    EXPECT_EQ(EraseFile(link), 0);
    EXPECT_FALSE(Exists(a + "/LINK.TXT"));
    EXPECT_EQ(ReadHost(a + "/REAL.TXT"), "r");
}

}  // namespace
}  // namespace platformtest
