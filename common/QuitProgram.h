// The common way out, which every prompt takes on Esc: frees the image, shows
// the credits screen and ends the process with exit code 0, or with
// CopyFailedExit where the run ends because a copy could not be made, so
// that a script tells that end from a copy.
#pragma once

#include <cstdint>

constexpr uint8_t CopyFailedExit = 1;

[[noreturn]] void QuitProgram(uint8_t exitCode = 0);
