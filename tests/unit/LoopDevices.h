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

// "/dev/loopN", the device the kernel names free now; empty where there are
// no loop devices. (Another test may take it first: attaching then fails
// with EBUSY.)
inline std::string FreeLoopDevice() {
    int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) return "";
    int number = ioctl(control, LOOP_CTL_GET_FREE);
    close(control);
    return number < 0 ? "" : "/dev/loop" + std::to_string(number);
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
