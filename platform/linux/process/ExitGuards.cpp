// What the platform puts back however the process ends: the attributes of
// the source, and the removal of a copy that was only partly written. A
// guard holds the directory its name was found in (and the name in it), so
// that a disk changed later (a link re-pointed, a directory replaced) cannot
// send the guard to another file. The partial copy's guard also holds the
// file itself, so that only that file is ever removed.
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

// The unfinished copy: its entry, and the file found there when it was
// guarded, held open (O_PATH) so that its inode is never freed and given to
// a file that comes to that name later. Only while the entry still holds
// that file is it removed.
struct PartialFile {
    Guard Entry;
    int Fd = -1;
};
PartialFile PartialFileGuard;

// The directory and entry a resolved name leads to; not held when it leads
// nowhere.
Guard Pinned(const ResolvedName& resolved) {
    Guard guard;
    if (resolved.Error != 0 || resolved.NullDevice || resolved.Root || !resolved.ValidLast || !resolved.Dir)
        return guard;
    guard.Held = true;
    guard.Dir = resolved.Dir;
    guard.Name = resolved.HostName;
    return guard;
}

// Takes the partial copy's guard (the caller then owns its descriptor).
PartialFile TakePartialFileGuard() {
    PartialFile partial = PartialFileGuard;
    PartialFileGuard = PartialFile{};
    return partial;
}

void DropPartialFileGuard() {
    PartialFile partial = TakePartialFileGuard();
    if (partial.Fd >= 0) close(partial.Fd);
}

// Removes the guarded file where its entry still holds it: what someone
// else put at that name since (the temporary erased, another file or a
// link in its place) is left alone.
void RemovePartialFile(const PartialFile& partial) {
    struct stat held, entry;
    const int dir = partial.Entry.Dir->Fd;
    if (fstat(partial.Fd, &held) == 0 &&
        fstatat(dir, partial.Entry.Name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
        entry.st_dev == held.st_dev && entry.st_ino == held.st_ino)
        unlinkat(dir, partial.Entry.Name.c_str(), 0);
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
    PartialFile partial = TakePartialFileGuard();
    Guard attributes = AttributesGuard;
    AttributesGuard = Guard{};
    if (partial.Fd >= 0) {
        RemovePartialFile(partial);
        close(partial.Fd);
    }
    if (attributes.Held) PutBackAttributes(attributes);
    LetGoOfMedia(true); // nothing DiskHop mounted stays mounted
}

}  // namespace host

void GuardAttributes(TextRef name, uint16_t attributes) {
    host::Guard guard = host::Pinned(host::ResolveDosName(name));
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
    host::DropPartialFileGuard();
    host::ResolvedName resolved = host::ResolveDosName(name);
    host::PartialFile partial;
    partial.Entry = host::Pinned(resolved);
    if (!partial.Entry.Held) return;
    partial.Fd = openat(partial.Entry.Dir->Fd, partial.Entry.Name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (partial.Fd < 0) return;
    // The temporary's name guards nothing but the temporary itself, in the
    // directory it was made in.
    struct stat found;
    if (fstat(partial.Fd, &found) != 0 ||
        (host::TemporaryNameOf(resolved) != host::TemporaryName::Not && !host::IsCurrentTemporary(found))) {
        close(partial.Fd);
        return;
    }
    host::PartialFileGuard = partial;
}

void ReleasePartialFileGuard() { host::DropPartialFileGuard(); }

namespace hostcontrol {

void ResetExitGuards() {
    host::AttributesGuard = host::Guard{};
    host::DropPartialFileGuard();
}

}  // namespace hostcontrol
