// Services declared in Platform.h whose Linux implementation is still to
// come; nothing in the program calls them yet.
#include "platform/Platform.h"

uint8_t VerifyWanted() { return 0; }
uint16_t DropCachedData(FileVar&) { return 0; }
