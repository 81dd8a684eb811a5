/*
 * Finds a file at the target path, asks about replacing it, erases it.
 */
#pragma once

void CheckTargetExists();
void AskReplace();
void EraseTarget();
