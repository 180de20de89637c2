// Every page of the shared corpus drawn by rendak and by the reference XPS
// reader (`mutool draw`) at 40 dpi: after a 3x3 blur, under 1 % of the
// pixels may differ by more than 48 in a channel (anti-aliasing and font
// rasterisation differ a little; a missing or misplaced shape does not pass).
// Each file's figures are printed.
#include <gtest/gtest.h>

#include <cctype>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "reference_compare.h"
#include "rendak_test_util.h"

namespace {

using rendak_test::compare_with_reference;
using rendak_test::format_pages;
using rendak_test::TempDir;

constexpr double kMaxDifferingPercent = 1.0;

// Files that rendak refuses because a page cannot be drawn completely, where
// the reference leaves the part out and draws the rest.
const std::map<std::string, std::string> kRefused = {
    {"PAGEJAVA-41.xps", "its image is JPEG XR, for which there is no decoder"},
    {"test.xps", "a RenderTransform of page 1 has the number Infinity (the reference moves that text off the page)"},
};

using rendak_test::corpus_files;

bool have_reference() { return rendak_test::have_program("mutool"); }

class ReferenceCorpus : public ::testing::TestWithParam<std::string> { };

TEST_P(ReferenceCorpus, PagesLikeTheReference)
{
    if (!have_reference())
        GTEST_SKIP() << "mutool is not installed";
    const std::string name = GetParam();
    TempDir dir;
    auto cmp = compare_with_reference(rendak_test::corpus_dir() + "/" + name, dir.path());
    if (!cmp.reference_read)
        GTEST_SKIP() << name << ": the reference cannot read it; nothing to compare";
    auto refused = kRefused.find(name);
    if (refused != kRefused.end()) {
        EXPECT_NE(cmp.rendak_status, 0) << name << " should fail: " << refused->second;
        return;
    }
    ASSERT_EQ(cmp.rendak_status, 0) << name;
    ASSERT_FALSE(cmp.pages.empty()) << name << ": " << cmp.problem;
    std::cout << "[ reference ] " << name << ": worst " << format_pages({cmp.worst()}) << " %, pages "
              << format_pages(cmp.pages) << std::endl;
    RecordProperty("worst_page_percent", format_pages({cmp.worst()}));
    for (size_t i = 0; i < cmp.pages.size(); ++i)
        EXPECT_LT(cmp.pages[i], kMaxDifferingPercent) << name << " page " << i + 1 << " differs from the reference";
}

std::string test_name(const ::testing::TestParamInfo<std::string> &info)
{
    std::string n;
    for (char c : info.param.substr(0, info.param.size() - 4))
        n.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return n;
}

INSTANTIATE_TEST_SUITE_P(Files, ReferenceCorpus, ::testing::ValuesIn(corpus_files()), test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ReferenceCorpus);

// Small pages the test writes, each showing one construct: drawn like the
// reference, or (for those listed with a figure) no worse than that figure.
struct FixtureCase {
    const char *kind;
    double limit;
};

class ReferenceFixtures : public ::testing::TestWithParam<FixtureCase> { };

TEST_P(ReferenceFixtures, DrawnLikeTheReference)
{
    if (!have_reference())
        GTEST_SKIP() << "mutool is not installed";
    const FixtureCase c = GetParam();
    TempDir dir;
    const std::string xps = dir.file(std::string(c.kind) + ".xps");
    RENDAK_MAKE_FIXTURE(c.kind, xps);
    auto cmp = compare_with_reference(xps, dir.path());
    ASSERT_TRUE(cmp.reference_read) << c.kind;
    ASSERT_EQ(cmp.rendak_status, 0) << c.kind;
    ASSERT_EQ(cmp.pages.size(), 1u) << c.kind << ": " << cmp.problem;
    std::cout << "[ reference ] fixture " << c.kind << ": " << format_pages(cmp.pages) << " %" << std::endl;
    EXPECT_LT(cmp.pages[0], c.limit) << c.kind;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ReferenceFixtures,
    ::testing::Values(FixtureCase {"staticvisual", kMaxDifferingPercent},
                      FixtureCase {"ccbitmap", kMaxDifferingPercent}, FixtureCase {"oversize", kMaxDifferingPercent},
                      FixtureCase {"strokes", kMaxDifferingPercent}, FixtureCase {"viewbox", kMaxDifferingPercent},
                      FixtureCase {"geometry", kMaxDifferingPercent}),
    [](const ::testing::TestParamInfo<FixtureCase> &info) { return std::string(info.param.kind); });

// Tiled image brushes under rotating and skewing transforms (of the path
// and of the brush): the reference draws a tiling's period once into device
// pixels and places its copies whole pixels apart, and so does rendak, so
// that the two agree far more closely than the 1 % allowed elsewhere.  The
// bitmaps also keep the geometry of rendak's own PDF of the page (drawn by
// the reference), within the 1 %.
struct TransformedTiles {
    const char *kind;
    int dpi;
};

class ReferenceTiles : public ::testing::TestWithParam<TransformedTiles> { };

TEST_P(ReferenceTiles, PlacedLikeTheReference)
{
    if (!have_reference())
        GTEST_SKIP() << "mutool is not installed";
    const TransformedTiles c = GetParam();
    TempDir dir;
    const std::string xps = dir.file(std::string(c.kind) + ".xps");
    RENDAK_MAKE_FIXTURE(c.kind, xps);
    auto cmp = compare_with_reference(xps, dir.path(), c.dpi);
    ASSERT_TRUE(cmp.reference_read) << c.kind;
    ASSERT_EQ(cmp.rendak_status, 0) << c.kind;
    ASSERT_EQ(cmp.pages.size(), 1u) << c.kind << ": " << cmp.problem;
    std::cout << "[ reference ] fixture " << c.kind << " at " << c.dpi << " dpi: " << format_pages(cmp.pages) << " %"
              << std::endl;
    EXPECT_LT(cmp.pages[0], 0.05) << c.kind << " at " << c.dpi << " dpi";

    const std::string pdf = dir.file("rendak.pdf");
    ASSERT_EQ(rendak_test::convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, xps}), 0);
    const std::vector<rendak_test::Raster> from_pdf = rendak_test::mutool_pages(pdf, dir.file("pdf"), c.dpi);
    rendak_test::Raster bitmap;
    ASSERT_EQ(from_pdf.size(), 1u) << c.kind;
    ASSERT_TRUE(rendak_test::read_bmp24(dir.file("rendak1.bmp"), bitmap)) << c.kind;
    const double to_pdf = rendak_test::differing_percent(bitmap, from_pdf[0]);
    std::cout << "[ reference ] fixture " << c.kind << " at " << c.dpi
              << " dpi against rendak's PDF: " << format_pages({to_pdf}) << " %" << std::endl;
    EXPECT_LT(to_pdf, kMaxDifferingPercent) << c.kind << " at " << c.dpi << " dpi";
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReferenceTiles,
                         ::testing::Values(TransformedTiles {"rotatedtiles", 40}, TransformedTiles {"rotatedtiles", 72},
                                           TransformedTiles {"skewedtiles", 40}, TransformedTiles {"skewedtiles", 72}),
                         [](const ::testing::TestParamInfo<TransformedTiles> &info) {
                             return std::string(info.param.kind) + "_" + std::to_string(info.param.dpi);
                         });

// The measure itself: identical pictures do not differ, a shape missing
// from one of them does, anti-aliasing noise does not.
TEST(ReferenceMeasure, CountsShapesNotNoise)
{
    rendak_test::Raster a, b;
    a.width = b.width = 40;
    a.height = b.height = 20;
    a.rgb.assign(40 * 20 * 3, 255);
    b.rgb = a.rgb;
    EXPECT_EQ(rendak_test::differing_percent(a, b), 0.0);
    for (int x = 0; x < 40; x += 3)  // single pixels off by 100: blurred away
        b.rgb[(10 * 40 + x) * 3] = 155;
    EXPECT_EQ(rendak_test::differing_percent(a, b), 0.0);
    b.rgb = a.rgb;
    for (int y = 5; y < 15; ++y)  // a 10x10 black square: 100 of 800 pixels and a rim
        for (int x = 5; x < 15; ++x)
            for (int c = 0; c < 3; ++c)
                b.rgb[(y * 40 + x) * 3 + c] = 0;
    const double p = rendak_test::differing_percent(a, b);
    EXPECT_GT(p, 100.0 * 100 / 800);
    EXPECT_LT(p, 100.0 * 144 / 800);
}

}  // namespace
