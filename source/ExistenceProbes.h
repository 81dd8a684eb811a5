// Whether a file or a directory is there, without showing anything.
#pragma once

#include "platform/ShortText.h"

bool FileExists(TextRef name);
bool DirExists(TextRef directory);
