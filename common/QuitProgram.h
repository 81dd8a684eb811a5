// The common way out, which every prompt takes on Esc: frees the image, shows
// the credits screen and ends the process with exit code 0.
#pragma once

[[noreturn]] void QuitProgram();
