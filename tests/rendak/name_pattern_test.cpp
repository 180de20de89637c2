// Output names of the bitmap device.
#include <gtest/gtest.h>

#include "base/name_pattern.h"

namespace {

// `numbered` is the expected has_number(); `expected` is the expected expand(page).
struct PatternCase {
    std::string pattern;
    bool numbered;
    unsigned page;
    std::string expected;
};

class Patterns : public ::testing::TestWithParam<PatternCase> { };

TEST_P(Patterns, Expand)
{
    const PatternCase &c = GetParam();
    rendak::NamePattern p(c.pattern);
    EXPECT_EQ(p.has_number(), c.numbered) << c.pattern;
    EXPECT_EQ(p.expand(c.page), c.expected) << c.pattern;
}

// Read from the rows: only %d, or %0 followed by one or two digits and then d, takes the page
// number. The width is a minimum, so %03d with 1234 gives 1234. %% becomes %, only the first
// number pattern is expanded (a%d_%d gives a4_%d), and a lone or trailing % stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Table, Patterns,
    ::testing::Values(PatternCase {"/tmp/qtmp/a_%03d.bmp", true, 1, "/tmp/qtmp/a_001.bmp"},
                      PatternCase {"/tmp/qtmp/a_%03d.bmp", true, 1234, "/tmp/qtmp/a_1234.bmp"},
                      PatternCase {"p%d.bmp", true, 7, "p7.bmp"},
                      PatternCase {"p%010d.bmp", true, 42, "p0000000042.bmp"},
                      PatternCase {"100%%_%d.bmp", true, 2, "100%_2.bmp"}, PatternCase {"%%d.bmp", false, 3, "%d.bmp"},
                      PatternCase {"plain.bmp", false, 5, "plain.bmp"},
                      // Anything else stays literal: no printf conversions ever run.
                      PatternCase {"%s%n%x_%d.bmp", true, 9, "%s%n%x_9.bmp"},
                      PatternCase {"50%off_%03d.bmp", true, 3, "50%off_003.bmp"},
                      PatternCase {"a%3d.bmp", false, 1, "a%3d.bmp"}, PatternCase {"a%0d.bmp", false, 1, "a%0d.bmp"},
                      PatternCase {"a%0123d.bmp", false, 1, "a%0123d.bmp"},
                      PatternCase {"a%d_%d.bmp", true, 4, "a4_%d.bmp"},
                      PatternCase {"trailing%", false, 1, "trailing%"}, PatternCase {"%", false, 1, "%"}));

}  // namespace
