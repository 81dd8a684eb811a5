// The mount table: where the file system of a block device is mounted now,
// read from /proc/self/mountinfo at each question, never kept.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/drives/Drives.h"

namespace host {
namespace {

// Mount points in /proc/self/mountinfo write blank, tab, newline and
// backslash as octal escapes.
std::string Unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            int value = 0;
            bool octal = true;
            for (int k = 1; k <= 3; ++k) {
                char c = field[i + k];
                if (c < '0' || c > '7') octal = false;
                value = value * 8 + (c - '0');
            }
            if (octal) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// Whether a mount's source names the block device `rdev` (a path to it,
// links followed). File systems such as btrfs give their mounts an anonymous
// device number, so mountinfo's own number alone does not find them.
bool SourceIsDevice(const std::string& source, dev_t rdev) {
    if (source.empty() || source[0] != '/') return false;
    struct stat info;
    return stat(source.c_str(), &info) == 0 && S_ISBLK(info.st_mode) && info.st_rdev == rdev;
}

// One line of /proc/self/mountinfo, its names unescaped.
struct MountEntry {
    int Id = 0;         // the mount's ID, unique while it lasts
    std::string Device; // "major:minor"
    std::string Root;   // the part of the file system mounted ("/" for all of it)
    std::string Point;
    std::string Source;
};

std::vector<MountEntry> ReadMountTable() {
    std::vector<MountEntry> entries;
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, point, field, type, source;
        MountEntry entry;
        if (!(fields >> id >> parent >> entry.Device >> entry.Root >> point)) continue;
        entry.Id = std::atoi(id.c_str());
        // Optional fields end with "-"; the file system type and the source follow.
        while (fields >> field && field != "-") {
        }
        fields >> type >> source;
        entry.Point = Unescape(point);
        entry.Source = Unescape(source);
        entries.push_back(entry);
    }
    return entries;
}

// Where in `table` the file system of device `rdev` is mounted, found by
// the device number or by the mount's source; a mount of the whole file
// system (root "/") is preferred over a bind mount of a part of it.
bool FindMountPoint(const std::vector<MountEntry>& table, dev_t rdev, MountFound& mount) {
    std::string wanted = std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev));
    bool found = false;
    for (const MountEntry& entry : table) {
        if (entry.Device != wanted && !SourceIsDevice(entry.Source, rdev)) continue;
        if (entry.Root == "/" || !found) {
            mount.Point = entry.Point;
            mount.Id = entry.Id;
            found = true;
        }
        if (entry.Root == "/") return true;
    }
    return found;
}

}  // namespace

bool FindMountedNode(const std::vector<std::string>& nodes, MountFound& mount) {
    std::vector<MountEntry> table = ReadMountTable();
    for (const std::string& node : nodes) {
        struct stat info;
        if (stat(node.c_str(), &info) == 0 && S_ISBLK(info.st_mode) && FindMountPoint(table, info.st_rdev, mount)) {
            mount.Node = node;
            return true;
        }
    }
    return false;
}

}  // namespace host
