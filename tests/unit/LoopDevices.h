// The next free loop device, for the tests that stand a disk on an image,
// and attaching an image so that the device cannot outlive the test.
#pragma once

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platformtest {

// A test that puts one medium after another in the same loop device keeps
// the device reserved between them, so that no test running beside it
// takes the device while it holds no medium: an open-file-description lock
// on the byte at the device's number in one file that every test run of
// the machine shares. The reservation goes with the object, or with the
// process however it ends. Where the file cannot be had (another user's),
// nothing is reserved and Held() is false.
constexpr const char* LoopReservations = "/tmp/diskhop-test-loops.lock";

inline int OpenLoopReservations() {
    return open(LoopReservations, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
}

class LoopReservation {
  public:
    LoopReservation() = default;
    explicit LoopReservation(int number) { Take(number); }
    ~LoopReservation() { Drop(); }
    LoopReservation(const LoopReservation&) = delete;
    LoopReservation& operator=(const LoopReservation&) = delete;

    // Reserves the device of that number (and lets go of one held before);
    // false when another test holds it.
    bool Take(int number) {
        Drop();
        fd_ = OpenLoopReservations();
        if (fd_ < 0) return false;
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = number;
        lock.l_len = 1;
        if (fcntl(fd_, F_OFD_SETLK, &lock) != 0) {
            Drop();
            return false;
        }
        return true;
    }
    bool Held() const { return fd_ >= 0; }

  private:
    void Drop() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
};

// True when a test holds the device of that number reserved.
inline bool LoopReserved(int number) {
    int fd = OpenLoopReservations();
    if (fd < 0) return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = number;
    lock.l_len = 1;
    bool reserved = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    close(fd);
    return reserved;
}

// The number of a free loop device that no test holds reserved: the one the
// kernel names free, else the next free one above it (added where it does
// not exist yet); -1 where there are no loop devices. (A test that does
// not reserve may still take it first: attaching then fails with EBUSY.)
inline int FreeLoopNumber() {
    int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) return -1;
    int number = ioctl(control, LOOP_CTL_GET_FREE);
    for (int tries = 0; number >= 0 && tries < 256 && LoopReserved(number); ++tries) {
        // A device holds a medium when sysfs has its loop folder.
        for (++number;; ++number) {
            std::string block = "/sys/block/loop" + std::to_string(number);
            if (access(block.c_str(), F_OK) != 0) {
                if (ioctl(control, LOOP_CTL_ADD, number) < 0 && errno != EEXIST) number = -1;
                break;
            }
            if (access((block + "/loop").c_str(), F_OK) != 0) break;
        }
    }
    close(control);
    return number;
}

// "/dev/loopN" of FreeLoopNumber(); empty where there are no loop devices.
inline std::string FreeLoopDevice() {
    int number = FreeLoopNumber();
    return number < 0 ? "" : "/dev/loop" + std::to_string(number);
}

// A free loop device reserved for the caller: its name, empty where none
// could be had.
inline std::string ReserveFreeLoopDevice(LoopReservation& reservation) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        int number = FreeLoopNumber();
        if (number < 0) return "";
        if (reservation.Take(number)) return "/dev/loop" + std::to_string(number);
        // No reservations here at all: the device as it is.
        int fd = OpenLoopReservations();
        if (fd < 0) return "/dev/loop" + std::to_string(number);
        close(fd);
    }
    return "";
}

// Names the image in the ledger of the test run (the file that
// DISKHOP_TEST_LOOPS names, when set), before it is attached: the check at
// the end of the run (tests/guard/nothing_left.sh) finds, by that exact
// path, a device a killed test left attached. One write of one line, so
// tests running at once do not mix their lines.
inline void RecordTestLoop(const std::string& image) {
    const char* ledger = std::getenv("DISKHOP_TEST_LOOPS");
    if (ledger == nullptr || *ledger == '\0' || image.empty()) return;
    char* resolved = realpath(image.c_str(), nullptr);
    std::string line = (resolved != nullptr ? resolved : image) + "\n";
    std::free(resolved);
    int fd = open(ledger, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t ignored = write(fd, line.data(), line.size());
    (void)ignored;
    close(fd);
}

// Attaches the open image to the open loop device with autoclear: the
// kernel detaches it at its last close, so a test that ends however it
// ends (a SIGKILL at its time limit included) leaves no device behind once
// nothing holds it. One LOOP_CONFIGURE where the kernel has it, so there is
// no moment without autoclear; else LOOP_SET_FD and the flag at once after.
// False with errno set as the kernel left it.
inline bool AttachWithAutoclear(int loop, int backing, bool readOnly = false) {
    loop_config config;
    std::memset(&config, 0, sizeof config);
    config.fd = static_cast<uint32_t>(backing);
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR | (readOnly ? LO_FLAGS_READ_ONLY : 0);
    if (ioctl(loop, LOOP_CONFIGURE, &config) == 0) return true;
    if (errno != EINVAL && errno != ENOTTY) return false;
    if (ioctl(loop, LOOP_SET_FD, backing) != 0) return false;
    loop_info64 info;
    std::memset(&info, 0, sizeof info);
    if (ioctl(loop, LOOP_GET_STATUS64, &info) == 0) {
        info.lo_flags |= LO_FLAGS_AUTOCLEAR;
        (void)ioctl(loop, LOOP_SET_STATUS64, &info);
    }
    return true;
}

}  // namespace platformtest
