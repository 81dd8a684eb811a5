// Media mounted by DiskHop: through udisks2 where it runs, else, as root,
// each in a new folder inside DiskHop's own folder /run/diskhop (0700,
// root's, whatever the umask, so no other user can enter it or keep a
// mount busy from inside it), never over an existing mount point; unmounted
// again when the program is done with the disk, and before it ends however
// it ends (the exit guards call LetGoOfMedia(true)).
//
// Each such mount is marked by a lock that the running process holds: the
// folder /run/diskhop/NAME and the file /run/diskhop/NAME.lock beside it,
// locked (flock) for as long as the mount is ours, holding our pid. The lock
// file appears already locked (made unnamed, locked, then linked in), and
// before its folder, so a DiskHop that finds a lock it can take knows that
// its holder is gone: a mount there is left over from a DiskHop that was
// killed, and is unmounted (ReclaimLeftOver) at the next run that needs the
// drive. The kernel lets go of a lock when its process ends, however it
// ends.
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

#include <dirent.h>
#include <sys/file.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/linux/drives/Drives.h"

namespace host {
namespace {

struct OwnMount {
    std::string Node;
    std::string Root;
    bool ByUdisks = false;
    int LockFd = -1; // the lock that marks the mount as held (mount(2) only)
    std::string Trouble; // why the last letting go failed ("" when it did not)
};

std::vector<OwnMount> OwnMounts;
unsigned DiskChanges = 0;

// libblkid's TYPE, USAGE and UUID (upper case) of the device's superblock;
// false when it finds none (or more than one, which it refuses to guess
// between).
bool Probe(const std::string& node, std::string& type, std::string& usage, std::string* uuid = nullptr) {
    blkid_probe probe = blkid_new_probe_from_filename(node.c_str());
    if (probe == nullptr) return false;
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_USAGE | BLKID_SUBLKS_UUID);
    bool found = blkid_do_safeprobe(probe) == 0;
    const char* value = nullptr;
    if (found && blkid_probe_lookup_value(probe, "TYPE", &value, nullptr) == 0) type = value;
    if (found && blkid_probe_lookup_value(probe, "USAGE", &value, nullptr) == 0) usage = value;
    if (found && uuid != nullptr && blkid_probe_lookup_value(probe, "UUID", &value, nullptr) == 0) {
        *uuid = value;
        for (char& c : *uuid)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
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

constexpr const char* OwnFolderPath = "/run/diskhop";

// DiskHop's own folder, made where missing; whatever the umask, and however
// it was found, it is left a directory of ours with mode 0700 (a link or
// another's folder there is refused).
bool MakeOwnFolder() {
    if (mkdir(OwnFolderPath, 0700) != 0 && errno != EEXIST) return false;
    int fd = open(OwnFolderPath, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    bool ours = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
                ((info.st_mode & 07777) == 0700 || fchmod(fd, 0700) == 0);
    close(fd);
    return ours;
}

// Six letters and digits, from the kernel's random source.
std::string RandomSuffix() {
    const char* alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u ^ static_cast<unsigned>(time(nullptr));
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(seed = seed * 1103515245u + 12345u);
    }
    std::string suffix;
    for (unsigned char b : bytes) suffix += alphabet[b % 36];
    return suffix;
}

// A lock file at `path`, locked by us before it has a name, holding our
// pid; -1 when it cannot be made (errno EEXIST: the name is taken). Where
// the folder's file system has no unnamed files, it is made under its name
// and locked at once.
int MakeLockAt(const std::string& path) {
    std::string pid = std::to_string(getpid()) + "\n";
    int fd = open(OwnFolderPath, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    bool unnamed = fd >= 0;
    if (!unnamed) fd = open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || write(fd, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size()) ||
        (unnamed && linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0)) {
        int error = errno;
        if (!unnamed) unlink(path.c_str());
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// A new empty folder for one mount of the device `node`, inside our own
// folder, named after the device ("sdb1.k3x9q2"), with its lock held in
// `lockFd`; "" when none can be made.
// (Our own folder may go between two steps, when another DiskHop lets go
// of its last mount: it is made again and the name tried anew.)
std::string PrivateFolder(const std::string& node, int& lockFd) {
    lockFd = -1;
    std::string device = node.substr(node.rfind('/') + 1);
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (!MakeOwnFolder()) return "";
        std::string folder = std::string(OwnFolderPath) + "/" + device + "." + RandomSuffix();
        int fd = MakeLockAt(folder + ".lock");
        if (fd < 0) {
            if (errno == EEXIST || errno == ENOENT) continue;
            return "";
        }
        if (mkdir(folder.c_str(), 0700) == 0) {
            lockFd = fd;
            return folder;
        }
        int error = errno;
        unlink((folder + ".lock").c_str());
        close(fd);
        if (error != EEXIST && error != ENOENT) return "";
    }
    return "";
}

// The folder of one of our mounts goes, then its lock (in that order, so a
// lock without a folder is all another DiskHop can find in between).
// Our own folder goes too once it is empty, so a DiskHop that ended leaves
// nothing behind (a folder that holds another's mount stays).
void RemoveFolder(const std::string& folder, int lockFd) {
    rmdir(folder.c_str());
    unlink((folder + ".lock").c_str());
    if (lockFd >= 0) close(lockFd);
    rmdir(OwnFolderPath);
}

MountOutcome Refused(const std::string& trouble) {
    MountOutcome outcome;
    outcome.Trouble = trouble;
    return outcome;
}

// The mount options of a file system type: one that keeps no owners (FAT,
// exFAT) gets them for the user DiskHop runs for, files 0600 and folders
// 0700; its names are UTF-8 on the host side, as everywhere else.
std::string OwnerOptions(const std::string& type) {
    if (type != "vfat" && type != "msdos" && type != "exfat") return "";
    return "uid=" + std::to_string(getuid()) + ",gid=" + std::to_string(getgid()) + ",fmask=0177,dmask=0077";
}

MountOutcome MountAsRoot(const std::string& node) {
    std::string type, usage, uuid;
    if (!Probe(node, type, usage, &uuid) || usage != "filesystem")
        return Refused(node + " holds no file system; put in a formatted disk.");
    int lockFd = -1;
    std::string folder = PrivateFolder(node, lockFd);
    if (folder.empty()) return Refused(node + ": no folder of DiskHop's own to mount it in (/run/diskhop).");
    // Nothing on a medium runs from it or acts as a device or with its
    // owner's rights.
    unsigned long flags = MS_NOSUID | MS_NODEV | MS_NOEXEC;
    if (ReadOnlyDevice(node)) flags |= MS_RDONLY;
    std::string owners = OwnerOptions(type);
    std::string utf8 = owners.empty() ? "" : owners + ",utf8";
    auto attempt = [&](unsigned long with, const std::string& data) {
        return mount(node.c_str(), folder.c_str(), type.c_str(), with, data.empty() ? nullptr : data.c_str());
    };
    // A kernel whose FAT has no utf8 option mounts without it; the owners
    // and masks are never left out.
    int result = attempt(flags, utf8);
    if (result != 0 && !utf8.empty() && errno == EINVAL) {
        utf8 = owners;
        result = attempt(flags, utf8);
    }
    if (result != 0 && (errno == EROFS || errno == EACCES) && (flags & MS_RDONLY) == 0)
        result = attempt(flags | MS_RDONLY, utf8);
    if (result != 0) {
        int error = errno;
        RemoveFolder(folder, lockFd);
        if (error == ENODEV) return Refused(node + ": this system cannot mount " + type + "; use another disk.");
        return Refused(node + " cannot be mounted (" + std::strerror(error) + ").");
    }
    OwnMounts.push_back(OwnMount{node, folder, false, lockFd, ""});
    // The disk that was mounted, for a swap under the mount should it stay.
    SeedVolume(node, uuid);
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
            OwnMounts.push_back(OwnMount{node, outcome.Root, true, -1, ""});
            SeedVolume(node, VolumeIdentity(node));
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
    for (OwnMount own : OwnMounts) {
        if (!MountRefused(own.Root)) Flush(own.Root);
        std::string why;
        bool gone = false;
        if (own.ByUdisks) {
            gone = UdisksUnmount(own.Node, false, &why);
        } else {
            gone = umount2(own.Root.c_str(), 0) == 0 || errno == EINVAL;
            if (!gone) why = std::strerror(errno);
        }
        if (!gone && forExit && !own.ByUdisks) gone = umount2(own.Root.c_str(), MNT_DETACH) == 0;
        if (!gone && forExit && own.ByUdisks) gone = UdisksUnmount(own.Node, true);
        if (!gone) gone = !StillMounted(own.Root);
        if (!gone) {
            own.Trouble = why;
            kept.push_back(own);
            continue;
        }
        if (!own.ByUdisks) RemoveFolder(own.Root, own.LockFd);
    }
    OwnMounts = kept;
    ++DiskChanges;
}

unsigned ChangeMoments() { return DiskChanges; }

bool InOwnFolder(const std::string& point) {
    std::string folder = std::string(OwnFolderPath) + "/";
    return point.size() > folder.size() && point.compare(0, folder.size(), folder) == 0 &&
           point.find('/', folder.size()) == std::string::npos;
}

MountHolder HolderOf(const std::string& point) {
    MountHolder holder;
    for (const OwnMount& own : OwnMounts)
        if (own.Root == point) {
            holder.Who = MountHolder::Us;
            holder.Pid = getpid();
            holder.Trouble = own.Trouble;
            return holder;
        }
    if (!InOwnFolder(point)) return holder;
    // Ours, by another DiskHop: running while it holds the lock.
    // A lock we may not read (not root) is taken as held: only a DiskHop
    // run as root mounts there, and only it can tell.
    holder.Who = MountHolder::Ended;
    int fd = open((point + ".lock").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) holder.Who = MountHolder::OtherDiskHop;
    if (fd < 0) return holder;
    if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        holder.Who = MountHolder::OtherDiskHop;
        char text[24] = {};
        ssize_t got = pread(fd, text, sizeof text - 1, 0);
        if (got > 0) holder.Pid = std::atoi(text);
    }
    close(fd); // a lock taken here goes with the descriptor
    return holder;
}

bool ReclaimLeftOver(const std::string& point, std::string* why) {
    if (!InOwnFolder(point)) return false;
    // Held while we act, so that no DiskHop starting now takes it as well.
    // A mount there without a lock file has no holder either.
    int fd = open((point + ".lock").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) return false;
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    bool gone = umount2(point.c_str(), UMOUNT_NOFOLLOW) == 0 || errno == EINVAL;
    if (!gone && why != nullptr) *why = std::strerror(errno);
    if (gone) {
        RemoveFolder(point, -1);
    }
    if (fd >= 0) close(fd);
    return gone;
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
