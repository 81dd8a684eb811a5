// Small bridges between std::string in the tests and the program's texts.
#pragma once

#include <string>

#include "platform/ShortText.h"

namespace testtext {

inline TextRef Ref(const std::string& s) {
    return TextRef(reinterpret_cast<const unsigned char*>(s.data()), static_cast<uint8_t>(s.size()));
}

inline std::string Plain(TextRef t) { return std::string(reinterpret_cast<const char*>(t.Chars), t.Length); }

}  // namespace testtext
