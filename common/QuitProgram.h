// The common way out, which every prompt takes on Esc: frees the image, shows
// the credits screen and ends the process.
#pragma once

#include <cstdint>

// The exit code of a run that ended after a copy failed ("File not copied.",
// "Aborting program now."), so a script can tell it from a copy made. No
// other end uses it (0, 2, 120, 121, 128 + N and the DOS error numbers 2 to
// 203 of a runtime error are taken).
constexpr uint8_t CopyFailedExitCode = 1;

// The exit code of the program's own failure (a field function given what
// its rules forbid, "PROGRAM FAILURE IN MODULE ..."): never 0, so that no
// script takes it for an ordinary end.
constexpr uint8_t InternalFailureExitCode = 121;

// With exit code 0, or CopyFailedExitCode when the last copy tried failed.
[[noreturn]] void QuitProgram();
