// Repacking fixes for what the XPS parser misreads.
#include <gtest/gtest.h>

#include "xps_fixups.h"

namespace {

// One case of the glyph origin fix: the part's name, its markup before and after, and how many
// attributes the fix is expected to change.
struct FixCase {
    std::string part;
    std::string in;
    std::string out;
    // Number that fix_glyph_origins returns; it equals the number of values rewritten, so 2 when
    // both OriginX and OriginY are "-1", and 0 when the data is left as it was.
    int count;
};

class GlyphOrigins : public ::testing::TestWithParam<FixCase> { };

// The fix changes the data in place and returns a count, so each case checks both the returned
// number and the rewritten text.
TEST_P(GlyphOrigins, MinusOneOnly)
{
    const FixCase &c = GetParam();
    // Copied because the parameter is const and the fix writes into its argument.
    std::string data = c.in;
    EXPECT_EQ(rendak::fix_glyph_origins(c.part, data), c.count);
    EXPECT_EQ(data, c.out);
}

// The accepted cases show that the part name matches regardless of case (".FPAGE"), that spaces
// around "=" and inside the quotes are allowed, that single quotes work, and that "-1.00" counts
// as -1. The rejected cases show that -10 and -1.5 are not -1, that text inside another
// attribute's value does not count, that "xOriginX" is a different attribute, that an unclosed
// quote is left alone, and that a part not ending in ".fpage" is never touched.
INSTANTIATE_TEST_SUITE_P(
    Table, GlyphOrigins,
    ::testing::Values(FixCase {"p/1.fpage", R"(<Glyphs OriginX="-1" OriginY="-1" />)",
                               R"(<Glyphs OriginX="-1.000000000001" OriginY="-1.000000000001" />)", 2},
                      FixCase {"P/1.FPAGE", "<Glyphs OriginY = ' -1.00 ' OriginX=\"5\"/>",
                               "<Glyphs OriginY = '-1.000000000001' OriginX=\"5\"/>", 1},
                      FixCase {"p/1.fpage", R"(<Glyphs OriginX="-10" OriginY="-1.5" />)",
                               R"(<Glyphs OriginX="-10" OriginY="-1.5" />)", 0},
                      FixCase {"p/1.fpage", R"(<Glyphs OriginX="1" UnicodeString="OriginX=&quot;-1" />)",
                               R"(<Glyphs OriginX="1" UnicodeString="OriginX=&quot;-1" />)", 0},
                      FixCase {"p/1.fpage", R"(<Glyphs xOriginX="-1" />)", R"(<Glyphs xOriginX="-1" />)", 0},
                      FixCase {"p/1.fpage", R"(<Glyphs OriginX="-1)", R"(<Glyphs OriginX="-1)", 0},
                      FixCase {"p/1.xml", R"(<Glyphs OriginX="-1" />)", R"(<Glyphs OriginX="-1" />)", 0}));

}  // namespace

namespace {

// Page rewrites: what the parser is given instead of the page's own markup.
struct PageCase {
    const char *name;
    const char *body;  // inside <FixedPage>
    bool ok;  // whether the page can be drawn
    const char *expect;  // text that the rewritten page holds
    const char *reject;  // text that it must no longer hold
};

// A brush whose visual holds four paths filled with the brush `inner`: each
// level multiplies the copies by four.
#define REPEAT_LEVEL(key, inner)                                                                                       \
  "<VisualBrush x:Key=\"" key "\" Viewbox=\"0,0,1,1\" Viewport=\"0,0,1,1\"><VisualBrush.Visual><Canvas>"               \
  "<Path Data=\"M 0,0 L 1,0 1,1 Z\" Fill=\"{StaticResource " inner "}\"/>"                                             \
  "<Path Data=\"M 0,0 L 1,0 1,1 Z\" Fill=\"{StaticResource " inner "}\"/>"                                             \
  "<Path Data=\"M 0,0 L 1,0 1,1 Z\" Fill=\"{StaticResource " inner "}\"/>"                                             \
  "<Path Data=\"M 0,0 L 1,0 1,1 Z\" Fill=\"{StaticResource " inner "}\"/>"                                             \
  "</Canvas></VisualBrush.Visual></VisualBrush>"

// Each case is placed inside a FixedPage by the test below. In the last failing case before the
// final one, a0 holds one path and each of the 12 levels above it holds four references to the
// level below, so a12 would expand to 4^12 = 16,777,216 copies of a0's path. The rewrite must
// refuse that page instead of expanding it.
const PageCase kPageCases[] = {
    {"ArcBecomesCurves", "<Path Data=\"M -20,0 A 20,20 0 1 1 20,0 A 20,20 0 1 1 -20,0 Z\" Fill=\"#FF000000\"/>", true,
     "Data=\"F0 M -20,0 C ", " A "},
    {"NonZeroPrefixKept", "<Path Data=\"F 1 M 0,0 L 10,0 10,10 Z\" Fill=\"#FF000000\"/>", true,
     "Data=\"F1 M 0,0 L 10,0 10,10 Z\"", nullptr},
    {"NumbersOnSeveralLines", "<Path Data=\"M 0,0 L 1e1,0\n 10,.5 Z\" Fill=\"#FF000000\"/>", true,
     "Data=\"F0 M 0,0 L 10,0 10,0.5 Z\"", nullptr},
    {"PlainGeometryKeptAsItIs", "<Path Data=\" M 1.5,-2 L 10,0 +10,10.25 z M 3,3 C 4,4 5,5 6,6 \" Fill=\"#FF000000\"/>",
     true, "Data=\"F0 M 1.5,-2 L 10,0 +10,10.25 z M 3,3 C 4,4 5,5 6,6\"", nullptr},
    {"ImplicitLinesAfterAMoveRewritten", "<Path Data=\"F1 M 0,0 10,0 10,10\" Fill=\"#FF000000\"/>", true,
     "Data=\"F1 M 0,0 L 10,0 10,10\"", nullptr},
    {"NumbersWithFourDecimals",
     "<Path Fill=\"#FF000000\"><Path.Data><PathGeometry Transform=\"0.5,0,0,0.5,0,0\" "
     "Figures=\"M -1,0 L 0.00001,3 -2.5,1 246913.57802,-0.66666\"/></Path.Data></Path>",
     true, "Data=\"F0 M -0.5,0 L 0,1.5 -1.25,0.5 123456.789,-0.3333\"", nullptr},
    {"GeometryTransformApplied",
     "<Path Fill=\"#FF000000\"><Path.Data><PathGeometry FillRule=\"NonZero\" Transform=\"2,0,0,2,5,5\" "
     "Figures=\"M 0,0 L 10,0 10,10 Z\"/></Path.Data></Path>",
     true, "Data=\"F1 M 5,5 L 25,5 25,25 Z\"", "PathGeometry"},
    {"UnfilledFigureSplitsThePath",
     "<Path Fill=\"#FF00FF00\" Stroke=\"#FF0000FF\"><Path.Data><PathGeometry>"
     "<PathFigure StartPoint=\"0,0\" IsClosed=\"true\"><PolyLineSegment Points=\"10,0 10,10\"/></PathFigure>"
     "<PathFigure StartPoint=\"20,0\" IsFilled=\"false\"><PolyLineSegment Points=\"30,0\"/></PathFigure>"
     "</PathGeometry></Path.Data></Path>",
     true,
     "<Path Fill=\"#FF00FF00\" Data=\"F0 M 0,0 L 10,0 10,10 Z\"/><Path Stroke=\"#FF0000FF\" Data=\"F0 M 0,0 L 10,0 "
     "10,10 Z M 20,0 L 30,0\"/>",
     nullptr},
    {"CanvasClipAfterItsTransform",
     "<Canvas Clip=\"M 0,0 L 5,0 5,5 Z\"><Canvas.RenderTransform><MatrixTransform Matrix=\"1,0,0,1,7,7\"/>"
     "</Canvas.RenderTransform></Canvas>",
     true, "<Canvas RenderTransform=\"1,0,0,1,7,7\" Clip=\"F0 M 0,0 L 5,0 5,5 Z\"/>", nullptr},
    {"StaticResourceBrushAndGeometry",
     "<FixedPage.Resources><ResourceDictionary><SolidColorBrush x:Key=\"b1\" Color=\"#FFFF0000\"/>"
     "<PathGeometry x:Key=\"g1\" Figures=\"M 0,0 L 4,0 4,4 Z\"/></ResourceDictionary></FixedPage.Resources>"
     "<Path Data=\"{StaticResource g1}\" Fill=\"{StaticResource b1}\"/>",
     true, "<Path Data=\"F0 M 0,0 L 4,0 4,4 Z\"><Path.Fill><SolidColorBrush Color=\"#FFFF0000\"/></Path.Fill></Path>",
     "StaticResource"},
    {"ColorConvertedBitmapUsesTheImage",
     "<Path Data=\"M 0,0 L 4,0 4,4 Z\"><Path.Fill><ImageBrush ImageSource=\"{ColorConvertedBitmap /i.tif /p.icc}\" "
     "Viewbox=\"0,0,4,4\" ViewboxUnits=\"Absolute\" Viewport=\"0,0,4,4\" "
     "ViewportUnits=\"Absolute\"/></Path.Fill></Path>",
     true, "ImageSource=\"/i.tif\"", "ColorConvertedBitmap"},
    {"VisualBrushViewboxOriginMovesTheVisual",
     "<Path Data=\"M 0,0 L 4,0 4,4 Z\"><Path.Fill><VisualBrush Viewbox=\"100, 50,350,350\" Viewport=\"0,0,125,125\">"
     "<VisualBrush.Visual><Path Data=\"M 100,100 L 400,100 400,400 Z\" Fill=\"#FF000000\"/></VisualBrush.Visual>"
     "</VisualBrush></Path.Fill></Path>",
     true,
     "Viewbox=\"0,0,350,350\" Viewport=\"0,0,125,125\"><VisualBrush.Visual><Path Data=\"F0 M 0,50 L 300,50 300,350 Z\"",
     "100, 50"},
    {"VisualBrushViewboxMovesBrushesInside",
     "<Path Data=\"M 0,0 L 4,0 4,4 Z\"><Path.Fill><VisualBrush Viewbox=\"10,10,20,20\" Viewport=\"0,0,5,5\">"
     "<VisualBrush.Visual><Canvas RenderTransform=\"2,0,0,2,0,0\"><Path Data=\"M 5,5 L 10,5 10,10 Z\">"
     "<Path.OpacityMask><VisualBrush Viewbox=\"0,0,5,5\" Viewport=\"0,0,5,5\" Transform=\"1,0,0,1,1,0\">"
     "<VisualBrush.Visual><Path Data=\"M 0,0 L 5,0 5,5 Z\" Fill=\"#80000000\"/></VisualBrush.Visual></VisualBrush>"
     "</Path.OpacityMask></Path></Canvas></VisualBrush.Visual></VisualBrush></Path.Fill></Path>",
     true,
     "<Canvas RenderTransform=\"2,0,0,2,0,0\"><Path Data=\"F0 M 0,0 L 5,0 5,5 Z\"><Path.OpacityMask><VisualBrush "
     "Viewbox=\"0,0,5,5\" Viewport=\"0,0,5,5\" Transform=\"1,0,0,1,-4,-5\">",
     nullptr},
    {"VisualBrushViewboxCanvasWhereContentCannotMove",
     "<Path Data=\"M 0,0 L 4,0 4,4 Z\"><Path.Fill><VisualBrush Viewbox=\"10,10,20,20\" Viewport=\"0,0,5,5\">"
     "<VisualBrush.Visual><Glyphs OriginX=\"12\" FontUri=\"/f.ttf\" FontRenderingEmSize=\"10\" "
     "UnicodeString=\"a\" Fill=\"#FF000000\"/></VisualBrush.Visual></VisualBrush></Path.Fill></Path>",
     true,
     "Viewbox=\"0,0,20,20\" Viewport=\"0,0,5,5\"><VisualBrush.Visual><Canvas "
     "RenderTransform=\"1,0,0,1,-10,-10\"><Glyphs "
     "OriginX=\"12\"",
     nullptr},
    {"DashesInStrokeWidths",
     "<Path Data=\"M 0,0 L 40,0\" Stroke=\"#FF000000\" StrokeThickness=\"2.5\" StrokeDashArray=\" 4 2\" "
     "StrokeDashOffset=\"1\"/>",
     true, "StrokeThickness=\"2.5\" StrokeDashArray=\"10 5\" StrokeDashOffset=\"2.5\"", nullptr},
    {"DashesOfADefaultWidthStroke", "<Path Data=\"M 0,0 L 40,0\" Stroke=\"#FF000000\" StrokeDashArray=\"3 1\"/>", true,
     "StrokeDashArray=\"3 1\"", nullptr},
    {"DashesComingToNothingLeftOut",
     "<Path Data=\"M 0,0 L 40,0\" Stroke=\"#FF000000\" StrokeThickness=\"0\" StrokeDashArray=\"3 1\" "
     "StrokeDashOffset=\"1\"/>",
     true, "StrokeThickness=\"0\"/>", "StrokeDash"},
    {"MissingResourceFails", "<Path Data=\"M 0,0 L 4,0 4,4 Z\" Fill=\"{StaticResource nowhere}\"/>", false, nullptr,
     nullptr},
    {"MissingRemoteDictionaryFails",
     "<FixedPage.Resources><ResourceDictionary Source=\"../R/none.dict\"/></FixedPage.Resources>", false, nullptr,
     nullptr},
    {"ResourceNamingItselfFails",
     "<FixedPage.Resources><ResourceDictionary><VisualBrush x:Key=\"v\" Viewbox=\"0,0,1,1\" Viewport=\"0,0,1,1\">"
     "<VisualBrush.Visual><Path Data=\"M 0,0 L 1,0 1,1 Z\" Fill=\"{StaticResource v}\"/></VisualBrush.Visual>"
     "</VisualBrush></ResourceDictionary></FixedPage.Resources>"
     "<Path Data=\"M 0,0 L 4,0 4,4 Z\" Fill=\"{StaticResource v}\"/>",
     false, nullptr, nullptr},
    {"ResourcesGrowingWithoutBoundFail",
     "<FixedPage.Resources><ResourceDictionary>"
     "<VisualBrush x:Key=\"a0\" Viewbox=\"0,0,1,1\" Viewport=\"0,0,1,1\"><VisualBrush.Visual><Canvas>"
     "<Path Data=\"M 0,0 L 1,0 1,1 Z\" Fill=\"#FF000000\"/></Canvas></VisualBrush.Visual></VisualBrush>" REPEAT_LEVEL(
         "a1", "a0") REPEAT_LEVEL("a2", "a1") REPEAT_LEVEL("a3", "a2") REPEAT_LEVEL("a4", "a3") REPEAT_LEVEL("a5", "a4")
         REPEAT_LEVEL("a6", "a5") REPEAT_LEVEL("a7", "a6") REPEAT_LEVEL("a8", "a7") REPEAT_LEVEL("a9", "a8")
             REPEAT_LEVEL("a10", "a9") REPEAT_LEVEL("a11", "a10")
                 REPEAT_LEVEL("a12", "a11") "</ResourceDictionary></FixedPage.Resources>"
                                            "<Path Data=\"M 0,0 L 4,0 4,4 Z\" Fill=\"{StaticResource a12}\"/>",
     false, nullptr, nullptr},
    {"BrokenGeometryFails", "<Path Data=\"M 0,0 L 4\" Fill=\"#FF000000\"/>", false, nullptr, nullptr},
};

// The test name for each case comes from PageCase::name through the lambda at the instantiation.
class PageRewrite : public ::testing::TestWithParam<PageCase> { };

TEST_P(PageRewrite, GivesTheParserWhatItReads)
{
    const PageCase &c = GetParam();
    // The resource-dictionary key namespace is declared here because several cases use x:Key.
    std::string page = std::string("<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" "
                                   "xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\" "
                                   "Width=\"100\" Height=\"100\">") +
        c.body + "</FixedPage>";
    std::string error;
    // A lookup that finds no part, so any ResourceDictionary Source on these pages cannot be
    // resolved.
    const rendak::PartLookup none = [](const std::string &) -> const std::string * { return nullptr; };
    // The page is rewritten in place. On failure the function returns false and leaves the reason
    // in `error`.
    const bool ok = rendak::fix_fixed_page("Documents/1/Pages/1.fpage", page, none, error);
    // When the case's `ok` does not match the result, the message shows the error and the page as
    // it was left.
    ASSERT_EQ(ok, c.ok) << error << "\n" << page;
    // A page that cannot be drawn is only checked for having a reason: its text after the failure
    // is not examined.
    if (!ok) {
        EXPECT_FALSE(error.empty());
        return;
    }
    // A null `expect` or `reject` means that check is not made for the case.
    if (c.expect != nullptr) {
        EXPECT_NE(page.find(c.expect), std::string::npos) << page;
    }
    if (c.reject != nullptr) {
        EXPECT_EQ(page.find(c.reject), std::string::npos) << page;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PageRewrite, ::testing::ValuesIn(kPageCases),
                         [](const ::testing::TestParamInfo<PageCase> &info) { return std::string(info.param.name); });

// The page lives in Documents/1/Pages, so "../Res/a.dict" resolves to Documents/1/Res/a.dict. The
// absolute form resolves to the same part once the leading "/" is dropped. In the third form the
// surrounding spaces, the "./" step and the "#keys" fragment must all be removed to reach that
// same name.
TEST(PageRewrite, RemoteDictionaryIsFoundBesideThePage)
{
    const std::string dict = "<ResourceDictionary xmlns=\"http://schemas.microsoft.com/xps/2005/06\" "
                             "xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\">"
                             "<SolidColorBrush x:Key=\"b\" Color=\"#FF00FF00\"/></ResourceDictionary>";
    // Relative, absolute, and with a fragment, which names no part.
    for (const char *source : {"../Res/a.dict", "/Documents/1/Res/a.dict", " ../Res/./a.dict#keys "}) {
        std::string page = "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"10\" Height=\"10\">"
                           "<FixedPage.Resources><ResourceDictionary Source=\"" +
            std::string(source) +
            "\"/></FixedPage.Resources>"
            "<Path Data=\"M 0,0 L 4,0 4,4 Z\" Fill=\"{StaticResource b}\"/></FixedPage>";
        std::string asked, error;
        // Keeps the last part name that was requested, so a failure message shows which name was
        // actually looked up.
        const rendak::PartLookup parts = [&](const std::string &name) -> const std::string * {
            asked = name;
            // Only the exact normalised name finds the dictionary; any other spelling gets null
            // and makes the rewrite fail.
            return name == "Documents/1/Res/a.dict" ? &dict : nullptr;
        };
        ASSERT_TRUE(rendak::fix_fixed_page("Documents/1/Pages/1.fpage", page, parts, error))
            << source << ": " << error << " " << asked;
        // The brush from the separate dictionary is written inline in the Path, and its x:Key is
        // gone.
        EXPECT_NE(page.find("<SolidColorBrush Color=\"#FF00FF00\"/>"), std::string::npos) << page;
    }
}

}  // namespace

namespace {

// On bitmaps, strokes thinner than a fifth of a pixel are widened to it,
// whatever transforms lead to them; PDF output keeps the page's widths.
struct StrokeCase {
    const char *name;
    // Bitmap pixels per page unit, used for both axes of BitmapScale; 0 means PDF output, where
    // widths are never changed.
    double pixels_per_unit;  // 0: PDF
    const char *body;
    const char *expect;
};

const StrokeCase kStrokeCases[] = {
    {"HairlineOnABitmap", 40 / 96.0, "<Path Data=\"M 0,0 L 9,0\" Stroke=\"#FF000000\" StrokeThickness=\"0.16\"/>",
     "StrokeThickness=\"0.48\""},
    {"HairlineInPdf", 0, "<Path Data=\"M 0,0 L 9,0\" Stroke=\"#FF000000\" StrokeThickness=\"0.16\"/>",
     "StrokeThickness=\"0.16\""},
    {"WideEnoughKept", 40 / 96.0, "<Path Data=\"M 0,0 L 9,0\" Stroke=\"#FF000000\" StrokeThickness=\"0.5\"/>",
     "StrokeThickness=\"0.5\""},
    {"DefaultWidthInAShrunkCanvas", 1,
     "<Canvas RenderTransform=\"0.1,0,0,0.1,5,5\"><Path Data=\"M 0,0 L 9,0\" Stroke=\"#FF000000\"/></Canvas>",
     "StrokeThickness=\"2\""},
    {"FillOnlyUntouched", 0.1, "<Path Data=\"M 0,0 L 9,0 9,9 Z\" Fill=\"#FF000000\"/>", "Z\" Fill=\"#FF000000\"/>"},
    {"InsideAVisualBrush", 1,
     "<Path Data=\"M 0,0 L 9,0 9,9 Z\"><Path.Fill><VisualBrush Viewbox=\"0,0,100,100\" Viewport=\"0,0,10,10\" "
     "TileMode=\"Tile\"><VisualBrush.Visual><Path Data=\"M 0,0 L 9,0\" StrokeThickness=\"1\">"
     "<Path.Stroke><SolidColorBrush Color=\"#FF000000\"/></Path.Stroke></Path></VisualBrush.Visual></VisualBrush>"
     "</Path.Fill></Path>",
     "StrokeThickness=\"2\""},
};

class ThinStrokes : public ::testing::TestWithParam<StrokeCase> { };

TEST_P(ThinStrokes, WidenedOnBitmapsOnly)
{
    const StrokeCase &c = GetParam();
    std::string page = std::string("<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" "
                                   "Width=\"100\" Height=\"100\">") +
        c.body + "</FixedPage>";
    std::string error;
    const rendak::PartLookup none = [](const std::string &) -> const std::string * { return nullptr; };
    // Setting x and y to the same value gives a uniform scale. With 0 it describes the PDF case,
    // where the page's widths stay as they are.
    rendak::BitmapScale bitmap;
    bitmap.x = bitmap.y = c.pixels_per_unit;
    // The argument between `error` and `bitmap` is passed as nullptr because these cases do not
    // use it.
    ASSERT_TRUE(rendak::fix_fixed_page("Documents/1/Pages/1.fpage", page, none, error, nullptr, bitmap)) << error;
    // Only the presence of the expected text is checked. For the fill-only case this means the
    // path's markup stays just as it was written.
    EXPECT_NE(page.find(c.expect), std::string::npos) << page;
}

INSTANTIATE_TEST_SUITE_P(Table, ThinStrokes, ::testing::ValuesIn(kStrokeCases),
                         [](const ::testing::TestParamInfo<StrokeCase> &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// On bitmaps, a path filled or stroked with a tiled VisualBrush becomes
// copies of the tile at whole-pixel steps; elsewhere it stays a brush.
struct TileCase {
    const char *name;
    double pixels_per_unit;  // 0: PDF
    const char *transform;  // the path's RenderTransform
    // The brush's 10 x 10 tile over the 20 x 20 path gives 2 x 2 = 4 copies on a bitmap. A count
    // of 0 means the VisualBrush is kept as it is.
    size_t copies;  // tile canvases expected, 0: left as a brush
};

// A translation keeps the tiles axis-aligned, so on a bitmap they are copied. A quarter turn
// (0,1,-1,0) keeps the brush even on a bitmap.
const TileCase kTileCases[] = {
    {"FillOnABitmap", 40 / 96.0, "1,0,0,1,3,3", 4},
    {"FillInPdf", 0, "1,0,0,1,3,3", 0},
    {"RotatedLeftAsABrush", 40 / 96.0, "0,1,-1,0,50,0", 0},
};

class TiledBrushes : public ::testing::TestWithParam<TileCase> { };

TEST_P(TiledBrushes, CopiedOnBitmapsWithoutRotation)
{
    const TileCase &c = GetParam();
    // The path's RenderTransform is the only thing that differs from case to case. The brush, the
    // tile and the 20 x 20 square are the same in every case.
    std::string page = std::string("<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" "
                                   "Width=\"100\" Height=\"100\"><Path RenderTransform=\"") +
        c.transform +
        "\" Data=\"M 0,0 L 20,0 20,20 0,20 Z\"><Path.Fill><VisualBrush TileMode=\"Tile\" "
        "Viewbox=\"0,0,10,10\" ViewboxUnits=\"Absolute\" Viewport=\"0,0,10,10\" "
        "ViewportUnits=\"Absolute\"><VisualBrush.Visual><Path Data=\"M 0,0 L 5,0 5,5 Z\" "
        "Fill=\"#FFFF0000\"/></VisualBrush.Visual></VisualBrush></Path.Fill></Path></FixedPage>";
    std::string error;
    const rendak::PartLookup none = [](const std::string &) -> const std::string * { return nullptr; };
    rendak::BitmapScale bitmap;
    bitmap.x = bitmap.y = c.pixels_per_unit;
    ASSERT_TRUE(rendak::fix_fixed_page("Documents/1/Pages/1.fpage", page, none, error, nullptr, bitmap)) << error;
    // Each tile copy carries a clip to its own 10 x 10 cell, so counting that clip text counts the
    // copies. Restarting the search one character past each match counts every occurrence.
    size_t copies = 0;
    for (size_t at = 0; (at = page.find("Clip=\"F0 M 0,0 L 10,0 10,10 0,10 Z\"", at)) != std::string::npos; ++at)
        ++copies;
    EXPECT_EQ(copies, c.copies) << page;
    // Copies and the brush are never both present: the VisualBrush disappears exactly when the
    // tile was copied.
    EXPECT_EQ(page.find("VisualBrush") == std::string::npos, c.copies > 0) << page;
}

// Each case is named from TileCase::name, just as in the other tables.
INSTANTIATE_TEST_SUITE_P(Table, TiledBrushes, ::testing::ValuesIn(kTileCases),
                         [](const ::testing::TestParamInfo<TileCase> &info) { return std::string(info.param.name); });

}  // namespace
