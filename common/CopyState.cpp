#include "common/CopyState.h"

// Zero-initialised: no start-up code runs for it.
CopyState State;
