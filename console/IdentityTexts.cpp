// The identity texts are put together one character at a time, so that none
// of them stands in the program as a whole text, and are scrambled at once.
#include "console/IdentityTexts.h"

// Zero-initialised: no start-up code runs for it.
IdentityTexts Identity;

namespace {

// Scrambles a field whose characters have all been set and marks it full.
template <int Capacity>
void Seal(ShortText<Capacity>& field) {
    for (int i = 1; i <= Capacity; ++i)
        field.SetAt(i, static_cast<unsigned char>(field.At(i) ^ IdentityTexts::IdentityKey));
    field.Len = static_cast<uint8_t>(Capacity);
}

}  // namespace

void BuildIdentityTexts() {
    // ProgramName
    {
        auto& f = Identity.ProgramName;
        f.SetAt(1, 'D');
        f.SetAt(2, 'I');
        f.SetAt(3, 'S');
        f.SetAt(4, 'K');
        f.SetAt(5, 'H');
        f.SetAt(6, 'O');
        f.SetAt(7, 'P');
        Seal(f);
    }
    // VersionText
    {
        auto& f = Identity.VersionText;
        f.SetAt(1, '1');
        f.SetAt(2, '.');
        f.SetAt(3, '0');
        Seal(f);
    }
    // NoticeText
    {
        auto& f = Identity.NoticeText;
        f.SetAt(1, 'C');
        f.SetAt(2, 'o');
        f.SetAt(3, 'p');
        f.SetAt(4, 'y');
        f.SetAt(5, 'r');
        f.SetAt(6, 'i');
        f.SetAt(7, 'g');
        f.SetAt(8, 'h');
        f.SetAt(9, 't');
        f.SetAt(10, ' ');
        f.SetAt(11, '(');
        f.SetAt(12, 'C');
        f.SetAt(13, ')');
        Seal(f);
    }
    // YearText
    {
        auto& f = Identity.YearText;
        f.SetAt(1, '2');
        f.SetAt(2, '0');
        f.SetAt(3, '2');
        f.SetAt(4, '6');
        Seal(f);
    }
    // ContactLine1A
    {
        auto& f = Identity.ContactLine1A;
        f.SetAt(1, 'M');
        f.SetAt(2, 'a');
        f.SetAt(3, 'i');
        f.SetAt(4, 'n');
        f.SetAt(5, 't');
        f.SetAt(6, 'a');
        f.SetAt(7, 'i');
        f.SetAt(8, 'n');
        f.SetAt(9, 'e');
        f.SetAt(10, 'r');
        f.SetAt(11, 's');
        f.SetAt(12, ':');
        f.SetAt(13, ' ');
        Seal(f);
    }
    // ContactLine1B
    {
        auto& f = Identity.ContactLine1B;
        f.SetAt(1, 'D');
        f.SetAt(2, 'i');
        f.SetAt(3, 's');
        f.SetAt(4, 'k');
        f.SetAt(5, 'H');
        f.SetAt(6, 'o');
        f.SetAt(7, 'p');
        f.SetAt(8, ' ');
        f.SetAt(9, 'G');
        f.SetAt(10, 'r');
        f.SetAt(11, 'o');
        f.SetAt(12, 'u');
        f.SetAt(13, 'p');
        Seal(f);
    }
    // ContactLine2
    {
        auto& f = Identity.ContactLine2;
        f.SetAt(1, 'P');
        f.SetAt(2, 'o');
        f.SetAt(3, 's');
        f.SetAt(4, 't');
        f.SetAt(5, ' ');
        f.SetAt(6, 'O');
        f.SetAt(7, 'f');
        f.SetAt(8, 'f');
        f.SetAt(9, 'i');
        f.SetAt(10, 'c');
        f.SetAt(11, 'e');
        f.SetAt(12, ' ');
        f.SetAt(13, 'B');
        f.SetAt(14, 'o');
        f.SetAt(15, 'x');
        f.SetAt(16, ' ');
        f.SetAt(17, '1');
        f.SetAt(18, '0');
        f.SetAt(19, '2');
        f.SetAt(20, '4');
        Seal(f);
    }
    // ContactLine3A
    {
        auto& f = Identity.ContactLine3A;
        f.SetAt(1, 'A');
        f.SetAt(2, 'n');
        f.SetAt(3, 'y');
        f.SetAt(4, 't');
        f.SetAt(5, 'o');
        f.SetAt(6, 'w');
        f.SetAt(7, 'n');
        f.SetAt(8, ',');
        f.SetAt(9, ' ');
        f.SetAt(10, 'N');
        f.SetAt(11, 'o');
        f.SetAt(12, 'w');
        f.SetAt(13, 'h');
        f.SetAt(14, 'e');
        f.SetAt(15, 'r');
        f.SetAt(16, 'e');
        Seal(f);
    }
    // ContactLine3B
    {
        auto& f = Identity.ContactLine3B;
        f.SetAt(1, 'Z');
        f.SetAt(2, 'Z');
        f.SetAt(3, ' ');
        f.SetAt(4, '0');
        f.SetAt(5, '0');
        f.SetAt(6, '0');
        f.SetAt(7, '0');
        Seal(f);
    }
    // ContactLine4
    {
        auto& f = Identity.ContactLine4;
        f.SetAt(1, '(');
        f.SetAt(2, '0');
        f.SetAt(3, '0');
        f.SetAt(4, '0');
        f.SetAt(5, ')');
        f.SetAt(6, '0');
        f.SetAt(7, '0');
        f.SetAt(8, '0');
        f.SetAt(9, '-');
        f.SetAt(10, '0');
        f.SetAt(11, '0');
        f.SetAt(12, '0');
        f.SetAt(13, '0');
        Seal(f);
    }
}

Text255 UnscrambleText(TextRef field) {
    Text255 plain;
    plain.Set(field);
    for (int i = 1; i <= plain.Length(); ++i)
        plain.SetAt(i, static_cast<unsigned char>(plain.At(i) ^ IdentityTexts::IdentityKey));
    return plain;
}
