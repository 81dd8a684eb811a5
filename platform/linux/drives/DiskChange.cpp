// The moments at which the user may take a disk out: the platform lets go
// of what it mounted, and at a prompt for another disk ejects the medium of
// a drive that can eject. A medium mounted by someone else stays mounted
// and is only flushed (ejecting it would pull it from under its owner).

#include "platform/linux/drives/Drives.h"
#include "platform/linux/HostControl.h"
#include "platform/Platform.h"

void DiskMayChange(uint8_t drive) {
    host::LetGoOfMedia();
    std::string disk = host::SlotDiskOfDrive(drive);
    if (disk.empty()) return;
    std::vector<std::string> nodes = host::MediumCandidates(disk);
    std::string point;
    if (host::MountedNodeOf(nodes, point))
        host::FlushMountedMedium(point);
    else
        host::EjectMedium(nodes.back());
}

Text255 DriveTrouble(uint8_t drive) {
    std::string trouble = host::DriveTrouble(drive);
    if (trouble.size() > 76) trouble.resize(76);
    Text255 text;
    text.Set(TextRef(reinterpret_cast<const unsigned char*>(trouble.data()), static_cast<uint8_t>(trouble.size())));
    return text;
}

namespace hostcontrol {

void LetGoOfMedia() { host::LetGoOfMedia(); }

}  // namespace hostcontrol
