// DOS names (code page 437) to host paths (UTF-8) on the mapped drives.
#pragma once

#include <cstdint>
#include <string>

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
};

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
void RememberErasedEntry(const std::string& parent, TextRef dosName, const std::string& hostName);
void ForgetErasedEntry();

// True when the name's host directory (Parent) lies inside its drive's host
// directory once every link is resolved: nothing is created anywhere else.
bool InsideDrive(const ResolvedName& name);

// dir + "/" + name, without doubling the slash of the root.
std::string JoinHostPath(const std::string& dir, const std::string& name);

}  // namespace host
