#pragma once

#include <cstdint>

void ProbeWriteProtect(uint16_t drive);
void ClassifyProbe();
void AskUnprotect();
void ReportUnknownDrive();
void AskTargetDisk();
void CheckRoom();
