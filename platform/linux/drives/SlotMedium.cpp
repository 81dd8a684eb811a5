// The medium in a removable drive of the machine, found at each access from
// the slot: the whole disk that stands in it now (a stick put in again may
// be another /dev/sdX), then its file system. One already mounted (by the
// desktop, by hand, or by DiskHop before) is used where it is; otherwise
// DiskHop mounts it, and lets go of it again when the program waits for the
// user (see Mounts.cpp). The file system is the first partition that holds
// one, else the whole disk.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/linux/drives/Drives.h"

namespace host {
namespace {

DriveLocation Unusable(const std::string& trouble) {
    DriveLocation where;
    where.Floppy = true;
    where.State = DriveState::Unusable;
    where.Trouble = trouble;
    return where;
}

}  // namespace

DriveLocation LocateSlotMedium(const std::string& slot) {
    DriveLocation noDisk;
    noDisk.Floppy = true;
    noDisk.State = DriveState::NoDisk;
    std::string disk = DiskInSlot(slot);
    if (disk.empty()) return noDisk;
    std::vector<std::string> nodes = MediumCandidates(disk);
    if (!MediumPresent(nodes.back())) return noDisk;
    MountFound mount;
    if (FindMountedNode(nodes, mount)) {
        // A mount left by a DiskHop that ended goes, and the medium is
        // mounted anew below; one that stays is used where it is, as long
        // as it shows the disk in the drive.
        bool reclaimed = HolderOf(mount.Point).Who == MountHolder::Ended && ReclaimLeftOver(mount.Point);
        if (!reclaimed) {
            std::string trouble;
            if (!SameVolumeAsMounted(mount.Id, mount.Node, mount.Point, trouble)) return Unusable(trouble);
            return FloppyReadyAt(mount.Point);
        }
    }
    std::string chosen;
    for (const std::string& node : nodes)
        if (HoldsFileSystem(node)) {
            chosen = node;
            break;
        }
    // Without root the device may not be readable to probe it: each node is
    // offered to udisks2 in turn, and the whole disk's refusal is said.
    if (chosen.empty() && geteuid() != 0) {
        MountOutcome outcome;
        for (const std::string& node : nodes) {
            outcome = MountMedium(node);
            if (outcome.Mounted) return FloppyReadyAt(outcome.Root);
        }
        return Unusable(outcome.Trouble);
    }
    if (chosen.empty()) return Unusable(nodes.back() + " holds no file system; put in a formatted disk.");
    MountOutcome outcome = MountMedium(chosen);
    if (!outcome.Mounted) return Unusable(outcome.Trouble);
    return FloppyReadyAt(outcome.Root);
}

}  // namespace host
