// Texts read as fields separated by any character of a delimiter set.
#pragma once

#include <cstdint>

#include "platform/ShortText.h"

int16_t STRCNTFN(TextRef text, TextRef delimiters);
Text255 SPARTFN(TextRef text, TextRef delimiters, int16_t n);
[[noreturn]] void ReportProgramFailure(TextRef moduleName);
