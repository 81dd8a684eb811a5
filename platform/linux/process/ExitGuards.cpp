// What the platform puts back however the process ends: the attributes of
// the source, and the removal of a copy that was only partly written. A
// guard holds the directory its name was found in (and the name in it), so
// that a disk changed later (a link re-pointed, a directory replaced) cannot
// send the guard to another file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/linux/commit/Commit.h"
#include "platform/linux/drives/Drives.h"
#include "platform/linux/files/Files.h"
#include "platform/linux/HostControl.h"
#include "platform/linux/process/Process.h"
#include "platform/Platform.h"

namespace host {
namespace {

struct Guard {
    bool Held = false;
    DirHandle Dir;
    std::string Name; // in Dir
    uint16_t Attributes = 0;
};

Guard AttributesGuard;
Guard PartialFileGuard;

// The directory and entry the name leads to now; not held when it leads
// nowhere.
Guard Pinned(TextRef name) {
    Guard guard;
    ResolvedName resolved = ResolveDosName(name);
    if (resolved.Error != 0 || resolved.NullDevice || resolved.Root || !resolved.ValidLast || !resolved.Dir)
        return guard;
    guard.Held = true;
    guard.Dir = resolved.Dir;
    guard.Name = resolved.HostName;
    return guard;
}

void PutBackAttributes(const Guard& guard) {
    (void)WriteHostAttributes(AtPath(guard.Dir->Fd, guard.Name), guard.Attributes);
}

}  // namespace

bool AttributesGuarded(const struct stat& file) {
    struct stat guarded;
    // The entry in the directory held, not a path walked again.
    return AttributesGuard.Held &&
           fstatat(AttributesGuard.Dir->Fd, AttributesGuard.Name.c_str(), &guarded, AT_SYMLINK_NOFOLLOW) == 0 &&
           guarded.st_dev == file.st_dev && guarded.st_ino == file.st_ino;
}

void RunExitGuards() {
    Guard partial = PartialFileGuard;
    Guard attributes = AttributesGuard;
    PartialFileGuard = Guard{};
    AttributesGuard = Guard{};
    // The unfinished copy, where its name still holds it: what someone else
    // put at its temporary's name is left alone.
    if (partial.Held && !TemporaryNameHoldsAnother(partial.Dir->Fd, partial.Name))
        unlinkat(partial.Dir->Fd, partial.Name.c_str(), 0);
    if (attributes.Held) PutBackAttributes(attributes);
    LetGoOfMedia(true); // nothing DiskHop mounted stays mounted
}

}  // namespace host

void GuardAttributes(TextRef name, uint16_t attributes) {
    host::Guard guard = host::Pinned(name);
    guard.Attributes = attributes;
    host::AttributesGuard = guard;
}

void ReleaseAttributesGuard() { host::AttributesGuard = host::Guard{}; }

void RestoreGuardedAttributes() {
    host::Guard guard = host::AttributesGuard;
    host::AttributesGuard = host::Guard{};
    if (guard.Held) host::PutBackAttributes(guard);
}

void GuardPartialFile(TextRef name) {
    host::PartialFileGuard = host::Pinned(name);
}

void ReleasePartialFileGuard() { host::PartialFileGuard = host::Guard{}; }

namespace hostcontrol {

void ResetExitGuards() {
    host::AttributesGuard = host::Guard{};
    host::PartialFileGuard = host::Guard{};
}

}  // namespace hostcontrol
