/*
 * Checks the source before a copy; InspectSource runs first, as CheckMemory reads its
 * State.IoStatus.
 */
#pragma once

void InspectSource();
void AskRemoveProtection();
void CheckMemory();
void ReportUnreadableSource();
