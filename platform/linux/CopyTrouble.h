// Why a copy could not be made: what the steps of one copy note, for
// CopyTrouble (Platform.h).
#pragma once

namespace host {

enum class CopyStep { Create, Write, Rename };

// A new copy begins: nothing is noted.
void ForgetCopyTrouble();
// Notes why the copy fails, unless a reason is noted already; nullptr
// notes nothing.
void NoteCopyTrouble(const char* why);
// The words for a host error of a step of the copy, given a descriptor on
// its file system (the file, or its folder); nullptr when there are none
// better than the warning itself.
const char* TroubleOf(int error, int fd, CopyStep step);

}  // namespace host
