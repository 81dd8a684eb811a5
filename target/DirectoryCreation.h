/*
 * Asks whether to create a missing target directory, then creates its levels.
 */
#pragma once

#include <cstdint>

#include "platform/ShortText.h"

void AskCreateDirs(TextRef directory);
void CreateDirPath(uint8_t& createdFlag);
