// How the modules of the Linux platform reach each other. Not part of the
// program's interface (that is Platform.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/HostControl.h"

namespace host {

// ------------------------------------------------------------ options

struct DriveOption {
    char Letter;      // upper case
    bool Floppy;      // --floppy; otherwise --drive
    std::string Path; // as given
};

struct HostOptions {
    std::vector<DriveOption> Drives;
    bool MemoryGiven = false;
    uint64_t MemoryBytes = 0;
    bool Help = false;
    bool Version = false;
    bool Verify = false; // --verify: every copy is read back and compared
    bool ListDrives = false; // --drives: print the drive table and exit
    std::vector<std::string> ProgramArguments; // what remains: the program's command line
};

// Takes the platform's options off the command line. False with a one-line
// reason for a wrong option, a letter mapped twice, or a DIR that is not a
// directory.
bool ParseHostOptions(int argc, char** argv, HostOptions& options, std::string& error);
std::string HelpText();
// Sets up the drive table, the pool and the program's arguments from the
// options; false with a reason.
bool ApplyHostOptions(const HostOptions& options, std::string& error);

// ------------------------------------------------------------ self-check

// Whether the executable at path carries a valid seal (see ProgramSeal.h).
enum class ProgramFileState { Whole, Damaged, Unreadable };
ProgramFileState CheckProgramFile(const char* path);
// The exit code of a program file that fails its check; no other end of the
// program uses it.
constexpr int DamagedProgramExitCode = 120;

// ------------------------------------------------------------ process

// Puts back what the exit guards hold (attributes, removes a partial file).
// Safe to call more than once.
void RunExitGuards();
// Called at every platform entry that may take long: ends the process
// (exit code 128 + signal) when a hang-up, interrupt or termination arrived.
void CheckPendingSignal();
// Installs the signal handlers, SIGWINCH's included, and the pipe through
// which they wake a wait.
void InstallSignalHandlers();
// Sleeps until the keyboard descriptor (-1 for none) has input or hangs up,
// a signal or a resize arrives, or timeoutMs passes (-1: no limit).
enum class WakeReason { Input, KeyboardGone, Other };
WakeReason WaitForWake(int keyboard, int timeoutMs);
// The entry of every file and disk operation: a pending signal ends the
// process; otherwise true (with the error) when a test made this call fail.
bool OperationFaulted(hostcontrol::Op op, uint16_t& error);
// The fault of hostcontrol::ChangeReadBackByte, on bytes just read back from
// fileOffset on.
void ChangeReadBackBytes(int64_t fileOffset, unsigned char* data, uint64_t bytes);

// ------------------------------------------------------------ terminal

// Checks that standard input and output are a terminal of at least 80 x 25;
// false with a one-line reason.
bool TerminalUsable(std::string& why);
void StartTerminal();
// The console's start-up: a graphics video mode becomes mode 3, the attribute
// under the cursor (blink cleared) becomes the current and the start-up
// attribute, the window is the whole screen, break checking is on.
void InitialiseConsole();
// Gives the terminal its modes back, with the last screen left on it and the
// cursor where the program's cursor stood.
void StopTerminal();
// Brings the terminal up to date now (at waits) or when due (at most about
// 30 times a second).
void PresentNow();
void PresentIfDue();
// Shows the screen anew when the terminal's size changed (during a wait).
void PresentIfResized();

}  // namespace host
