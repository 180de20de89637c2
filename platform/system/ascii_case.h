// ascii_case.h - names compared without regard to the case of ASCII letters.
//
// Only 'A'..'Z' and 'a'..'z' match across case; every other byte (UTF-8
// sequences included) must be equal, so the result never depends on the
// locale.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::system {

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when `a` and `b` have the same length and differ at most in the case
// of ASCII letters.
inline bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

}  // namespace platform::system
