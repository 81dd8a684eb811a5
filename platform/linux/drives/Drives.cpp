// The drive table: letters mapped to host directories (fixed disks) or to
// paths whose disk is looked at on every access (removable drives), each
// drive's current directory, and the current drive.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/common/PathExpansion.h"
#include "platform/linux/drives/Drives.h"
#include "platform/linux/HostControl.h"

namespace host {
namespace {

// Slot implies Floppy: MapSlotDrive sets both, so code that asks only about Floppy covers slots
// too, and code that must tell them apart has to test Slot first. A default-constructed entry is
// an unmapped letter.
struct Drive {
    bool Mapped = false;
    bool Floppy = false;
    bool Slot = false;            // a removable drive of the machine, found through sysfs
    std::string Path;             // fixed: the resolved directory; floppy: the path as given, made
                                  // absolute; slot: the slot's sysfs device path
    std::string Kind;             // slot: floppy, usb, mmc or removable
    std::string CurrentDirectory; // DOS form, "" for the root
    std::string Trouble;          // why the last access found its medium unusable
};

Drive Drives[DriveCount];
int CurrentDrive = -1;

// The whole disks a --floppy block device (or a link to one) names, so that
// the same drive is not found a second time as a slot.
bool NamedByFloppy(const std::string& disk) {
    std::vector<std::string> nodes = MediumCandidates(disk);
    for (const Drive& drive : Drives) {
        // Slot drives are passed over because their Path is a sysfs directory, not a device node
        // to compare.
        if (!drive.Mapped || !drive.Floppy || drive.Slot) continue;
        struct stat given;
        if (stat(drive.Path.c_str(), &given) != 0 || !S_ISBLK(given.st_mode)) continue;
        for (const std::string& node : nodes) {
            struct stat info;
            // Nodes are compared by device number rather than by name, so a link to the device, or
            // a second node for it, still matches.
            if (stat(node.c_str(), &info) == 0 && S_ISBLK(info.st_mode) && info.st_rdev == given.st_rdev) return true;
        }
    }
    return false;
}

// Joins a relative path to the working directory: "disk" becomes "/home/disk" under /home, and
// "/disk" under "/", where no second slash is added. If getcwd fails, the path comes back still
// relative.
std::string AbsoluteOf(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) == nullptr) return path;
    std::string cwd = buffer;
    if (cwd != "/") cwd += '/';
    return cwd + path;
}

// The result is always false, so a caller can store the reason and fail in one statement; why may
// be null.
bool Refuse(std::string* why, const std::string& reason) {
    if (why != nullptr) *why = reason;
    return false;
}

std::string LetterName(char letter) {
    // Clearing bit 0x20 turns a lower-case letter into upper case ('c' 0x63 becomes 'C' 0x43) and
    // leaves upper case as it is.
    return std::string(1, static_cast<char>(letter & 0xDF)) + ":";
}

// Common checks of both kinds of mapping; index of the letter or -1.
int FreeLetter(char letter, std::string* why) {
    int index = DriveIndexOf(letter);
    if (index < 0) {
        Refuse(why, std::string("'") + letter + "' is not a drive letter (A to Z)");
        return -1;
    }
    if (Drives[index].Mapped) {
        Refuse(why, "drive " + LetterName(letter) + " is mapped twice");
        return -1;
    }
    return index;
}

}  // namespace

int DriveIndexOf(char letter) {
    char upper = static_cast<char>(letter & 0xDF);
    // The range test looks at the letter as given, since the mask also changes characters that are
    // no letters: '1' (0x31) would become 0x11 and give a negative index.
    if ((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z')) return upper - 'A';
    return -1;
}

bool DriveMapped(int index) { return index >= 0 && index < DriveCount && Drives[index].Mapped; }

int CurrentDriveIndex() { return CurrentDrive; }

std::string DriveCurrentDirectory(int index) {
    if (index < 0 || index >= DriveCount) return "";
    return Drives[index].CurrentDirectory;
}

}  // namespace host

// What ExpandPath asks of the drive table: C: is current when none was set.
int pathexpansion::CurrentDrive() {
    int drive = host::CurrentDriveIndex();
    // The fallback is index 2, whether or not C: is mapped.
    return drive < 0 ? 'C' - 'A' : drive;
}

// Copies at most 255 bytes and adds no terminating zero, so the caller must go by the returned
// length. A longer directory is cut.
int pathexpansion::CurrentDirectory(int drive, unsigned char* into) {
    std::string dir = host::DriveCurrentDirectory(drive);
    size_t length = dir.size() > 255 ? 255 : dir.size();
    dir.copy(reinterpret_cast<char*>(into), length);
    return static_cast<int>(length);
}

namespace host {

// A fixed disk is reported Ready from the path resolved at mapping time, without a look at the
// host. Both removable kinds are looked up anew, and their Trouble is stored for DriveTrouble.
DriveLocation LocateDrive(int index) {
    DriveLocation where;
    if (!DriveMapped(index)) return where;
    Drive& drive = Drives[index];
    // Must come before the Floppy test, which is true for slots as well: LocateFloppyMedium would
    // take the sysfs directory itself for the disk.
    if (drive.Slot) {
        where = LocateSlotMedium(drive.Path);
        drive.Trouble = where.Trouble;
        return where;
    }
    if (drive.Floppy) {
        where = LocateFloppyMedium(drive.Path);
        // Overwritten at each access, so a lookup that ends without trouble also clears the text
        // of an earlier one.
        drive.Trouble = where.Trouble;
        return where;
    }
    where.Floppy = false;
    where.State = DriveState::Ready;
    where.Root = drive.Path;
    return where;
}

std::string DriveTrouble(int index) {
    if (!DriveMapped(index)) return "";
    return Drives[index].Trouble;
}

std::string SlotDiskOfDrive(int index) {
    if (!DriveMapped(index) || !Drives[index].Slot) return "";
    return DiskInSlot(Drives[index].Path);
}

// Only asks the mount table and does not go through LocateDrive, so a question about a mount does
// not itself mount the medium. When the result is false, mount keeps what it held.
bool DriveMediumMount(int index, MountFound& mount) {
    if (!DriveMapped(index)) return false;
    const Drive& drive = Drives[index];
    if (drive.Slot) {
        std::string disk = DiskInSlot(drive.Path);
        return !disk.empty() && FindMountedNode(MediumCandidates(disk), mount);
    }
    struct stat info;
    return drive.Floppy && stat(drive.Path.c_str(), &info) == 0 && S_ISBLK(info.st_mode) &&
           FindMountedNode({drive.Path}, mount);
}

std::string HolderText(const MountHolder& holder) {
    switch (holder.Who) {
    case MountHolder::Us:
        return "by this DiskHop";
    case MountHolder::OtherDiskHop:
        // A Pid of 0 means the process is not known, and the text then says so without a number.
        return holder.Pid > 0 ? "by DiskHop (pid " + std::to_string(holder.Pid) + ")" : "by a DiskHop run as root";
    case MountHolder::Ended:
        return "left by a DiskHop that ended";
    case MountHolder::SomeoneElse:
        break;
    }
    return "by someone else";
}

std::string DriveMapText() {
    std::string text;
    for (int index = 0; index < DriveCount; ++index) {
        const Drive& drive = Drives[index];
        if (!drive.Mapped) continue;
        text += LetterName(static_cast<char>('A' + index)) + " ";
        if (drive.Slot) {
            std::string slot = drive.Path;
            // Shortens the slot for display: with "/sys" as root, "/sys/devices/x" is shown as
            // "/devices/x".
            if (slot.compare(0, SysRoot().size(), SysRoot()) == 0) slot = slot.substr(SysRoot().size());
            std::string disk = DiskInSlot(drive.Path);
            text += drive.Kind + " drive at " + slot;
            if (disk.empty())
                text += ", nothing in it";
            else
                text += ", now " + DevRoot() + "/" + disk + (MediumPresent(DevRoot() + "/" + disk) ? "" : ", no medium");
        } else if (drive.Floppy) {
            text += "removable drive " + drive.Path + " (--floppy)";
        } else {
            text += "fixed disk " + drive.Path;
        }
        MountFound mount;
        // Floppy is true for slots too, so this one test adds the mount to the line of either
        // removable kind.
        if (drive.Floppy && DriveMediumMount(index, mount))
            text += ", mounted at " + mount.Point + " " + HolderText(HolderOf(mount.Point));
        text += "\n";
    }
    return text;
}

}  // namespace host

namespace hostcontrol {

// FreeLetter refuses a letter that is already mapped, so the table has to be emptied here before
// letters can be mapped anew. Current directories and stored trouble go with it.
void ResetDrives() {
    for (auto& drive : host::Drives) drive = host::Drive{};
    host::CurrentDrive = -1;
}

// The entry is written only after every check has passed, so a refused mapping leaves the table
// unchanged. The directory is resolved once, here; a link in it that is re-pointed later does not
// move the drive.
bool MapFixedDrive(char letter, const std::string& dir, std::string* why) {
    int index = host::FreeLetter(letter, why);
    if (index < 0) return false;
    struct stat info;
    if (dir.empty() || stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return host::Refuse(why, host::LetterName(letter) + " " + dir + " is not a directory");
    char* resolved = realpath(dir.c_str(), nullptr);
    if (resolved == nullptr) return host::Refuse(why, host::LetterName(letter) + " " + dir + " cannot be resolved");
    host::Drive& drive = host::Drives[index];
    // Starting from a fresh entry also drops a current directory set earlier, so
    // SetCurrentDirectory has to follow the mapping.
    drive = host::Drive{};
    drive.Mapped = true;
    drive.Path = resolved;
    // Given a null buffer, realpath allocates the result with malloc, and the caller must free it.
    std::free(resolved);
    return true;
}

// Only an empty path is refused. One that does not exist yet is accepted, and the drive shows no
// disk until something appears there.
bool MapFloppyDrive(char letter, const std::string& path, std::string* why) {
    int index = host::FreeLetter(letter, why);
    if (index < 0) return false;
    if (path.empty()) return host::Refuse(why, host::LetterName(letter) + " needs a path");
    host::Drive& drive = host::Drives[index];
    drive = host::Drive{};
    drive.Mapped = true;
    drive.Floppy = true;
    // Only made absolute: links in it are followed anew at every access.
    drive.Path = host::AbsoluteOf(path);
    return true;
}

bool MapSlotDrive(char letter, const std::string& slot, const std::string& kind, std::string* why) {
    int index = host::FreeLetter(letter, why);
    if (index < 0) return false;
    host::Drive& drive = host::Drives[index];
    drive = host::Drive{};
    drive.Mapped = true;
    drive.Floppy = true;
    drive.Slot = true;
    drive.Path = slot;
    drive.Kind = kind;
    return true;
}

// Gives A and B, where still free, the slots in the order found. It has to run after the explicit
// mappings, which would otherwise find their letter taken. With A mapped by hand and two slots
// found, B gets the first slot and the second gets no letter.
void MapRemovableDrives() {
    std::vector<host::RemovableSlot> slots = host::FindRemovableSlots();
    size_t next = 0;
    for (char letter : {'A', 'B'}) {
        // A taken letter uses up no slot: next stays where it is for the following letter.
        if (host::DriveMapped(host::DriveIndexOf(letter))) continue;
        while (next < slots.size() && host::NamedByFloppy(slots[next].Disk)) ++next;
        if (next >= slots.size()) return;
        MapSlotDrive(letter, slots[next].Slot, slots[next].Kind);
        ++next;
    }
}

// A character that is no letter gives -1, which is the state of no current drive, so path
// expansion falls back to C:. Whether the drive is mapped is not checked.
void SetCurrentDrive(char letter) { host::CurrentDrive = host::DriveIndexOf(letter); }

// Brings the directory into the stored form: "work//sub/" becomes "WORK\SUB\" in the loop, then
// gets its leading backslash and loses the trailing one, leaving "\WORK\SUB". Both "/" and "" end
// as "", the root.
void SetCurrentDirectory(char letter, const std::string& dosDir) {
    int index = host::DriveIndexOf(letter);
    if (index < 0) return;
    // Kept as ExpandPath puts it in front of a relative name: components
    // separated by backslashes, upper case, no trailing backslash.
    std::string dir;
    for (char c : dosDir) {
        if (c == '/') c = '\\';
        // Only a to z are raised; bytes above 127, such as accented letters of code page 437, are
        // kept as given.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c == '\\' && !dir.empty() && dir.back() == '\\') continue;
        dir += c;
    }
    if (!dir.empty() && dir[0] != '\\') dir.insert(dir.begin(), '\\');
    while (!dir.empty() && dir.back() == '\\') dir.pop_back();
    host::Drives[index].CurrentDirectory = dir;
}

}  // namespace hostcontrol
