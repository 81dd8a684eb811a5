// What the cases run inside the real kernel share: the rig's settings from
// the environment, what the screen showed during a run, the program's
// temporaries in a folder, a scratch folder and a disk written back whole.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PlatformTestSupport.h"
#include "StepFixture.h"

namespace steps {

inline const std::string Copied = Centred("File copied.");
inline const std::string NotCopied = Centred("W A R N I N G  >>>> File not copied.", true);

// A variable the rig's guest script set; empty where it is not set.
inline std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The program's temporaries (~DHxxxxx.xxx) left in a folder.
inline size_t Temporaries(const std::string& dir) {
    size_t found = 0;
    for (const std::string& name : platformtest::NamesIn(dir))
        if (name.size() == 12 && (name.compare(0, 3, "~DH") == 0 || name.compare(0, 3, "~dh") == 0)) ++found;
    return found;
}

// A new folder PREFIX-XXXXXX under $TMPDIR (or /tmp) in `scratch`, and its
// empty subfolder disk/ in `mounted`, where the cases mount the disk.
inline void MakeScratch(const std::string& prefix, std::string& scratch, std::string& mounted) {
    std::string base = (Env("TMPDIR").empty() ? std::string("/tmp") : Env("TMPDIR")) + "/" + prefix + "-XXXXXX";
    std::vector<char> templ(base.begin(), base.end());
    templ.push_back('\0');
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    scratch = templ.data();
    mounted = scratch + "/disk";
    mkdir(mounted.c_str(), 0755);
}

// `bytes` written over the block device from its start and flushed; the
// device's cache is dropped, so nothing stale is read later.
inline void WriteDevice(const std::string& device, const std::string& bytes) {
    int fd = open(device.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    fsync(fd);
    ioctl(fd, BLKFLSBUF, 0);
    close(fd);
}

}  // namespace steps
