// Ground for the tests of the platform's file, disk and path services: a
// scratch directory, real mounts that clean up after themselves, and DOS
// texts from std::string.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <signal.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "LoopDevices.h"
#include "platform/linux/HostControl.h"
#include "platform/Platform.h"
#include "TextHelpers.h"

namespace platformtest {

using testtext::LocalTime;
using testtext::Plain;
using testtext::Ref;

inline std::string ReadHost(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

inline void WriteHost(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A Unix socket bound at path, however deep: through a short name of its
// folder (/proc/self/fd/N/NAME), as a socket's name has room for 107
// bytes. The socket's descriptor, or -1.
inline int SocketAt(const std::string& path) {
    size_t slash = path.rfind('/');
    int folder = open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return -1;
    std::string shortName = "/proc/self/fd/" + std::to_string(folder) + path.substr(slash);
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", shortName.c_str());
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        s = -1;
    }
    close(folder);
    return s;
}

inline bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// The names in a directory other than "." and "..", as the directory lists
// them; none when it cannot be read.
inline std::vector<std::string> NamesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* listing = opendir(dir.c_str())) {
        while (dirent* entry = readdir(listing)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(listing);
    }
    return names;
}

// Bytes without a short period; the same seed gives the same bytes.
inline std::string RandomBytes(size_t bytes, unsigned seed) {
    std::mt19937 random(seed);
    std::string data(bytes, '\0');
    for (char& c : data) c = static_cast<char>(random());
    return data;
}

// Bytes (i * step + i / run) mod 256: each block of `run` bytes differs from
// the one before it, so a block copied to the wrong place shows.
inline std::string CountingBytes(size_t bytes, unsigned step, size_t run) {
    std::string data(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>((i * step + i / run) & 0xFF);
    return data;
}

inline mode_t ModeOf(const std::string& path) {
    struct stat info;
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Pages of the host file that the system holds in memory.
inline size_t CachedPages(const std::string& path, size_t bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    void* map = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return 0;
    long page = sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> resident((bytes + page - 1) / page);
    size_t cached = 0;
    if (mincore(map, bytes, resident.data()) == 0)
        for (unsigned char r : resident) cached += r & 1;
    munmap(map, bytes);
    return cached;
}

// A FIFO's writer that waits in its open for a reader, in a process of its
// own, with the four bytes "kept" to write then. Nothing must open the FIFO
// but the test: an open lets the writer go on, and its data is lost with
// the last reader gone.
class WaitingFifoWriter {
  public:
    explicit WaitingFifoWriter(const std::string& fifo) : fifo_(fifo) {
        writer_ = fork();
        if (writer_ == 0) {
            int fd = open(fifo.c_str(), O_WRONLY); // waits for a reader
            _exit(fd >= 0 && write(fd, "kept", 4) == 4 ? 0 : 1);
        }
    }
    ~WaitingFifoWriter() {
        if (writer_ <= 0) return;
        kill(writer_, SIGKILL);
        int status;
        waitpid(writer_, &status, 0);
    }
    WaitingFifoWriter(const WaitingFifoWriter&) = delete;
    WaitingFifoWriter& operator=(const WaitingFifoWriter&) = delete;

    bool Started() const { return writer_ > 0; }
    // The writer still waits: nobody opened the FIFO.
    bool StillWaiting() const {
        int status;
        return writer_ > 0 && waitpid(writer_, &status, WNOHANG) == 0;
    }
    // A reader comes now: what the writer sends (within a few seconds at
    // the most, so a lost writer cannot hang the test).
    std::string Read() const {
        int reader = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (reader < 0) return "";
        pollfd ready{reader, POLLIN, 0};
        (void)poll(&ready, 1, 5000);
        char data[8] = {};
        ssize_t got = read(reader, data, sizeof data);
        close(reader);
        return got > 0 ? std::string(data, static_cast<size_t>(got)) : "";
    }

  private:
    std::string fifo_;
    pid_t writer_ = -1;
};

// A directory under /tmp, removed with everything in it at the end.
class ScratchDir {
  public:
    ScratchDir() {
        char pattern[] = "/tmp/diskhop-platform-XXXXXX";
        char* made = mkdtemp(pattern);
        path_ = made != nullptr ? made : "";
    }
    ~ScratchDir() {
        if (path_.empty()) return;
        nftw(path_.c_str(), [](const char* p, const struct stat*, int, FTW*) { return remove(p); }, 16,
             FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
    // mkdir -p of a path under the scratch directory; its absolute path.
    std::string Dir(const std::string& rel) const {
        std::string path = path_;
        std::stringstream parts(rel);
        std::string part;
        while (std::getline(parts, part, '/')) {
            if (part.empty()) continue;
            path += "/" + part;
            mkdir(path.c_str(), 0755);
        }
        return path;
    }
    std::string File(const std::string& rel, const std::string& bytes) const {
        std::string path = path_ + "/" + rel;
        WriteHost(path, bytes);
        return path;
    }

  private:
    std::string path_;
};

// A mount that is taken down again (lazily, so an open file cannot keep it).
class ScopedMount {
  public:
    ScopedMount(const std::string& source, const std::string& target, const std::string& type, unsigned long flags,
                const std::string& data = "")
        : target_(target) {
        mounted_ = mount(source.c_str(), target.c_str(), type.empty() ? nullptr : type.c_str(), flags,
                         data.empty() ? nullptr : data.c_str()) == 0;
        error_ = mounted_ ? 0 : errno;
    }
    ~ScopedMount() { Unmount(); }
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;

    bool Ok() const { return mounted_; }
    std::string Why() const { return std::string("mount failed: ") + std::strerror(error_); }
    void Unmount() {
        if (mounted_) umount2(target_.c_str(), MNT_DETACH);
        mounted_ = false;
    }

  private:
    std::string target_;
    bool mounted_ = false;
    int error_ = 0;
};

// Takes down (lazily) what was mounted at a directory, however it was
// mounted, when it goes; an empty path does nothing.
class UnmountAtEnd {
  public:
    explicit UnmountAtEnd(const std::string& at) : at_(at) {}
    ~UnmountAtEnd() {
        if (!at_.empty()) umount2(at_.c_str(), MNT_DETACH);
    }
    UnmountAtEnd(const UnmountAtEnd&) = delete;
    UnmountAtEnd& operator=(const UnmountAtEnd&) = delete;

  private:
    std::string at_;
};

// A loop device over an image file holding a file system of the type
// (ext2, ext4, btrfs: whatever mkfs.TYPE makes; "" for none); `readOnly`:
// a read-only device, whose image can be changed under a mount
// (LOOP_CHANGE_FD), as a medium changed in its drive.
class LoopDisk {
  public:
    LoopDisk(const std::string& image, int megabytes, const std::string& type = "ext2", bool readOnly = false) {
        std::string make = "truncate -s " + std::to_string(megabytes) + "M '" + image + "'";
        if (!type.empty())
            make += " && mkfs." + type + (type == "btrfs" ? " -q -f '" : " -q -F '") + image + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) {
            why_ = type.empty() ? "no image could be made" : "mkfs." + type + " is missing or failed";
            return;
        }
        RecordTestLoop(image);
        // Tests running at the same time may take the same free device:
        // the one that loses (EBUSY) asks for another. Autoclear: the
        // device goes with its last user, however the test ends.
        for (int attempt = 0; attempt < 20 && !attached_; ++attempt) {
            if (loop_ >= 0) close(loop_);
            loop_ = -1;
            device_ = FreeLoopDevice();
            if (device_.empty()) {
                why_ = std::string("no free loop device (/dev/loop-control: ") + std::strerror(errno) + ")";
                return;
            }
            loop_ = open(device_.c_str(), O_RDWR | O_CLOEXEC);
            int backing = open(image.c_str(), O_RDWR | O_CLOEXEC);
            if (loop_ >= 0 && backing >= 0 && AttachWithAutoclear(loop_, backing, readOnly)) attached_ = true;
            int error = errno;
            bool busy = !attached_ && error == EBUSY;
            if (backing >= 0) close(backing);
            if (!attached_ && !busy) {
                why_ = "a loop device cannot be attached here (" + device_ + ": " + std::strerror(error) + ")";
                return;
            }
        }
        if (!attached_) why_ = "every loop device tried was busy";
    }
    ~LoopDisk() {
        if (attached_) ioctl(loop_, LOOP_CLR_FD, 0);
        if (loop_ >= 0) close(loop_);
    }
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    bool Ok() const { return attached_; }
    // Why Ok() is false, for a skip.
    const std::string& Why() const { return why_; }
    const std::string& Device() const { return device_; }

  private:
    std::string device_;
    std::string why_;
    int loop_ = -1;
    bool attached_ = false;
};

// Every platform test starts from a clean platform and a scratch directory.
class PlatformTest : public ::testing::Test {
  protected:
    ScratchDir scratch;

    void SetUp() override {
        ASSERT_FALSE(scratch.Path().empty());
        hostcontrol::ResetDrives();
        hostcontrol::ResetFiles();
        hostcontrol::ClearFaults();
        hostcontrol::ResetExitGuards();
    }
    void TearDown() override {
        hostcontrol::ResetFiles();
        hostcontrol::ClearFaults();
        hostcontrol::ResetExitGuards();
        hostcontrol::ResetDrives();
    }

    // Drive letter mapped to a new directory under the scratch directory.
    std::string Fixed(char letter, const std::string& rel) {
        std::string dir = scratch.Dir(rel);
        std::string why;
        EXPECT_TRUE(hostcontrol::MapFixedDrive(letter, dir, &why)) << why;
        return dir;
    }
};

// Drive A: on the directory a, the current drive, and a file variable.
class DriveATest : public PlatformTest {
  protected:
    std::string a;
    FileVar file{};

    void SetUp() override {
        PlatformTest::SetUp();
        a = Fixed('A', "a");
        hostcontrol::SetCurrentDrive('A');
    }

    uint16_t Open(const std::string& dosName, uint16_t recordSize, uint8_t mode = OpenReadOnly) {
        BindName(file, Ref(dosName));
        SetOpenMode(mode);
        return OpenFile(file, recordSize);
    }
};

// Memory of this process whose first `readable` bytes hold i * step and
// whose rest, up to `total`, is unmapped: read as a file through
// /proc/self/mem, it gives a real read error where the hole begins.
class MemoryWithHole {
  public:
    MemoryWithHole(size_t readable, size_t total, unsigned step) : readable_(readable) {
        void* region = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region == MAP_FAILED) return;
        base_ = static_cast<unsigned char*>(region);
        for (size_t i = 0; i < readable; ++i) base_[i] = static_cast<unsigned char>(i * step);
        ok_ = munmap(base_ + readable, total - readable) == 0;
    }
    ~MemoryWithHole() {
        if (base_ != nullptr) munmap(base_, readable_);
    }
    MemoryWithHole(const MemoryWithHole&) = delete;
    MemoryWithHole& operator=(const MemoryWithHole&) = delete;

    bool Ok() const { return ok_; }
    const unsigned char* Base() const { return base_; }
    // The record of /proc/self/mem where the memory begins.
    int64_t FirstRecord(size_t recordSize) const {
        return static_cast<int64_t>(reinterpret_cast<uintptr_t>(base_) / recordSize);
    }

  private:
    unsigned char* base_ = nullptr;
    size_t readable_;
    bool ok_ = false;
};

}  // namespace platformtest
