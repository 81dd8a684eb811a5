// What a copy takes from its source besides the bytes, beyond what the DOS
// forms hold: the source's exact modification time and its permission bits,
// and whether what was set on a copy took (read back from the file).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/Platform.h"

namespace host {

// The image's source as it stood when it was opened for reading.
void RememberSourceMetadata(const struct stat& info);
void ForgetSourceMetadata();
// The source's exact modification time, when the source is known.
bool SourceModificationTime(struct timespec& when);

// The permission bits of a copy: the source's under the process's umask
// (as cp gives them), without any w bit when readOnly. Without a known
// source, those of a new file (0666 under the umask).
mode_t CopyMode(bool readOnly);

// A date and time was given to the file (dev, ino): wanted is the exact
// time asked for, stamp its DOS form; took is what the read-back showed.
void NoteStampSet(const struct stat& file, const struct timespec& wanted, FileStamp stamp, bool took);
// Attributes (and, where mode is not 0, permission bits) were given to a
// file; the two flags are what the read-back showed.
void NoteAttributesSet(const struct stat& file, uint16_t attributes, mode_t mode, bool attributesTook,
                       bool modeTook);

// Whether a modification time read back holds the time wanted, as far as
// the file system can hold it (FAT: two seconds; before 1980 or after 2107
// a FAT disk keeps its limit, which the DOS stamp names too).
bool TimeKept(const struct timespec& got, const struct timespec& wanted, FileStamp stamp);

// The DOS date and time of a host time (clamped to 1980-2107).
FileStamp StampOfTime(time_t when);

}  // namespace host
