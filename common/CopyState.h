// CopyState: the one process-wide record through which all steps talk. Each
// step reads the fields that earlier steps filled and writes its outcome
// into fields that the driver tests; what a step is given or returns beyond
// that is a value of the moment (a directory to create, a key read).
// Every field is zero at start-up. Flags are bytes holding 0 or 1.
#pragma once

#include <cstdint>

#include "common/ImageBlock.h"
#include "platform/Platform.h"

struct CopyState {
    // ---- source
    ShortText<79> SourcePath; // full upper-case path of the source
    ShortText<67> SourceDir;  // drive through the last backslash
    ShortText<8> SourceName;
    ShortText<4> SourceExt; // with its period, or empty
    uint8_t SourcePreset;   // the source fields already hold the source to use
    uint8_t PresetTooLong;  // the command line named a path too long to hold (in EditBuffer)
    FileVar SourceFile;
    uint16_t SourceAttributes;
    FileStamp SourceStamp; // its date and time as DOS packs them, given to every copy
    int32_t SourceSize; // bytes; a size beyond the 32-bit range is held as INT32_MAX
    int32_t MemoryAvailable; // largest source size + 1 whose whole image fits in the largest free block

    // ---- target
    ShortText<79> TargetPath;
    ShortText<67> TargetDir; // ends with a backslash as split
    unsigned char TargetDriveLetter;
    uint8_t TargetDrive; // 0 = A, as the platform numbers drives
    FileVar TargetFile;
    uint8_t ReplaceWanted;
    uint8_t CreateDirsWanted;
    uint8_t TargetDirExists;
    uint8_t DirsCreated;
    int32_t DiskFreeBytes;
    uint8_t ImageOnlyCopy; // the source was erased to make room: the image is the only whole copy
    uint8_t CopyFailed;    // the last copy tried was not made: the run ends with CopyFailedExitCode

    // ---- disk probes
    uint16_t ProbeDrive; // 0-based drive of the next write-protect probe
    ::ProbeStatus ProbeStatus;
    uint8_t DiskProtected;
    uint8_t FixedDisk;
    ::ProbeStatus MediaStatus;
    uint8_t BootSectorBuffer[512];

    // ---- the file image
    ImageBlock* ImageHead;
    ImageBlock* ImageCursor;
    uint8_t BlockBuffer[ImageBlockBytes];
    PoolMark HeapMark;
    uint8_t ImageComplete; // the image holds every byte of the source
    uint8_t CopyVerified;  // the copy read back as the image, or no read-back was wanted

    // ---- dialogue
    ShortText<255> EditBuffer;
    unsigned char LastKey;
    uint16_t IoStatus;
    uint8_t SameFileAgain;
};

extern CopyState State;
