// Media mounted by DiskHop: each in a folder of its own that nothing else
// uses (made by mkdtemp, so never over an existing mount point), unmounted
// again when the program is done with the disk, and before it ends however
// it ends (the exit guards call LetGoOfMedia(true)).
#include <blkid/blkid.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <linux/fd.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/linux/drives/Drives.h"

namespace host {
namespace {

struct OwnMount {
    std::string Node;
    std::string Root;
    bool ByUdisks = false;
};

std::vector<OwnMount> OwnMounts;

// libblkid's TYPE and USAGE of the device's superblock; false when it finds
// none (or more than one, which it refuses to guess between).
bool Probe(const std::string& node, std::string& type, std::string& usage) {
    blkid_probe probe = blkid_new_probe_from_filename(node.c_str());
    if (probe == nullptr) return false;
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_USAGE);
    bool found = blkid_do_safeprobe(probe) == 0;
    const char* value = nullptr;
    if (found && blkid_probe_lookup_value(probe, "TYPE", &value, nullptr) == 0) type = value;
    if (found && blkid_probe_lookup_value(probe, "USAGE", &value, nullptr) == 0) usage = value;
    blkid_free_probe(probe);
    return found && !type.empty();
}

bool ReadOnlyDevice(const std::string& node) {
    int fd = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int readOnly = 0;
    bool ro = ioctl(fd, BLKROGET, &readOnly) == 0 && readOnly != 0;
    close(fd);
    return ro;
}

// A new empty folder for one mount: under /run where we may write there,
// else under /tmp.
std::string PrivateFolder() {
    for (const char* base : {"/run", "/tmp"}) {
        std::string pattern = std::string(base) + "/diskhop-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) != nullptr) return name.data();
    }
    return "";
}

MountOutcome Refused(const std::string& trouble) {
    MountOutcome outcome;
    outcome.Trouble = trouble;
    return outcome;
}

MountOutcome MountAsRoot(const std::string& node) {
    std::string type, usage;
    if (!Probe(node, type, usage) || usage != "filesystem")
        return Refused(node + " holds no file system; put in a formatted disk.");
    std::string folder = PrivateFolder();
    if (folder.empty()) return Refused(node + ": no folder to mount it in (/run, /tmp).");
    unsigned long flags = MS_NOSUID | MS_NODEV;
    if (ReadOnlyDevice(node)) flags |= MS_RDONLY;
    // FAT names are UTF-8 on the host side, as everywhere else.
    const char* data = (type == "vfat" || type == "msdos") ? "utf8" : nullptr;
    int result = mount(node.c_str(), folder.c_str(), type.c_str(), flags, data);
    if (result != 0 && data != nullptr && errno == EINVAL)
        result = mount(node.c_str(), folder.c_str(), type.c_str(), flags, nullptr);
    if (result != 0 && (errno == EROFS || errno == EACCES) && (flags & MS_RDONLY) == 0)
        result = mount(node.c_str(), folder.c_str(), type.c_str(), flags | MS_RDONLY, data);
    if (result != 0) {
        int error = errno;
        rmdir(folder.c_str());
        if (error == ENODEV) return Refused(node + ": this system cannot mount " + type + "; use another disk.");
        return Refused(node + " cannot be mounted (" + std::strerror(error) + ").");
    }
    OwnMounts.push_back(OwnMount{node, folder, false});
    MountOutcome outcome;
    outcome.Mounted = true;
    outcome.Root = folder;
    return outcome;
}

// Whether something is still mounted at root (a medium pulled out is
// cleaned up by udisks2 itself, and its folder may be gone).
bool StillMounted(const std::string& root) {
    struct statx info;
    if (statx(AT_FDCWD, root.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &info) != 0) return false;
    if ((info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0) return true; // cannot tell: try again later
    return (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

void Flush(const std::string& root) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)syncfs(fd);
    close(fd);
}

}  // namespace

bool HoldsFileSystem(const std::string& node) {
    std::string type, usage;
    return Probe(node, type, usage) && usage == "filesystem";
}

MountOutcome MountMedium(const std::string& node) {
    if (UdisksRunning()) {
        UdisksOutcome outcome = UdisksMount(node);
        if (outcome.Mounted) {
            OwnMounts.push_back(OwnMount{node, outcome.Root, true});
            MountOutcome mounted;
            mounted.Mounted = true;
            mounted.Root = outcome.Root;
            return mounted;
        }
        if (geteuid() != 0) return Refused(node + " cannot be mounted: " + outcome.Trouble);
    }
    if (geteuid() != 0) return Refused(node + " is not mounted: mount it, or run DiskHop as root.");
    return MountAsRoot(node);
}

void LetGoOfMedia(bool forExit) {
    std::vector<OwnMount> kept;
    for (const OwnMount& own : OwnMounts) {
        Flush(own.Root);
        bool gone = own.ByUdisks ? UdisksUnmount(own.Node) : umount2(own.Root.c_str(), 0) == 0 || errno == EINVAL;
        if (!gone && forExit && !own.ByUdisks) gone = umount2(own.Root.c_str(), MNT_DETACH) == 0;
        if (!gone && forExit && own.ByUdisks) gone = UdisksUnmount(own.Node, true);
        if (!gone) gone = !StillMounted(own.Root);
        if (!gone) {
            kept.push_back(own);
            continue;
        }
        if (!own.ByUdisks) rmdir(own.Root.c_str());
    }
    OwnMounts = kept;
}

bool MountedByUs(const std::string& root) {
    for (const OwnMount& own : OwnMounts)
        if (own.Root == root) return true;
    return false;
}

void FlushMountedMedium(const std::string& root) { Flush(root); }

void EjectMedium(const std::string& node) {
    if (UdisksRunning() && UdisksEject(node)) return;
    int fd = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    // SCSI and ATAPI disks take the CD-ROM eject (a START STOP UNIT), a PC
    // floppy drive its own; a drive that cannot eject refuses both.
    if (ioctl(fd, CDROMEJECT, 0) != 0) (void)ioctl(fd, FDEJECT, 0);
    close(fd);
}

}  // namespace host
