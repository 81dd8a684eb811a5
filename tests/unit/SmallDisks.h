// Disks that fight back, for the tests of room and erasing: a nearly full
// ext2 with 1 KiB blocks (and few inodes where asked), a file held open by
// another process, an overlay whose file lies in its lower layer. Each
// stands on a loop device and a mount of its own, taken down when it goes
// (so it needs root; Why() says so otherwise).
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "PlatformTestSupport.h"

namespace smalldisks {

inline int64_t FreeBytes(const std::string& dir) {
    struct statvfs info {};
    if (statvfs(dir.c_str(), &info) != 0) return -1;
    return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

// An ext2 file system (1 KiB blocks, nothing reserved) of `megabytes` on a
// loop device, mounted at `at`.
class Ext2Disk {
  public:
    Ext2Disk(const std::string& image, const std::string& at, int megabytes, int inodes = 0) : at_(at) {
        if (geteuid() != 0) {
            why_ = "mounting a disk image needs root";
            return;
        }
        std::string make = "truncate -s " + std::to_string(megabytes) + "M '" + image + "' && mkfs.ext2 -q -F -b 1024 -m 0 " +
                           (inodes > 0 ? "-N " + std::to_string(inodes) + " " : "") + "'" + image + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) {
            why_ = "no mkfs.ext2 here (Debian package e2fsprogs)";
            return;
        }
        loop_ = std::make_unique<platformtest::LoopDisk>(image, megabytes, "");
        if (!loop_->Ok()) {
            why_ = "no loop device here";
            return;
        }
        mkdir(at.c_str(), 0755);
        if (mount(loop_->Device().c_str(), at.c_str(), "ext2", 0, nullptr) != 0) {
            why_ = "cannot mount an ext2 image here";
            return;
        }
        mounted_ = true;
    }
    ~Ext2Disk() {
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    Ext2Disk(const Ext2Disk&) = delete;
    Ext2Disk& operator=(const Ext2Disk&) = delete;

    bool Ok() const { return mounted_; }
    const std::string& Why() const { return why_; }
    const std::string& Path() const { return at_; }

    // Fills the disk with files of its own until exactly `bytes` stay free
    // (a multiple of 1024); false when that cannot be reached.
    bool LeaveFree(int64_t bytes) {
        int64_t now = FreeBytes(at_);
        if (now < bytes) return false;
        // A large filler first, short of the mark by more than its own
        // indirect blocks take, then files of one block each.
        int64_t slack = 64 * 1024 + (now - bytes) / 128;
        if (now - bytes > slack)
            platformtest::WriteHost(at_ + "/filler", std::string(static_cast<size_t>(now - bytes - slack), 'f'));
        for (int i = 0; FreeBytes(at_) > bytes && i < 2000; ++i)
            platformtest::WriteHost(at_ + "/f" + std::to_string(i), "x");
        return FreeBytes(at_) == bytes;
    }

  private:
    std::string at_;
    std::string why_;
    std::unique_ptr<platformtest::LoopDisk> loop_;
    bool mounted_ = false;
};

// Another process that holds a file open (a player, a logger) until this
// goes: with an ordinary descriptor, or with an O_PATH one, which no lease
// sees and which keeps the file's blocks all the same.
class HeldOpen {
  public:
    HeldOpen(const std::string& path, int flags) {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release_, O_CLOEXEC) != 0) return;
        child_ = fork();
        if (child_ == 0) {
            close(ready[0]);
            close(release_[1]);
            int fd = open(path.c_str(), flags | O_CLOEXEC);
            char byte = fd >= 0 ? 1 : 0;
            (void)!write(ready[1], &byte, 1);
            (void)!read(release_[0], &byte, 1);
            _exit(0);
        }
        close(ready[1]);
        close(release_[0]);
        char byte = 0;
        held_ = child_ > 0 && read(ready[0], &byte, 1) == 1 && byte == 1;
        close(ready[0]);
    }
    ~HeldOpen() {
        if (child_ <= 0) return;
        close(release_[1]);
        int status;
        waitpid(child_, &status, 0);
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;
    bool Ok() const { return held_; }

  private:
    pid_t child_ = -1;
    int release_[2] = {-1, -1};
    bool held_ = false;
};

// An overlay at `at` of the folder `lower` under `upper` (whose file system
// holds the overlay's free room).
class Overlay {
  public:
    Overlay(const std::string& lower, const std::string& upperDisk, const std::string& at) : at_(at) {
        std::string upper = upperDisk + "/upper", work = upperDisk + "/work";
        mkdir(upper.c_str(), 0755);
        mkdir(work.c_str(), 0755);
        mkdir(at.c_str(), 0755);
        std::string options = "lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work;
        mounted_ = mount("overlay", at.c_str(), "overlay", 0, options.c_str()) == 0;
    }
    ~Overlay() {
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;
    bool Ok() const { return mounted_; }

  private:
    std::string at_;
    bool mounted_ = false;
};

}  // namespace smalldisks
