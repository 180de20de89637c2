// Repacking fixes for what the XPS parser misreads.
#include <gtest/gtest.h>

#include "xps_fixups.h"

namespace {

struct FixCase {
    std::string part;
    std::string in;
    std::string out;
    int count;
};

class GlyphOrigins : public ::testing::TestWithParam<FixCase> {};

TEST_P(GlyphOrigins, MinusOneOnly)
{
    const FixCase &c = GetParam();
    std::string data = c.in;
    EXPECT_EQ(rendak::fix_glyph_origins(c.part, data), c.count);
    EXPECT_EQ(data, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GlyphOrigins,
    ::testing::Values(
        FixCase{"p/1.fpage", R"(<Glyphs OriginX="-1" OriginY="-1" />)",
                R"(<Glyphs OriginX="-1.000000000001" OriginY="-1.000000000001" />)", 2},
        FixCase{"P/1.FPAGE", "<Glyphs OriginY = ' -1.00 ' OriginX=\"5\"/>",
                "<Glyphs OriginY = '-1.000000000001' OriginX=\"5\"/>", 1},
        FixCase{"p/1.fpage", R"(<Glyphs OriginX="-10" OriginY="-1.5" />)", R"(<Glyphs OriginX="-10" OriginY="-1.5" />)", 0},
        FixCase{"p/1.fpage", R"(<Glyphs OriginX="1" UnicodeString="OriginX=&quot;-1" />)",
                R"(<Glyphs OriginX="1" UnicodeString="OriginX=&quot;-1" />)", 0},
        FixCase{"p/1.fpage", R"(<Glyphs xOriginX="-1" />)", R"(<Glyphs xOriginX="-1" />)", 0},
        FixCase{"p/1.fpage", R"(<Glyphs OriginX="-1)", R"(<Glyphs OriginX="-1)", 0},
        FixCase{"p/1.xml", R"(<Glyphs OriginX="-1" />)", R"(<Glyphs OriginX="-1" />)", 0}));

}  // namespace
