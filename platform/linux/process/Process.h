// The process of the Linux platform: its start (options, the program file's
// check), its end (exit guards, signals, the runtime error report) and the
// memory pool with its size. The door of process/.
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

// ------------------------------------------------------------ the end of the process, signals

// Puts back what the exit guards hold (attributes, removes a partial file).
// Safe to call more than once.
void RunExitGuards();
// Called at every platform entry that may take long (every file and disk
// operation among them): ends the process (exit code 128 + signal) when a
// hang-up, interrupt or termination arrived.
void CheckPendingSignal();
// Installs the signal handlers, SIGWINCH's included, and the pipe through
// which they wake a wait.
void InstallSignalHandlers();
// Sleeps until the keyboard descriptor (-1 for none) has input or hangs up,
// a signal or a resize arrives, or timeoutMs passes (-1: no limit).
enum class WakeReason { Input, KeyboardGone, Other };
WakeReason WaitForWake(int keyboard, int timeoutMs);

// ------------------------------------------------------------ the test programs' hooks

// Faults made on purpose (testhooks/Faults.cpp) exist in the test programs
// only, whose platform is built with DISKHOP_TEST_HOOKS; in the program
// people run these are nothing.
#ifdef DISKHOP_TEST_HOOKS
// Asked at the start of every file and disk operation: true (with the
// error) when a test made this call of op fail.
bool TestFault(hostcontrol::Op op, uint16_t& error);
// The fault of hostcontrol::ChangeReadBackByte, on bytes just read back from
// fileOffset on.
void TestChangeReadBack(int64_t fileOffset, unsigned char* data, uint64_t bytes);
#else
constexpr bool TestFault(hostcontrol::Op, uint16_t&) { return false; }
inline void TestChangeReadBack(int64_t, unsigned char*, uint64_t) {}
#endif

// ------------------------------------------------------------ the memory pool's size

// The size of the memory pool: what the machine and the process's limits
// leave room for.

constexpr uint64_t LargestPool = 0x7FFFFFFF; // 2 GiB - 1: sizes are signed 32-bit
constexpr uint64_t NoLimit = UINT64_MAX;

// Where the limits are read from: the process's own files and resource
// limits, or (in tests) files of a scratch directory and chosen limits.
struct MemorySources {
    std::string Meminfo = "/proc/meminfo";       // MemAvailable
    std::string Status = "/proc/self/status";    // VmSize and VmData
    std::string Cgroup = "/proc/self/cgroup";    // the process's cgroups
    std::string Mountinfo = "/proc/self/mountinfo"; // where the cgroup file systems are
    uint64_t AddressLimit = NoLimit;             // RLIMIT_AS, bytes
    uint64_t DataLimit = NoLimit;                // RLIMIT_DATA, bytes
};

// The process's own sources (the resource limits read now).
MemorySources ProcessMemorySources();

// Bytes the process may still take beyond what it holds: under RLIMIT_AS
// and RLIMIT_DATA, and in its memory cgroup and every cgroup above it (the
// limit less the usage, page cache that can be dropped not counted as used;
// cgroup v2 memory.max and memory.current, v1 memory.limit_in_bytes and
// memory.usage_in_bytes), less a margin for the rest of the process.
// NoLimit when nothing limits it. A file that is missing, short or not in
// the expected form limits nothing.
uint64_t ProcessMemoryRoom(const MemorySources& sources);

// The pool's default size: the machine's available memory (MemAvailable;
// 64 MiB when it cannot be read), within the process's room, at most
// LargestPool.
uint64_t DefaultPoolBytes(const MemorySources& sources);
uint64_t DefaultPoolBytes();

// A pool size asked for (--memory), within the process's room.
uint64_t PoolBytesWithinLimits(uint64_t asked);

}  // namespace host
