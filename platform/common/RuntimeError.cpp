// The runtime error report and the watch over a result that must be 0: the
// same words on every platform, written through the console, then the end
// of the process with the code's low byte.
#include "platform/Platform.h"

void RuntimeError(uint16_t code, const char* place) {
    if (CursorColumn() != 1) WriteLineEnd();
    WriteText("Runtime error ");
    char digits[6];
    int n = 0;
    uint16_t value = code;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value = static_cast<uint16_t>(value / 10);
    } while (value != 0);
    while (n > 0) WriteChar(static_cast<unsigned char>(digits[--n]));
    WriteText(" at ");
    WriteText(place);
    WriteChar('.');
    WriteLineEnd();
    EndProcess(static_cast<uint8_t>(code & 0xFF));
}

void Watch(uint16_t result, const char* place) {
    if (result != 0) RuntimeError(result, place);
}
