// Which disk a mount shows. A medium can be swapped under a live mount (a
// floppy's eject button, a stick pulled while its mount stays, another image
// written onto a device): the kernel then goes on writing through the old
// mount's state onto the new disk, and an unrelated file there is lost. So
// before a mount is used again after the program waited for the user, the
// volume in the drive is identified from the device itself (libblkid's UUID,
// which is the serial for FAT), and compared with the one that was mounted,
// as the kernel's mount says it where it can: the FAT serial it read at the
// mount (the FAT ioctl), the file system ID it derives from an ext2/3/4
// UUID (statfs); else the identity this run found the first time it used
// that mount, or that it mounted itself. A mount that now shows another disk
// is refused at every access until the right disk is back or the mount is
// gone.
#include <blkid/blkid.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/vfs.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/drives/Drives.h"

namespace host {
namespace {

// A mount is known by its ID together with its mount point: the kernel
// gives a new mount the lowest free ID, so an ID alone may name a mount made
// since.
struct SeenVolume {
    int MountId = 0;
    std::string Point;
    std::string Identity;   // "" when it could not be read
    unsigned CheckedAt = 0; // ChangeMoments() of the last check
    bool Refused = false;
};

std::vector<SeenVolume> Seen;

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The serial of the FAT file system mounted at point, as the kernel read it
// at the mount, in libblkid's form ("1A2B-3C4D"); "" for another type.
std::string MountedFatSerial(const std::string& point) {
    int fd = open(point.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return "";
    __u32 serial = 0;
    bool fat = ioctl(fd, FAT_IOCTL_GET_VOLUME_ID, &serial) == 0;
    close(fd);
    if (!fat) return "";
    char text[10];
    std::snprintf(text, sizeof text, "%04X-%04X", static_cast<unsigned>(serial >> 16),
                  static_cast<unsigned>(serial & 0xFFFF));
    return text;
}

// The file system ID ext2, ext3 and ext4 derive from their UUID (the two
// little-endian halves xor'ed), as statfs gives it; false for a UUID that
// is not one of 32 hex digits.
bool ExtFsidOf(const std::string& uuid, uint32_t fsid[2]) {
    unsigned char bytes[16];
    int count = 0;
    for (size_t i = 0; i < uuid.size() && count < 32; ++i) {
        char c = uuid[i];
        if (c == '-') continue;
        int value = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (value < 0) return false;
        if (count % 2 == 0) bytes[count / 2] = static_cast<unsigned char>(value << 4);
        else bytes[count / 2] |= static_cast<unsigned char>(value);
        ++count;
    }
    if (count != 32) return false;
    uint64_t halves[2] = {0, 0};
    for (int half = 0; half < 2; ++half)
        for (int i = 7; i >= 0; --i) halves[half] = halves[half] << 8 | bytes[half * 8 + i];
    uint64_t id = halves[0] ^ halves[1];
    fsid[0] = static_cast<uint32_t>(id);
    fsid[1] = static_cast<uint32_t>(id >> 32);
    return true;
}

struct Volume {
    std::string Type;
    std::string Uuid; // upper case; "" when the device could not be read
};

// The device's first `head` bytes as the medium holds them now, read past
// the cache (a mounted file system keeps its superblock's block cached, and
// the cache still shows the disk that was mounted), in an unnamed file of
// the device's size (the rest reads as zeros); -1 where the device takes no
// direct reads.
int FreshHead(const std::string& node, size_t head, uint64_t& size) {
    int device = open(node.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    if (device < 0) return -1;
    size = 0;
    void* buffer = nullptr;
    int copy = -1;
    if (ioctl(device, BLKGETSIZE64, &size) == 0 && size > 0 && posix_memalign(&buffer, 4096, head) == 0) {
        size_t want = size < head ? static_cast<size_t>(size) & ~static_cast<size_t>(511) : head;
        ssize_t got = want > 0 ? pread(device, buffer, want, 0) : -1;
        if (got > 0) copy = memfd_create("diskhop-volume", MFD_CLOEXEC);
        if (copy >= 0 && (write(copy, buffer, static_cast<size_t>(got)) != got ||
                          ftruncate(copy, static_cast<off_t>(size)) != 0)) {
            close(copy);
            copy = -1;
        }
    }
    std::free(buffer);
    close(device);
    return copy;
}

// libblkid's type and UUID of what the descriptor holds (`size` bytes; 0:
// all of it).
Volume Probed(int fd, uint64_t size) {
    Volume volume;
    blkid_probe probe = blkid_new_probe();
    if (probe != nullptr && blkid_probe_set_device(probe, fd, 0, static_cast<blkid_loff_t>(size)) == 0) {
        blkid_probe_enable_superblocks(probe, 1);
        blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_UUID);
        const char* value = nullptr;
        if (blkid_do_safeprobe(probe) == 0) {
            if (blkid_probe_lookup_value(probe, "TYPE", &value, nullptr) == 0 && value != nullptr) volume.Type = value;
            if (blkid_probe_lookup_value(probe, "UUID", &value, nullptr) == 0 && value != nullptr)
                volume.Uuid = Upper(value);
        }
    }
    if (probe != nullptr) blkid_free_probe(probe);
    return volume;
}

// The type and UUID of the volume the device holds now. As little is read
// as tells: a floppy reads some 40 KiB a second. 8 KiB hold FAT's boot
// sector and the ext2/3/4 superblock; 68 KiB also exFAT's boot region,
// ISO 9660's and btrfs's superblocks.
Volume VolumeNow(const std::string& node) {
    for (size_t head : {size_t{8} << 10, size_t{68} << 10}) {
        uint64_t size = 0;
        int fd = FreshHead(node, head, size);
        if (fd < 0) break;
        Volume volume = Probed(fd, size);
        close(fd);
        if (!volume.Type.empty()) return volume;
    }
    // No direct reads: the cached blocks that can go are dropped first.
    int fd = open(node.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Volume{};
    (void)posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    Volume volume = Probed(fd, 0);
    close(fd);
    return volume;
}

// Whether the kernel's mount at point says which volume it mounted: then
// `same` tells whether that is the volume `now`.
bool KernelKnows(const std::string& point, const Volume& now, bool& same) {
    std::string serial = MountedFatSerial(point);
    if (!serial.empty()) {
        same = serial == now.Uuid;
        return true;
    }
    uint32_t expected[2];
    struct statfs info;
    if ((now.Type == "ext2" || now.Type == "ext3" || now.Type == "ext4") && ExtFsidOf(now.Uuid, expected) &&
        statfs(point.c_str(), &info) == 0 && info.f_type == EXT2_SUPER_MAGIC) {
        uint32_t mounted[2];
        std::memcpy(mounted, &info.f_fsid, sizeof mounted);
        same = mounted[0] == expected[0] && mounted[1] == expected[1];
        return true;
    }
    return false;
}

SeenVolume* Find(int mountId, const std::string& point) {
    for (SeenVolume& volume : Seen)
        if (volume.MountId == mountId && volume.Point == point) return &volume;
    return nullptr;
}

}  // namespace

std::string VolumeIdentity(const std::string& node) { return VolumeNow(node).Uuid; }

bool MountRefused(const std::string& point) {
    for (const SeenVolume& volume : Seen)
        if (volume.Point == point && volume.Refused) return true;
    return false;
}

void SeedVolume(const std::string& node, const std::string& identity) {
    MountFound mount;
    if (!FindMountedNode({node}, mount)) return;
    SeenVolume seeded{mount.Id, mount.Point, identity, ChangeMoments(), false};
    if (SeenVolume* seen = Find(mount.Id, mount.Point))
        *seen = seeded;
    else
        Seen.push_back(seeded);
}

bool SameVolumeAsMounted(int mountId, const std::string& node, const std::string& point, std::string& trouble) {
    SeenVolume* seen = Find(mountId, point);
    // Once per wait for the user (the disk cannot change while the program
    // works without one), and at every access while refused.
    if (seen != nullptr && !seen->Refused && seen->CheckedAt == ChangeMoments()) return true;
    Volume now = VolumeNow(node);
    if (seen == nullptr) {
        Seen.push_back(SeenVolume{mountId, point, now.Uuid, ChangeMoments(), false});
        seen = &Seen.back();
    }
    seen->CheckedAt = ChangeMoments();
    bool same = true;
    if (now.Uuid.empty() || !KernelKnows(point, now, same))
        same = now.Uuid.empty() || seen->Identity.empty() || now.Uuid == seen->Identity;
    seen->Refused = !same;
    if (seen->Refused)
        trouble = node + " holds another disk than the one mounted at " + point + "; put that one back, or unmount it.";
    return same;
}

}  // namespace host
