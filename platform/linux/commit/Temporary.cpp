// The copy's temporary file. It is named ~DHnnnnn.TMP (a valid DOS name
// nobody types) and is held with an exclusive flock for as long as this
// process may still write or rename it; a run that was killed leaves its
// temporary behind without a lock, for the next sweep (Sweep.cpp).
//
// The descriptor the temporary was made with is kept (a second one of the
// same open file, which also holds the lock) until the copy took its name:
// every later call on the copy (its openings, mode, attributes, marks and
// flushes) goes through it, never through the name, which someone who may
// write the folder could meanwhile point at another file or a link. The
// commit checks that the name still holds this file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/common/CopyTroubleTexts.h"
#include "platform/linux/commit/Commit.h"
#include "platform/linux/files/Files.h"
#include "platform/linux/HostControl.h"
#include "platform/linux/process/Process.h"
#include "platform/Platform.h"

namespace host {
namespace {

// This process's temporary copy: known by its file (its own descriptor,
// which holds the lock, and what file that is) and by its entry in the
// directory it was made in, held since.
struct TemporaryCopy {
    int Fd = -1;
    dev_t Device = 0;
    ino_t Inode = 0;
    DirHandle Dir;
    std::string HostName;
};
TemporaryCopy Temp;
unsigned TempSerial = 0;
// The temporary's mode is still the 0600 it was made with: it gets the mode
// a new file gets under the umask just before it takes its name, unless
// another mode was chosen for it meanwhile.
bool TempModePending = false;
mode_t TempCreateMode = 0644;

constexpr unsigned TempNames = 100000;

std::string TempName(unsigned number) {
    char name[16];
    std::snprintf(name, sizeof name, "~DH%05u.TMP", number % TempNames);
    return name;
}

// The number of a temporary's name (~DHnnnnn.TMP in either case), or -1.
int TempNumber(const char* name) {
    const char* pattern = "~DH?????.TMP";
    int number = 0;
    for (int i = 0; i < 12; ++i) {
        char c = name[i];
        if (c == '\0') return -1;
        if (pattern[i] == '?') {
            if (c < '0' || c > '9') return -1;
            number = number * 10 + (c - '0');
        } else if ((c >= 'a' && c <= 'z' ? c - 32 : c) != pattern[i]) {
            return -1;
        }
    }
    return name[12] == '\0' ? number : -1;
}

// How many entries of each temporary's name the directory holds, in any
// spelling, from one reading of it; none known where it cannot be read (a
// drop-box), where the exclusive create alone tells.
std::vector<uint8_t> TakenNames(const HostDir& dir) {
    std::vector<uint8_t> taken(TempNames, 0);
    int listFd = openat(dir.Fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (listing == nullptr) {
        if (listFd >= 0) close(listFd);
        return taken;
    }
    while (dirent* entry = readdir(listing)) {
        int number = TempNumber(entry->d_name);
        if (number >= 0 && taken[static_cast<size_t>(number)] < 255) ++taken[static_cast<size_t>(number)];
    }
    closedir(listing);
    return taken;
}

// A name in the directory of `where`, as its entry is made: that spelling.
ResolvedName Sibling(const ResolvedName& where, const std::string& hostName) {
    ResolvedName name = where;
    name.Exists = false;
    name.HostName = hostName;
    return name;
}

// Whether the two descriptors hold the same directory.
bool SameDirectory(int one, int other) {
    struct stat a, b;
    return fstat(one, &a) == 0 && fstat(other, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether a host name is the temporary's, in any spelling (its name is
// ~DHnnnnn.TMP, ASCII alone).
bool TemporarysName(const std::string& hostName) {
    const std::string& ours = Temp.HostName;
    if (hostName.size() != ours.size()) return false;
    for (size_t i = 0; i < ours.size(); ++i) {
        char c = hostName[i];
        if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c) != ours[i]) return false;
    }
    return true;
}

}  // namespace

void DropTempLock() {
    if (Temp.Fd >= 0) close(Temp.Fd);
    Temp = TemporaryCopy{};
}

void TempModeChosen() { TempModePending = false; }

bool IsCurrentTemporary(const struct stat& info) {
    return Temp.Fd >= 0 && info.st_dev == Temp.Device && info.st_ino == Temp.Inode;
}

int TemporaryFd() { return Temp.Fd; }

TemporaryName TemporaryNameOf(const ResolvedName& name) {
    if (Temp.Fd < 0 || name.Error != 0 || name.Root || name.NullDevice || !name.Dir || !TemporarysName(name.HostName))
        return TemporaryName::Not;
    return SameDirectory(name.DirFd(), Temp.Dir->Fd) ? TemporaryName::Entry : TemporaryName::Elsewhere;
}

bool TemporaryNameHoldsAnother(int dirFd, const std::string& hostName) {
    struct stat entry;
    if (Temp.Fd < 0 || !TemporarysName(hostName) || !SameDirectory(dirFd, Temp.Dir->Fd)) return false;
    return fstatat(dirFd, hostName.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !IsCurrentTemporary(entry);
}

// The temporary still has the 0600 it was made with: it gets the mode a
// file created now would get, its write bits off when it has none. Through
// its own descriptor: the name may hold another file by now.
void GiveCreateMode() {
    if (!TempModePending || Temp.Fd < 0) return;
    TempModePending = false;
    struct stat info;
    if (fstat(Temp.Fd, &info) != 0) return;
    mode_t now = info.st_mode & 07777;
    if (now != 0600 && now != 0400) return;
    mode_t wanted = TempCreateMode;
    if (now == 0400) wanted &= ~static_cast<mode_t>(0222);
    if (wanted != now) (void)fchmod(Temp.Fd, wanted); // failing, it keeps 0600: only more private
}

void TemporaryErased(const struct stat& entry) {
    if (IsCurrentTemporary(entry)) DropTempLock();
}

}  // namespace host

using hostcontrol::Op;

uint16_t CreateTempFile(FileVar& file, TextRef dir, uint16_t recordSize) {
    uint16_t error;
    host::ForgetCopyTrouble();
    host::CheckPendingSignal();
    if (host::TestFault(Op::CreateTemp, error)) return error;
    if (host::OpenFileOf(file) != nullptr) (void)CloseFile(file);
    file.Handle = 0;

    // The directory is found as the parent of a name in it.
    Text255 probe = Join(dir, "~DH00000.TMP");
    if (dir.Length == 0 || dir.Chars[dir.Length - 1] != '\\' || probe.Len > 79) return DosPathNotFound;
    host::ResolvedName where = host::ResolveDosName(probe);
    if (where.Error != 0) return where.Error;
    if (where.NullDevice || !where.ValidLast) return DosPathNotFound;
    struct stat info;
    if (!where.Dir || fstat(where.DirFd(), &info) != 0 || !S_ISDIR(info.st_mode)) return DosPathNotFound;

    host::ClearLeftoverKept();
    host::RemoveStaleTemporaries(*where.Dir);
    host::DropTempLock();

    // One reading of the directory tells the names taken; each try is then
    // one exclusive create, so the search is quick however full the window.
    // Another program making names meanwhile is met by a fresh reading: at
    // a name found taken, and once a name is had (no other spelling of it
    // may stand beside it).
    std::vector<uint8_t> taken = host::TakenNames(*where.Dir);
    unsigned start = static_cast<unsigned>(getpid()) * 7919u + host::TempSerial++ * 104729u;
    unsigned tries = 0;
    for (unsigned offset = 0; offset < host::TempNames && tries < 1000; ++offset) {
        unsigned number = (start + offset) % host::TempNames;
        if (taken[number] != 0) continue;
        ++tries;
        std::string name = host::TempName(number);
        Text255 dosName = Join(dir, TextRef(reinterpret_cast<const unsigned char*>(name.data()),
                                            static_cast<uint8_t>(name.size())));
        host::ResolvedName resolved = host::Sibling(where, name);
        // Made for us alone, whatever the umask, and marked as ours at once:
        // a sweep never takes a user's file of such a name for a leftover.
        int fd = host::OpenEntry(resolved, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY, 0600);
        if (fd < 0 && errno == EEXIST) {
            taken = host::TakenNames(*where.Dir);
            continue;
        }
        if (fd < 0) {
            int why = errno;
            host::NoteCopyTrouble(host::TroubleOf(why, where.DirFd(), host::CopyStep::Create));
            return host::DosErrorOf(why, host::IoKind::Other);
        }
        taken = host::TakenNames(*where.Dir);
        if (taken[number] > 1) {
            // Another spelling of the name came meanwhile: this one goes
            // (where its name still holds it).
            struct stat made, now;
            if (fstat(fd, &made) == 0 &&
                fstatat(where.DirFd(), resolved.HostName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                made.st_dev == now.st_dev && made.st_ino == now.st_ino)
                unlinkat(where.DirFd(), resolved.HostName.c_str(), 0);
            close(fd);
            continue;
        }
        (void)fchmod(fd, 0600);
        (void)host::MarkTemporary(fd);
        // The temporary's own descriptor: the same open file, which holds
        // the lock for as long as it stays open, so the variable's file may
        // be closed and opened again while the copy is finished.
        int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (own >= 0 && flock(own, LOCK_EX | LOCK_NB) != 0) {
            close(own);
            own = -1;
        }
        if (own < 0) {
            close(fd);
            unlinkat(where.DirFd(), resolved.HostName.c_str(), 0);
            return DosAccessDenied;
        }
        BindName(file, dosName);
        uint16_t result = host::AttachHostFile(file, recordSize, fd, O_RDWR, resolved);
        if (result != 0) {
            close(own);
            unlinkat(where.DirFd(), resolved.HostName.c_str(), 0);
            return result;
        }
        host::OpenFileOf(file)->Written = true;
        host::Temp.Fd = own;
        host::Temp.Device = host::OpenFileOf(file)->Opened.st_dev;
        host::Temp.Inode = host::OpenFileOf(file)->Opened.st_ino;
        host::Temp.Dir = where.Dir;
        host::Temp.HostName = resolved.HostName;
        mode_t mask = umask(0);
        umask(mask);
        host::TempCreateMode = 0666 & ~mask;
        host::TempModePending = true;
        return 0;
    }
    host::NoteCopyTrouble(trouble::NoFreeTemporaryName);
    return DosAccessDenied;
}

