// The program's name, version, notice, year and contact lines, held in
// memory only in scrambled form.
#pragma once

#include <cstdint>

#include "platform/ShortText.h"

struct IdentityTexts {
    ShortText<7> ProgramName;
    ShortText<3> VersionText;
    ShortText<13> NoticeText;
    ShortText<4> YearText;
    ShortText<13> ContactLine1A;
    ShortText<13> ContactLine1B;
    ShortText<20> ContactLine2;
    ShortText<16> ContactLine3A;
    ShortText<7> ContactLine3B;
    ShortText<13> ContactLine4;
};

extern IdentityTexts Identity;

void BuildIdentityTexts();
Text255 UnscrambleText(TextRef field);
