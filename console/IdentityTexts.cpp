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

// Sets the field's characters one at a time, position 1 onwards, each from
// its own character constant, then marks the field full. The field must be
// given exactly one character for each position.
template <int Capacity, typename... Chars>
void Fill(ShortText<Capacity>& field, Chars... plain) {
    static_assert(sizeof...(plain) == Capacity, "one character for every position of the field");
    int position = 0;
    (Put(field, ++position, plain), ...);
    field.Len = static_cast<uint8_t>(Capacity);
}

}  // namespace

void BuildIdentityTexts() {
    Fill(Identity.ProgramName, 'D', 'I', 'S', 'K', 'H', 'O', 'P');
    Fill(Identity.VersionText, '1', '.', '0');
    Fill(Identity.NoticeText, 'C', 'o', 'p', 'y', 'r', 'i', 'g', 'h', 't', ' ', '(', 'C', ')');
    Fill(Identity.YearText, '2', '0', '2', '6');
    Fill(Identity.ContactLine1A, 'M', 'a', 'i', 'n', 't', 'a', 'i', 'n', 'e', 'r', 's', ':', ' ');
    Fill(Identity.ContactLine1B, 'D', 'i', 's', 'k', 'H', 'o', 'p', ' ', 'G', 'r', 'o', 'u', 'p');
    Fill(Identity.ContactLine2,
        'P', 'o', 's', 't', ' ', 'O', 'f', 'f', 'i', 'c', 'e', ' ', 'B', 'o', 'x', ' ', '1', '0',
        '2', '4');
    Fill(Identity.ContactLine3A,
        'A', 'n', 'y', 't', 'o', 'w', 'n', ',', ' ', 'N', 'o', 'w', 'h', 'e', 'r', 'e');
    Fill(Identity.ContactLine3B, 'Z', 'Z', ' ', '0', '0', '0', '0');
    Fill(Identity.ContactLine4, '(', '0', '0', '0', ')', '0', '0', '0', '-', '0', '0', '0', '0');
}

Text255 UnscrambleText(TextRef field) {
    Text255 plain;
    plain.Set(field);
    for (int i = 1; i <= plain.Length(); ++i)
        plain.SetAt(i, static_cast<unsigned char>(plain.At(i) ^ IdentityTexts::IdentityKey));
    return plain;
}
