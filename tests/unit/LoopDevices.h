// The next free loop device, for the tests that stand a disk on an image.
#pragma once

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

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

}  // namespace platformtest
