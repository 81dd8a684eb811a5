// Code page 437, the character set of the DOS side, against Unicode, the
// character set of the host (file names in UTF-8, the terminal's glyphs).
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The glyph a screen cell shows for a character code: control codes show the
// PC's symbols (0 shows as a blank), box lines as box lines.
char32_t Cp437Glyph(uint8_t code);

// The character a code stands for in a name or a key: 0 to 127 are ASCII.
char32_t Cp437ToUnicode(uint8_t code);

// The code of a Unicode character; false when code page 437 has none.
bool UnicodeToCp437(char32_t ch, uint8_t& code);

// One UTF-8 character of `text` at `i`; advances `i`. False for a malformed
// sequence (then `i` has moved on by one byte).
bool NextUtf8Character(const std::string& text, size_t& i, char32_t& ch);
// A host name (UTF-8) as DOS characters; false when a character has no code
// or a byte is not UTF-8.
bool Utf8ToCp437(const std::string& utf8, std::string& cp437);
// DOS characters as UTF-8.
std::string Cp437ToUtf8(const std::string& cp437);
// One Unicode character as UTF-8.
std::string Utf8Of(char32_t ch);

}  // namespace host
