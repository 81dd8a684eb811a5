// The user's agreement to replace the file at the target's name: the very
// file agreed to (the entry itself, a link not followed) is the one the
// rename may replace, and nothing else.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/commit/Commit.h"
#include "platform/linux/files/Files.h"
#include "platform/Platform.h"

namespace host {
namespace {

// The file the user agreed to replace with the copy.
FileIdentity Agreed;

}  // namespace

bool IsAgreedEntry(int dirFd, const char* name) { return SameIdentity(IdentityOfEntry(dirFd, name), Agreed); }

void ForgetCommit() {
    ForgetReplaceAgreement();
    DropTempLock();
}

}  // namespace host

uint8_t IsImageSource(TextRef name) {
    host::ResolvedName resolved = host::ResolveDosName(name);
    if (resolved.Error != 0 || resolved.NullDevice || !resolved.Exists || resolved.Root) return 0;
    int fd = host::OpenReached(resolved, O_PATH);
    struct stat info;
    bool source = fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && host::IsReplaceableImageSource(fd);
    if (fd >= 0) close(fd);
    return source ? 1 : 0;
}

uint8_t AgreeToReplace(TextRef name) {
    host::Agreed = host::FileIdentity{};
    host::ResolvedName resolved = host::ResolveDosName(name);
    if (resolved.Error != 0 || resolved.NullDevice || !resolved.Exists || resolved.Root) return 0;
    host::Agreed = host::IdentityOfEntry(resolved.DirFd(), resolved.HostName.c_str());
    return host::Agreed.Known ? 1 : 0;
}

void ForgetReplaceAgreement() { host::Agreed = host::FileIdentity{}; }

uint8_t IsAgreedFile(TextRef name) {
    host::ResolvedName resolved = host::ResolveDosName(name);
    if (resolved.Error != 0 || resolved.NullDevice || !resolved.Exists || resolved.Root) return 0;
    return host::SameIdentity(host::IdentityOfEntry(resolved.DirFd(), resolved.HostName.c_str()), host::Agreed) ? 1
                                                                                                               : 0;
}
