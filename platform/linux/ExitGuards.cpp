// What the platform puts back however the process ends: the attributes of
// the source, and the removal of a copy that was only partly written. Names
// are turned into host paths when a guard is set, so that a disk changed
// later (a link re-pointed) cannot send the guard to another file.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/linux/drives/Mounts.h"
#include "platform/linux/HostAttributes.h"
#include "platform/linux/HostControl.h"
#include "platform/linux/HostInternals.h"
#include "platform/linux/NameResolution.h"
#include "platform/Platform.h"

namespace host {
namespace {

struct Guard {
    bool Held = false;
    std::string Path;
    uint16_t Attributes = 0;
};

Guard AttributesGuard;
Guard PartialFileGuard;

// The host path the name leads to now, links resolved; "" when it leads
// nowhere.
std::string PinnedPath(TextRef name) {
    ResolvedName resolved = ResolveDosName(name);
    if (resolved.Error != 0 || resolved.NullDevice || resolved.Root || !resolved.ValidLast) return "";
    char* parent = realpath(resolved.Parent.c_str(), nullptr);
    if (parent == nullptr) return "";
    std::string path = JoinHostPath(parent, resolved.HostName);
    std::free(parent);
    return path;
}

}  // namespace

void RunExitGuards() {
    Guard partial = PartialFileGuard;
    Guard attributes = AttributesGuard;
    PartialFileGuard = Guard{};
    AttributesGuard = Guard{};
    if (partial.Held) unlink(partial.Path.c_str());
    if (attributes.Held) (void)WriteHostAttributes(attributes.Path, attributes.Attributes);
    LetGoOfMedia(true); // nothing DiskHop mounted stays mounted
}

}  // namespace host

void GuardAttributes(TextRef name, uint16_t attributes) {
    host::Guard guard;
    guard.Path = host::PinnedPath(name);
    guard.Held = !guard.Path.empty();
    guard.Attributes = attributes;
    host::AttributesGuard = guard;
}

void ReleaseAttributesGuard() { host::AttributesGuard = host::Guard{}; }

void RestoreGuardedAttributes() {
    host::Guard guard = host::AttributesGuard;
    host::AttributesGuard = host::Guard{};
    if (guard.Held) (void)host::WriteHostAttributes(guard.Path, guard.Attributes);
}

void GuardPartialFile(TextRef name) {
    host::Guard guard;
    guard.Path = host::PinnedPath(name);
    guard.Held = !guard.Path.empty();
    host::PartialFileGuard = guard;
}

void ReleasePartialFileGuard() { host::PartialFileGuard = host::Guard{}; }

namespace hostcontrol {

void ResetExitGuards() {
    host::AttributesGuard = host::Guard{};
    host::PartialFileGuard = host::Guard{};
}

}  // namespace hostcontrol
