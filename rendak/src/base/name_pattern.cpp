// name_pattern.cpp - output names of the bitmap device from a "%d" pattern.
#include "name_pattern.h"

namespace rendak {

// Walks the pattern once, copying characters into prefix_ until the first accepted number
// conversion and into suffix_ after it; for example "page%03d.bmp" gives prefix "page", width 3
// and suffix ".bmp".
NamePattern::NamePattern(const std::string &pattern)
{
    std::string *out = &prefix_;
    size_t i = 0;
    while (i < pattern.size()) {
        char c = pattern[i];
        if (c != '%') {
            out->push_back(c);
            ++i;
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out->push_back('%');
            i += 2;
            continue;
        }
        // Only the first conversion counts: once has_number_ is set, a later "%d" falls through to
        // the literal '%' below and its 'd' is copied as an ordinary character.
        if (!has_number_) {
            // "%d" or "%0Nd" with one or two digits N.
            size_t j = i + 1;
            unsigned width = 0;
            bool ok = false;
            if (j < pattern.size() && pattern[j] == 'd') {
                ok = true;
            } else if (j < pattern.size() && pattern[j] == '0') {
                size_t k = j + 1;
                size_t digits = 0;
                // Up to three digits are read so that a three-digit width is seen and refused by
                // the check below: "%0100d" stops after "010", finds no 'd' and stays literal, as
                // does "%0d".
                while (k < pattern.size() && digits < 3 && pattern[k] >= '0' && pattern[k] <= '9') {
                    width = width * 10 + static_cast<unsigned>(pattern[k] - '0');
                    ++k;
                    ++digits;
                }
                if (digits >= 1 && digits <= 2 && k < pattern.size() && pattern[k] == 'd') {
                    ok = true;
                    j = k;
                }
            }
            if (ok) {
                has_number_ = true;
                width_ = width;
                out = &suffix_;
                i = j + 1;
                continue;
            }
        }
        out->push_back('%');
        ++i;
    }
}

std::string NamePattern::expand(unsigned page) const
{
    // Without a conversion every page gets the same name, the whole pattern.
    if (!has_number_)
        return prefix_;
    // Zeros are only added on the left up to width_; a longer number is never cut, so with width 3
    // page 7 gives "007" and page 1234 gives "1234".
    std::string digits = std::to_string(page);
    if (digits.size() < width_)
        digits.insert(0, width_ - digits.size(), '0');
    return prefix_ + digits + suffix_;
}

}  // namespace rendak
