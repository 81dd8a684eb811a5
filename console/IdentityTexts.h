// The program's name, version, notice, year and contact lines, held in
// memory only in scrambled form: every character XOR IdentityKey, the length
// byte plain and always equal to the field's capacity.
#pragma once

#include <cstdint>

#include "platform/ShortText.h"

struct IdentityTexts {
    static constexpr uint8_t IdentityKey = 0xA5;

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

// Fills every field, scrambled. Runs once, before anything is shown.
void BuildIdentityTexts();
// The plain form of one field, for the one call that shows it; the field
// itself stays scrambled.
Text255 UnscrambleText(TextRef field);
