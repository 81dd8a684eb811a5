// Terminal keys as DOS key codes.
#define NCURSES_NOMACROS
#include <curses.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/linux/terminal/Terminal.h"

namespace {

// Takes only the first Count codes; a key with no DOS counterpart gives an empty list.
std::vector<int> Codes(host::DosKey key) {
    std::vector<int> codes;
    for (int i = 0; i < key.Count; ++i) codes.push_back(key.Codes[i]);
    return codes;
}

struct CharCase {
    char32_t Char;
    std::vector<int> Dos;
};

// The input is Unicode, not a code page byte: U+0080 gives nothing, while Ç, U+00C7, gives 0x80.
// Delete becomes backspace, a line feed becomes Enter's 13, and character 0 becomes the pair 0, 3,
// since a lone 0 announces an extended key.
const CharCase CharCases[] = {
    {U'a', {'a'}},      {U'Z', {'Z'}},        {U' ', {' '}},      {U'~', {'~'}},       {U'\\', {'\\'}},
    {U'\r', {13}},      {U'\n', {13}},        {127, {8}},         {8, {8}},            {9, {9}},
    {27, {27}},         {3, {3}},             {1, {1}},           {0, {0, 3}},         {U'é', {0x82}},
    {U'Ç', {0x80}},     {U'ü', {0x81}},       {U'ß', {0xE1}},     {U'│', {179}},       {U'€', {}},
    {U'中', {}},        {0x1F600, {}},        {0x80, {}},         {U'½', {0xAB}},      {0xA0, {0xFF}},
};

TEST(ConsoleKeyMap, CharactersBecomeTheirCodePage437Codes) {
    for (const CharCase& c : CharCases)
        EXPECT_EQ(Codes(host::DosKeyOfCharacter(c.Char)), c.Dos) << "U+" << std::hex << uint32_t(c.Char);
}

struct FunctionCase {
    int Curses;
    std::vector<int> Dos;
};

// F1 to F10 run from 59 to 68, but F11 and F12 are 133 and 134, so one offset cannot serve all
// twelve. Curses keys without a DOS code, a resize among them, must give no key at all.
const FunctionCase FunctionCases[] = {
    {KEY_UP, {0, 72}},      {KEY_DOWN, {0, 80}},    {KEY_LEFT, {0, 75}},     {KEY_RIGHT, {0, 77}},
    {KEY_HOME, {0, 71}},    {KEY_END, {0, 79}},     {KEY_PPAGE, {0, 73}},    {KEY_NPAGE, {0, 81}},
    {KEY_IC, {0, 82}},      {KEY_DC, {0, 83}},      {KEY_F(1), {0, 59}},     {KEY_F(2), {0, 60}},
    {KEY_F(9), {0, 67}},    {KEY_F(10), {0, 68}},   {KEY_F(11), {0, 133}},   {KEY_F(12), {0, 134}},
    {KEY_ENTER, {13}},      {KEY_BACKSPACE, {8}},   {KEY_BTAB, {0, 15}},     {KEY_RESIZE, {}},
    {KEY_F(13), {}},        {KEY_MOUSE, {}},        {KEY_B2, {}},
};

TEST(ConsoleKeyMap, FunctionKeysBecomeZeroAndThePcScanCode) {
    for (const FunctionCase& c : FunctionCases)
        EXPECT_EQ(Codes(host::DosKeyOfFunctionKey(c.Curses)), c.Dos) << "curses key " << c.Curses;
}

}  // namespace
