// DOS names (code page 437) to host paths (UTF-8) on the mapped drives.
#pragma once

#include <cstdint>
#include <string>

#include "platform/linux/files/DirHandles.h"
#include "platform/ShortText.h"

namespace host {

struct ResolvedName {
    // 0, or why the name leads nowhere: 15 no such drive, 152 no disk in the
    // drive, 3 a directory on the way is missing (or is no directory), or
    // the error of a directory that cannot be read.
    uint16_t Error = 0;
    int Drive = -1;
    bool Root = false;              // the name is the drive's root directory
    bool TrailingBackslash = false; // the name ends with a backslash
    bool NullDevice = false;        // NUL (any case, any extension) in an existing directory
    bool ValidLast = true;          // the last component could be a name at all
    bool Exists = false;            // the last component matched an entry
    std::string Parent;             // host directory that holds the last component
    std::string HostName;           // the match, or the spelling a new entry gets
    std::string Path;               // Parent joined with HostName (the root for Root)
    std::string DriveRoot;          // host directory of the drive's root, as located
    // The drive's root and the directory that holds the last component, as
    // found beneath it: every step on the name goes through these.
    DirHandle RootDir;
    DirHandle Dir;
    std::string Rel; // Dir's path relative to the root ("." for the root)

    int DirFd() const { return Dir ? Dir->Fd : -1; }
};

// What stands at the name itself, a link not followed (the root for Root):
// 0, or -1 with errno.
int EntryStat(const ResolvedName& name, struct stat& info);
// What the name reaches, links followed only while they stay inside the
// drive: 0, or -1 with errno (EXDEV for a link that leads out of it).
int ReachedStat(const ResolvedName& name, struct stat& info);
// Opens what the name reaches, links followed only inside the drive.
int OpenReached(const ResolvedName& name, int flags);
// Opens (or creates) the entry itself in its directory, never through a
// link.
int OpenEntry(const ResolvedName& name, int flags, mode_t mode = 0666);

// Expands the name (ExpandPath) and walks it down from the drive's root.
ResolvedName ResolveDosName(TextRef name);

// Another name (one DOS component) in the directory of a name resolved
// without error, without walking that directory's path again.
ResolvedName ResolveSibling(const ResolvedName& name, const std::string& dosComponent);

// The host spelling of the source file (the last file OpenFile opened in
// open mode 0): a new entry of the same DOS name gets this spelling.
void RememberSourceSpelling(const std::string& hostName);
void ForgetSourceSpelling();

// An entry was erased under this DOS name: until forgotten, the name (in
// that host directory, found again by device and inode) stands for that
// spelling only, so a create or rename takes it and another case variant
// of the name is never reached instead.
void RememberErasedEntry(const ResolvedName& name, TextRef dosName);
void ForgetErasedEntry();


// dir + "/" + name, without doubling the slash of the root.
std::string JoinHostPath(const std::string& dir, const std::string& name);

}  // namespace host
