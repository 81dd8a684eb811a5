// Removable drives found through sysfs. A disk of SysRoot()/block is one
// when its "removable" attribute is 1 or it hangs on a USB or MMC bus (a USB
// stick or card reader often says removable 0); virtual disks (loop, RAM,
// device-mapper) and optical drives are never taken.
//
// Its slot is where it hangs, cut above what the kernel numbers anew when a
// stick or card comes again: a SCSI disk (USB storage, scsi_debug) is the
// path above its "hostN" with the channel, target and LUN kept (so two
// slots of one card reader stay apart); an MMC card is its host "mmcN"; any
// other disk (a floppy drive) is its own device path.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/linux/drives/Drives.h"

namespace host {
namespace {

std::string SysRootPath = "/sys";
std::string DevRootPath = "/dev";

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* handle = opendir(dir.c_str());
    if (handle == nullptr) return names;
    while (dirent* entry = readdir(handle))
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(handle);
    std::sort(names.begin(), names.end());
    return names;
}

std::string FirstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

std::string Resolved(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return "";
    std::string out = resolved;
    std::free(resolved);
    return out;
}

std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    std::stringstream stream(path);
    std::string part;
    while (std::getline(stream, part, '/'))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

bool AllDigits(const std::string& text, size_t from) {
    if (from >= text.size()) return false;
    for (size_t i = from; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// "0:0:0:0": a SCSI device's host, channel, target and LUN.
bool IsScsiAddress(const std::string& part) {
    int colons = 0;
    for (char c : part) {
        if (c == ':') ++colons;
        else if (c < '0' || c > '9') return false;
    }
    return colons == 3;
}

// "mmc0:aaaa": a card on MMC host mmc0.
bool IsMmcCard(const std::string& part) {
    size_t colon = part.find(':');
    return part.compare(0, 3, "mmc") == 0 && colon != std::string::npos && colon > 3 &&
           AllDigits(part.substr(0, colon), 3);
}

// The whole disk's device path: the folder above its ".../block/NAME".
std::string DevicePathOf(const std::string& disk) {
    std::string block = Resolved(SysRootPath + "/block/" + disk);
    size_t cut = block.rfind("/block/");
    if (block.empty() || cut == std::string::npos) return "";
    return block.substr(0, cut);
}

std::string SlotOf(const std::string& devicePath) {
    std::vector<std::string> parts = Components(devicePath);
    std::string prefix;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part.compare(0, 4, "host") == 0 && AllDigits(part, 4)) {
            std::string lun = IsScsiAddress(parts.back()) ? parts.back().substr(parts.back().find(':') + 1) : "";
            return lun.empty() ? prefix : prefix + " lun " + lun;
        }
        if (IsMmcCard(part)) return prefix;
        prefix += "/" + part;
    }
    return devicePath;
}

bool HasComponent(const std::string& path, const std::string& start) {
    for (const std::string& part : Components(path))
        if (part.compare(0, start.size(), start) == 0) return true;
    return false;
}

std::string KindOf(const std::string& disk, const std::string& devicePath) {
    if (disk.compare(0, 2, "fd") == 0) return "floppy";
    if (HasComponent(devicePath, "usb")) return "usb";
    if (HasComponent(devicePath, "mmc")) return "mmc";
    return "removable";
}

bool Taken(const std::string& disk, const std::string& devicePath) {
    if (devicePath.empty() || (devicePath + "/").find("/devices/virtual/") != std::string::npos) return false;
    if (disk.compare(0, 2, "sr") == 0) return false; // optical
    if (disk.find("boot") != std::string::npos || disk.find("rpmb") != std::string::npos) return false; // eMMC areas
    return FirstLine(SysRootPath + "/block/" + disk + "/removable") == "1" || HasComponent(devicePath, "usb") ||
           HasComponent(devicePath, "mmc");
}

}  // namespace

// A card reader or USB floppy drive without a medium fails the open
// (ENOMEDIUM, ENXIO) or shows size 0. A device we may not open is taken as holding
// one: the mount says what is wrong with it.
bool MediumPresent(const std::string& node) {
    // Not O_NONBLOCK: the open itself asks a removable disk for its medium.
    int fd = open(node.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == EACCES || errno == EPERM;
    uint64_t bytes = 0;
    bool present = ioctl(fd, BLKGETSIZE64, &bytes) != 0 || bytes > 0;
    close(fd);
    return present;
}

const std::string& SysRoot() { return SysRootPath; }
const std::string& DevRoot() { return DevRootPath; }

std::vector<RemovableSlot> FindRemovableSlots() {
    std::vector<RemovableSlot> slots;
    for (const std::string& disk : Entries(SysRootPath + "/block")) {
        std::string devicePath = DevicePathOf(disk);
        if (!Taken(disk, devicePath)) continue;
        std::string slot = SlotOf(devicePath);
        bool known = false;
        for (const RemovableSlot& other : slots) known = known || other.Slot == slot;
        if (!known) slots.push_back(RemovableSlot{slot, disk, KindOf(disk, devicePath)});
    }
    std::stable_sort(slots.begin(), slots.end(), [](const RemovableSlot& a, const RemovableSlot& b) {
        bool floppyA = a.Kind == "floppy", floppyB = b.Kind == "floppy";
        if (floppyA != floppyB) return floppyA;
        return a.Slot < b.Slot;
    });
    return slots;
}

std::string DiskInSlot(const std::string& slot) {
    for (const std::string& disk : Entries(SysRootPath + "/block")) {
        std::string devicePath = DevicePathOf(disk);
        if (Taken(disk, devicePath) && SlotOf(devicePath) == slot) return disk;
    }
    return "";
}

std::vector<std::string> MediumCandidates(const std::string& disk) {
    std::vector<std::pair<int, std::string>> partitions;
    for (const std::string& entry : Entries(SysRootPath + "/block/" + disk)) {
        std::string number = FirstLine(SysRootPath + "/block/" + disk + "/" + entry + "/partition");
        if (!number.empty()) partitions.emplace_back(std::atoi(number.c_str()), entry);
    }
    std::sort(partitions.begin(), partitions.end());
    std::vector<std::string> nodes;
    for (const auto& partition : partitions) nodes.push_back(DevRootPath + "/" + partition.second);
    nodes.push_back(DevRootPath + "/" + disk);
    return nodes;
}

}  // namespace host

namespace hostcontrol {

void SetDeviceRoots(const std::string& sysRoot, const std::string& devRoot) {
    host::SysRootPath = sysRoot.empty() ? "/sys" : sysRoot;
    host::DevRootPath = devRoot.empty() ? "/dev" : devRoot;
}

}  // namespace hostcontrol
