// Output names of the bitmap device.
#ifndef RENDAK_NAME_PATTERN_H
#define RENDAK_NAME_PATTERN_H

#include <string>

namespace rendak {

// A parsed output pattern.  Only "%%" (a literal percent sign) and the first
// "%d" or "%0Nd" (N from 1 to 2 digits) are expanded; every other character,
// including any other '%' sequence, is taken literally.  The pattern is never
// handed to a printf-style formatter.
class NamePattern {
public:
    explicit NamePattern(const std::string &pattern);

    // True when the pattern holds a page-number conversion.
    bool has_number() const { return has_number_; }

    // The name of page `page` (counted from 1).
    std::string expand(unsigned page) const;

private:
    std::string prefix_;
    std::string suffix_;
    bool has_number_ = false;
    unsigned width_ = 0;
};

}  // namespace rendak

#endif
