#pragma once

#include <cstdint>

// The 0-based drive of TargetDriveLetter, upper-cased (A = 0): the drive
// that the write-protect probes of the target are given.
uint16_t TargetProbeDrive();
void ProbeWriteProtect(uint16_t drive);
void ClassifyProbe();
void AskUnprotect();
void ReportUnknownDrive();
void ReportDriveTrouble();
void AskTargetDisk();
void CheckRoom();
// 1 when that many free bytes hold the copy's clusters.
uint8_t RoomFor(int64_t freeBytes);
// 1 when the free space CheckRoom found holds the copy's clusters.
uint8_t RoomForCopy();
