// The removable drives of the machine, as sysfs shows them: each one known by
// its slot (the port or host it hangs on), not by its device name, which can
// change when a medium or a whole stick is put in again.
#pragma once

#include <string>
#include <vector>

namespace host {

// Where sysfs and the device nodes are looked for ("/sys" and "/dev", unless
// a test points them at a tree of its own).
const std::string& SysRoot();
const std::string& DevRoot();

struct RemovableSlot {
    std::string Slot;   // the slot's sysfs device path, below SysRoot()/devices
    std::string Disk;   // the whole disk in it now ("sdb"), "" when none
    std::string Kind;   // "floppy", "usb", "mmc" or "removable", for --drives
};

// Every removable drive now, floppy drives first, then by slot path; a
// stable order across runs and re-plugs.
std::vector<RemovableSlot> FindRemovableSlots();

// The whole disk that stands in the slot now ("" for none).
std::string DiskInSlot(const std::string& slot);

// The device nodes that may hold the disk's file system, best first: its
// partitions in order, then the whole disk.
std::vector<std::string> MediumCandidates(const std::string& disk);

// Whether the disk's node holds a medium now (a card reader or a USB floppy
// drive without one fails the open or shows size 0).
bool MediumPresent(const std::string& node);

}  // namespace host
