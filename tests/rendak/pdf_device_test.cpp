// The direct PDF device, which writes every PDF of rendak:
// small pages made here, one construct each, written as PDF through the
// project's PDF writer and checked by other readers: `qpdf --check` clean,
// drawn by the reference reader (`mutool draw`, 40 dpi, 3x3 blur, a pixel
// differs when a channel differs by more than 48, 1 % at most) like the
// reference's own drawing of the XPS page; JPEG images copied whole, text
// in embedded subsets that pdffonts lists and pdftotext reads, encrypted
// files opened with their passwords; a construct the device does not draw
// fails the whole document.  The shared corpus, written the same way, is
// compared file by file.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/options.h"
#include "reference_compare.h"
#include "rendak_test_util.h"

namespace {

using rendak_test::convert;
using rendak_test::make_jpeg;
using rendak_test::mutool_pages;
using rendak_test::Parts;
using rendak_test::quadrants;
using rendak_test::Raster;
using rendak_test::rect;
using rendak_test::run_command;
using rendak_test::TempDir;
using rendak_test::write_xps;

// An RGBA PNG of n x n pixels: the quadrants, the left half at alpha 128.
std::string make_png(int n)
{
    const std::vector<uint8_t> rgb = quadrants(n);
    std::vector<uint8_t> rgba;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const uint8_t *p = &rgb[(static_cast<size_t>(y) * n + x) * 3];
            rgba.insert(rgba.end(), p, p + 3);
            rgba.push_back(x < n / 2 ? 128 : 255);
        }
    return rendak_test::make_png(n, n, 4, rgba);
}

// DejaVu Sans obfuscated as an XPS package holds it, under `guid`.
std::string obfuscated_font(const std::string &guid)
{
    return rendak_test::obfuscate_font(rendak_test::read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), guid);
}

const char kGuid[] = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";

bool have_tools()
{
    for (const char *p : {"mutool", "qpdf", "pdfinfo", "pdffonts", "pdftotext"})
        if (!rendak_test::have_program(p))
            return false;
    return true;
}

// The worst page, in %, of the PDF against the reference's drawing of the XPS.
double worst_against_reference(const std::string &pdf, const std::string &xps, const TempDir &dir)
{
    const std::vector<Raster> ref = mutool_pages(xps, dir.file("ref"));
    const std::vector<Raster> got = mutool_pages(pdf, dir.file("pdf"));
    if (ref.empty() || ref.size() != got.size())
        return 100;
    double worst = 0;
    for (size_t i = 0; i < ref.size(); ++i)
        worst = std::max(worst, rendak_test::differing_percent(got[i], ref[i]));
    return worst;
}

struct Construct {
    const char *name;
    std::string content;
    Parts parts;
    // Compared with rendak's own bitmap of the page rather than the
    // reference's drawing, where the reference reads the XPS otherwise.
    bool against_bitmap = false;
};

std::vector<Construct> constructs()
{
    const std::string font = "/" + std::string(kGuid) + ".odttf";
    return {
        {"SolidFillsAndStrokes",
         "<Path Data=\"" + rect(10, 10, 100, 60) +
             "\" Fill=\"#FF2060C0\"/>"
             "<Path Data=\"M 130,20 L 220,20 220,70 Z\" Fill=\"#FFE08020\" Stroke=\"#FF000000\" StrokeThickness=\"4\" "
             "StrokeLineJoin=\"Round\"/>"
             "<Path Data=\"M 20,100 L 220,100\" Stroke=\"#FF008000\" StrokeThickness=\"10\" "
             "StrokeStartLineCap=\"Round\" StrokeEndLineCap=\"Round\"/>"
             "<Path Data=\"M 20,130 L 220,130\" Stroke=\"#FF800000\" StrokeThickness=\"8\" "
             "StrokeDashArray=\"3 1.5\" StrokeDashCap=\"Flat\"/>"
             "<Path Data=\"M 20,160 L 220,160\" Stroke=\"#FF000080\" StrokeThickness=\"8\" "
             "StrokeDashArray=\"2 2\" StrokeDashCap=\"Square\" StrokeStartLineCap=\"Square\" "
             "StrokeEndLineCap=\"Square\" StrokeDashOffset=\"1\"/>"
             "<Path Data=\"M 20,190 C 80,150 160,230 220,190\" Stroke=\"#FF404040\" StrokeThickness=\"6\"/>"
             "<Path Data=\"M 10,210 L 230,210 230,235 10,235 Z M 30,215 L 60,215 60,230 30,230 Z\" "
             "Fill=\"#FF10A0A0\"/>",
         {}},
        {"Clips",
         "<Canvas Clip=\"M 120,10 A 100,100 0 1 1 119.9,10 Z\"><Path Data=\"" + rect(0, 0, 240, 240) +
             "\" Fill=\"#FFC02020\"/><Path Clip=\"" + rect(60, 60, 120, 120) + "\" Data=\"" + rect(0, 100, 240, 40) +
             "\" Fill=\"#FF2020C0\"/></Canvas>",
         {}},
        {"Opacity",
         "<Path Data=\"" + rect(10, 10, 220, 220) +
             "\" Fill=\"#FF20A020\"/>"
             "<Path Data=\"" +
             rect(30, 30, 120, 120) +
             "\" Fill=\"#80C02020\"/>"
             "<Canvas Opacity=\"0.5\"><Path Data=\"" +
             rect(90, 90, 120, 120) +
             "\" Fill=\"#FF2020C0\"/>"
             "<Path Data=\"" +
             rect(130, 130, 90, 90) +
             "\" Fill=\"#FFFFFF00\"/></Canvas>"
             "<Path Data=\"" +
             rect(20, 160, 200, 60) +
             "\" Fill=\"#FF000000\"><Path.OpacityMask>"
             "<LinearGradientBrush StartPoint=\"20,0\" EndPoint=\"220,0\" MappingMode=\"Absolute\">"
             "<LinearGradientBrush.GradientStops><GradientStop Color=\"#00000000\" Offset=\"0\"/>"
             "<GradientStop Color=\"#FF000000\" Offset=\"1\"/></LinearGradientBrush.GradientStops>"
             "</LinearGradientBrush></Path.OpacityMask></Path>",
         {}},
        {"Gradients",
         "<Path Data=\"" + rect(0, 0, 120, 120) +
             "\"><Path.Fill><LinearGradientBrush StartPoint=\"10,0\" EndPoint=\"110,0\" MappingMode=\"Absolute\">"
             "<LinearGradientBrush.GradientStops><GradientStop Color=\"#FFFF0000\" Offset=\"0\"/>"
             "<GradientStop Color=\"#FF00FF00\" Offset=\"0.5\"/><GradientStop Color=\"#FF0000FF\" Offset=\"1\"/>"
             "</LinearGradientBrush.GradientStops></LinearGradientBrush></Path.Fill></Path>"
             "<Path Data=\"" +
             rect(120, 0, 120, 120) +
             "\"><Path.Fill><LinearGradientBrush StartPoint=\"140,0\" EndPoint=\"170,30\" MappingMode=\"Absolute\" "
             "SpreadMethod=\"Reflect\"><LinearGradientBrush.GradientStops><GradientStop Color=\"#FFFFFF00\" "
             "Offset=\"0\"/><GradientStop Color=\"#FF000080\" Offset=\"1\"/></LinearGradientBrush.GradientStops>"
             "</LinearGradientBrush></Path.Fill></Path>"
             "<Path Data=\"" +
             rect(0, 120, 120, 120) +
             "\"><Path.Fill><RadialGradientBrush Center=\"60,180\" GradientOrigin=\"60,180\" RadiusX=\"20\" "
             "RadiusY=\"12\" MappingMode=\"Absolute\" SpreadMethod=\"Reflect\"><RadialGradientBrush.GradientStops>"
             "<GradientStop Color=\"#FFFFFFFF\" Offset=\"0\"/><GradientStop Color=\"#FFC00000\" Offset=\"1\"/>"
             "</RadialGradientBrush.GradientStops></RadialGradientBrush></Path.Fill></Path>"
             "<Path Data=\"" +
             rect(120, 120, 120, 120) + "\" Fill=\"#FF808080\"/><Path Data=\"" + rect(120, 120, 120, 120) +
             "\"><Path.Fill><RadialGradientBrush Center=\"180,180\" GradientOrigin=\"165,170\" RadiusX=\"60\" "
             "RadiusY=\"60\" MappingMode=\"Absolute\"><RadialGradientBrush.GradientStops>"
             "<GradientStop Color=\"#FF0000FF\" Offset=\"0\"/><GradientStop Color=\"#000000FF\" Offset=\"1\"/>"
             "</RadialGradientBrush.GradientStops></RadialGradientBrush></Path.Fill></Path>",
         {}},
        {"TiledVisualWithFractionalSteps",
         "<Path Data=\"" + rect(0, 0, 240, 240) +
             "\"><Path.Fill><VisualBrush Viewbox=\"0,0,10,10\" ViewboxUnits=\"Absolute\" "
             "Viewport=\"0,0,8.33,8.33\" ViewportUnits=\"Absolute\" TileMode=\"Tile\"><VisualBrush.Visual>"
             "<Canvas><Path Data=\"" +
             rect(0, 0, 10, 10) +
             "\" Fill=\"#FFD0D0FF\"/><Path Data=\"M 0,0 L 10,10\" Stroke=\"#FF000080\" "
             "StrokeThickness=\"1.5\"/></Canvas></VisualBrush.Visual></VisualBrush></Path.Fill></Path>",
         {}},
        {"FlippedImageTiles",
         "<Path Data=\"" + rect(0, 0, 240, 120) +
             "\"><Path.Fill><ImageBrush ImageSource=\"/img.png\" Viewbox=\"0,0,8,8\" ViewboxUnits=\"Absolute\" "
             "Viewport=\"0,0,48,36\" ViewportUnits=\"Absolute\" TileMode=\"FlipXY\"/></Path.Fill></Path>"
             "<Path Data=\"" +
             rect(0, 120, 240, 120) +
             "\"><Path.Fill><ImageBrush ImageSource=\"/img.png\" Viewbox=\"0,0,8,8\" ViewboxUnits=\"Absolute\" "
             "Viewport=\"0,120,48,36\" ViewportUnits=\"Absolute\" TileMode=\"FlipX\"/></Path.Fill></Path>",
         {{"img.png", make_png(8)}}},
        {"Glyphs",
         "<Glyphs FontUri=\"" + font +
             "\" FontRenderingEmSize=\"20\" OriginX=\"10\" OriginY=\"40\" UnicodeString=\"The quick brown fox\" "
             "Fill=\"#FF000000\"/><Glyphs FontUri=\"" +
             font +
             "\" FontRenderingEmSize=\"30\" OriginX=\"10\" OriginY=\"120\" Indices=\";;,80;(1:2)60\" "
             "UnicodeString=\"Jumps\" Fill=\"#FF2040A0\" StyleSimulations=\"BoldSimulation\"/>"
             "<Glyphs FontUri=\"" +
             font +
             "\" FontRenderingEmSize=\"24\" OriginX=\"20\" OriginY=\"200\" UnicodeString=\"Shaded\">"
             "<Glyphs.Fill><LinearGradientBrush StartPoint=\"20,0\" EndPoint=\"120,0\" MappingMode=\"Absolute\">"
             "<LinearGradientBrush.GradientStops><GradientStop Color=\"#FFC00000\" Offset=\"0\"/>"
             "<GradientStop Color=\"#FF0000C0\" Offset=\"1\"/></LinearGradientBrush.GradientStops>"
             "</LinearGradientBrush></Glyphs.Fill></Glyphs>",
         {{std::string(kGuid) + ".odttf", obfuscated_font(kGuid)}}},
        // Caps that PDF has no operator for: ends that differ, dashes'
        // ends unlike the figure's, triangles; opaque, translucent (laid
        // once where the caps overlap the line) and through a gradient.
        {"CapsThatDiffer",
         "<Path Data=\"M 20,20 L 220,20\" Stroke=\"#FF800000\" StrokeThickness=\"16\" "
         "StrokeStartLineCap=\"Round\" StrokeEndLineCap=\"Triangle\"/>"
         "<Path Data=\"M 20,55 L 220,55\" Stroke=\"#FF000080\" StrokeThickness=\"12\" "
         "StrokeStartLineCap=\"Square\" StrokeEndLineCap=\"Flat\" StrokeDashArray=\"2 1.5\" "
         "StrokeDashCap=\"Round\"/>"
         "<Path Data=\"M 30,90 L 210,90\" Stroke=\"#80008000\" StrokeThickness=\"18\" "
         "StrokeStartLineCap=\"Triangle\" StrokeEndLineCap=\"Triangle\" StrokeDashArray=\"1.5 1\" "
         "StrokeDashCap=\"Triangle\"/>"
         "<Path Data=\"M 30,140 C 80,100 160,180 210,140\" StrokeThickness=\"14\" StrokeStartLineCap=\"Round\" "
         "StrokeEndLineCap=\"Square\"><Path.Stroke><LinearGradientBrush StartPoint=\"30,0\" EndPoint=\"210,0\" "
         "MappingMode=\"Absolute\"><LinearGradientBrush.GradientStops><GradientStop Color=\"#FFC00000\" "
         "Offset=\"0\"/><GradientStop Color=\"#400000C0\" Offset=\"1\"/></LinearGradientBrush.GradientStops>"
         "</LinearGradientBrush></Path.Stroke></Path>"
         "<Path Data=\"M 40,220 L 120,180 200,220\" Stroke=\"#FF202020\" StrokeThickness=\"10\" "
         "StrokeLineJoin=\"Round\" StrokeStartLineCap=\"Triangle\" StrokeEndLineCap=\"Round\"/>",
         {}},
        // A visual or an image brush drawn once (TileMode None) on a
        // stroke and on text.
        {"BrushOnceOnStrokeAndText",
         "<Path Data=\"M 20,40 L 220,40 220,110 20,110 Z\" StrokeThickness=\"16\"><Path.Stroke>"
         "<VisualBrush Viewbox=\"0,0,10,10\" ViewboxUnits=\"Absolute\" Viewport=\"40,30,120,90\" "
         "ViewportUnits=\"Absolute\" TileMode=\"None\"><VisualBrush.Visual><Canvas><Path Data=\"" +
             rect(0, 0, 10, 10) + "\" Fill=\"#FF2080C0\"/><Path Data=\"" + rect(0, 0, 5, 5) +
             "\" Fill=\"#FFE0A000\"/></Canvas></VisualBrush.Visual></VisualBrush></Path.Stroke></Path>"
             "<Path Data=\"M 20,150 L 220,150\" StrokeThickness=\"20\"><Path.Stroke><ImageBrush "
             "ImageSource=\"/img.png\" Viewbox=\"0,0,8,8\" ViewboxUnits=\"Absolute\" Viewport=\"60,130,80,40\" "
             "ViewportUnits=\"Absolute\" TileMode=\"None\"/></Path.Stroke></Path>"
             "<Glyphs FontUri=\"" +
             font +
             "\" FontRenderingEmSize=\"48\" OriginX=\"10\" OriginY=\"220\" UnicodeString=\"Brush\">"
             "<Glyphs.Fill><VisualBrush Viewbox=\"0,0,10,10\" ViewboxUnits=\"Absolute\" "
             "Viewport=\"40,180,80,40\" ViewportUnits=\"Absolute\" TileMode=\"None\"><VisualBrush.Visual>"
             "<Path Data=\"" +
             rect(0, 0, 10, 10) + "\" Fill=\"#FFC02060\"/></VisualBrush.Visual></VisualBrush></Glyphs.Fill></Glyphs>",
         {{"img.png", make_png(8)}, {std::string(kGuid) + ".odttf", obfuscated_font(kGuid)}}},
        // A repeating radial gradient whose focus lies outside its circle:
        // the cone the circles sweep, repeated (the reference draws
        // circles of negative radius too, and fills the rest of the plane).
        {"RepeatingRadialFocusOutside",
         "<Path Data=\"" + rect(0, 0, 240, 240) + "\" Fill=\"#FF808080\"/><Path Data=\"" + rect(0, 0, 240, 240) +
             "\"><Path.Fill><RadialGradientBrush Center=\"150,120\" GradientOrigin=\"40,110\" RadiusX=\"40\" "
             "RadiusY=\"40\" MappingMode=\"Absolute\" SpreadMethod=\"Repeat\"><RadialGradientBrush.GradientStops>"
             "<GradientStop Color=\"#FFFFFF00\" Offset=\"0\"/><GradientStop Color=\"#FF0000A0\" Offset=\"1\"/>"
             "</RadialGradientBrush.GradientStops></RadialGradientBrush></Path.Fill></Path>",
         {},
         true},
    };
}

class DirectPdf : public ::testing::TestWithParam<size_t> { };

TEST_P(DirectPdf, DrawnLikeTheReference)
{
    if (!have_tools())
        GTEST_SKIP() << "mutool, qpdf or Poppler's tools are not installed";
    const Construct c = constructs()[GetParam()];
    for (const auto &p : c.parts)
        if (p.second.empty())
            GTEST_SKIP() << "no DejaVu Sans on this machine";
    TempDir dir;
    const std::string xps = dir.file("in.xps"), pdf = dir.file("out.pdf");
    write_xps(xps, c.content, c.parts);
    ASSERT_EQ(convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, xps}), 0) << c.name;
    auto check = run_command({"qpdf", "--check", pdf});
    EXPECT_EQ(check.status, 0) << c.name << ": " << check.out << check.err;
    double worst = 100;
    if (c.against_bitmap) {
        const std::string bmp = dir.file("page.bmp");
        ASSERT_EQ(convert({"-sDEVICE=bmp16m", "-r40", "-sOutputFile=" + bmp, xps}), 0) << c.name;
        const std::vector<Raster> a = mutool_pages(pdf, dir.file("a"));
        Raster b;
        if (a.size() == 1 && rendak_test::read_bmp24(bmp, b))
            worst = rendak_test::differing_percent(a[0], b);
    } else {
        worst = worst_against_reference(pdf, xps, dir);
    }
    std::cout << "[ direct ] " << c.name << ": " << worst << " %" << std::endl;
    EXPECT_LE(worst, 1.0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Constructs, DirectPdf, ::testing::Range<size_t>(0, constructs().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             return std::string(constructs()[info.param].name);
                         });

// Text: an embedded subset of the font, by glyph index, that readers list
// and whose characters they read back.
TEST(DirectPdfText, EmbeddedSubsetWithItsCharacters)
{
    if (!have_tools())
        GTEST_SKIP() << "mutool, qpdf or Poppler's tools are not installed";
    const Construct c = constructs()[6];
    if (c.parts[0].second.empty())
        GTEST_SKIP() << "no DejaVu Sans on this machine";
    TempDir dir;
    const std::string xps = dir.file("in.xps"), pdf = dir.file("out.pdf");
    write_xps(xps, c.content, c.parts);
    ASSERT_EQ(convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, xps}), 0);
    auto fonts = run_command({"pdffonts", pdf});
    ASSERT_EQ(fonts.status, 0) << fonts.err;
    // One font, a CID TrueType subset ("ABCDEF+..."), embedded, with a
    // ToUnicode map: the columns emb, sub and uni all "yes".
    EXPECT_NE(fonts.out.find("CID TrueType"), std::string::npos) << fonts.out;
    EXPECT_NE(fonts.out.find("yes yes yes"), std::string::npos) << fonts.out;
    EXPECT_NE(fonts.out.find("+DejaVuSans"), std::string::npos) << fonts.out;
    auto text = run_command({"pdftotext", pdf, "-"});
    EXPECT_NE(text.out.find("The quick brown fox"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Shaded"), std::string::npos) << text.out;
    // The subset is much smaller than the font.
    EXPECT_LT(rendak_test::read_file(pdf).size(), 60000u);
}

// The characters of text come from the run's own text where it gives them
// (a glyph that the font's map does not reach: an alternate form), and from
// the font's map where the run gives glyph indexes only.
TEST(DirectPdfText, CharactersFromTheDocumentThenTheFont)
{
    if (!have_tools())
        GTEST_SKIP() << "mutool, qpdf or Poppler's tools are not installed";
    const std::string font_file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, font_file.c_str(), 0, &face) != 0) {
        if (lib != nullptr)
            FT_Done_FreeType(lib);
        GTEST_SKIP() << "no DejaVu Sans on this machine";
    }
    std::set<unsigned> mapped;
    FT_UInt g = 0;
    for (FT_ULong c = FT_Get_First_Char(face, &g); g != 0; c = FT_Get_Next_Char(face, c, &g))
        mapped.insert(g);
    unsigned unmapped = 0;
    for (unsigned i = 4; i < static_cast<unsigned>(face->num_glyphs) && unmapped == 0; ++i)
        if (mapped.count(i) == 0)
            unmapped = i;
    const unsigned z = FT_Get_Char_Index(face, 'Z'), q = FT_Get_Char_Index(face, 'q');
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    ASSERT_NE(unmapped, 0u);
    const std::string font = "/" + std::string(kGuid) + ".odttf";
    TempDir dir;
    const std::string xps = dir.file("in.xps"), pdf = dir.file("out.pdf");
    write_xps(xps,
              "<Glyphs FontUri=\"" + font + "\" FontRenderingEmSize=\"20\" OriginX=\"10\" OriginY=\"40\" " +
                  "UnicodeString=\"Kx\" Indices=\"" + std::to_string(unmapped) + ";\" Fill=\"#FF000000\"/>" +
                  "<Glyphs FontUri=\"" + font + "\" FontRenderingEmSize=\"20\" OriginX=\"10\" OriginY=\"100\" " +
                  "Indices=\"" + std::to_string(z) + ";" + std::to_string(q) + "\" Fill=\"#FF000000\"/>",
              {{std::string(kGuid) + ".odttf", obfuscated_font(kGuid)}});
    ASSERT_EQ(convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, xps}), 0);
    auto text = run_command({"pdftotext", pdf, "-"});
    EXPECT_NE(text.out.find("Kx"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Zq"), std::string::npos) << text.out;
}

// Glyph clusters extract as the text they stand for, in Poppler and MuPDF
// alike, through ToUnicode maps: a ligature (2:1) maps to both characters;
// of several glyphs for several characters (3:2) the first maps to those
// the others leave; a glyph drawn for other text than where it was first
// drawn is shown through a second Type0 font over the same CIDFont whose
// map gives that text; right-to-left runs, one with a ligature (whose
// characters the map holds in the order of the text: Poppler reverses
// them in right-to-left text, MuPDF reads them as they are).  Only a
// cluster of more glyphs than characters (1:2) is a span whose ActualText
// gives its characters (MuPDF before 1.23 reads its glyphs instead).
TEST(DirectPdfText, ClustersExtractAsWritten)
{
    if (!have_tools())
        GTEST_SKIP() << "mutool, qpdf or Poppler's tools are not installed";
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&lib) != 0 ||
        FT_New_Face(lib, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face) != 0) {
        if (lib != nullptr)
            FT_Done_FreeType(lib);
        GTEST_SKIP() << "no DejaVu Sans on this machine";
    }
    auto gid = [face](unsigned code) { return std::to_string(FT_Get_Char_Index(face, code)); };
    const std::string fi = gid(0xFB01), ff = gid(0xFB00), i = gid('i'), e = gid('e'), acute = gid(0x301), a = gid('A'),
                      alef_lamed = gid(0xFB4F);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    auto hex4 = [](const std::string &glyph) {
        char b[8];
        std::snprintf(b, sizeof b, "%04X", static_cast<unsigned>(std::stoul(glyph)));
        return std::string(b);
    };
    const std::string font = "/" + std::string(kGuid) + ".odttf";
    // A run from (20, y), or leftwards from (200, y) with BidiLevel 1.
    auto run = [&font](int y, const std::string &attributes, bool rtl = false) {
        return "<Glyphs FontUri=\"" + font + "\" FontRenderingEmSize=\"20\" OriginX=\"" + (rtl ? "200" : "20") +
            "\" OriginY=\"" + std::to_string(y) + "\" Fill=\"#FF000000\" " + (rtl ? "BidiLevel=\"1\" " : "") +
            attributes + "/>";
    };
    const std::string content = run(40, "UnicodeString=\"Alpha office\" Indices=\";;;;;;;;(2:1)" + fi + ";;\"") +
        run(80, "UnicodeString=\"affine\" Indices=\";(3:2)" + ff + ";" + i + ";;\"") +
        run(120, "UnicodeString=\"caf\u00e9\" Indices=\";;;(1:2)" + e + ";" + acute + ",0\"") +
        run(160, "UnicodeString=\"Beta\" Indices=\"" + a + ";;;\"") +
        run(200, "UnicodeString=\"\u05e9\u05dc\u05d5\u05dd\"", true) +
        run(240, "UnicodeString=\"\u05d0\u05dc\u05e3\" Indices=\"(2:1)" + alef_lamed + ";\"", true);
    TempDir dir;
    const std::string xps = dir.file("in.xps"), pdf = dir.file("out.pdf");
    write_xps(xps, content, {{std::string(kGuid) + ".odttf", obfuscated_font(kGuid)}});
    ASSERT_EQ(convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, xps}), 0);
    auto check = run_command({"qpdf", "--check", pdf});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    const auto poppler = run_command({"pdftotext", pdf, "-"});
    const auto mupdf = run_command({"mutool", "draw", "-q", "-F", "txt", "-o", "-", pdf});
    for (const auto *text : {&poppler, &mupdf})
        for (const char *word : {"Alpha office", "affine", "Beta", "\u05e9\u05dc\u05d5\u05dd"})
            EXPECT_NE(text->out.find(word), std::string::npos) << word << " in\n" << text->out;
    EXPECT_NE(mupdf.out.find("\u05d0\u05dc\u05e3"), std::string::npos) << mupdf.out;
    EXPECT_NE(poppler.out.find("caf\u00e9"), std::string::npos) << poppler.out;
    EXPECT_TRUE(mupdf.out.find("caf\u00e9") != std::string::npos || mupdf.out.find("cafe\u0301") != std::string::npos)
        << mupdf.out;
    auto structure = run_command({"/usr/bin/python3", "-c",
                                  "import sys, pikepdf\n"
                                  "pdf = pikepdf.open(sys.argv[1])\n"
                                  "page = pdf.pages[0]\n"
                                  "for operands, op in pikepdf.parse_content_stream(page):\n"
                                  "    if op == pikepdf.Operator('BDC'):\n"
                                  "        print('span', operands[0], bytes(operands[1].ActualText).decode('utf-16'))\n"
                                  "for name in sorted(page.Resources.Font.keys(), key=lambda n: int(n[2:])):\n"
                                  "    print(page.Resources.Font[name].ToUnicode.read_bytes().decode())\n",
                                  pdf});
    ASSERT_EQ(structure.status, 0) << structure.err;
    const std::string &out = structure.out;
    EXPECT_NE(out.find("span /Span \u00e9\n"), std::string::npos) << out;
    size_t spans = 0;
    for (size_t at = out.find("span /Span"); at != std::string::npos; at = out.find("span /Span", at + 1))
        ++spans;
    EXPECT_EQ(spans, 1u) << out;
    // Two fonts: the second maps only the glyph of "A" drawn for "B".
    const size_t second = out.find("begincmap", out.find("begincmap") + 1);
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_EQ(out.find("begincmap", second + 1), std::string::npos) << out;
    EXPECT_NE(out.find("1 beginbfchar\n<" + hex4(a) + "> <0042>", second), std::string::npos) << out;
    EXPECT_NE(out.find("<" + hex4(a) + "> <0041>"), std::string::npos) << out;
    EXPECT_NE(out.find("<" + hex4(fi) + "> <00660069>"), std::string::npos) << out;
    EXPECT_NE(out.find("<" + hex4(ff) + "> <00660066>"), std::string::npos) << out;
    EXPECT_NE(out.find("<" + hex4(alef_lamed) + "> <05D005DC>"), std::string::npos) << out;
}

// A JPEG image goes into the file as it is: its bytes, whole, under
// DCTDecode; an image with alpha is Flate-coded with a soft mask.
TEST(DirectPdfImages, JpegCopiedWholeAndAlphaAsSoftMask)
{
    if (!have_tools())
        GTEST_SKIP() << "mutool, qpdf or Poppler's tools are not installed";
    const std::string jpeg = make_jpeg(64);
    TempDir dir;
    const std::string xps = dir.file("in.xps"), pdf = dir.file("out.pdf");
    write_xps(xps,
              "<Path Data=\"" + rect(10, 10, 100, 100) +
                  "\"><Path.Fill><ImageBrush ImageSource=\"/a.jpg\" Viewbox=\"0,0,64,64\" ViewboxUnits=\"Absolute\" "
                  "Viewport=\"10,10,100,100\" ViewportUnits=\"Absolute\"/></Path.Fill></Path>"
                  "<Path Data=\"" +
                  rect(120, 120, 100, 100) +
                  "\"><Path.Fill><ImageBrush ImageSource=\"/b.png\" Viewbox=\"0,0,8,8\" ViewboxUnits=\"Absolute\" "
                  "Viewport=\"120,120,100,100\" ViewportUnits=\"Absolute\"/></Path.Fill></Path>",
              {{"a.jpg", jpeg}, {"b.png", make_png(8)}});
    ASSERT_EQ(convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, xps}), 0);
    const std::string bytes = rendak_test::read_file(pdf);
    const size_t at = bytes.find(jpeg);
    ASSERT_NE(at, std::string::npos) << "the JPEG file is not in the PDF as it is";
    // Its stream: exactly those bytes, under DCTDecode.
    const size_t dict = bytes.rfind(" obj", at);
    ASSERT_NE(dict, std::string::npos);
    const std::string head = bytes.substr(dict, at - dict);
    EXPECT_NE(head.find("/DCTDecode"), std::string::npos) << head;
    EXPECT_EQ(bytes.compare(at + jpeg.size(), 10, "\rendstream"), 0);
    EXPECT_NE(bytes.find("/SMask"), std::string::npos);
    EXPECT_EQ(run_command({"qpdf", "--check", pdf}).status, 0);
    TempDir pics;
    EXPECT_LE(worst_against_reference(pdf, xps, pics), 1.0);
}

// An image is written once, and what drew it first is let go of: drawn
// again on its page, in a tiling and on a later page, it is the same image
// XObject, and each page is drawn as the reference draws the XPS.
TEST(DirectPdfImages, DrawnAgainOnceWritten)
{
    if (!have_tools() || run_command({"/usr/bin/python3", "-c", "import pikepdf"}).status != 0)
        GTEST_SKIP() << "mutool, qpdf, Poppler's tools or pikepdf are not installed";
    const int n = 40;
    std::vector<uint8_t> colours(n * n * 3), levels(n * n);
    for (int i = 0; i < n * n; ++i) {
        for (int k = 0; k < 3; ++k)
            colours[3 * i + k] = static_cast<uint8_t>(i * (k + 3) + k * 50);
        levels[i] = static_cast<uint8_t>((i / n + i % n) % 3 == 0);
    }
    const char *names[] = {"a.png", "b.tif", "c.png", "d.jpg", "e.png"};
    std::string page;
    for (int i = 0; i < 5; ++i) {
        const std::string brush = std::string("<ImageBrush ImageSource=\"/") + names[i] + "\" Viewbox=\"0,0," +
            std::to_string(i == 3       ? 64
                               : i == 4 ? 8
                                        : n) +
            "," +
            std::to_string(i == 3       ? 64
                               : i == 4 ? 8
                                        : n) +
            "\" ViewboxUnits=\"Absolute\" ViewportUnits=\"Absolute\" ";
        const int y = 10 + 70 * i;
        // Once, once more beside it, and as a tiling of four copies.
        page += "<Path Data=\"" + rect(10, y, 60, 60) + "\"><Path.Fill>" + brush + "Viewport=\"10," +
            std::to_string(y) + ",60,60\"/></Path.Fill></Path>";
        page += "<Path Data=\"" + rect(80, y, 30, 60) + "\"><Path.Fill>" + brush + "Viewport=\"80," +
            std::to_string(y) + ",30,60\"/></Path.Fill></Path>";
        page += "<Path Data=\"" + rect(120, y, 60, 60) + "\"><Path.Fill>" + brush +
            "TileMode=\"Tile\" Viewport=\"120," + std::to_string(y) + ",30,30\"/></Path.Fill></Path>";
    }
    TempDir dir;
    const std::string xps = dir.file("in.xps"), pdf = dir.file("out.pdf");
    rendak_test::write_xps_pages(xps, {page, page},
                                 {{"a.png", rendak_test::make_png(n, n, 3, colours)},
                                  {"b.tif", rendak_test::make_tiff(n, n, 3, colours, 6)},
                                  {"c.png", rendak_test::make_gray_png(n, n, 1, levels)},
                                  {"d.jpg", make_jpeg(64)},
                                  {"e.png", make_png(8)}});
    ASSERT_EQ(convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, xps}), 0);
    EXPECT_EQ(run_command({"qpdf", "--check", pdf}).status, 0);
    // The image XObjects (not their soft masks), and how many each page uses.
    const auto r =
        run_command({"/usr/bin/python3", "-c",
                     "import pikepdf, sys\n"
                     "p = pikepdf.open(sys.argv[1])\n"
                     "masks = {o.SMask.objgen for o in p.objects if isinstance(o, pikepdf.Stream) "
                     "and '/SMask' in o}\n"
                     "images = [o for o in p.objects if isinstance(o, pikepdf.Stream) "
                     "and o.get('/Subtype') == '/Image' and o.objgen not in masks]\n"
                     "print(len(images), [len(set(x.objgen for x in pg.images.values())) for pg in p.pages])\n",
                     pdf});
    EXPECT_EQ(r.out, "5 [5, 5]\n") << r.err;
    TempDir pics;
    EXPECT_LE(worst_against_reference(pdf, xps, pics), 1.0);
}

// An image goes in with as few bits as its pixels need: gray where every
// pixel is gray (1, 2 or 4 bits where its levels lie on their grid),
// indexed where an opaque image has at most 256 colours, else RGB; the
// pixels read back are the image's own, and the page, the image at its own
// size, is drawn as the reference draws the XPS.  (Enlarged, MuPDF draws
// images of fewer bits or indexed ones as blocks, not smoothed as it does
// those of 8-bit gray and RGB.)  Opaque PNG and TIFF images, held as the
// samples themselves, and TIFF images read a band of strips at a time, go
// in as those decoded as pixel words do.
TEST(DirectPdfImages, GrayAndFewColoursWrittenWithFewerBits)
{
    if (!have_tools() || run_command({"/usr/bin/python3", "-c", "import pikepdf, PIL"}).status != 0)
        GTEST_SKIP() << "mutool, qpdf, Poppler's tools or pikepdf are not installed";
    const int n = 100;
    // How the image is stored: an RGBA PNG (or a gray one, `gray_png`), an
    // RGB PNG, or a TIFF in strips of 7 rows of gray, RGB or RGBA.
    enum class File { Png, RgbPng, GrayTiff, RgbTiff, RgbaTiff };
    struct Case {
        const char *label;
        std::function<uint32_t(int x, int y)> rgba;  // 0xRRGGBBAA
        const char *written;  // bits and colour space
        int gray_png = 0;  // bits of a gray PNG of the red channel's levels (0: an RGBA PNG)
        File file = File::Png;
    } cases[] = {
        {"black and white", [](int x, int y) { return (x + y) % 3 ? 0xFFFFFFFFu : 0x000000FFu; }, "1 /DeviceGray"},
        // (Stored as gray PNGs: their rows made pixels without RGB between.)
        {"black and white, a gray PNG", [](int x, int y) { return (x * y) % 5 ? 0xFFFFFFFFu : 0x000000FFu; },
         "1 /DeviceGray", 8},
        {"grays, a gray PNG", [](int x, int y) { return 0x010101u * ((x * 7 + y) % 256) << 8 | 0xFF; }, "8 /DeviceGray",
         8},
        {"black and white, a gray PNG of 1 bit",
         [](int x, int y) { return (x + 2 * y) % 3 ? 0xFFFFFFFFu : 0x000000FFu; }, "1 /DeviceGray", 1},
        {"four grays, a gray PNG of 2 bits", [](int x, int y) { return 0x555555u * ((x + y) % 4) << 8 | 0xFF; },
         "2 /DeviceGray", 2},
        {"sixteen grays, a gray PNG of 4 bits", [](int x, int y) { return 0x111111u * ((x * y) % 16) << 8 | 0xFF; },
         "4 /DeviceGray", 4},
        // (Levels of a PNG written with fewer bits than its own.)
        {"black and white, a gray PNG of 2 bits", [](int x, int y) { return (x * y) % 3 ? 0xFFFFFFFFu : 0x000000FFu; },
         "1 /DeviceGray", 2},
        {"four grays, a gray PNG of 4 bits", [](int x, int y) { return 0x555555u * ((x + 2 * y) % 4) << 8 | 0xFF; },
         "2 /DeviceGray", 4},
        {"black and white, a gray PNG of 4 bits", [](int x, int y) { return (x + y) % 7 ? 0xFFFFFFFFu : 0x000000FFu; },
         "1 /DeviceGray", 4},
        {"four grays", [](int x, int y) { return 0x555555u * ((x * y) % 4) << 8 | 0xFF; }, "2 /DeviceGray"},
        {"sixteen grays", [](int x, int y) { return 0x111111u * ((x + 3 * y) % 16) << 8 | 0xFF; }, "4 /DeviceGray"},
        {"grays off the grid", [](int x, int y) { return 0x010101u * ((x * 13 + y) % 256) << 8 | 0xFF; },
         "8 /DeviceGray"},
        // (Half transparent only where black and white, whose levels the
        // premultiplied pixels keep exactly.)
        {"gray with alpha",
         [](int x, int y) { return y < n / 2 ? (x % 2 ? 0xFFFFFF80u : 0x00000080u) : 0x010101u * (x * 2) << 8 | 0xFF; },
         "8 /DeviceGray"},
        {"two colours", [](int x, int) { return x < n / 2 ? 0xFF0000FFu : 0x00FF00FFu; }, "1 /Indexed"},
        {"three colours", [](int x, int y) { return x < y ? 0x204060FFu
                                                 : x == y ? 0xFFFF00FFu
                                                          : 0x0000FFFFu; },
         "2 /Indexed"},
        {"256 colours", [](int x, int y) { return static_cast<uint32_t>(((x + y * n) % 256) * 0x010203u) << 8 | 0xFF; },
         "8 /Indexed"},
        {"10000 colours", [](int x, int y) { return static_cast<uint32_t>(x * 2 << 24 | y * 2 << 16 | 0x30FF); },
         "8 /DeviceRGB"},
        {"10000 colours, an RGB PNG",
         [](int x, int y) { return static_cast<uint32_t>(x * 2 << 24 | y * 2 << 16 | 0x30FF); }, "8 /DeviceRGB", 0,
         File::RgbPng},
        {"two colours, an RGB PNG", [](int x, int) { return x < n / 2 ? 0xFF0000FFu : 0x00FF00FFu; }, "1 /Indexed", 0,
         File::RgbPng},
        {"10000 colours, an RGB TIFF",
         [](int x, int y) { return static_cast<uint32_t>(x * 2 << 24 | y * 2 << 16 | 0x30FF); }, "8 /DeviceRGB", 0,
         File::RgbTiff},
        {"three colours, an RGB TIFF",
         [](int x, int y) { return x < y ? 0x204060FFu
                                : x == y ? 0xFFFF00FFu
                                         : 0x0000FFFFu; }, "2 /Indexed", 0,
         File::RgbTiff},
        {"sixteen grays, an RGB TIFF", [](int x, int y) { return 0x111111u * ((x + 3 * y) % 16) << 8 | 0xFF; },
         "4 /DeviceGray", 0, File::RgbTiff},
        {"black and white, a gray TIFF", [](int x, int y) { return (x + y) % 3 ? 0xFFFFFFFFu : 0x000000FFu; },
         "1 /DeviceGray", 0, File::GrayTiff},
        {"grays off the grid, a gray TIFF", [](int x, int y) { return 0x010101u * ((x * 13 + y) % 256) << 8 | 0xFF; },
         "8 /DeviceGray", 0, File::GrayTiff},
        {"gray with alpha, an RGBA TIFF",
         [](int x, int y) { return y < n / 2 ? (x % 2 ? 0xFFFFFF80u : 0x00000080u) : 0x010101u * (x * 2) << 8 | 0xFF; },
         "8 /DeviceGray", 0, File::RgbaTiff},
        {"10000 colours, an opaque RGBA TIFF",
         [](int x, int y) { return static_cast<uint32_t>(x * 2 << 24 | y * 2 << 16 | 0x30FF); }, "8 /DeviceRGB", 0,
         File::RgbaTiff},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> rgba;
        std::string expected;  // the pixels' colours, not premultiplied, in hexadecimal
        bool alpha = false;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const uint32_t v = c.rgba(x, y);
                for (int shift : {24, 16, 8, 0})
                    if ((!c.gray_png && c.file != File::GrayTiff) || shift == 24)
                        if (shift > 0 || c.file == File::Png || c.file == File::RgbaTiff)
                            rgba.push_back(static_cast<uint8_t>((v >> shift & 0xFF) /
                                                                (c.gray_png ? 255 / ((1 << c.gray_png) - 1) : 1)));
                char hex[7];
                std::snprintf(hex, sizeof hex, "%06x", v >> 8);
                expected += hex;
                alpha = alpha || (v & 0xFF) != 0xFF;
            }
        const int channels = c.file == File::GrayTiff ? 1 : c.file == File::RgbPng || c.file == File::RgbTiff ? 3 : 4;
        const bool tiff = c.file == File::GrayTiff || c.file == File::RgbTiff || c.file == File::RgbaTiff;
        const std::string image = tiff ? rendak_test::make_tiff(n, n, channels, rgba, 7)
            : c.gray_png               ? rendak_test::make_gray_png(n, n, c.gray_png, rgba)
                                       : rendak_test::make_png(n, n, channels, rgba);
        const std::string name = tiff ? "a.tif" : "a.png";
        TempDir dir;
        const std::string xps = dir.file("in.xps"), pdf = dir.file("out.pdf");
        write_xps(xps,
                  "<Path Data=\"" + rect(10, 10, 100, 100) + "\"><Path.Fill><ImageBrush ImageSource=\"/" + name +
                      "\" Viewbox=\"0,0,100,100\" "
                      "ViewboxUnits=\"Absolute\" Viewport=\"10,10,100,100\" ViewportUnits=\"Absolute\"/>"
                      "</Path.Fill></Path>",
                  {{name, image}});
        ASSERT_EQ(convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, xps}), 0);
        EXPECT_EQ(run_command({"qpdf", "--check", pdf}).status, 0);
        const auto r = run_command({"/usr/bin/python3", "-c",
                                    "import pikepdf, sys\n"
                                    "from pikepdf import PdfImage\n"
                                    "p = pikepdf.open(sys.argv[1])\n"
                                    "xs = p.pages[0].Resources.XObject\n"
                                    "x = xs[list(xs.keys())[0]]\n"
                                    "cs = x.ColorSpace\n"
                                    "cs = cs[0] if isinstance(cs, pikepdf.Array) else cs\n"
                                    "print(x.BitsPerComponent, cs, '/SMask' in x, "
                                    "PdfImage(x).as_pil_image().convert('RGB').tobytes().hex())\n",
                                    pdf});
        EXPECT_EQ(r.out, std::string(c.written) + (alpha ? " True " : " False ") + expected + "\n") << r.err;
        TempDir pics;
        EXPECT_LE(worst_against_reference(pdf, xps, pics), 1.0);
    }
}

// Numbers of the content are the writer's: rounded to the nearest of the
// value held (five decimals, nine below 1; 42.057185 is held as a little
// less), without exponent or negative zero.
TEST(DirectPdfNumbers, RoundedAsTheWriterRoundsThem)
{
    if (!have_tools())
        GTEST_SKIP() << "mutool, qpdf or Poppler's tools are not installed";
    TempDir dir;
    const std::string xps = dir.file("in.xps"), pdf = dir.file("out.pdf");
    write_xps(xps,
              "<Path Data=\"M 42.057185,0.123456789 L 875.553275,0.9999999996 L 100,-0.00000000004 Z\" "
              "Fill=\"#FF000000\"/>");
    ASSERT_EQ(convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, xps}), 0);
    auto content = run_command({"/usr/bin/python3", "-c",
                                "import sys, pikepdf\n"
                                "pdf = pikepdf.open(sys.argv[1])\n"
                                "c = pdf.pages[0].Contents\n"
                                "c = c if isinstance(c, pikepdf.Array) else [c]\n"
                                "sys.stdout.write(b''.join(s.read_bytes() for s in c).decode('latin-1'))",
                                pdf});
    ASSERT_EQ(content.status, 0) << content.err;
    EXPECT_NE(content.out.find("\n42.05718 0.123456789 m\n875.55327 1 l\n100 0 l\n"), std::string::npos) << content.out;
}

// Encrypted output comes from the writer's own security handler: RC4,
// revision 3, 40- and 128-bit keys, opened with either password.
TEST(DirectPdfEncryption, OpenedWithItsPasswords)
{
    if (!have_tools())
        GTEST_SKIP() << "mutool, qpdf or Poppler's tools are not installed";
    TempDir dir;
    const std::string xps = dir.file("in.xps");
    const Construct c = constructs()[6];
    if (c.parts[0].second.empty())
        GTEST_SKIP() << "no DejaVu Sans on this machine";
    write_xps(xps, c.content, c.parts);
    for (int bits : {40, 128}) {
        const std::string pdf = dir.file("enc" + std::to_string(bits) + ".pdf");
        ASSERT_EQ(
            convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, "-sOwnerPassword=owner-pw", "-sUserPassword=user-pw",
                     "-dEncryptionR=3", "-dKeyLength=" + std::to_string(bits), "-dPermissions=4", xps}),
            0);
        for (const char *pw : {"owner-pw", "user-pw"}) {
            auto show = run_command({"qpdf", "--show-encryption", std::string("--password=") + pw, pdf});
            EXPECT_EQ(show.status, 0) << show.err;
            EXPECT_NE(show.out.find("R = 3\n"), std::string::npos) << show.out;
            auto check = run_command({"qpdf", "--check", std::string("--password=") + pw, pdf});
            EXPECT_EQ(check.status, 0) << bits << " " << pw << ": " << check.out << check.err;
            auto text = run_command({"pdftotext", std::string(pw) == "owner-pw" ? "-opw" : "-upw", pw, pdf, "-"});
            EXPECT_NE(text.out.find("The quick brown fox"), std::string::npos) << bits << " " << pw << text.err;
        }
        EXPECT_NE(run_command({"qpdf", "--check", pdf}).status, 0) << "opened without a password";
        auto py = run_command({"/usr/bin/python3", "-c",
                               "import sys, pikepdf\n"
                               "e = pikepdf.open(sys.argv[1], password=sys.argv[2]).encryption\n"
                               "print(e.bits, e.R)",
                               pdf, "user-pw"});
        if (py.err.find("No module named") == std::string::npos) {
            EXPECT_EQ(py.status, 0) << py.err;
            EXPECT_EQ(py.out, std::to_string(bits) + " 3\n");
        }
    }
}

// The security handler is the one asked for: revision 3, the key length and
// the permission value (as qpdf shows them with either password, and as
// pikepdf reads them), key length by permissions.
TEST(DirectPdfEncryption, SecurityAsAskedFor)
{
    if (!have_tools())
        GTEST_SKIP() << "mutool, qpdf or Poppler's tools are not installed";
    TempDir dir;
    const std::string xps = dir.file("in.xps"), pdf = dir.file("out.pdf");
    write_xps(xps, "<Path Data=\"" + rect(10, 10, 100, 60) + "\" Fill=\"#FF2060C0\"/>");
    for (int bits : {40, 128}) {
        for (int perms : {0, 4, 60, -4}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, permissions " + std::to_string(perms));
            ASSERT_EQ(convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, "-sOwnerPassword=owner-pw",
                               "-sUserPassword=user-pw", "-dEncryptionR=3", "-dKeyLength=" + std::to_string(bits),
                               "-dPermissions=" + std::to_string(perms), xps}),
                      0);
            const std::string p = std::to_string(rendak::permission_value(static_cast<uint32_t>(perms)));
            for (const char *pw : {"owner-pw", "user-pw"}) {
                auto show = run_command({"qpdf", "--show-encryption", std::string("--password=") + pw, pdf});
                EXPECT_NE(show.out.find("R = 3\n"), std::string::npos) << show.out;
                EXPECT_NE(show.out.find("P = " + p + "\n"), std::string::npos) << show.out;
            }
            auto py = run_command({"/usr/bin/python3", "-c",
                                   "import sys, pikepdf\n"
                                   "e = pikepdf.open(sys.argv[1], password=sys.argv[2]).encryption\n"
                                   "print(e.bits, e.R, e.P)",
                                   pdf, "owner-pw"});
            if (py.err.find("No module named") == std::string::npos) {
                EXPECT_EQ(py.out, std::to_string(bits) + " 3 " + p + "\n");
            }
        }
    }
}

// A construct the device does not draw (a repeating radial gradient whose
// focus lies on its circle: the circles never cover the plane) fails the
// whole document with a message naming it: no output, never a page partly
// drawn, and a file already under the output's name left as it was.
TEST(DirectPdfRefusal, UnhandledConstructFailsTheDocument)
{
    TempDir dir;
    const std::string xps = dir.file("in.xps"), pdf = dir.file("out.pdf");
    write_xps(xps,
              "<Path Data=\"" + rect(10, 10, 100, 100) + "\" Fill=\"#FF2060C0\"/><Path Data=\"" +
                  rect(0, 120, 240, 120) +
                  "\"><Path.Fill><RadialGradientBrush Center=\"120,180\" GradientOrigin=\"80,180\" "
                  "RadiusX=\"40\" RadiusY=\"40\" MappingMode=\"Absolute\" SpreadMethod=\"Repeat\">"
                  "<RadialGradientBrush.GradientStops><GradientStop Color=\"#FFFFFF00\" Offset=\"0\"/>"
                  "<GradientStop Color=\"#FF0000A0\" Offset=\"1\"/></RadialGradientBrush.GradientStops>"
                  "</RadialGradientBrush></Path.Fill></Path>");
    EXPECT_EQ(convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, xps}), 3);
    EXPECT_EQ(dir.list(), std::vector<std::string> {"in.xps"}) << "a file left behind";
    rendak_test::write_file(pdf, "earlier");
    auto run = run_command({RENDAK_TOOL_PATH, "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, xps});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(
        run.err.find("page 1: the PDF output cannot draw a repeating radial gradient whose focus is on its circle"),
        std::string::npos)
        << run.err;
    EXPECT_EQ(rendak_test::read_file(pdf), "earlier");
    EXPECT_EQ(dir.list().size(), 2u) << "a file left behind";
}

// Fonts with CFF outlines ("OTTO"): a name-keyed font with a FontMatrix of
// its own (made by the writer's fixture script), a name-keyed font with
// subroutines, a CID-keyed font with several Font DICTs and a sparse
// charset (a few characters of an installed CJK face, cut by fontTools), a
// font with glyphs made of two others by standard code (seac) and a
// variable font with CFF2 outlines (both made by the fixture script), each
// obfuscated in the package.  Written as an embedded CID Type 0C subset with a ToUnicode map, the text
// read back, the page drawn like the reference's drawing of the XPS.
TEST(DirectPdfText, CffFontsEmbeddedAsCidType0Subsets)
{
    if (!have_tools())
        GTEST_SKIP() << "mutool, qpdf or Poppler's tools are not installed";
    TempDir dir;
    const std::string python = "/usr/bin/python3";
    const std::string fixture = dir.file("fixture.otf"), cjk = dir.file("cjk.otf"), seac = dir.file("seac.otf"),
                      cff2 = dir.file("cff2.otf");
    for (const auto &make :
         {std::make_pair("make", fixture), std::make_pair("make-seac", seac), std::make_pair("make-cff2", cff2)}) {
        auto made = run_command({python, std::string(FOLIVANE_SOURCE_DIR) + "/tests/writer/fixtures/cff_fixtures.py",
                                 make.first, make.second});
        ASSERT_EQ(made.status, 0) << made.err;
    }
    run_command({python, "-c",
                 "import sys\nfrom fontTools import subset\no = subset.Options()\no.font_number = 0\n"
                 "f = subset.load_font(sys.argv[1], o)\ns = subset.Subsetter(o)\n"
                 "s.populate(text='CJK \u4e2d\u6587\u5b57 Hi')\ns.subset(f)\nf.save(sys.argv[2])\n",
                 "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", cjk});
    struct Case {
        const char *name;
        std::string font;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"fixture", fixture, "HioAH Hi"},
        {"NimbusSans", "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", "Quick fox"},
        {"NotoSansCJK", cjk, "CJK \xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97 Hi"},
        {"seac", seac, "A\xc3\x80`"},
        {"CFF2", cff2, "HOE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string font = rendak_test::read_file(c.font);
        if (font.size() < 32) {
            std::cout << "[ skipped ] " << c.name << ": " << c.font << " is not there" << std::endl;
            continue;
        }
        ASSERT_EQ(font.compare(0, 4, "OTTO"), 0);
        font = rendak_test::obfuscate_font(font, kGuid);
        const std::string uri = "/" + std::string(kGuid) + ".odttf";
        const std::string content = "<Glyphs FontUri=\"" + uri +
            "\" FontRenderingEmSize=\"28\" OriginX=\"10\" OriginY=\"60\" UnicodeString=\"" + c.text +
            "\" Fill=\"#FF000000\"/><Glyphs FontUri=\"" + uri +
            "\" FontRenderingEmSize=\"40\" OriginX=\"10\" OriginY=\"160\" UnicodeString=\"" + c.text +
            "\" Fill=\"#FF2040A0\" RenderTransform=\"0.8,0,0.2,1,0,0\"/>";
        const std::string xps = dir.file(std::string(c.name) + ".xps"), pdf = dir.file(std::string(c.name) + ".pdf");
        write_xps(xps, content, {{std::string(kGuid) + ".odttf", font}});
        ASSERT_EQ(convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, xps}), 0);
        auto check = run_command({"qpdf", "--check", pdf});
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        auto fonts = run_command({"pdffonts", pdf});
        EXPECT_NE(fonts.out.find("CID Type 0C"), std::string::npos) << fonts.out;
        EXPECT_NE(fonts.out.find("yes yes yes"), std::string::npos) << fonts.out;
        auto text = run_command({"pdftotext", "-enc", "UTF-8", pdf, "-"});
        EXPECT_NE(text.out.find(c.text), std::string::npos) << text.out;
        const double worst = worst_against_reference(pdf, xps, dir);
        std::cout << "[ direct ] CFF " << c.name << ": " << worst << " %, " << rendak_test::read_file(pdf).size()
                  << " bytes" << std::endl;
        EXPECT_LE(worst, 1.0);
    }
}

// A CFF font the writer refuses (a glyph whose charstring holds a reserved
// operator) fails the document with no output; the same font without that
// glyph on the page is written.
TEST(DirectPdfText, CffFontTheWriterRefusesFailsTheDocument)
{
    if (!have_tools())
        GTEST_SKIP() << "mutool, qpdf or Poppler's tools are not installed";
    TempDir dir;
    const std::string path = dir.file("damaged.otf");
    auto made =
        run_command({"/usr/bin/python3", std::string(FOLIVANE_SOURCE_DIR) + "/tests/writer/fixtures/cff_fixtures.py",
                     "make-damaged", path, "operator"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string uri = "/" + std::string(kGuid) + ".odttf";
    std::string font = rendak_test::read_file(path);
    font = rendak_test::obfuscate_font(font, kGuid);
    // Glyph 2, "i", is the damaged one.
    for (const char *text : {"Ho", "Hi"}) {
        const bool written = std::string(text) == "Ho";
        SCOPED_TRACE(text);
        const std::string xps = dir.file("in.xps"), pdf = dir.file("out.pdf");
        std::remove(pdf.c_str());
        write_xps(xps,
                  "<Glyphs FontUri=\"" + uri +
                      "\" FontRenderingEmSize=\"40\" OriginX=\"10\" OriginY=\"80\" UnicodeString=\"" + text +
                      "\" Fill=\"#FF000000\"/>",
                  {{std::string(kGuid) + ".odttf", font}});
        ASSERT_EQ(convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, xps}), written ? 0 : 3);
        EXPECT_EQ(rendak_test::file_exists(pdf), written);
        if (written) {
            auto check = run_command({"qpdf", "--check", pdf});
            EXPECT_EQ(check.status, 0) << check.out << check.err;
        }
    }
}

// The shared corpus written by the direct device, against the reference's
// drawing of each file; a file is refused as a PDF where its bitmaps are
// refused, with the same result.  Each file's figures are printed.
class DirectPdfCorpus : public ::testing::TestWithParam<std::string> { };

TEST_P(DirectPdfCorpus, LikeTheReference)
{
    if (!have_tools())
        GTEST_SKIP() << "mutool, qpdf or Poppler's tools are not installed";
    const std::string name = GetParam();
    const std::string xps = rendak_test::corpus_dir() + "/" + name;
    TempDir dir;
    const std::string pdf = dir.file("out.pdf");
    const int rc_pdf = convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, xps});
    const int rc_bitmaps = convert({"-sDEVICE=bmp16m", "-r10", "-sOutputFile=" + dir.file("p%d.bmp"), xps});
    ASSERT_EQ(rc_pdf, rc_bitmaps) << name << ": the PDF and the bitmaps disagree";
    if (rc_pdf != 0) {
        EXPECT_FALSE(rendak_test::file_exists(pdf));
        std::cout << "[ direct ] " << name << ": refused as for bitmaps (" << rc_pdf << ")" << std::endl;
        return;
    }
    auto check = run_command({"qpdf", "--check", pdf});
    EXPECT_EQ(check.status, 0) << name << ": " << check.out << check.err;
    const std::vector<Raster> ref = mutool_pages(xps, dir.file("ref"));
    if (ref.empty())
        GTEST_SKIP() << name << ": the reference cannot read it";
    const std::vector<Raster> got = mutool_pages(pdf, dir.file("pdf"));
    ASSERT_EQ(got.size(), ref.size()) << name;
    std::vector<double> pages;
    for (size_t i = 0; i < ref.size(); ++i)
        pages.push_back(rendak_test::differing_percent(got[i], ref[i]));
    std::cout << "[ direct ] " << name << ", worst " << *std::max_element(pages.begin(), pages.end()) << " %, pages "
              << rendak_test::format_pages(pages) << ", " << rendak_test::read_file(pdf).size() << " bytes"
              << std::endl;
    for (size_t i = 0; i < pages.size(); ++i)
        EXPECT_LT(pages[i], 1.0) << name << " page " << i + 1;
}

std::string corpus_name(const ::testing::TestParamInfo<std::string> &info)
{
    std::string n;
    for (char c : info.param.substr(0, info.param.size() - 4))
        n.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return n;
}

INSTANTIATE_TEST_SUITE_P(Files, DirectPdfCorpus, ::testing::ValuesIn(rendak_test::corpus_files()), corpus_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DirectPdfCorpus);

}  // namespace
