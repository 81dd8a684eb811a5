// Absolute sector access and free space. No host device is ever read or
// written: sector 0 is a synthetic FAT boot sector whose media descriptor
// tells a fixed disk (0xF8) from a removable one (0xF0), and a write of it
// changes nothing once the disk is found to accept writes.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>

#include "platform/linux/drives/Drives.h"
#include "platform/linux/HostControl.h"
#include "platform/linux/process/Process.h"
#include "platform/Platform.h"

namespace {

constexpr uint32_t SectorBytes = 512;
// BIOS status 04h (sector not found), DOS code 08h (sector not found): the
// answer for any sector but 0, a count other than 1, or too small a buffer.
constexpr ProbeStatus ProbeSectorNotFound = 0x0408;
// BIOS status 0Ch (media type not found), DOS code 07h (unknown media): a
// medium in the drive whose file system cannot be reached.
constexpr ProbeStatus ProbeUnknownMedium = 0x0C07;

void Put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* at, uint32_t value) {
    Put16(at, static_cast<uint16_t>(value));
    Put16(at + 2, static_cast<uint16_t>(value >> 16));
}

// A boot sector with a plausible parameter block: 1.44 MB geometry for a
// removable disk, a large FAT16 volume for a fixed one.
void BuildBootSector(uint8_t* sector, bool floppy) {
    std::memset(sector, 0, SectorBytes);
    sector[0] = 0xEB;
    sector[1] = 0x3C;
    sector[2] = 0x90;
    std::memcpy(sector + 3, "HOSTDISK", 8);
    Put16(sector + 11, SectorBytes);
    sector[13] = floppy ? 1 : 64;  // sectors per cluster
    Put16(sector + 14, 1);         // reserved sectors
    sector[16] = 2;                // FATs
    Put16(sector + 17, floppy ? 224 : 512);
    Put16(sector + 19, floppy ? 2880 : 0);
    sector[21] = floppy ? 0xF0 : 0xF8;
    Put16(sector + 22, floppy ? 9 : 256);
    Put16(sector + 24, floppy ? 18 : 63);
    Put16(sector + 26, floppy ? 2 : 255);
    Put32(sector + 32, floppy ? 0 : 4194304);
    sector[36] = floppy ? 0x00 : 0x80; // drive number
    sector[38] = 0x29;                 // extended parameter block
    std::memcpy(sector + 43, "NO NAME    ", 11);
    std::memcpy(sector + 54, floppy ? "FAT12   " : "FAT16   ", 8);
    sector[510] = 0x55;
    sector[511] = 0xAA;
}

// Common checks of both accesses; ProbeOk with the drive ready.
ProbeStatus Reach(hostcontrol::Op op, uint8_t drive, uint16_t firstSector, uint16_t count, const void* buffer,
                  uint32_t bufferBytes, host::DriveLocation& where) {
    uint16_t error;
    host::CheckPendingSignal();
    if (host::TestFault(op, error)) return error;
    where = host::LocateDrive(drive);
    if (where.State == host::DriveState::Unknown) return ProbeUnknownDrive;
    if (where.State == host::DriveState::NoDisk) return ProbeNotReady;
    if (where.State == host::DriveState::Unusable) return ProbeUnknownMedium;
    if (access(where.Root.c_str(), F_OK) != 0) return ProbeNotReady; // the directory has gone
    if (firstSector != 0 || count != 1 || buffer == nullptr || bufferBytes < SectorBytes * count)
        return ProbeSectorNotFound;
    return ProbeOk;
}

// Write-protected: the host file system holding the disk is mounted
// read-only. Whether a folder of it takes a file is for that folder to say
// (FolderTakesFiles), where the copy goes, never the drive's root.
bool WriteProtected(const std::string& root) {
    struct statvfs info;
    return statvfs(root.c_str(), &info) == 0 && (info.f_flag & ST_RDONLY) != 0;
}

}  // namespace

ProbeStatus AbsoluteRead(uint8_t drive, uint16_t firstSector, uint16_t count, void* buffer, uint32_t bufferBytes) {
    host::DriveLocation where;
    ProbeStatus status = Reach(hostcontrol::Op::AbsoluteRead, drive, firstSector, count, buffer, bufferBytes, where);
    if (status != ProbeOk) return status;
    BuildBootSector(static_cast<uint8_t*>(buffer), where.Floppy);
    return ProbeOk;
}

ProbeStatus AbsoluteWrite(uint8_t drive, uint16_t firstSector, uint16_t count, const void* buffer,
                          uint32_t bufferBytes) {
    host::DriveLocation where;
    ProbeStatus status = Reach(hostcontrol::Op::AbsoluteWrite, drive, firstSector, count, buffer, bufferBytes, where);
    if (status != ProbeOk) return status;
    return WriteProtected(where.Root) ? ProbeWriteProtected : ProbeOk;
}

int32_t FreeSpace(uint8_t drive) {
    uint16_t error;
    host::CheckPendingSignal();
    if (host::TestFault(hostcontrol::Op::FreeSpace, error)) return -1;
    host::DriveLocation where = host::LocateDrive(drive);
    if (where.State != host::DriveState::Ready) return -1;
    struct statvfs info;
    if (statvfs(where.Root.c_str(), &info) != 0) return -1;
    uint64_t bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    return bytes > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(bytes);
}

// The fragment size, in which the file system counts its free space (on
// vfat one cluster).
int32_t ClusterBytes(uint8_t drive) {
    host::DriveLocation where = host::LocateDrive(drive);
    if (where.State != host::DriveState::Ready) return 0;
    struct statvfs info;
    if (statvfs(where.Root.c_str(), &info) != 0) return 0;
    unsigned long bytes = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    return bytes > 0x7FFFFFFF ? 0 : static_cast<int32_t>(bytes);
}

// ext2 and ext3 (and ext4 without extents) map a file through indirect
// blocks taken from the free room: one for the blocks past the first 12,
// then one more each for the double and triple levels and their own
// blocks. An ext4 disk with extents (its root directory says so) maps a
// file in its inode; so does any other file system, for this check.
int32_t IndexClusters(uint8_t drive, int32_t clusters) {
    host::DriveLocation where = host::LocateDrive(drive);
    if (where.State != host::DriveState::Ready || clusters <= 12) return 0;
    struct statfs kind;
    constexpr long Ext2Magic = 0xEF53;
    if (statfs(where.Root.c_str(), &kind) != 0 || kind.f_type != Ext2Magic || kind.f_bsize < 1024) return 0;
    int root = open(where.Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return 0;
    int flags = 0;
    bool extents = ioctl(root, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_EXTENT_FL) != 0;
    close(root);
    if (extents) return 0;
    const int64_t perBlock = static_cast<int64_t>(kind.f_bsize) / 4; // block numbers in one block
    int64_t left = static_cast<int64_t>(clusters) - 12;
    int64_t extra = 1; // the single indirect block
    left -= perBlock;
    if (left > 0) { // the double indirect block and the indirect blocks under it
        int64_t under = left < perBlock * perBlock ? left : perBlock * perBlock;
        extra += 1 + (under + perBlock - 1) / perBlock;
        left -= under;
    }
    if (left > 0) // the triple indirect block, its double and its single ones
        extra += 1 + (left + perBlock * perBlock - 1) / (perBlock * perBlock) + (left + perBlock - 1) / perBlock;
    return extra > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(extra);
}
