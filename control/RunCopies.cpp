#include "control/CopyState.h"
#include "control/MainDriver.h"

void RunCopies() { EndProcess(0); }
