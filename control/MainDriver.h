// The entry point and the common way out.
#pragma once

[[noreturn]] void RunCopies();
void ReadCommandLine();
[[noreturn]] void QuitProgram();
