// DOS device names: a path whose last component is NUL, CON, AUX, PRN,
// COM1 to COM9 or LPT1 to LPT9 (any case, with any extension) names a
// device in every directory, never a file. Such a name is never read as a
// source, nor written as a target.
#pragma once

#include "platform/ShortText.h"

bool IsDeviceName(TextRef path);
