// The device names of MS-DOS, which every directory answers to: NUL, CON,
// AUX, PRN, COM1 to COM9 and LPT1 to LPT9, in any case and with any
// extension (NUL.TXT is NUL). Each platform says which of them name a
// device there (IsDeviceName in Platform.h).
#pragma once

#include "platform/ShortText.h"

// The last component of path (after its last backslash, colon or slash), up
// to its first period.
bool NamesDosDevice(TextRef path);
// The same for NUL alone.
bool NamesNullDevice(TextRef path);
