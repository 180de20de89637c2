// rendak's interpreter: small pages made here, each
// showing one construct that is easy to draw wrong, drawn as bitmaps and as
// PDF and compared with the reference reader (`mutool draw`, 40 dpi, 3x3
// blur, a pixel differs when a channel differs by more than 48, a page
// passes at 1 % or less); where the reference reader itself departs from
// the XPS rules, the pixels are checked against the rule instead.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "reference_compare.h"
#include "rendak_test_util.h"

namespace {

using rendak_test::convert;
using rendak_test::kXpsNs;
using rendak_test::make_jpeg;
using rendak_test::make_png;
using rendak_test::mutool_pages;
using rendak_test::Parts;
using rendak_test::quadrants;
using rendak_test::Raster;
using rendak_test::rect;
using rendak_test::TempDir;
using rendak_test::write_xps;

// Ends the scan of a baseline JPEG after `keep` of its entropy-coded
// bytes: the markers stay whole, the data runs out early.
std::string cut_jpeg_scan(const std::string &jpeg, size_t keep)
{
    const size_t sos = jpeg.find("\xFF\xDA");
    if (sos == std::string::npos || sos + 4 > jpeg.size())
        return std::string();
    const size_t start =
        sos + 2 + ((static_cast<unsigned char>(jpeg[sos + 2]) << 8) | static_cast<unsigned char>(jpeg[sos + 3]));
    if (start + keep + 2 > jpeg.size())
        return std::string();
    std::string cut = jpeg.substr(0, start + keep);
    if (!cut.empty() && static_cast<unsigned char>(cut.back()) == 0xFF)
        cut.pop_back();
    return cut + "\xFF\xD9";
}

// A baseline RGB TIFF of one strip, with compression `compression`.
std::string make_tiff(int n, uint16_t compression)
{
    return rendak_test::make_tiff(n, n, 3, rendak_test::quadrants(n), n, compression);
}

bool have_reference() { return rendak_test::have_program("mutool"); }

// Every page of the bitmaps and of the PDF (drawn by the reference) against
// the reference's own drawing of the XPS file, each within 1 %; returns the
// worst page of each output, in %.
// With `unreadable`, a file the reference cannot read is not compared and
// sets it.
std::pair<double, double> expect_like_reference(const std::string &xps, const TempDir &dir, const std::string &what,
                                                bool *unreadable = nullptr)
{
    std::pair<double, double> worst(0, 0);
    const std::vector<Raster> ref = mutool_pages(xps, dir.file("ref"));
    if (unreadable != nullptr && ref.empty()) {
        *unreadable = true;
        return worst;
    }
    EXPECT_FALSE(ref.empty()) << what << ": the reference cannot read it";
    EXPECT_EQ(convert({"-sDEVICE=bmp16m", "-r40", "-sOutputFile=" + dir.file("own%d.bmp"), xps}), 0) << what;
    EXPECT_EQ(convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + dir.file("own.pdf"), xps}), 0) << what;
    const std::vector<Raster> pdf = mutool_pages(dir.file("own.pdf"), dir.file("pdf"));
    EXPECT_EQ(pdf.size(), ref.size()) << what;
    for (size_t i = 0; i < ref.size() && i < pdf.size(); ++i) {
        Raster bmp;
        EXPECT_TRUE(rendak_test::read_bmp24(dir.file("own" + std::to_string(i + 1) + ".bmp"), bmp)) << what;
        const double b = rendak_test::differing_percent(bmp, ref[i]),
                     p = rendak_test::differing_percent(pdf[i], ref[i]);
        EXPECT_LE(b, 1.0) << what << ": bitmap page " << i + 1;
        EXPECT_LE(p, 1.0) << what << ": PDF page " << i + 1;
        worst.first = std::max(worst.first, b);
        worst.second = std::max(worst.second, p);
    }
    return worst;
}

const uint8_t *pixel(const Raster &r, int x, int y) { return &r.rgb[(static_cast<size_t>(y) * r.width + x) * 3]; }

struct DrawCase {
    const char *name;
    std::string page;
    Parts parts;
};

std::vector<DrawCase> draw_cases()
{
    const std::string png8 = make_png(8, 8, 3, quadrants(8));
    std::vector<uint8_t> strip;
    for (int x = 0; x < 6; ++x) {
        strip.push_back(static_cast<uint8_t>(40 * x));
        strip.push_back(static_cast<uint8_t>(200 - 30 * x));
        strip.push_back(120);
    }
    // Tiles whose edges fall on pixel edges at 40 dpi (2.4 units a pixel):
    // the reference reader moves tiles to whole pixels, which is no rule
    // of XPS.
    auto image_fill = [](const std::string &mode, double x, double y) {
        return "<Path Data=\"" + rect(x, y, 100, 100) +
            "\"><Path.Fill><ImageBrush ImageSource=\"/img.png\" Viewbox=\"0,0,8,8\" ViewboxUnits=\"Absolute\" "
            "Viewport=\"" +
            std::to_string(int(x)) + "," + std::to_string(int(y)) + ",48,36\" ViewportUnits=\"Absolute\" TileMode=\"" +
            mode + "\"/></Path.Fill></Path>";
    };
    // One JPEG image drawn at several sizes (on pixel edges at 40 dpi, as
    // the reference reader places images): on bitmaps decoded at half its
    // size for the large copy and at an eighth for the small ones.
    auto jpeg_fill = [](int x, int y, int size) {
        const std::string box =
            std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(size) + "," + std::to_string(size);
        return "<Path Data=\"" + rect(x, y, size, size) +
            "\"><Path.Fill><ImageBrush ImageSource=\"/photo.jpg\" Viewbox=\"0,0,256,256\" "
            "ViewboxUnits=\"Absolute\" Viewport=\"" +
            box + "\" ViewportUnits=\"Absolute\"/></Path.Fill></Path>";
    };
    return {
        {"JpegDrawnAtTwoScales",
         jpeg_fill(0, 0, 168) + jpeg_fill(168, 0, 72) + jpeg_fill(168, 96, 48) + jpeg_fill(0, 168, 72),
         {{"photo.jpg", make_jpeg(256)}}},
        {"ScRgbOfThreeComponents",
         "<Path Data=\"" + rect(0, 0, 120, 120) + "\" Fill=\"sc#0,1,0\"/><Path Data=\"" + rect(120, 0, 120, 120) +
             "\" Fill=\"sc#0,1,1\"/><Path Data=\"" + rect(0, 120, 120, 120) + "\" Fill=\"sc#1,1,0\"/><Path Data=\"" +
             rect(120, 120, 120, 120) + "\" Fill=\"sc#0.5,0,0,1\"/>",
         {}},
        {"ImageFlips",
         image_fill("FlipX", 12, 12) + image_fill("FlipY", 132, 12) + image_fill("FlipXY", 12, 132) +
             image_fill("Tile", 132, 132),
         {{"img.png", png8}}},
        {"EllipticalRadialGradient",
         "<Path Data=\"" + rect(0, 0, 240, 240) +
             "\"><Path.Fill><RadialGradientBrush Center=\"120,120\" GradientOrigin=\"120,120\" RadiusX=\"110\" "
             "RadiusY=\"40\" MappingMode=\"Absolute\"><RadialGradientBrush.GradientStops>"
             "<GradientStop Color=\"#FFFFFF00\" Offset=\"0\"/><GradientStop Color=\"#FF0000C0\" Offset=\"1\"/>"
             "</RadialGradientBrush.GradientStops></RadialGradientBrush></Path.Fill></Path>",
         {}},
        {"OnePixelStripStretched",
         "<Path Data=\"" + rect(0, 0, 240, 180) +
             "\"><Path.Fill><ImageBrush ImageSource=\"/strip.png\" Viewbox=\"0,0,6,1\" ViewboxUnits=\"Absolute\" "
             "Viewport=\"0,0,240,180\" ViewportUnits=\"Absolute\"/></Path.Fill></Path>",
         {{"strip.png", make_png(6, 1, 3, strip)}}},
        {"TiledVisualWithFractionalSteps",
         "<Path Data=\"" + rect(0, 0, 240, 240) +
             "\"><Path.Fill><VisualBrush Viewbox=\"0,0,10,10\" ViewboxUnits=\"Absolute\" "
             "Viewport=\"0,0,8.33,8.33\" ViewportUnits=\"Absolute\" TileMode=\"Tile\"><VisualBrush.Visual>"
             "<Canvas><Path Data=\"" +
             rect(0, 0, 10, 10) +
             "\" Fill=\"#FFD0D0FF\"/><Path Data=\"M 0,0 L 10,10\" Stroke=\"#FF000080\" "
             "StrokeThickness=\"1.5\"/></Canvas></VisualBrush.Visual></VisualBrush></Path.Fill></Path>",
         {}},
        // Strokes inside tiles that start at fractions of a pixel: every
        // tile draws them.
        {"TiledVisualStrokesInEveryTile",
         "<Path RenderTransform=\"1,0,0,1,3,7\" Data=\"" + rect(0, 0, 230, 225) +
             "\"><Path.Fill><VisualBrush Viewbox=\"0,0,50,50\" Viewport=\"0,0,50,50\" TileMode=\"Tile\" "
             "ViewboxUnits=\"Absolute\" ViewportUnits=\"Absolute\"><VisualBrush.Visual><Canvas><Path Data=\"" +
             rect(0, 0, 50, 50) +
             "\" Fill=\"#FFFFFF80\"/><Path Data=\"M0,40 L50,40 M40,0 L40,50\" Stroke=\"#FF000080\" "
             "StrokeThickness=\"3\"/></Canvas></VisualBrush.Visual></VisualBrush></Path.Fill></Path>",
         {}},
        // Each end of a line its own cap, the triangle among them (half the
        // thickness high), dashes with their own caps between the two ends.
        {"StartEndAndTriangleCaps",
         "<Path Data=\"M 40,30 L 200,30\" Stroke=\"#FF0000C0\" StrokeThickness=\"36\" "
         "StrokeStartLineCap=\"Round\" StrokeEndLineCap=\"Flat\"/>"
         "<Path Data=\"M 40,85 L 180,85\" Stroke=\"#FF00A000\" StrokeThickness=\"36\" "
         "StrokeStartLineCap=\"Flat\" StrokeEndLineCap=\"Triangle\"/>"
         "<Path Data=\"M 60,140 L 190,140\" Stroke=\"#80C00000\" StrokeThickness=\"36\" "
         "StrokeStartLineCap=\"Triangle\" StrokeEndLineCap=\"Square\"/>"
         "<Path Data=\"M 30,190 L 120,215 210,190\" Stroke=\"#FF000000\" StrokeThickness=\"20\" "
         "StrokeStartLineCap=\"Square\" StrokeEndLineCap=\"Round\" StrokeDashArray=\"2 1\" "
         "StrokeDashCap=\"Triangle\"/>",
         {}},
        {"PrefixBoundNamespace",
         std::string("<x:FixedPage xmlns:x=\"") + kXpsNs +
             "\" Width=\"240\" Height=\"240\" xml:lang=\"und\"><x:Path Data=\"" + rect(20, 20, 200, 100) +
             "\" Fill=\"#FF208020\"/><x:Canvas RenderTransform=\"1,0,0,1,0,120\"><x:Path Data=\"" +
             rect(20, 20, 200, 80) +
             "\"><x:Path.Fill><x:SolidColorBrush Color=\"#FFC02020\"/></x:Path.Fill>"
             "</x:Path></x:Canvas></x:FixedPage>",
         {}},
        {"MarkupCompatibilityFallbackAndIgnorable",
         std::string("<FixedPage xmlns=\"") + kXpsNs +
             "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
             "xmlns:v2=\"http://example.com/unknown/v2\" xmlns:ign=\"http://example.com/ignorable\" "
             "mc:Ignorable=\"ign\" Width=\"240\" Height=\"240\" xml:lang=\"und\">"
             "<mc:AlternateContent><mc:Choice Requires=\"v2\"><Path Data=\"" +
             rect(0, 0, 240, 120) + "\" Fill=\"#FFFF0000\"/></mc:Choice><mc:Fallback><Path Data=\"" +
             rect(0, 0, 240, 120) +
             "\" Fill=\"#FF00A000\"/></mc:Fallback></mc:AlternateContent>"
             "<ign:Note ign:Level=\"1\"><Path Data=\"" +
             rect(0, 120, 120, 120) + "\" Fill=\"#FFFF0000\"/></ign:Note><Path Data=\"" + rect(120, 120, 120, 120) +
             "\" Fill=\"#FF0000C0\" ign:Extra=\"1\"/></FixedPage>",
         {}},
    };
}

class OwnDrawing : public ::testing::TestWithParam<size_t> { };

TEST_P(OwnDrawing, LikeTheReference)
{
    if (!have_reference())
        GTEST_SKIP() << "mutool is not installed";
    const DrawCase c = draw_cases()[GetParam()];
    TempDir dir;
    write_xps(dir.file("in.xps"), c.page, c.parts);
    expect_like_reference(dir.file("in.xps"), dir, c.name);
}

INSTANTIATE_TEST_SUITE_P(Cases, OwnDrawing, ::testing::Range<size_t>(0, draw_cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             return std::string(draw_cases()[info.param].name);
                         });

// Every page of every file of the shared corpus, as bitmaps and as PDF
// (files the interpreter refuses, because a part cannot be drawn, are left
// to the reference test).
class OwnCorpus : public ::testing::TestWithParam<std::string> { };

TEST_P(OwnCorpus, BothOutputsLikeTheReference)
{
    if (!have_reference())
        GTEST_SKIP() << "mutool is not installed";
    TempDir dir;
    bool unreadable = false;
    const std::pair<double, double> worst =
        expect_like_reference(rendak_test::corpus_dir() + "/" + GetParam(), dir, GetParam(), &unreadable);
    if (unreadable)
        GTEST_SKIP() << GetParam() << ": the reference cannot read it; nothing to compare";
    char line[200];
    std::snprintf(line, sizeof line, "[ reference ] %s: worst page %.2f %% as bitmaps, %.2f %% as PDF",
                  GetParam().c_str(), worst.first, worst.second);
    std::cout << line << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Files, OwnCorpus,
                         ::testing::ValuesIn(rendak_test::corpus_files({"PAGEJAVA-41.xps", "test.xps"})),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             std::string n;
                             for (char c : info.param.substr(0, info.param.size() - 4))
                                 n.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
                             return n;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(OwnCorpus);

// Text from an embedded, obfuscated font at rendak's default resolution
// (72 dpi), drawn from the outlines; and a page written in UTF-16.
TEST(OwnEngine, EmbeddedFontAndUtf16Page)
{
    if (!have_reference())
        GTEST_SKIP() << "mutool is not installed";
    const std::string font = rendak_test::read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (font.empty())
        GTEST_SKIP() << "no DejaVu Sans on this machine";
    const std::string guid = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";
    const std::string obfuscated = rendak_test::obfuscate_font(font, guid);
    const std::string glyphs = "<Glyphs FontUri=\"/" + guid +
        ".odttf\" FontRenderingEmSize=\"14\" OriginX=\"10\" OriginY=\"40\" "
        "UnicodeString=\"The quick brown fox\" Fill=\"#FF000000\"/><Glyphs FontUri=\"/" +
        guid +
        ".odttf\" FontRenderingEmSize=\"30\" OriginX=\"10\" OriginY=\"120\" Indices=\";;,80;(1:2)60\" "
        "UnicodeString=\"Jumps\" Fill=\"#FF2040A0\" StyleSimulations=\"BoldSimulation\"/>";
    const std::string page = std::string("<FixedPage xmlns=\"") + kXpsNs +
        "\" Width=\"240\" Height=\"240\" xml:lang=\"und\">" + glyphs + "</FixedPage>";
    std::string utf16("\xFF\xFE", 2);
    for (char c : page) {
        utf16 += c;
        utf16 += '\0';
    }
    for (const std::string &markup : {page, utf16}) {
        TempDir dir;
        write_xps(dir.file("in.xps"), markup, {{guid + ".odttf", obfuscated}});
        ASSERT_EQ(convert({"-sDEVICE=bmp16m", "-sOutputFile=" + dir.file("p.bmp"), dir.file("in.xps")}), 0);
        Raster got;
        ASSERT_TRUE(rendak_test::read_bmp24(dir.file("p.bmp"), got));
        rendak_test::run_command({"mutool", "draw", "-q", "-r", "72", "-o", dir.file("r72.ppm"), dir.file("in.xps")});
        Raster r72;
        ASSERT_TRUE(rendak_test::read_ppm(dir.file("r72.ppm"), r72));
        EXPECT_LE(rendak_test::differing_percent(got, r72), 1.0);
    }
}

// Pixels with a channel below 128.
long dark_pixels(const Raster &r)
{
    long n = 0;
    for (size_t i = 0; i + 2 < r.rgb.size(); i += 3)
        n += std::min({r.rgb[i], r.rgb[i + 1], r.rgb[i + 2]}) < 128;
    return n;
}

// Body text in a font that also carries bitmap strikes for its sizes, each
// glyph a solid box (the fixture "strikes"): drawn from the outlines at
// 72 and 96 dpi, never from the strikes.
TEST(OwnEngine, BodyTextFromOutlinesNotBitmapStrikes)
{
    if (!have_reference())
        GTEST_SKIP() << "mutool is not installed";
    TempDir dir;
    RENDAK_MAKE_FIXTURE("strikefont", dir.file("strikes.ttf"));
    RENDAK_MAKE_FIXTURE("strikes", dir.file("in.xps"));
    const std::string text = "The quick brown fox jumps over";

    // The font's strikes are there and are boxes: what a renderer that
    // used them would draw, in pixels, at the page's six sizes at 72 dpi.
    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(lib, dir.file("strikes.ttf").c_str(), 0, &face), 0);
    EXPECT_TRUE(FT_HAS_FIXED_SIZES(face));
    EXPECT_EQ(face->num_fixed_sizes, 12);
    long box_pixels = 0;
    for (int ppem = 9; ppem <= 14; ++ppem) {
        ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, ppem), 0);
        for (char c : text) {
            ASSERT_EQ(FT_Load_Char(face, static_cast<unsigned char>(c), FT_LOAD_DEFAULT), 0);
            if (c == ' ')
                continue;
            const FT_Bitmap &b = face->glyph->bitmap;
            ASSERT_EQ(face->glyph->format, FT_GLYPH_FORMAT_BITMAP) << c << " at " << ppem;
            ASSERT_EQ(b.pixel_mode, FT_PIXEL_MODE_MONO);
            for (unsigned y = 0; y < b.rows; ++y)
                for (unsigned x = 0; x < b.width; ++x)
                    ASSERT_TRUE(b.buffer[y * b.pitch + x / 8] & (0x80 >> (x % 8))) << c << " at " << ppem;
            box_pixels += static_cast<long>(b.width) * b.rows;
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);

    for (int dpi : {72, 96}) {
        const std::string r = std::to_string(dpi);
        ASSERT_EQ(
            convert({"-sDEVICE=bmp16m", "-r" + r, "-sOutputFile=" + dir.file("p" + r + ".bmp"), dir.file("in.xps")}),
            0);
        Raster got, ref;
        ASSERT_TRUE(rendak_test::read_bmp24(dir.file("p" + r + ".bmp"), got));
        rendak_test::run_command(
            {"mutool", "draw", "-q", "-r", r, "-o", dir.file("r" + r + ".ppm"), dir.file("in.xps")});
        ASSERT_TRUE(rendak_test::read_ppm(dir.file("r" + r + ".ppm"), ref));
        EXPECT_LE(rendak_test::differing_percent(got, ref), 1.0) << dpi << " dpi";
        if (dpi == 72) {
            std::cout << "dark pixels: rendak " << dark_pixels(got) << ", reference " << dark_pixels(ref)
                      << ", strike boxes " << box_pixels << "\n";
            EXPECT_LT(dark_pixels(got), box_pixels / 3);
            EXPECT_LT(dark_pixels(got), dark_pixels(ref) * 3 / 2);
        }
    }
}

// scRGB is linear light: sc#1,0.214,0.214,0.214 is sRGB 128 (as the
// reference reader draws it too), and alpha comes first of four.
TEST(OwnEngine, ScRgbGoesThroughTheTransferCurve)
{
    TempDir dir;
    write_xps(dir.file("in.xps"),
              "<Path Data=\"" + rect(0, 0, 240, 240) + "\" Fill=\"sc#1,0.214,0.214,0.214\"/><Path Data=\"" +
                  rect(0, 0, 240, 120) + "\" Fill=\"sc#0.5,1,0,0\"/>");
    ASSERT_EQ(convert({"-sDEVICE=bmp16m", "-r40", "-sOutputFile=" + dir.file("p.bmp"), dir.file("in.xps")}), 0);
    Raster r;
    ASSERT_TRUE(rendak_test::read_bmp24(dir.file("p.bmp"), r));
    const uint8_t *grey = pixel(r, r.width / 2, r.height * 3 / 4);
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(grey[ch], 128, 2) << "channel " << ch;
    // Half-transparent red over that grey.
    const uint8_t *red = pixel(r, r.width / 2, r.height / 4);
    EXPECT_NEAR(red[0], (255 + 128) / 2, 3);
    EXPECT_NEAR(red[1], 64, 3);
}

// A canvas's opacity mask in relative units spans the bounding box of the
// canvas's content (here 120..220 across), in both outputs.  (Checked
// against the rule: the reference reader takes another box and leaves the
// content out.)
TEST(OwnEngine, CanvasMaskSpansItsContent)
{
    TempDir dir;
    write_xps(dir.file("in.xps"),
              "<Canvas RenderTransform=\"1,0,0,1,20,0\"><Canvas.OpacityMask><LinearGradientBrush "
              "MappingMode=\"RelativeToBoundingBox\" StartPoint=\"0,0\" EndPoint=\"1,0\">"
              "<LinearGradientBrush.GradientStops><GradientStop Color=\"#FF000000\" Offset=\"0\"/>"
              "<GradientStop Color=\"#00000000\" Offset=\"1\"/></LinearGradientBrush.GradientStops>"
              "</LinearGradientBrush></Canvas.OpacityMask><Path Data=\"" +
                  rect(100, 40, 60, 160) +
                  "\" Fill=\"#FF0000C0\"/><Canvas RenderTransform=\"1,0,0,1,40,0\"><Path Data=\"" +
                  rect(120, 60, 40, 60) + "\" Fill=\"#FF0000C0\"/></Canvas></Canvas>");
    ASSERT_EQ(convert({"-sDEVICE=bmp16m", "-r40", "-sOutputFile=" + dir.file("p.bmp"), dir.file("in.xps")}), 0);
    ASSERT_EQ(convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + dir.file("p.pdf"), dir.file("in.xps")}), 0);
    Raster bmp;
    ASSERT_TRUE(rendak_test::read_bmp24(dir.file("p.bmp"), bmp));
    std::vector<Raster> pdf = mutool_pages(dir.file("p.pdf"), dir.file("pdf"));
    ASSERT_EQ(pdf.size(), 1u);
    for (const Raster *r : {&bmp, &pdf[0]}) {
        // 2.4 units a pixel; the content spans x 120..220, y 40..200.
        const int y = 100 * 10 / 24;
        auto red_at = [&](double x) { return static_cast<int>(pixel(*r, static_cast<int>(x * 10 / 24), y)[0]); };
        EXPECT_LT(red_at(123), 40);  // nearly opaque blue
        EXPECT_NEAR(red_at(170), 128, 30);  // half way
        EXPECT_GT(red_at(217), 215);  // nearly gone
    }
}

// Image data that passes the structure checks but does not decode fails
// the conversion (result 3, no output) for either output.
TEST(OwnEngine, UndecodableImagesFail)
{
    std::string bad_jpeg = make_jpeg(16);
    // A Huffman table whose code counts add up to more codes than it holds.
    const size_t dht = bad_jpeg.find("\xFF\xC4");
    ASSERT_NE(dht, std::string::npos);
    for (int i = 0; i < 16; ++i)
        bad_jpeg[dht + 5 + i] = static_cast<char>(0x40);
    // A large JPEG whose data runs out half way, drawn where a bitmap
    // decodes it at an eighth, and where nothing of it shows.
    const std::string cut_jpeg = cut_jpeg_scan(make_jpeg(512), make_jpeg(512).size() / 2);
    ASSERT_FALSE(cut_jpeg.empty());
    const struct {
        const char *name;
        std::string file;
        std::string data;
        const char *viewport;
    } images[] = {
        {"PNG with garbage data", "img.png",
         make_png(8, 8, 3, quadrants(8), std::string("\x12\x34\x56\x78 not deflate at all")), "0,0,100,100"},
        {"JPEG with a bogus Huffman table", "img.jpg", bad_jpeg, "0,0,100,100"},
        {"TIFF with compression 99", "img.tif", make_tiff(8, 99), "0,0,100,100"},
        {"JPEG cut short, drawn small", "img.jpg", cut_jpeg, "0,0,12,12"},
        {"JPEG cut short, drawn nowhere", "img.jpg", cut_jpeg, "0,0,0,12"},
    };
    for (const auto &img : images) {
        // "pdfwrite": PDF through the direct device, which copies a JPEG's
        // bytes.
        for (const std::string device : {"bmp16m", "pdfwrite"}) {
            TempDir dir;
            write_xps(dir.file("in.xps"),
                      "<Path Data=\"" + rect(0, 0, 100, 100) + "\"><Path.Fill><ImageBrush ImageSource=\"/" + img.file +
                          "\" Viewbox=\"0,0,8,8\" ViewboxUnits=\"Absolute\" Viewport=\"" + img.viewport +
                          "\" ViewportUnits=\"Absolute\"/></Path.Fill></Path><Path Data=\"" + rect(100, 100, 100, 100) +
                          "\" Fill=\"#FF00FF00\"/>",
                      {{img.file, img.data}});
            const std::string out = dir.file(device == "bmp16m" ? "p%d.bmp" : "out.pdf");
            EXPECT_EQ(convert({"-sDEVICE=" + device, "-sOutputFile=" + out, dir.file("in.xps")}), 3)
                << img.name << " to " << device;
            std::vector<std::string> left = dir.list();
            EXPECT_EQ(left, std::vector<std::string> {"in.xps"}) << img.name << " to " << device;
        }
    }
    // The same images intact draw.
    TempDir dir;
    write_xps(dir.file("in.xps"),
              "<Path Data=\"" + rect(0, 0, 100, 100) +
                  "\"><Path.Fill><ImageBrush ImageSource=\"/a.jpg\" Viewbox=\"0,0,16,16\" ViewboxUnits=\"Absolute\" "
                  "Viewport=\"0,0,100,100\" ViewportUnits=\"Absolute\"/></Path.Fill></Path><Path Data=\"" +
                  rect(100, 100, 100, 100) +
                  "\"><Path.Fill><ImageBrush ImageSource=\"/b.tif\" Viewbox=\"0,0,8,8\" ViewboxUnits=\"Absolute\" "
                  "Viewport=\"100,100,100,100\" ViewportUnits=\"Absolute\"/></Path.Fill></Path>",
              {{"a.jpg", make_jpeg(16)}, {"b.tif", make_tiff(8, 1)}});
    EXPECT_EQ(convert({"-sDEVICE=bmp16m", "-r40", "-sOutputFile=" + dir.file("p.bmp"), dir.file("in.xps")}), 0);
    EXPECT_EQ(convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + dir.file("p.pdf"), dir.file("in.xps")}), 0);
}

// The content of an ignorable element that mc:ProcessContent names is drawn
// in its place; that of other ignorable elements is not.  (Checked against
// the rule: the reference reader leaves both out.)
TEST(OwnEngine, ProcessContentKeepsTheContent)
{
    TempDir dir;
    write_xps(dir.file("in.xps"),
              std::string("<FixedPage xmlns=\"") + kXpsNs +
                  "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
                  "xmlns:ign=\"http://example.com/ignorable\" mc:Ignorable=\"ign\" mc:ProcessContent=\"ign:Wrap\" "
                  "Width=\"240\" Height=\"240\" xml:lang=\"und\"><ign:Wrap><Path Data=\"" +
                  rect(0, 0, 120, 240) + "\" Fill=\"#FF0000C0\"/></ign:Wrap><ign:Other><Path Data=\"" +
                  rect(120, 0, 120, 240) + "\" Fill=\"#FFC00000\"/></ign:Other></FixedPage>");
    ASSERT_EQ(convert({"-sDEVICE=bmp16m", "-r40", "-sOutputFile=" + dir.file("p.bmp"), dir.file("in.xps")}), 0);
    Raster r;
    ASSERT_TRUE(rendak_test::read_bmp24(dir.file("p.bmp"), r));
    const uint8_t *kept = pixel(r, r.width / 4, r.height / 2);
    const uint8_t *dropped = pixel(r, r.width * 3 / 4, r.height / 2);
    EXPECT_TRUE(kept[0] == 0 && kept[1] == 0 && kept[2] == 0xC0);
    EXPECT_TRUE(dropped[0] == 255 && dropped[1] == 255 && dropped[2] == 255);
}

// Markup a page needs but rendak does not understand fails the page with a
// message; it is never left out silently.
TEST(OwnEngine, NotUnderstoodMarkupFails)
{
    const std::string head = std::string("<FixedPage xmlns=\"") + kXpsNs +
        "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
        "xmlns:v2=\"http://example.com/unknown/v2\" Width=\"240\" Height=\"240\" xml:lang=\"und\"";
    const std::string cases[] = {
        head + "><v2:Shape/><Path Data=\"M 0,0 L 10,10\" Stroke=\"#FF000000\"/></FixedPage>",
        head + " mc:MustUnderstand=\"v2\"><Path Data=\"M 0,0 L 10,10\" Stroke=\"#FF000000\"/></FixedPage>",
        head + "><Path Data=\"M 0,0 L 10,10\" Stroke=\"#FF000000\" v2:Glow=\"3\"/></FixedPage>",
    };
    for (const std::string &page : cases) {
        TempDir dir;
        write_xps(dir.file("in.xps"), page);
        EXPECT_EQ(convert({"-sDEVICE=bmp16m", "-r40", "-sOutputFile=" + dir.file("p.bmp"), dir.file("in.xps")}), 3)
            << page;
        EXPECT_FALSE(rendak_test::file_exists(dir.file("p.bmp")));
    }
}

}  // namespace
