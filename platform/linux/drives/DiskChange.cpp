// The moments at which the user may take a disk out: the platform lets go
// of what it mounted, and at a prompt for another disk ejects the medium of
// a drive that can eject. A medium that stays mounted (someone else's, one
// kept busy, one left by a DiskHop that ended) is only flushed, and the
// prompt says so (DriveHeld): a disk swapped under a live mount would be
// written through the old disk's mount.
#include <pwd.h>
#include <unistd.h>

#include "platform/linux/drives/Drives.h"
#include "platform/linux/HostControl.h"
#include "platform/Platform.h"

namespace host {
namespace {

constexpr size_t RowWidth = 76; // a message row of the 80-column screen

Text255 TextOf(const std::string& text) {
    Text255 out;
    size_t length = text.size() < 255 ? text.size() : 255;
    out.Set(TextRef(reinterpret_cast<const unsigned char*>(text.data()), static_cast<uint8_t>(length)));
    return out;
}

// The path in at most `room` characters: its end, where the medium's own
// name is, behind "...".
std::string Fitted(const std::string& path, size_t room) {
    if (path.size() <= room) return path;
    if (room <= 3) return path.substr(path.size() - room);
    return "..." + path.substr(path.size() - (room - 3));
}

// `before` PATH `after` in one row, the path cut to fit.
std::string RowWithPath(const std::string& before, const std::string& path, const std::string& after) {
    size_t fixed = before.size() + after.size();
    return before + Fitted(path, fixed < RowWidth ? RowWidth - fixed : 0) + after;
}

// Whether the mount is the desktop's for the user DiskHop runs as: udisks2
// mounts a user's media in /media/USER or /run/media/USER.
bool DesktopMountOfOurUser(const std::string& point) {
    struct passwd* user = getpwuid(getuid());
    if (user == nullptr || user->pw_name == nullptr) return false;
    for (std::string base : {"/media/", "/run/media/"}) {
        std::string folder = base + user->pw_name + "/";
        if (point.size() > folder.size() && point.compare(0, folder.size(), folder) == 0 &&
            point.find('/', folder.size()) == std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

std::string FitRows(const std::string& text) {
    if (text.size() <= RowWidth) return text;
    size_t cut = text.rfind(' ', RowWidth);
    if (cut == std::string::npos || cut == 0) cut = RowWidth;
    std::string first = text.substr(0, cut);
    std::string rest = text.substr(cut < text.size() && text[cut] == ' ' ? cut + 1 : cut);
    if (rest.size() > RowWidth) rest = rest.substr(0, RowWidth - 3) + "...";
    return first + "\n" + rest;
}

std::string HeldText(int drive) {
    MountFound mount;
    if (!DriveMediumMount(drive, mount)) return "";
    MountHolder holder = HolderOf(mount.Point);
    std::string why;
    if (holder.Who == MountHolder::Ended && ReclaimLeftOver(mount.Point, &why)) return "";
    // The same user's desktop mount: udisks2 is asked to let go, as the
    // file manager's eject would.
    if (holder.Who == MountHolder::SomeoneElse && DesktopMountOfOurUser(mount.Point) && UdisksRunning() &&
        UdisksUnmount(mount.Node, false, &why))
        return "";
    std::string letter = std::string(1, static_cast<char>('A' + drive)) + ":";
    switch (holder.Who) {
    case MountHolder::Us:
        return RowWithPath(letter + " stays mounted at ", mount.Point,
                           ": " + (holder.Trouble.empty() ? std::string("in use") : holder.Trouble) + ".");
    case MountHolder::Ended:
        return RowWithPath(letter + " stays mounted at ", mount.Point, ", left over and in use.");
    case MountHolder::OtherDiskHop:
        return RowWithPath(letter + " is mounted at ", mount.Point, " by another DiskHop.");
    case MountHolder::SomeoneElse:
        break;
    }
    if (!why.empty()) return RowWithPath(letter + " is mounted at ", mount.Point, ": " + why + ".");
    return RowWithPath(letter + " is mounted at ", mount.Point, " by someone else.");
}

}  // namespace host

void DiskMayChange(uint8_t drive) {
    host::LetGoOfMedia();
    std::string disk = host::SlotDiskOfDrive(drive);
    if (disk.empty()) return;
    std::vector<std::string> nodes = host::MediumCandidates(disk);
    host::MountFound mount;
    std::string trouble;
    // A mount that shows another disk than the one in the drive is never
    // flushed: its state would be written onto the disk now in the drive.
    if (!host::FindMountedNode(nodes, mount))
        host::EjectMedium(nodes.back());
    else if (host::SameVolumeAsMounted(mount.Id, mount.Node, mount.Point, trouble))
        host::FlushMountedMedium(mount.Point);
}

Text255 DriveHeld(uint8_t drive) {
    host::LetGoOfMedia(); // as the key wait that follows would
    return host::TextOf(host::HeldText(drive));
}

Text255 DriveTrouble(uint8_t drive) { return host::TextOf(host::FitRows(host::DriveTrouble(drive))); }

namespace hostcontrol {

void LetGoOfMedia() { host::LetGoOfMedia(); }

}  // namespace hostcontrol
