#pragma once

#include <cstdint>

// The 0-based drive of TargetDriveLetter, upper-cased (A = 0): the drive
// that the write-protect probes of the target are given.
uint16_t TargetProbeDrive();
void ProbeWriteProtect(uint16_t drive);
void ClassifyProbe();
void AskUnprotect();
void ReportUnknownDrive();
void AskTargetDisk();
void CheckRoom();
