// ShortText: a length-prefixed text of fixed capacity (1 to 255 characters),
// the only text type of the program. Storing a longer text keeps the first
// characters that fit. Characters are code page 437 bytes.
//
// ShortText has no constructors, so a record made of them is zero-initialised
// (every text empty) and needs no start-up code. TextRef is the read-only view
// through which texts of any capacity, and string literals, are passed.
#pragma once

#include <cstdint>

struct TextRef {
    const unsigned char* Chars;
    uint8_t Length;

    constexpr TextRef(const unsigned char* chars, uint8_t length) : Chars(chars), Length(length) {}
    // A literal longer than 255 characters is cut like any other assignment.
    // Inlined, so that a literal's length is a constant where it is passed
    // (each one counted at run time took some 18 bytes a call in the DOS
    // build); any other text is counted by strlen.
    [[gnu::always_inline]] TextRef(const char* literal)
        : Chars(reinterpret_cast<const unsigned char*>(literal)), Length(LiteralLength(literal)) {}

    // Position of the first occurrence of a character, 1-based; 0 when absent.
    constexpr int Pos(unsigned char c) const {
        for (int i = 0; i < Length; ++i)
            if (Chars[i] == c) return i + 1;
        return 0;
    }

  private:
    [[gnu::always_inline]] static uint8_t LiteralLength(const char* s) {
        auto n = __builtin_strlen(s);
        return static_cast<uint8_t>(n < 255 ? n : 255);
    }
};

template <int Capacity>
struct ShortText {
    static_assert(Capacity >= 1 && Capacity <= 255, "ShortText holds 1 to 255 characters");

    uint8_t Len;
    unsigned char Chars[Capacity];

    static constexpr int Cap() { return Capacity; }
    int Length() const { return Len; }
    bool Empty() const { return Len == 0; }

    // 1-based character access, as the algorithms count positions.
    unsigned char At(int position) const { return Chars[position - 1]; }
    void SetAt(int position, unsigned char c) { Chars[position - 1] = c; }
    unsigned char Last() const { return Len > 0 ? Chars[Len - 1] : 0; }

    operator TextRef() const { return TextRef(Chars, Len); }
    TextRef Ref() const { return TextRef(Chars, Len); }

    void Clear() { Len = 0; }

    // Assignment: keeps the first characters that fit.
    void Set(TextRef text) {
        int n = text.Length < Capacity ? text.Length : Capacity;
        // The source may be this very text (or a part of it): copy forwards.
        for (int i = 0; i < n; ++i) Chars[i] = text.Chars[i];
        Len = static_cast<uint8_t>(n);
    }

    // Appending: characters beyond the capacity are dropped.
    void Append(TextRef text) {
        // Take the length first: the text may be this very one.
        int add = text.Length;
        for (int i = 0; i < add && Len < Capacity; ++i) Chars[Len++] = text.Chars[i];
    }
    void Push(unsigned char c) {
        if (Len < Capacity) Chars[Len++] = c;
    }
    // Removes the last character, if any.
    void Pop() {
        if (Len > 0) --Len;
    }
    // Keeps the first n characters (n below 0 counts as 0).
    void Cut(int n) {
        if (n < 0) n = 0;
        if (n < Len) Len = static_cast<uint8_t>(n);
    }

    int Pos(unsigned char c) const { return Ref().Pos(c); }
    bool Equals(TextRef other) const {
        if (other.Length != Len) return false;
        for (int i = 0; i < Len; ++i)
            if (Chars[i] != other.Chars[i]) return false;
        return true;
    }
};

// The working text of up to 255 characters that most text operations return.
using Text255 = ShortText<255>;

// Builds a text from up to three parts, cut to 255 characters.
inline Text255 Join(TextRef a, TextRef b = TextRef(""), TextRef c = TextRef("")) {
    Text255 t;
    t.Len = 0;
    t.Append(a);
    t.Append(b);
    t.Append(c);
    return t;
}

// A text of one character.
inline Text255 CharText(unsigned char c) {
    Text255 t;
    t.Len = 1;
    t.Chars[0] = c;
    return t;
}
