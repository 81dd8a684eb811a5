// The common way out, which every prompt takes on Esc: frees the image, shows
// the credits screen and ends the process.
#pragma once

#include <cstdint>

// The exit code of a run that ended after a copy failed ("File not copied.",
// "Aborting program now."), so a script can tell it from a copy made. No
// other end uses it (0, 2, 120, 128 + N and the DOS error numbers 2 to 203
// of a runtime error are taken).
constexpr uint8_t CopyFailedExitCode = 1;

// The exit code of an end by the program's own failure report ("PROGRAM
// FAILURE IN MODULE ...", "STRCNTFN out of range"): never 0, so no script
// takes the program's own fault for an ordinary end; no DOS error number.
constexpr uint8_t ProgramFailureExitCode = 121;

// With exit code 0, or CopyFailedExitCode when the last copy tried failed.
[[noreturn]] void QuitProgram();
