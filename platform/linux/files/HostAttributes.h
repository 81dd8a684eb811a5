// MS-DOS attributes of a host file or directory, by host path.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace host {

// A file is read-only when no write permission bit is set.
inline bool ReadOnlyMode(mode_t mode) { return (mode & 0222) == 0; }

// 0 and the attribute word (1 read-only, 2 hidden, 4 system, 16 directory,
// 32 archive), or the error number.
uint16_t ReadHostAttributes(const std::string& path, uint16_t& attributes);
// The same, without keeping the value read for a later write.
uint16_t ReadHostAttributesQuietly(const std::string& path, uint16_t& attributes);
// Whether attributes read back show the word given; where permission bits
// were given too (mode not 0), read-only is what they say.
inline bool AttributesMatch(uint16_t read, uint16_t given, mode_t mode) {
    constexpr uint16_t Stored = 2 | 4 | 32; // hidden, system, archive
    bool readOnly = mode != 0 ? ReadOnlyMode(mode) : (given & 1) != 0;
    return (read & Stored) == (given & Stored) && ((read & 1) != 0) == readOnly;
}
// Sets read-only, hidden, system and archive; the change is flushed to the
// medium before this returns, except on a file whose attributes are guarded
// (GuardAttributes): that change is undone or followed by the file's
// erasure, and is not made to last on its own, so that a power cut before
// the erase leaves the file with the attributes it had.
uint16_t WriteHostAttributes(const std::string& path, uint16_t attributes);
// True when the attributes guard holds this very file.
bool AttributesGuarded(const struct stat& file);

// The user.DOSATTRIB value of the source, read from its open descriptor:
// a copy given the same bits gets this value byte for byte.
void RememberSourceValue(int fd);
// A file was erased: what was read from it is forgotten.
void FileErased(const struct stat& info);
void ForgetValuesRead();

}  // namespace host
