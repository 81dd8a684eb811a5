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
#include "uml/RigCases.h"

namespace steps {
namespace {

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

// fsck.fat -n found nothing that costs a file: only what it mends without a
// loss. The dirty bit (vfat sets it while mounted and clears it at the
// unmount), two FATs that differ but are intact (one written, the cut before
// the other), clusters in use by no file (reclaimed), and whatever concerns a
// temporary ~DHnnnnn.TMP (the next copy into its directory removes it). A
// file that points at a free cluster, a cross-link or a damaged entry of any
// other file is a loss.
bool OnlyWhatFsckMends(const std::string& output) {
    size_t start = 0;
    bool aboutTemporary = false;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        start = end + 1;
        auto has = [&](const char* text) { return line.find(text) != std::string::npos; };
        if (!line.empty() && line[0] == '/') {
            // A finding about one file, its details indented below it.
            std::string name = line.substr(line.rfind('/') + 1);
            aboutTemporary = name.size() == 12 && (name.compare(0, 3, "~DH") == 0 || name.compare(0, 3, "~dh") == 0);
            if (!aboutTemporary && !has(" files, ")) return false;
            continue;
        }
        if (line.compare(0, 2, "  ") == 0 && aboutTemporary) continue;
        aboutTemporary = false;
        if (line.empty() || line.compare(0, 9, "fsck.fat ") == 0 || has("Dirty bit is set") ||
            has("removing dirty bit") || line == "Leaving filesystem unchanged." ||
            line == "FATs differ but appear to be intact." || line == "  Using first FAT." ||
            (line.compare(0, 10, "Reclaimed ") == 0 && has(" unused cluster")))
            continue;
        return false;
    }
    return true;
}

class PowerCut : public ::testing::Test {
  protected:
    std::string device = Env("RIG_DEVICE"), type = Env("RIG_FSTYPE"), sourceDir = Env("RIG_SOURCE");
    std::string report = Env("RIG_REPORT");
    std::string scratch, mounted, pristine;

    void SetUp() override {
        BuildIdentityTexts();
        ASSERT_FALSE(device.empty() || type.empty() || sourceDir.empty() || report.empty());
        ASSERT_NO_FATAL_FAILURE(MakeScratch("powercut", scratch, mounted));
    }

    bool Mount(const std::string& node) {
        return mount(node.c_str(), mounted.c_str(), type.c_str(), 0, nullptr) == 0;
    }

    // The disk as it is before each copy, kept in memory and written back
    // whole (WriteDevice).
    void Keep() {
        pristine = platformtest::ReadHost(device);
        ASSERT_FALSE(pristine.empty());
    }
    void Restore() { WriteDevice(device, pristine); }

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
            bool made = false;
            auto powerCut = [&disk, &made] {
                made = true;
                EXPECT_TRUE(disk.Switch("flakey", "{dev} 0 0 3600 1 drop_writes")) << disk.Why();
            };
            if (cut >= 0) hostcontrol::AtNthOperation(static_cast<int>(cut), powerCut);
            RunResult r = h.Run(RunCopies);
            EXPECT_TRUE(r.Ended) << r;
            // A cut after the last operation: as the program ends, before the
            // file system writes back anything more.
            if (cut >= 0 && !made) powerCut();
            count = hostcontrol::OperationLog().size();
            if (cut < 0) log_ = hostcontrol::OperationLog();
        }
        EXPECT_EQ(umount(mounted.c_str()), 0);
        return count;
    }

    // After the cut: the check of the file system (the journal replayed first,
    // as the next mount does), then the file at `name` on the disk.
    // `where` names the cut in what is reported.
    FileState AfterTheCut(const std::string& where, const std::string& name, size_t& temporaries) {
        rig::MappedDevice disk("rigcheck", device, scratch + "/check");
        EXPECT_TRUE(disk.Ok()) << disk.Why();
        if (type == "ext4") {
            EXPECT_TRUE(Mount(disk.Node())) << where;
            umount(mounted.c_str());
        }
        std::string log = scratch + "/fsck.log";
        unlink(log.c_str());
        int status = type == "ext4" ? Command({"e2fsck", "-fn", disk.Node()}, log)
                                    : Command({"fsck.fat", "-n", disk.Node()}, log);
        if (status != 0) {
            std::ofstream out(report, std::ios::app);
            out << where << ": " << type << " check exit " << status << ":\n" << platformtest::ReadHost(log) << "\n";
            if (type == "ext4" || !OnlyWhatFsckMends(platformtest::ReadHost(log)))
                ADD_FAILURE() << "the file system check after the " << where << ":\n" << platformtest::ReadHost(log);
        }
        FileState state;
        if (!Mount(disk.Node())) {
            ADD_FAILURE() << "the disk does not mount after the " << where;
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
        FileState copied = AfterTheCut("copy without a cut", name, left);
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
            std::string where = "cut at operation " + std::to_string(k) + " (kind " +
                                std::to_string(static_cast<int>(log_[k])) + ")";
            Judge(where, name, allowed);
        }
    }

    // The disk as it stands now, after a cut: the name holds one of `allowed`.
    void Judge(const std::string& where, const std::string& name, const std::vector<FileState>& allowed) {
        size_t temporaries = 0;
        FileState after = AfterTheCut(where, name, temporaries);
        bool held = false;
        for (const FileState& s : allowed) held = held || after == s;
        EXPECT_TRUE(held) << where << ": the name holds " << after;
        if (temporaries != 0) std::ofstream(report, std::ios::app) << where << ": a temporary is left\n";
    }

    // The copy once on dm-log-writes, which logs every write that reached
    // the disk, in order, with the flushes; then the disk as it stood after
    // each logged write in turn (a power cut right after it), rebuilt from
    // the disk before the copy.
    void EveryLoggedWrite(const std::string& keys, const std::string& name, const std::vector<FileState>& allowed) {
        const std::string logDevice = Env("RIG_LOG");
        Restore();
        ASSERT_NO_FATAL_FAILURE(WriteDevice(logDevice, std::string(4096, '\0')));
        {
            rig::MappedDevice disk("riglog", device, scratch + "/log");
            ASSERT_TRUE(disk.Ok()) << disk.Why();
            ASSERT_TRUE(disk.Switch("log-writes", "{dev} " + logDevice)) << disk.Why();
            ASSERT_TRUE(Mount(disk.Node()));
            {
                Harness h;
                h.Fixed('A', sameDrive_ ? mounted : sourceDir);
                h.Fixed('B', mounted);
                h.Keys(keys);
                RunResult r = h.Run(RunCopies);
                ASSERT_TRUE(r.Ended) << r;
            }
            ASSERT_EQ(umount(mounted.c_str()), 0);
        } // removed: the log is complete
        std::string log = platformtest::ReadHost(logDevice);
        auto u64 = [&](size_t at) {
            uint64_t v = 0;
            for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(log.at(at + i));
            return v;
        };
        ASSERT_EQ(u64(0), 0x6a736677736872ull) << "no dm-log-writes log";
        const uint64_t entries = u64(16);
        const size_t sector = static_cast<uint32_t>(u64(24));
        ASSERT_EQ(sector, 512u);
        std::string image = pristine;
        size_t at = sector, writes = 0;
        for (uint64_t i = 0; i < entries; ++i) {
            uint64_t first = u64(at), count = u64(at + 8), flags = u64(at + 16);
            at += sector;
            if ((flags & 4) != 0) continue; // a discard: no data
            if (count == 0) continue;       // a flush or a mark
            ASSERT_LE((first + count) * sector, image.size());
            image.replace(first * sector, count * sector, log, at, count * sector);
            at += count * sector;
            ++writes;
            ASSERT_NO_FATAL_FAILURE(WriteDevice(device, image));
            Judge("power cut after logged write " + std::to_string(writes) + " (sectors " + std::to_string(first) +
                      "+" + std::to_string(count) + ")",
                  name, allowed);
        }
        std::ofstream(report, std::ios::app) << type << " " << name << ": " << writes << " logged writes replayed\n";
        EXPECT_GT(writes, 3u);
    }

    // Op-level cuts, or the replay of the logged writes when RIG_LOG names
    // a log device.
    void Cuts(const std::string& keys, const std::string& name, const std::vector<FileState>& allowed,
              const FileState& whole) {
        if (Env("RIG_LOG").empty())
            EveryCut(keys, name, allowed, whole);
        else
            EveryLoggedWrite(keys, name, allowed);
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
    Cuts(" a:\\ONLY.TXT\r\ry\x1b\x1b\x1b", "ONLY.TXT", {source}, source);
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
    FileState whole = AfterTheCut("copy without a cut", "REPORT.TXT", left);
    ASSERT_EQ(whole.Bytes, data);
    Cuts(" a:\\REPORT.TXT\rb:\ry\x1b\x1b\x1b", "REPORT.TXT", {earlier, FileState{}, whole}, whole);
}

}  // namespace
}  // namespace steps
