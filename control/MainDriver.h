// The entry point: start-up, the command line and the two loops of copies.
#pragma once

#include "common/QuitProgram.h"

[[noreturn]] void RunCopies();
void ReadCommandLine();
