// What the DOS platform's modules share: service calls through a register
// record, far memory access, and the few internal procedures between them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Platform.h"

struct Registers {
    uint16_t ax, bx, cx, dx, si, di, ds, es, flags;
};

constexpr uint16_t CarryFlag = 1;

// The compiled code passes its first three arguments in registers
// (-mregparm=3, smaller code); the start-up's procedures in assembly take
// theirs on the stack.
#define ON_STACK __attribute__((regparm(0)))
extern "C" {
ON_STACK void CallDos(Registers* r);       // int 21h
ON_STACK void CallVideo(Registers* r);     // int 10h
ON_STACK void CallKeyboard(Registers* r);  // int 16h
ON_STACK void CallMultiplex(Registers* r); // int 2Fh
ON_STACK void CallDiskBios(Registers* r);  // int 13h
ON_STACK void CallDiskRead(Registers* r);  // int 25h
ON_STACK void CallDiskWrite(Registers* r); // int 26h
ON_STACK void CallXms(Registers* r);       // the XMS driver's entry
extern uint16_t ProgramSegment;
extern uint8_t UnrealMode;
extern uint16_t CriticalCode;
extern uint8_t CriticalSeen;
extern uint32_t XmsEntry;
void* memcpy(void* to, const void* from, size_t n);
}

namespace dos {

// A register record with DS and ES set to the program's segment.
Registers Fresh();

// int 21h. Returns 0, or the error number: 150 plus the critical-error code
// when the int 24h handler failed the call, else AX.
uint16_t Dos(Registers& r);
// The test build's record of a call that changes a disk (CallRecord.cpp);
// nothing at all in DISKHOP.COM. The test build's measure of the stack:
// filled at the start, its deepest use written at the end (STACK.TXT).
#ifdef DISKHOP_TEST_BUILD
void RecordCall(const Registers& before, const Registers& after);
void MarkStack();
void RecordStackUse();
// int 21h as Dos() makes it, without the record: the test build's own files.
uint16_t UnrecordedDos(Registers& r);
#else
inline void RecordCall(const Registers&, const Registers&) {}
inline void MarkStack() {}
inline void RecordStackUse() {}
#endif

// AH 1Ah: the disk transfer area at this offset of the program's segment
// (0x80, the PSP's own, when a find is done).
void SetTransferArea(uint16_t offset);

// Offset in the program's segment of a pointer (pointers are flat offsets
// from the segment's base).
inline uint16_t Near(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

// Bytes at segment:offset anywhere in the first megabyte.
uint8_t PeekFar(uint16_t segment, uint16_t offset);
void PokeFar(uint16_t segment, uint16_t offset, uint8_t value);

// A 4 KiB work area (the largest sector DOS supports): the bounce buffer of
// file transfers, the sector buffer of absolute accesses, the test build's
// screen record and the start-up self-check's reads take turns with it.
extern unsigned char Scratch[4096];

// A name as an ASCIIZ text in the segment.
struct Asciiz {
    char Chars[128];
};
void MakeAsciiz(Asciiz& out, TextRef name);
// int 21h with AX and CX as given and DS:DX at the name as ASCIIZ; `r` holds
// the registers DOS returned.
uint16_t NameCall(uint16_t ax, TextRef name, uint16_t cx, Registers& r);

// The entry of a name (AH 4Eh, hidden, system and read-only files too; a
// name with a wildcard is never found): the 43-byte result of the find in
// `dta` (attribute at 21, time 22, date 24, size 26).
bool EntryOf(TextRef name, unsigned char* dta);
// CRC-32 (the polynomial of zip and PNG) of `bytes` bytes, on from `crc`.
uint32_t Crc32(uint32_t crc, const unsigned char* data, uint16_t bytes);

// The image's source (SourceIdentity.cpp): remembered when a file is opened
// for reading the image, forgotten once a copy has replaced it.
void RememberImageSource(TextRef name, uint16_t handle);
void ForgetImageSource();

// The console's start and end.
void StartConsole();
void EndConsole();
// Memory pool: start and giving back extended memory.
void StartPool();
void EndPool();
// The command line from the PSP, after the platform's options.
void ReadProgramLine();
// Every file the program still holds open is closed (before the exit guards).
void CloseAllFiles();
void RememberOpen(uint16_t handle);
void ForgetOpen(uint16_t handle);
// Runs the exit guards.
void RunExitGuards();
// Saves and restores the system's break setting.
void SaveBreakSetting();
void RestoreBreakSetting();
// The self-check over the program's own file.
bool ProgramIntact();

}  // namespace dos
