// Services declared in Platform.h whose Linux implementation is still to
// come; nothing in the program calls them yet.
#include "platform/Platform.h"

uint16_t CreateTempFile(FileVar&, TextRef, uint16_t) { return DosAccessDenied; }
uint16_t RenameFile(FileVar&, TextRef) { return DosAccessDenied; }
uint8_t IsImageSource(TextRef) { return 0; }
