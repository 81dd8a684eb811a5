// Readable, stable names for the cases of parameterised tests: the case's
// index (so that names stay unique and in table order) and its text, with
// letters and digits kept and every other run of characters made one '_'.
#pragma once

#include <cstddef>
#include <string>

namespace casenames {

inline std::string CaseName(size_t index, const std::string& text) {
    std::string name = (index < 10 ? "0" : "") + std::to_string(index);
    bool gap = true;
    for (char c : text) {
        bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (word) {
            if (gap) name += '_';
            name += c;
        }
        gap = !word;
        if (name.size() >= 48) break;
    }
    return name;
}

}  // namespace casenames
