// Temporary stand-ins for the file, disk, pool and option services while
// they are being written. Each one goes when its real definition comes.
#include <cstdlib>

#include "platform/HostControl.h"
#include "platform/HostInternals.h"
#include "platform/Platform.h"

uint8_t ArgumentCount() { return 0; }
// Empty for every index, which agrees with the count of 0 above.
Text255 ArgumentText(uint8_t) { return Join(""); }
void GuardAttributes(TextRef, uint16_t) {}
void ReleaseAttributesGuard() {}
void GuardPartialFile(TextRef) {}
void ReleasePartialFileGuard() {}
PoolMark MarkPool() { return 0; }
void ReleasePool(PoolMark) {}
// calloc zeroes the block, so links and counts placed in it start at null and 0.
void* AllocatePool(uint32_t bytes) { return std::calloc(1, bytes); }
int32_t LargestFreeBlock() { return 0; }
Text255 ExpandPath(TextRef path) { return Join(path); }
void SplitPath(TextRef, ShortText<67>& dir, ShortText<8>& name, ShortText<4>& ext) {
    // All three parts are emptied, so a caller never reads what an earlier path left in them.
    dir.Clear();
    name.Clear();
    ext.Clear();
}
void SetOpenMode(uint8_t) {}
uint8_t OpenMode() { return 0; }
// Only the name changes; the handle and the record size stay as they were.
void BindName(FileVar& file, TextRef name) { file.Name.Set(name); }
// Equals DosFileNotFound and leaves the handle alone, so callers take the path for a file that is
// not there.
uint16_t OpenFile(FileVar&, uint16_t) { return 2; }
uint16_t CreateFile(FileVar&, uint16_t) { return 5; }
uint16_t ReadRecords(FileVar&, void*, uint16_t, uint16_t& done, uint32_t& bytes) {
    // The counts are set even though the call fails, because a caller may look at them before or
    // after the result.
    done = 0;
    bytes = 0;
    // Equals DosFileNotOpen, in keeping with OpenFile and CreateFile, which never open anything.
    return 103;
}
uint16_t WriteRecords(FileVar&, const void*, uint16_t, uint16_t& done) {
    done = 0;
    return 103;
}
uint16_t SeekRecord(FileVar&, int64_t) { return 103; }
uint16_t TruncateFile(FileVar&) { return 103; }
uint16_t FileSizeOf(FileVar&, int64_t& records) {
    records = 0;
    return 103;
}
uint16_t AtEndOfFile(FileVar&, uint8_t& atEnd) {
    // Set along with the error, so a loop that tests only the flag still ends.
    atEnd = 1;
    return 103;
}
uint16_t CloseFile(FileVar&) { return 103; }
// Commit in WriteCopy.cpp counts this number as gone: with 2, kept becomes false and the partial
// file guard is released.
uint16_t EraseFile(FileVar&) { return 2; }
uint16_t GetAttributes(FileVar&, uint16_t& attributes) {
    attributes = 0;
    return 2;
}
uint16_t SetAttributes(FileVar&, uint16_t) { return 2; }
uint16_t GetStamp(FileVar&, FileStamp& stamp) {
    stamp = 0;
    return 103;
}
uint16_t SetStamp(FileVar&, FileStamp) { return 103; }
StampFields UnpackStamp(FileStamp) { return StampFields{}; }
FileStamp PackStamp(const StampFields&) { return 0; }
uint16_t MakeDirectory(TextRef) { return 3; }
bool DirectOpenProbe(const unsigned char*) { return false; }
// The buffer is not filled, so its bytes mean nothing unless the status is ProbeOk.
ProbeStatus AbsoluteRead(uint8_t, uint16_t, uint16_t, void*, uint32_t) { return ProbeUnknownDrive; }
ProbeStatus AbsoluteWrite(uint8_t, uint16_t, uint16_t, const void*, uint32_t) { return ProbeUnknownDrive; }
// Minus 1 says no drive or no disk; 0 would mean a disk that is full.
int32_t FreeSpace(uint8_t) { return -1; }

namespace hostcontrol {
void ResetDrives() {}
bool MapFixedDrive(char, const std::string&, std::string*) { return false; }
bool MapFloppyDrive(char, const std::string&, std::string*) { return false; }
void SetCurrentDrive(char) {}
void SetCurrentDirectory(char, const std::string&) {}
void SetProgramArguments(const std::vector<std::string>&) {}
void ResetPool(uint64_t) {}
void ResetExitGuards() {}
void ResetFiles() {}
void FailOperation(Op, int, uint16_t, int) {}
void ClearFaults() {}
// No fault is ever due, and the error number is left unset, so it may be read only after true.
bool FaultDue(Op, uint16_t&) { return false; }
}  // namespace hostcontrol

namespace host {
bool ParseHostOptions(int argc, char** argv, HostOptions& options, std::string&) {
    // Starts at 1 to skip the program's own name. Options are not told apart: "diskhop --help
    // A.TXT" yields two program arguments, and Help and Version keep their defaults.
    for (int i = 1; i < argc; ++i) options.ProgramArguments.push_back(argv[i]);
    return true;
}
std::string HelpText() { return "diskhop [OPTION]... [SOURCE]\n"; }
std::string VersionText() { return "DISKHOP 1.0\n"; }
bool ApplyHostOptions(const HostOptions&, std::string&) { return true; }
void RunExitGuards() {}
}  // namespace host
