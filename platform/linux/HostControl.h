// Controls of the Linux platform for the host's start-up and for tests: the
// drive table, the memory pool, the program's arguments, the screen as cells,
// a scripted keyboard with a virtual clock, and faults made on purpose.
// The program never includes this header; only platform/ and tests/ do.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hostcontrol {

// ------------------------------------------------------------ drives

// Forgets every drive; no current drive until one is set.
void ResetDrives();
// A fixed disk (media descriptor 0xF8) whose root is the host directory.
// False (with a reason) when the letter is taken or dir is not a directory.
bool MapFixedDrive(char letter, const std::string& dir, std::string* why = nullptr);
// A removable drive (descriptor 0xF0) whose disk is whatever path shows at
// each access: a link, a directory, a mount point or a block device.
bool MapFloppyDrive(char letter, const std::string& path, std::string* why = nullptr);
// A removable drive of the machine, known by its slot (a sysfs device path,
// see drives/Slots.cpp); its medium is mounted by the platform when needed.
bool MapSlotDrive(char letter, const std::string& slot, const std::string& kind, std::string* why = nullptr);
// A: and then B:, where neither option took them, become the removable
// drives that sysfs shows, in their stable order.
void MapRemovableDrives();
// Where sysfs and the device nodes are read ("" for /sys and /dev): a test
// points them at a tree of its own.
void SetDeviceRoots(const std::string& sysRoot, const std::string& devRoot);
// Flushes and unmounts every medium the platform mounted (as at the end).
void LetGoOfMedia();
void SetCurrentDrive(char letter);
// A drive's current directory as DOS writes it: "\" or "\WORK\SUB".
void SetCurrentDirectory(char letter, const std::string& dosDir);

// ------------------------------------------------------------ process

// The program's own arguments (after the platform's options).
void SetProgramArguments(const std::vector<std::string>& arguments);
// Empties the pool and gives it this many bytes.
void ResetPool(uint64_t bytes);
// Forgets the exit guards without acting on them.
void ResetExitGuards();
// Open mode 0, every file variable's host file closed.
void ResetFiles();
// The --verify option: every copy is read back and compared.
void SetVerifyWanted(bool on);
// Names are found as on a kernel without openat2 (one level at a time,
// following no link), or again with it where the kernel has it.
void SetNoOpenat2(bool on);

// ------------------------------------------------------------ faults

enum class Op {
    Open, Create, Read, Write, Seek, Truncate, Size, AtEnd, Close, Erase,
    GetAttributes, SetAttributes, GetStamp, SetStamp, MakeDirectory,
    AbsoluteRead, AbsoluteWrite, FreeSpace,
    Exists, CreateTemp, Rename
};
#ifdef DISKHOP_TEST_HOOKS // the test programs' platform only (testhooks/Faults.cpp)
// The call of op that comes after `skip` more calls fails with `error`
// (for the absolute accesses: returns `error` as the status word; for
// FreeSpace: returns -1). `times` calls in a row fail; -1 for every one.
void FailOperation(Op op, int skip, uint16_t error, int times = 1);
void ClearFaults();
// While a copy is read back (OpenReadBack), the byte at this offset of the
// file reads with its bits inverted, as a medium that lost it would show;
// -1 for none. ClearFaults ends it.
void ChangeReadBackByte(int64_t offset);

// Every file and disk operation, of any kind, is counted from 0 since the
// last ClearFaults (or ResetOperationLog), and its kind logged in turn.
const std::vector<Op>& OperationLog();
void ResetOperationLog();
// Operation number n (of any kind) fails with `error`.
void FailNthOperation(int n, uint16_t error);
// `action` runs when operation number n begins, before anything of it is
// done (a test may _exit there, or change a file under the program).
void AtNthOperation(int n, std::function<void()> action);
// `action` runs when the next call of op begins.
void AtOperation(Op op, std::function<void()> action);
#endif

// ------------------------------------------------------------ screen

struct Cell {
    uint8_t Char;
    uint8_t Attr;
};
// Blank 80 x 25 screen in attribute 0x07, full-screen window, cursor at the
// top-left, break checking on, normal cursor, colour adapter in mode 3.
void ResetConsole();
// The visible screen (the video memory of the adapter's segment).
Cell ScreenCell(int column, int row); // 1-based screen coordinates
// The other segment's memory, which the adapter does not show.
Cell HiddenCell(int column, int row);
int CursorScreenColumn(); // 1-based screen coordinates
int CursorScreenRow();
bool CursorVisible();
uint16_t CursorTypeValue(); // CH in the high byte, CL in the low byte
uint8_t CurrentAttribute();
void SetBiosBytes(uint8_t equipment, uint8_t videoMode);
// Records every character the console writes into one screen cell, in turn
// (a spinner, say); TraceCell(0, 0) stops recording.
void TraceCell(int column, int row);
std::vector<uint8_t> TracedCell();

// ------------------------------------------------------------ test host

// What stands behind the keyboard, the clock and the end of the process
// while a test runs the program in this process.
class TestHost {
  public:
    virtual ~TestHost() = default;
    // The program reads a key and the type-ahead is empty: the next code.
    virtual uint8_t NextKey() = 0;
    // Asked right after NextKey returned 0: the scan code of the extended key
    // that 0 began, or -1 for a lone 0. Like the terminal's, it waits in the
    // keyboard until read, and a flush drops it.
    virtual int ScanCodeAfterZero() { return -1; }
    // The type-ahead is about to be emptied; keys pushed now are flushed.
    virtual void BeforeFlush() {}
    // A wait of this many milliseconds, made at once on the virtual clock.
    virtual void Waited(uint16_t milliseconds) { (void)milliseconds; }
    virtual void Bell() {}
    // The process would end now with this code (the exit guards have run).
    // Must not return: throw, to unwind to the test.
    [[noreturn]] virtual void Ended(int code) = 0;
};
// nullptr: the real terminal.
void InstallTestHost(TestHost* testHost);
void PushTypeAhead(uint8_t code);

}  // namespace hostcontrol
