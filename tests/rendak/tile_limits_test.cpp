// Tile brushes at the edges of what can be drawn: tiles far finer than any
// output shows, and viewports of no, negative or undefined size.  Both of
// rendak's outputs draw them as the reference reader (`mutool draw`) draws
// the XPS page, within the corpus's 1 %, and the PDF is one that `mutool
// draw` and `pdftoppm` draw within seconds (a tiling pattern of a step of a
// millionth of a point keeps them repeating it for minutes).
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "reference_compare.h"
#include "rendak_test_util.h"

namespace {

using rendak_test::Raster;
using rendak_test::rect;
using rendak_test::run_command;
using rendak_test::TempDir;

constexpr double kMaxDifferingPercent = 1.0;

// A tile brush of the quadrants' image (16 x 16 pixels) or of a visual (a
// blue half and a translucent red quarter).
std::string tile_brush(bool image, const std::string &mode, const std::string &viewport,
                       const std::string &extra = std::string())
{
    if (image)
        return "<ImageBrush ImageSource=\"/Resources/image.png\" TileMode=\"" + mode +
            "\" Viewbox=\"0,0,16,16\" ViewboxUnits=\"Absolute\" Viewport=\"" + viewport +
            "\" ViewportUnits=\"Absolute\"" + extra + "/>";
    return "<VisualBrush TileMode=\"" + mode + "\" Viewbox=\"0,0,10,10\" ViewboxUnits=\"Absolute\" Viewport=\"" +
        viewport + "\" ViewportUnits=\"Absolute\"" + extra + "><VisualBrush.Visual><Canvas><Path Data=\"" +
        rect(0, 0, 5, 10) + "\" Fill=\"#FF0000FF\"/><Path Data=\"" + rect(5, 0, 5, 5) +
        "\" Fill=\"#80FF0000\"/></Canvas></VisualBrush.Visual></VisualBrush>";
}

// A page with the brush as a fill (over a grey square, where a wrongly
// drawn tile would show) and as a thick stroke.
std::string brush_page(bool image, const std::string &mode, const std::string &viewport,
                       const std::string &extra = std::string())
{
    const std::string brush = tile_brush(image, mode, viewport, extra);
    return "<Path Data=\"" + rect(120, 120, 110, 110) + "\" Fill=\"#FF808080\"/><Path Data=\"" +
        rect(10, 10, 200, 200) + "\"><Path.Fill>" + brush + "</Path.Fill></Path>" +
        "<Path Data=\"M 20,220 L 120,140 220,220\" StrokeThickness=\"14\"><Path.Stroke>" + brush +
        "</Path.Stroke></Path>";
}

rendak_test::Parts image_part()
{
    return {{"Resources/image.png", rendak_test::make_png(16, 16, 3, rendak_test::quadrants(16))}};
}

bool have_tools() { return rendak_test::have_program("mutool") && rendak_test::have_program("pdftoppm"); }

// Writes the page, then checks rendak's bitmap and rendak's PDF (drawn by
// `mutool draw` and by `pdftoppm`, each given 20 s) against the reference's
// drawing of the page.
void expect_drawn_like_the_reference(const std::string &name, const std::string &page)
{
    TempDir dir;
    const std::string xps = dir.file("page.xps");
    rendak_test::write_xps(xps, page, image_part());
    auto cmp = rendak_test::compare_with_reference(xps, dir.path());
    ASSERT_TRUE(cmp.reference_read) << name;
    ASSERT_EQ(cmp.rendak_status, 0) << name;
    ASSERT_EQ(cmp.pages.size(), 1u) << name << ": " << cmp.problem;
    EXPECT_LT(cmp.pages[0], kMaxDifferingPercent) << name << ": rendak's bitmap";

    const std::string pdf = dir.file("rendak.pdf");
    ASSERT_EQ(rendak_test::convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, xps}), 0) << name;
    const auto mutool =
        run_command({"timeout", "20", "mutool", "draw", "-q", "-r", "40", "-o", dir.file("pdf%d.ppm"), pdf});
    ASSERT_EQ(mutool.status, 0) << name << ": mutool draw of rendak's PDF (124: still drawing after 20 s)";
    const auto poppler = run_command({"timeout", "20", "pdftoppm", "-r", "40", pdf, dir.file("poppler")});
    EXPECT_EQ(poppler.status, 0) << name << ": pdftoppm of rendak's PDF (124: still drawing after 20 s)";
    Raster reference, from_pdf;
    ASSERT_TRUE(rendak_test::read_ppm(dir.file("ref1.ppm"), reference)) << name;
    ASSERT_TRUE(rendak_test::read_ppm(dir.file("pdf1.ppm"), from_pdf)) << name;
    const double differing = rendak_test::differing_percent(from_pdf, reference);
    std::cout << "[ reference ] " << name << ": bitmap " << rendak_test::format_pages(cmp.pages) << " %, PDF "
              << rendak_test::format_pages({differing}) << " %" << std::endl;
    EXPECT_LT(differing, kMaxDifferingPercent) << name << ": rendak's PDF";
}

struct FineTiles {
    const char *name;
    bool image;
    const char *mode;
    const char *viewport;
    const char *brush_transform;  // empty: none
};

class TileLimits : public ::testing::TestWithParam<FineTiles> { };

// Tiles far smaller than a pixel of any output: by their viewport or by the
// brush's transform.
TEST_P(TileLimits, FineTilesDrawnLikeTheReference)
{
    if (!have_tools())
        GTEST_SKIP() << "mutool or pdftoppm is not installed";
    const FineTiles c = GetParam();
    const std::string extra =
        *c.brush_transform != 0 ? " Transform=\"" + std::string(c.brush_transform) + "\"" : std::string();
    expect_drawn_like_the_reference(c.name, brush_page(c.image, c.mode, c.viewport, extra));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TileLimits,
    ::testing::Values(FineTiles {"ImageTile", true, "Tile", "0,0,0.000001,0.000001", ""},
                      FineTiles {"ImageFlipXY", true, "FlipXY", "3,5,0.000001,0.000001", ""},
                      FineTiles {"VisualTile", false, "Tile", "0,0,0.000001,0.000001", ""},
                      FineTiles {"VisualFlipXY", false, "FlipXY", "3,5,0.000001,0.000001", ""},
                      FineTiles {"ImageByBrushTransform", true, "Tile", "0,0,10,10", "0.0001,0,0,0.0001,0,0"},
                      FineTiles {"VisualByBrushTransform", false, "FlipXY", "0,0,10,10", "0,0.0001,-0.0001,0,5,5"},
                      FineTiles {"ImageBySkew", true, "FlipXY", "0,0,0.5,0.5", "0.00001,0.00002,0,0.00001,0,0"},
                      FineTiles {"VisualThinRows", false, "Tile", "0,0,50,0.012", ""}),
    [](const ::testing::TestParamInfo<FineTiles> &info) { return std::string(info.param.name); });

struct OddViewport {
    const char *name;
    const char *viewport;
    const char *mode;
};

class TileViewports : public ::testing::TestWithParam<OddViewport> { };

// Viewports of no size, or of a negative size (which mirrors the content
// within them): drawn as the reference draws them.
TEST_P(TileViewports, DrawnLikeTheReference)
{
    if (!have_tools())
        GTEST_SKIP() << "mutool or pdftoppm is not installed";
    const OddViewport c = GetParam();
    for (bool image : {true, false})
        expect_drawn_like_the_reference(std::string(c.name) + (image ? " image" : " visual"),
                                        brush_page(image, c.mode, c.viewport));
}

INSTANTIATE_TEST_SUITE_P(Kinds, TileViewports,
                         ::testing::Values(OddViewport {"ZeroWidth", "0,0,0,10", "Tile"},
                                           OddViewport {"ZeroHeight", "0,0,10,0", "FlipXY"},
                                           OddViewport {"NegativeWidth", "4,0,-23,17", "Tile"},
                                           OddViewport {"NegativeHeight", "20,30,23,-17", "FlipY"},
                                           OddViewport {"NegativeOnce", "150,160,-120,-140", "None"}),
                         [](const ::testing::TestParamInfo<OddViewport> &info) {
                             return std::string(info.param.name);
                         });

// A viewport whose numbers are not numbers is malformed markup: the page
// fails with a message, at once.
TEST(TileViewports, UndefinedSizeFails)
{
    TempDir dir;
    for (const char *viewport : {"0,0,NaN,10", "0,0,10,INF", "0,0,1e999,10"}) {
        for (bool image : {true, false}) {
            const std::string xps = dir.file("page.xps");
            rendak_test::write_xps(xps, brush_page(image, "Tile", viewport), image_part());
            EXPECT_NE(rendak_test::convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + dir.file("out.pdf"), xps}), 0)
                << viewport;
            EXPECT_FALSE(rendak_test::file_exists(dir.file("out.pdf"))) << viewport;
        }
    }
}

}  // namespace
