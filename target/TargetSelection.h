/*
 * Reads the target path from the user, then probes its drive's medium.
 */
#pragma once

#include <cstdint>

void PromptTarget();
void ProbeMedia();
void ClassifyMedia(uint8_t mediaDescriptor);
