/*
 * Builds a block device over another one through device-mapper ioctls, so tests can swap in a
 * failing target while a file system is mounted on it. Construction creates the device and its
 * node and loads a linear table; Switch and Message then change its behaviour, and destruction
 * removes it. Requests pass through Control, which records a failure in error_; nothing clears it,
 * so Ok() stays false from then on.
 */
#include "DeviceMapper.h"

#include <fcntl.h>
#include <linux/dm-ioctl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace rig {

MappedDevice::MappedDevice(const std::string& name, const std::string& under, const std::string& node)
    : name_(name), under_(under), node_(node) {
    int fd = open(under.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ioctl(fd, BLKGETSIZE64, &sectors_) != 0) {
        error_ = "cannot read the size of " + under;
        if (fd >= 0) close(fd);
        return;
    }
    close(fd);
    // The ioctl gives bytes, while tables count 512-byte sectors: a 1474560-byte floppy becomes
    // 2880.
    sectors_ /= 512;
    control_ = open("/dev/mapper/control", O_RDWR | O_CLOEXEC);
    if (control_ < 0) {
        error_ = "no /dev/mapper/control";
        return;
    }
    if (!Control(DM_DEV_CREATE, 0)) return;
    // A node left by an earlier run would make mknod fail with EEXIST.
    unlink(node.c_str());
    if (mknod(node.c_str(), S_IFBLK | 0600, device_) != 0) {
        error_ = "mknod " + node + ": " + std::strerror(errno);
        return;
    }
    Switch("linear", "{dev} 0");
}

MappedDevice::~MappedDevice() {
    if (control_ < 0) return;
    // A zero device_ means the create failed, so a device of that name made elsewhere is left
    // alone.
    if (device_ != 0) Control(DM_DEV_REMOVE, 0);
    unlink(node_.c_str());
    close(control_);
}

bool MappedDevice::Switch(const std::string& type, const std::string& params) {
    return Switch({{0, sectors_, type, params}});
}

bool MappedDevice::Switch(const std::vector<Segment>& table) {
    std::vector<Segment> expanded = table;
    // With /dev/loop0 below, "{dev} 33" becomes "/dev/loop0 33".
    for (Segment& segment : expanded)
        for (size_t at; (at = segment.Params.find("{dev}")) != std::string::npos;)
            segment.Params.replace(at, 5, under_);
    // Loading fills only the inactive slot, so a rejected table leaves the old one live and the
    // device running.
    return Control(DM_TABLE_LOAD, 0, expanded) &&
           Control(DM_DEV_SUSPEND, DM_SUSPEND_FLAG | DM_SKIP_LOCKFS_FLAG) &&
           Control(DM_DEV_SUSPEND, 0); // resume: the loaded table goes live
}

bool MappedDevice::Message(const std::string& text) { return Control(DM_TARGET_MSG, 0, {}, text); }

bool MappedDevice::Control(unsigned long command, uint32_t flags, const std::vector<Segment>& table,
                           const std::string& message) {
    // Zero filling also terminates the strings that strncpy cuts short.
    std::vector<uint64_t> buffer(2048); // 16 KiB, 8-byte aligned
    char* base = reinterpret_cast<char*>(buffer.data());
    auto* header = reinterpret_cast<dm_ioctl*>(base);
    header->version[0] = DM_VERSION_MAJOR;
    header->version[1] = 0;
    header->version[2] = 0;
    header->data_size = static_cast<uint32_t>(buffer.size() * sizeof(uint64_t));
    header->data_start = sizeof(dm_ioctl);
    header->flags = flags;
    std::strncpy(header->name, name_.c_str(), DM_NAME_LEN - 1);
    size_t at = sizeof(dm_ioctl);
    for (const Segment& segment : table) {
        auto* target = reinterpret_cast<dm_target_spec*>(base + at);
        target->sector_start = segment.Start;
        target->length = segment.Length;
        std::strncpy(target->target_type, segment.Type.c_str(), DM_MAX_TYPE_NAME - 1);
        std::strcpy(reinterpret_cast<char*>(target + 1), segment.Params.c_str());
        // The next spec must start 8-byte aligned: a 40-byte spec with 12 characters of parameters
        // and the NUL takes 53 bytes, rounded up to 56.
        target->next = static_cast<uint32_t>((sizeof(dm_target_spec) + segment.Params.size() + 1 + 7) & ~size_t{7});
        at += target->next;
        ++header->target_count;
    }
    if (!message.empty()) {
        auto* text = reinterpret_cast<dm_target_msg*>(base + at);
        text->sector = 0;
        std::strcpy(text->message, message.c_str());
    }
    if (ioctl(control_, command, header) != 0) {
        error_ = "dm ioctl for " + name_ + ": " + std::strerror(errno);
        return false;
    }
    // The kernel writes the new device number back into the same header; mknod needs it.
    if (command == DM_DEV_CREATE) device_ = static_cast<dev_t>(header->dev);
    return true;
}

}  // namespace rig
