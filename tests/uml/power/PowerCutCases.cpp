// Power cuts under a whole copy, inside the real kernel: the disk is a
// dm-flakey device over a block device, switched to drop every later write
// (as a power cut loses them) when platform operation k begins, for each k
// of the copy in turn. Then, as after the power comes back: the file system
// is checked (e2fsck -fn after the journal is replayed, fsck.fat -n), mounted
// and read: the source must be as it was, and the target's name must hold
// the earlier file, nothing, or the whole copy.
//
// Run by power_guest.sh with RIG_DEVICE (a block device holding a fresh file
// system), RIG_FSTYPE (ext4 or vfat), RIG_SOURCE (A: for the A: to B: copy,
// on a disk that is not cut) and RIG_REPORT (a file that gets one line per
// cut after which the file system check found something).
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "control/MainDriver.h"
#include "DeviceMapper.h"
#include "PlatformTestSupport.h"
#include "StepFixture.h"

namespace steps {
namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// What a copy must keep of a file: its bytes, its attributes and its time.
struct FileState {
    bool Exists = false;
    std::string Bytes;
    mode_t Mode = 0;
    time_t Modified = 0;
    uint32_t FatAttributes = 0;
    std::string Xattr;
    bool operator==(const FileState& o) const {
        return Exists == o.Exists && Bytes == o.Bytes && Mode == o.Mode && Modified == o.Modified &&
               FatAttributes == o.FatAttributes && Xattr == o.Xattr;
    }
};

std::ostream& operator<<(std::ostream& out, const FileState& s) {
    if (!s.Exists) return out << "{none}";
    return out << "{" << s.Bytes.size() << " bytes, mode 0" << std::oct << s.Mode << std::dec << ", time "
               << s.Modified << ", FAT attributes " << s.FatAttributes << ", xattr '" << s.Xattr << "'}";
}

FileState StateOf(const std::string& path) {
    FileState s;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return s;
    s.Exists = true;
    s.Bytes = platformtest::ReadHost(path);
    s.Mode = info.st_mode & 07777;
    s.Modified = info.st_mtim.tv_sec;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        if (ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &s.FatAttributes) != 0) s.FatAttributes = 0;
        char value[64];
        ssize_t length = fgetxattr(fd, "user.DOSATTRIB", value, sizeof value);
        if (length > 0) s.Xattr.assign(value, static_cast<size_t>(length));
        close(fd);
    }
    return s;
}

// Runs a command; its exit status, its output appended to `log`.
int Command(const std::vector<std::string>& argv, const std::string& log) {
    pid_t child = fork();
    if (child == 0) {
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// fsck.fat -n found nothing but the dirty bit, which vfat sets while it is
// mounted and clears at its unmount (a cut leaves it set): no lost, free or
// cross-linked clusters, no damaged entry.
bool OnlyTheDirtyBit(const std::string& output) {
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line.compare(0, 9, "fsck.fat ") == 0 || line.find("Dirty bit is set") != std::string::npos ||
            line.find("removing dirty bit") != std::string::npos || line == "Leaving filesystem unchanged." ||
            (line.find(" files, ") != std::string::npos && line.size() > 9 &&
             line.compare(line.size() - 9, 9, " clusters") == 0))
            continue;
        return false;
    }
    return true;
}

size_t Temporaries(const std::string& dir) {
    size_t found = 0;
    for (const std::string& name : platformtest::NamesIn(dir))
        if (name.size() == 12 && (name.compare(0, 3, "~DH") == 0 || name.compare(0, 3, "~dh") == 0)) ++found;
    return found;
}

class PowerCut : public ::testing::Test {
  protected:
    std::string device = Env("RIG_DEVICE"), type = Env("RIG_FSTYPE"), sourceDir = Env("RIG_SOURCE");
    std::string report = Env("RIG_REPORT");
    std::string scratch, mounted, pristine;

    void SetUp() override {
        BuildIdentityTexts();
        ASSERT_FALSE(device.empty() || type.empty() || sourceDir.empty() || report.empty());
        char name[] = "/tmp/powercut-XXXXXX";
        std::string base = Env("TMPDIR").empty() ? name : Env("TMPDIR") + "/powercut-XXXXXX";
        std::vector<char> templ(base.begin(), base.end());
        templ.push_back('\0');
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        scratch = templ.data();
        mounted = scratch + "/disk";
        mkdir(mounted.c_str(), 0755);
    }

    bool Mount(const std::string& node) {
        return mount(node.c_str(), mounted.c_str(), type.c_str(), 0, nullptr) == 0;
    }

    // The disk as it is before each copy, kept in memory and written back
    // whole; the device's cache is dropped, so nothing stale is read later.
    void Keep() {
        pristine = platformtest::ReadHost(device);
        ASSERT_FALSE(pristine.empty());
    }
    void Restore() {
        int fd = open(device.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, pristine.data(), pristine.size(), 0), static_cast<ssize_t>(pristine.size()));
        fsync(fd);
        ioctl(fd, BLKFLSBUF, 0);
        close(fd);
    }

    // Files put on the disk through the platform, as the program would find them.
    void Prepare(const std::function<void()>& fill) {
        rig::MappedDevice disk("rigprep", device, scratch + "/prep");
        ASSERT_TRUE(disk.Ok()) << disk.Why();
        ASSERT_TRUE(Mount(disk.Node())) << "cannot mount " << device << " as " << type;
        {
            Harness h;
            h.Fixed('A', sourceDir);
            h.Fixed('B', mounted);
            fill();
        }
        sync();
        ASSERT_EQ(umount(mounted.c_str()), 0);
    }

    // One copy; when cut >= 0, the power is cut as operation `cut` begins.
    // The number of operations the copy made.
    size_t Copy(const std::string& keys, long cut) {
        rig::MappedDevice disk("rigcut", device, scratch + "/cut");
        EXPECT_TRUE(disk.Ok()) << disk.Why();
        EXPECT_TRUE(Mount(disk.Node()));
        size_t count = 0;
        {
            Harness h;
            h.Fixed('A', sameDrive_ ? mounted : sourceDir);
            h.Fixed('B', mounted);
            h.Keys(keys);
            hostcontrol::ResetOperationLog();
            if (cut >= 0)
                hostcontrol::AtNthOperation(static_cast<int>(cut), [&disk] {
                    EXPECT_TRUE(disk.Switch("flakey", "{dev} 0 0 3600 1 drop_writes")) << disk.Why();
                });
            RunResult r = h.Run(RunCopies);
            EXPECT_TRUE(r.Ended) << r;
            count = hostcontrol::OperationLog().size();
            if (cut < 0) log_ = hostcontrol::OperationLog();
        }
        EXPECT_EQ(umount(mounted.c_str()), 0);
        return count;
    }

    // After the cut: the check of the file system (the journal replayed first,
    // as the next mount does), then the file at `name` on the disk.
    FileState AfterTheCut(long cut, const std::string& name, size_t& temporaries) {
        rig::MappedDevice disk("rigcheck", device, scratch + "/check");
        EXPECT_TRUE(disk.Ok()) << disk.Why();
        if (type == "ext4") {
            EXPECT_TRUE(Mount(disk.Node())) << "cut at " << cut;
            umount(mounted.c_str());
        }
        std::string log = scratch + "/fsck.log";
        unlink(log.c_str());
        int status = type == "ext4" ? Command({"e2fsck", "-fn", disk.Node()}, log)
                                    : Command({"fsck.fat", "-n", disk.Node()}, log);
        if (status != 0) {
            std::ofstream out(report, std::ios::app);
            out << "cut at operation " << cut << " (kind " << (cut >= 0 ? static_cast<int>(log_.at(cut)) : -1) << "): " << type
                << " check exit " << status << ":\n" << platformtest::ReadHost(log) << "\n";
            if (type == "ext4" || !OnlyTheDirtyBit(platformtest::ReadHost(log)))
                ADD_FAILURE() << "the file system check after the cut at operation " << cut << ":\n"
                              << platformtest::ReadHost(log);
        }
        FileState state;
        if (!Mount(disk.Node())) {
            ADD_FAILURE() << "the disk does not mount after the cut at operation " << cut;
            return state;
        }
        state = StateOf(mounted + "/" + name);
        temporaries = Temporaries(mounted);
        umount(mounted.c_str());
        return state;
    }

    // Every cut of the copy in turn: the name holds one of `allowed`.
    void EveryCut(const std::string& keys, const std::string& name, const std::vector<FileState>& allowed,
                  const FileState& whole) {
        Restore();
        size_t count = Copy(keys, -1);
        size_t left = 0;
        FileState copied = AfterTheCut(-1, name, left);
        ASSERT_EQ(copied, whole) << "the copy without a cut";
        ASSERT_GT(count, 5u);
        {
            std::ofstream out(report, std::ios::app);
            out << type << " " << name << ": " << count << " operations of kinds";
            for (hostcontrol::Op op : log_) out << " " << static_cast<int>(op);
            out << "\n";
        }
        log_.push_back(hostcontrol::Op::Open); // the cut after the last operation
        for (size_t k = 0; k <= count; ++k) {
            Restore();
            Copy(keys, static_cast<long>(k));
            size_t temporaries = 0;
            FileState after = AfterTheCut(static_cast<long>(k), name, temporaries);
            bool held = false;
            for (const FileState& s : allowed) held = held || after == s;
            EXPECT_TRUE(held) << "cut at operation " << k << " (kind " << static_cast<int>(log_[k])
                              << "): the name holds " << after;
            if (temporaries != 0)
                std::ofstream(report, std::ios::app) << "cut at operation " << k << ": a temporary is left\n";
        }
    }

    std::vector<hostcontrol::Op> log_;
    bool sameDrive_ = false; // A: is the cut disk itself
};

// The same-drive copy onto the source's own name: the source is the only
// copy, so it must be there, whole, after any cut.
TEST_F(PowerCut, SameDriveReplaceOfTheSource) {
    const std::string data = platformtest::RandomBytes(5000, 3);
    FileState source;
    ASSERT_NO_FATAL_FAILURE(Prepare([&] {
        platformtest::WriteHost(mounted + "/ONLY.TXT", data);
        SetAttributesOf("B:\\ONLY.TXT", AttrReadOnly | AttrHidden | AttrArchive);
        struct timespec times[2] = {{0, UTIME_OMIT}, {1100000000, 0}};
        utimensat(AT_FDCWD, (mounted + "/ONLY.TXT").c_str(), times, 0);
    }));
    Keep();
    {
        rig::MappedDevice disk("rigread", device, scratch + "/read");
        ASSERT_TRUE(Mount(disk.Node()));
        source = StateOf(mounted + "/ONLY.TXT");
        umount(mounted.c_str());
    }
    ASSERT_TRUE(source.Exists);
    sameDrive_ = true;
    EveryCut(" a:\\ONLY.TXT\r\ry\x1b\x1b\x1b", "ONLY.TXT", {source}, source);
}

// A: to B: onto an earlier file of the name: the earlier file, nothing, or
// the whole copy.
TEST_F(PowerCut, AToBReplacingAFile) {
    const std::string data = platformtest::RandomBytes(7000, 4);
    platformtest::WriteHost(sourceDir + "/REPORT.TXT", data);
    struct timespec times[2] = {{0, UTIME_OMIT}, {1200000000, 0}};
    utimensat(AT_FDCWD, (sourceDir + "/REPORT.TXT").c_str(), times, 0);
    ASSERT_NO_FATAL_FAILURE(Prepare([&] {
        platformtest::WriteHost(mounted + "/REPORT.TXT", "the earlier report, shorter");
        SetAttributesOf("B:\\REPORT.TXT", AttrHidden | AttrArchive);
    }));
    Keep();
    FileState earlier;
    {
        rig::MappedDevice disk("rigread", device, scratch + "/read");
        ASSERT_TRUE(Mount(disk.Node()));
        earlier = StateOf(mounted + "/REPORT.TXT");
        umount(mounted.c_str());
    }
    // The whole copy, as a copy without a cut leaves it.
    Restore();
    Copy(" a:\\REPORT.TXT\rb:\ry\x1b\x1b\x1b", -1);
    size_t left = 0;
    FileState whole = AfterTheCut(-2, "REPORT.TXT", left);
    ASSERT_EQ(whole.Bytes, data);
    EveryCut(" a:\\REPORT.TXT\rb:\ry\x1b\x1b\x1b", "REPORT.TXT", {earlier, FileState{}, whole}, whole);
}

}  // namespace
}  // namespace steps
