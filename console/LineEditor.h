// The file-name line editor of both name prompts.
#pragma once

#include <cstdint>

// The 42 codes the editor ignores, in ascending order.
extern const unsigned char RefusedChars[42];

void EditLine();
