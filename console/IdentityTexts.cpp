// The identity texts are put together one character at a time, so that none
// of them stands in the program as a whole text. Each character is scrambled
// as it is set: the plain form is never stored, and the compiler, which merges
// the single stores into wider ones, only ever sees scrambled constants (so
// the plain texts do not turn up in the executable either).
#include "console/IdentityTexts.h"

// Zero-initialised: no start-up code runs for it.
IdentityTexts Identity;

namespace {

// Sets one character of a field, scrambled.
template <int Capacity>
void Put(ShortText<Capacity>& field, int position, char plain) {
    field.SetAt(position, static_cast<unsigned char>(plain ^ IdentityTexts::IdentityKey));
}

// Every position has been set: the field is full.
template <int Capacity>
void Seal(ShortText<Capacity>& field) {
    field.Len = static_cast<uint8_t>(Capacity);
}

}  // namespace

void BuildIdentityTexts() {
    // ProgramName
    {
        auto& f = Identity.ProgramName;
        Put(f, 1, 'D');
        Put(f, 2, 'I');
        Put(f, 3, 'S');
        Put(f, 4, 'K');
        Put(f, 5, 'H');
        Put(f, 6, 'O');
        Put(f, 7, 'P');
        Seal(f);
    }
    // VersionText
    {
        auto& f = Identity.VersionText;
        Put(f, 1, '1');
        Put(f, 2, '.');
        Put(f, 3, '0');
        Seal(f);
    }
    // NoticeText
    {
        auto& f = Identity.NoticeText;
        Put(f, 1, 'C');
        Put(f, 2, 'o');
        Put(f, 3, 'p');
        Put(f, 4, 'y');
        Put(f, 5, 'r');
        Put(f, 6, 'i');
        Put(f, 7, 'g');
        Put(f, 8, 'h');
        Put(f, 9, 't');
        Put(f, 10, ' ');
        Put(f, 11, '(');
        Put(f, 12, 'C');
        Put(f, 13, ')');
        Seal(f);
    }
    // YearText
    {
        auto& f = Identity.YearText;
        Put(f, 1, '2');
        Put(f, 2, '0');
        Put(f, 3, '2');
        Put(f, 4, '6');
        Seal(f);
    }
    // ContactLine1A
    {
        auto& f = Identity.ContactLine1A;
        Put(f, 1, 'M');
        Put(f, 2, 'a');
        Put(f, 3, 'i');
        Put(f, 4, 'n');
        Put(f, 5, 't');
        Put(f, 6, 'a');
        Put(f, 7, 'i');
        Put(f, 8, 'n');
        Put(f, 9, 'e');
        Put(f, 10, 'r');
        Put(f, 11, 's');
        Put(f, 12, ':');
        Put(f, 13, ' ');
        Seal(f);
    }
    // ContactLine1B
    {
        auto& f = Identity.ContactLine1B;
        Put(f, 1, 'D');
        Put(f, 2, 'i');
        Put(f, 3, 's');
        Put(f, 4, 'k');
        Put(f, 5, 'H');
        Put(f, 6, 'o');
        Put(f, 7, 'p');
        Put(f, 8, ' ');
        Put(f, 9, 'G');
        Put(f, 10, 'r');
        Put(f, 11, 'o');
        Put(f, 12, 'u');
        Put(f, 13, 'p');
        Seal(f);
    }
    // ContactLine2
    {
        auto& f = Identity.ContactLine2;
        Put(f, 1, 'P');
        Put(f, 2, 'o');
        Put(f, 3, 's');
        Put(f, 4, 't');
        Put(f, 5, ' ');
        Put(f, 6, 'O');
        Put(f, 7, 'f');
        Put(f, 8, 'f');
        Put(f, 9, 'i');
        Put(f, 10, 'c');
        Put(f, 11, 'e');
        Put(f, 12, ' ');
        Put(f, 13, 'B');
        Put(f, 14, 'o');
        Put(f, 15, 'x');
        Put(f, 16, ' ');
        Put(f, 17, '1');
        Put(f, 18, '0');
        Put(f, 19, '2');
        Put(f, 20, '4');
        Seal(f);
    }
    // ContactLine3A
    {
        auto& f = Identity.ContactLine3A;
        Put(f, 1, 'A');
        Put(f, 2, 'n');
        Put(f, 3, 'y');
        Put(f, 4, 't');
        Put(f, 5, 'o');
        Put(f, 6, 'w');
        Put(f, 7, 'n');
        Put(f, 8, ',');
        Put(f, 9, ' ');
        Put(f, 10, 'N');
        Put(f, 11, 'o');
        Put(f, 12, 'w');
        Put(f, 13, 'h');
        Put(f, 14, 'e');
        Put(f, 15, 'r');
        Put(f, 16, 'e');
        Seal(f);
    }
    // ContactLine3B
    {
        auto& f = Identity.ContactLine3B;
        Put(f, 1, 'Z');
        Put(f, 2, 'Z');
        Put(f, 3, ' ');
        Put(f, 4, '0');
        Put(f, 5, '0');
        Put(f, 6, '0');
        Put(f, 7, '0');
        Seal(f);
    }
    // ContactLine4
    {
        auto& f = Identity.ContactLine4;
        Put(f, 1, '(');
        Put(f, 2, '0');
        Put(f, 3, '0');
        Put(f, 4, '0');
        Put(f, 5, ')');
        Put(f, 6, '0');
        Put(f, 7, '0');
        Put(f, 8, '0');
        Put(f, 9, '-');
        Put(f, 10, '0');
        Put(f, 11, '0');
        Put(f, 12, '0');
        Put(f, 13, '0');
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
