// The bmp16m device: names, sizes, resolution, pixels, all-or-nothing output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "rendak_test_util.h"

namespace {

using rendak_test::convert;
using rendak_test::run_command;
using rendak_test::TempDir;

uint32_t le32(const std::string &s, size_t at)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) |
        (static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8) |
        (static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16) |
        (static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24);
}
uint16_t le16(const std::string &s, size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}

struct Ppm {
    int w = 0, h = 0;
    std::string pixels;
    bool ok = false;
};

// Decodes a BMP with netpbm's bmptopnm (raw PPM output).
Ppm decode(const std::string &bmp)
{
    Ppm p;
    auto r = run_command({"bmptopnm", bmp});
    if (r.status != 0)
        return p;
    int maxval = 0, consumed = 0;
    if (std::sscanf(r.out.c_str(), "P6 %d %d %d%n", &p.w, &p.h, &maxval, &consumed) != 3 || maxval != 255)
        return p;
    p.pixels = r.out.substr(static_cast<size_t>(consumed) + 1);
    p.ok = p.pixels.size() == static_cast<size_t>(p.w) * p.h * 3;
    return p;
}

struct DpiCase {
    std::string switch_text;
    int xdpi, ydpi;
    // Pixel sizes of the three pages (letter, landscape letter, A4).
    int sizes[3][2];
};

class BitmapResolutions : public ::testing::TestWithParam<DpiCase> { };

TEST_P(BitmapResolutions, NamesSizesResolutionAndPixels)
{
    const DpiCase &c = GetParam();
    TempDir dir;
    const std::string xps = dir.file("in.xps");
    RENDAK_MAKE_FIXTURE("basic", xps);
    ASSERT_EQ(convert({"-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=bmp16m", "-sOutputFile=" + dir.file("in_%03d.bmp"),
                       c.switch_text, xps}),
              0);
    ASSERT_EQ(dir.list(), (std::vector<std::string> {"in.xps", "in_001.bmp", "in_002.bmp", "in_003.bmp"}));

    const uint32_t xppm = static_cast<uint32_t>(c.xdpi / 0.0254 + 0.5);
    const uint32_t yppm = static_cast<uint32_t>(c.ydpi / 0.0254 + 0.5);
    for (int page = 1; page <= 3; ++page) {
        const std::string name = dir.file("in_00" + std::to_string(page) + ".bmp");
        const std::string bmp = rendak_test::read_file(name);
        const int w = c.sizes[page - 1][0], h = c.sizes[page - 1][1];
        ASSERT_GE(bmp.size(), 54u);
        EXPECT_EQ(bmp.substr(0, 2), "BM");
        const uint32_t row = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
        EXPECT_EQ(le32(bmp, 2), bmp.size());
        EXPECT_EQ(bmp.size(), 54u + row * static_cast<uint32_t>(h));
        EXPECT_EQ(le32(bmp, 10), 54u);
        EXPECT_EQ(le32(bmp, 14), 40u);
        EXPECT_EQ(le32(bmp, 18), static_cast<uint32_t>(w)) << "page " << page;
        EXPECT_EQ(le32(bmp, 22), static_cast<uint32_t>(h)) << "page " << page;
        EXPECT_EQ(le16(bmp, 26), 1);
        EXPECT_EQ(le16(bmp, 28), 24);
        EXPECT_EQ(le32(bmp, 30), 0u);
        EXPECT_EQ(le32(bmp, 38), xppm);
        EXPECT_EQ(le32(bmp, 42), yppm);

        Ppm ppm = decode(name);
        ASSERT_TRUE(ppm.ok) << name;
        EXPECT_EQ(ppm.w, w);
        EXPECT_EQ(ppm.h, h);
        // White background in the top-left corner.
        EXPECT_EQ(ppm.pixels.substr(0, 3), "\xFF\xFF\xFF");
        if (page == 1) {
            // Inside the blue bar at (96..480, 96..160) units: #3366CC, right way up.
            const int x = 300 * c.xdpi / 96, y = 128 * c.ydpi / 96;
            const std::string px = ppm.pixels.substr((static_cast<size_t>(y) * w + x) * 3, 3);
            EXPECT_EQ(px, "\x33\x66\xCC") << "pixel at " << x << "," << y;
            // Mirror position (bottom of the page) stays white.
            const std::string low = ppm.pixels.substr((static_cast<size_t>(h - 1 - y) * w + x) * 3, 3);
            EXPECT_EQ(low, "\xFF\xFF\xFF");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BitmapResolutions,
                         ::testing::Values(DpiCase {"-r72", 72, 72, {{612, 792}, {792, 612}, {595, 842}}},
                                           DpiCase {"-r150x100", 150, 100, {{1275, 1100}, {1650, 850}, {1240, 1169}}},
                                           DpiCase {"-r300", 300, 300, {{2550, 3300}, {3300, 2550}, {2481, 3508}}}));

TEST(Bitmaps, DefaultResolutionIs72)
{
    TempDir dir;
    const std::string xps = dir.file("in.xps");
    RENDAK_MAKE_FIXTURE("plain", xps);
    ASSERT_EQ(convert({"-sDEVICE=bmp16m", "-sOutputFile=" + dir.file("p%d.bmp"), xps}), 0);
    const std::string bmp = rendak_test::read_file(dir.file("p1.bmp"));
    ASSERT_GE(bmp.size(), 54u);
    EXPECT_EQ(le32(bmp, 18), 612u);
    EXPECT_EQ(le32(bmp, 22), 792u);
}

TEST(Bitmaps, SinglePageNeedsNoNumber)
{
    TempDir dir;
    const std::string xps = dir.file("in.xps");
    RENDAK_MAKE_FIXTURE("plain", xps);
    ASSERT_EQ(convert({"-sDEVICE=bmp16m", "-sOutputFile=" + dir.file("page.bmp"), "-r10", xps}), 0);
    EXPECT_EQ(dir.list(), (std::vector<std::string> {"in.xps", "page.bmp"}));
}

struct FailCase {
    const char *what;
    const char *fixture;
    std::string pattern;
    std::string resolution;
};

class BitmapFailures : public ::testing::TestWithParam<FailCase> { };

TEST_P(BitmapFailures, LeaveNoFiles)
{
    const FailCase &c = GetParam();
    TempDir in, out;
    const std::string xps = in.file("in.xps");
    RENDAK_MAKE_FIXTURE(c.fixture, xps);
    // A file of an earlier run under one of the names stays as it was.
    rendak_test::write_file(out.file("keep_002.bmp"), "earlier");
    EXPECT_NE(convert({"-sDEVICE=bmp16m", "-sOutputFile=" + out.file(c.pattern), c.resolution, xps}), 0) << c.what;
    EXPECT_EQ(out.list(), (std::vector<std::string> {"keep_002.bmp"})) << c.what;
    EXPECT_EQ(rendak_test::read_file(out.file("keep_002.bmp")), "earlier");
}

INSTANTIATE_TEST_SUITE_P(Table, BitmapFailures,
                         ::testing::Values(FailCase {"corrupt package", "badcrc", "keep_%03d.bmp", "-r72"},
                                           FailCase {"truncated package", "truncated", "keep_%03d.bmp", "-r72"},
                                           FailCase {"absurd page", "absurd", "keep_%03d.bmp", "-r72"},
                                           FailCase {"no page number for three pages", "basic", "keep.bmp", "-r20"},
                                           FailCase {"bitmap over the pixel cap", "basic", "keep_%03d.bmp", "-r9600"}));

TEST(Bitmaps, RepeatedCallsFromAnotherThreadGiveTheSameFiles)
{
    TempDir dir;
    const std::string xps = dir.file("in.xps");
    RENDAK_MAKE_FIXTURE("basic", xps);
    int rc1 = -1, rc2 = -1;
    std::thread([&] { rc1 = convert({"-sDEVICE=bmp16m", "-sOutputFile=" + dir.file("a%d.bmp"), "-r40", xps}); }).join();
    std::thread([&] { rc2 = convert({"-sDEVICE=bmp16m", "-sOutputFile=" + dir.file("b%d.bmp"), "-r40", xps}); }).join();
    ASSERT_EQ(rc1, 0);
    ASSERT_EQ(rc2, 0);
    for (int p = 1; p <= 3; ++p) {
        std::string a = rendak_test::read_file(dir.file("a" + std::to_string(p) + ".bmp"));
        EXPECT_FALSE(a.empty());
        EXPECT_EQ(a, rendak_test::read_file(dir.file("b" + std::to_string(p) + ".bmp"))) << "page " << p;
    }
}

TEST(Bitmaps, OneThreadAndManyThreadsGiveTheSameFiles)
{
    TempDir dir;
    const std::string xps = dir.file("in.xps");
    RENDAK_MAKE_FIXTURE("basic", xps);
    const char *old = std::getenv("RENDAK_THREADS");
    const std::string saved = old != nullptr ? old : "";
    setenv("RENDAK_THREADS", "1", 1);
    const int rc1 = convert({"-sDEVICE=bmp16m", "-sOutputFile=" + dir.file("s%d.bmp"), "-r50", xps});
    setenv("RENDAK_THREADS", "3", 1);
    const int rc3 = convert({"-sDEVICE=bmp16m", "-sOutputFile=" + dir.file("m%d.bmp"), "-r50", xps});
    if (old != nullptr)
        setenv("RENDAK_THREADS", saved.c_str(), 1);
    else
        unsetenv("RENDAK_THREADS");
    ASSERT_EQ(rc1, 0);
    ASSERT_EQ(rc3, 0);
    for (int p = 1; p <= 3; ++p) {
        std::string a = rendak_test::read_file(dir.file("s" + std::to_string(p) + ".bmp"));
        EXPECT_FALSE(a.empty());
        EXPECT_EQ(a, rendak_test::read_file(dir.file("m" + std::to_string(p) + ".bmp"))) << "page " << p;
    }
}

TEST(Bitmaps, EachPageHasItsOwnResources)
{
    // Both pages define the brush key B0: red on page 1, blue on page 2.
    TempDir dir;
    const std::string xps = dir.file("in.xps");
    RENDAK_MAKE_FIXTURE("reskeys", xps);
    ASSERT_EQ(convert({"-sDEVICE=bmp16m", "-sOutputFile=" + dir.file("r%d.bmp"), "-r10", xps}), 0);
    Ppm p1 = decode(dir.file("r1.bmp")), p2 = decode(dir.file("r2.bmp"));
    ASSERT_TRUE(p1.ok && p2.ok);
    EXPECT_EQ(p1.pixels.substr(0, 3), std::string("\xFF\x00\x00", 3));
    EXPECT_EQ(p2.pixels.substr(0, 3), std::string("\x00\x00\xFF", 3));
}

// Two spellings of one page draw the same pixels: lines after a move with
// and without their L, and a remote dictionary named plainly and with
// spaces around it and a fragment (which names no part).
TEST(Bitmaps, SpellingsOfOnePageDrawTheSame)
{
    TempDir dir;
    RENDAK_MAKE_FIXTURE("geometry", dir.file("plain.xps"));
    RENDAK_MAKE_FIXTURE("geometryspelled", dir.file("spelled.xps"));
    ASSERT_EQ(convert({"-sDEVICE=bmp16m", "-sOutputFile=" + dir.file("p.bmp"), "-r40", dir.file("plain.xps")}), 0);
    ASSERT_EQ(convert({"-sDEVICE=bmp16m", "-sOutputFile=" + dir.file("s.bmp"), "-r40", dir.file("spelled.xps")}), 0);
    const std::string plain = rendak_test::read_file(dir.file("p.bmp"));
    ASSERT_FALSE(plain.empty());
    EXPECT_TRUE(plain == rendak_test::read_file(dir.file("s.bmp")));
}

// A group of one element (a path filled and stroked with an opacity, an
// element with an opacity mask) draws what the same element draws inside a
// canvas that has the opacity or the mask: the layer the element's group
// takes is bounded by what the element can cover (a stroke's miter joins
// and caps, the thinnest strokes widened to a fifth of a pixel, glyphs
// slanted and emboldened), and nothing of it may be cut off.
TEST(Bitmaps, GroupsOfOneElementDrawAsInACanvas)
{
    const std::string font = rendak_test::read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (font.empty())
        GTEST_SKIP() << "DejaVu Sans is not installed";
    const char guid[] = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
    const std::string font_name = std::string("f/") + guid + ".odttf";
    const rendak_test::Parts font_part = {{font_name, rendak_test::obfuscate_font(font, guid)}};
    const std::string rotated = " RenderTransform=\"0.866,0.5,-0.5,0.866,76,-44\"";
    const std::string opacity = " Opacity=\"0.5\"";
    auto mask = [](const std::string &owner) {
        return "<" + owner +
            ".OpacityMask><LinearGradientBrush MappingMode=\"Absolute\" StartPoint=\"0,0\" EndPoint=\"240,240\">"
            "<LinearGradientBrush.GradientStops><GradientStop Color=\"#FF000000\" Offset=\"0\"/>"
            "<GradientStop Color=\"#30000000\" Offset=\"1\"/></LinearGradientBrush.GradientStops>"
            "</LinearGradientBrush></" +
            owner + ".OpacityMask>";
    };
    const struct {
        const char *name;
        std::string element;  // the element, "@" where its group's attributes and transform go
        bool masked;  // its mask (the element's child, as mask() writes it), or an opacity
        bool turned;  // whether it is turned
    } cases[] = {
        {"miter joins of a narrow turn",
         "<Path@ Data=\"M 40,140 L 150,120 L 40,100\" Fill=\"#FF2040C0\" Stroke=\"#FFC02020\" "
         "StrokeThickness=\"14\" StrokeMiterLimit=\"8\"/>",
         false, true},
        {"square and triangle caps",
         "<Path@ Data=\"M 60,60 L 180,180\" Stroke=\"#FF208020\" StrokeThickness=\"40\" StrokeStartLineCap=\"Square\" "
         "StrokeEndLineCap=\"Triangle\">" +
             mask("Path") + "</Path>",
         true, false},
        {"round dashes",
         "<Path@ Data=\"M 20,200 C 80,0 160,0 220,200\" Stroke=\"#FF000000\" StrokeThickness=\"18\" "
         "StrokeDashArray=\"1 1.5\" StrokeDashCap=\"Round\" Fill=\"#80FFC000\"/>",
         false, true},
        {"a hairline widened",
         "<Path@ Data=\"M 30,30 L 210,40 L 200,210 Z\" Fill=\"#FFFFE0E0\" Stroke=\"#FF000000\" "
         "StrokeThickness=\"0.01\"/>",
         false, false},
        {"slanted bold glyphs",
         "<Glyphs@ FontUri=\"/" + font_name +
             "\" FontRenderingEmSize=\"70\" OriginX=\"10\" OriginY=\"150\" UnicodeString=\"Wfjg\" "
             "StyleSimulations=\"BoldItalicSimulation\" Fill=\"#FF4060A0\">" +
             mask("Glyphs") + "</Glyphs>",
         true, true},
        {"sideways glyphs",
         "<Glyphs@ FontUri=\"/" + font_name +
             "\" FontRenderingEmSize=\"50\" OriginX=\"120\" OriginY=\"20\" UnicodeString=\"Qy\" "
             "IsSideways=\"true\" Fill=\"#FF000000\">" +
             mask("Glyphs") + "</Glyphs>",
         true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t at = c.element.find('@');
        ASSERT_NE(at, std::string::npos);
        const std::string transform = c.turned ? rotated : std::string();
        std::string own = c.element, inner = c.element;
        own.replace(at, 1, transform + (c.masked ? "" : opacity));
        inner.erase(at, 1);
        std::string canvas_mask;
        if (c.masked) {
            // The element's mask moves to the canvas.
            const std::string owner = c.element.substr(1, at - 1), m = mask(owner);
            inner.erase(inner.find(m), m.size());
            canvas_mask = mask("Canvas");
        }
        const std::string in_canvas =
            "<Canvas" + transform + (c.masked ? "" : opacity) + ">" + canvas_mask + inner + "</Canvas>";
        TempDir dir;
        rendak_test::write_xps_pages(dir.file("in.xps"), {own, in_canvas}, font_part);
        for (const char *dpi : {"-r96", "-r150"}) {
            ASSERT_EQ(convert({"-sDEVICE=bmp16m", "-sOutputFile=" + dir.file("p%d.bmp"), dpi, dir.file("in.xps")}), 0);
            const std::string first = rendak_test::read_file(dir.file("p1.bmp"));
            const std::string second = rendak_test::read_file(dir.file("p2.bmp"));
            ASSERT_GT(first.size(), 54u);
            // Something is drawn, and the same.
            EXPECT_NE(first.find_first_not_of('\xFF', 54), std::string::npos) << dpi;
            EXPECT_TRUE(first == second) << dpi;
        }
    }
}

// A page is drawn a band of rows at a time where its markup is small beside
// its pixels, and whole where the markup is large: the same pages drawn
// both ways give the same pixels (within three levels where a gradient or
// an image is sampled from another place), at resolutions that cut them
// into two and into four bands (the top one shorter), in a document whose
// pages differ in size, over elements that cross every cut: fills and
// strokes, glyph runs, a canvas and a path with an opacity, an opacity
// mask, a gradient, an image and a tiled visual.
TEST(Bitmaps, PagesDrawnInBandsAsWhole)
{
    const std::string font = rendak_test::read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (font.empty())
        GTEST_SKIP() << "DejaVu Sans is not installed";
    const char guid[] = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
    const std::string font_name = std::string("f/") + guid + ".odttf";
    // A tall photo, drawn smaller than it is at these resolutions (an image
    // enlarged to blocks of whole pixels may have a block's edge fall a row
    // over in another band: where its samples fall is rounded from the
    // band's place).
    std::vector<uint8_t> photo;
    for (int y = 0; y < 2400; ++y)
        for (int x = 0; x < 30; ++x)
            photo.insert(
                photo.end(),
                {static_cast<uint8_t>(x * 8), static_cast<uint8_t>(y / 10), static_cast<uint8_t>((x * y) & 0xFF)});
    const rendak_test::Parts parts = {{font_name, rendak_test::obfuscate_font(font, guid)},
                                      {"photo.png", rendak_test::make_png(30, 2400, 3, photo)}};
    std::string body =
        "<Path Data=\"M 10,10 L 590,500 L 10,990 Z\" Fill=\"#FF3060C0\" Stroke=\"#FF000000\" "
        "StrokeThickness=\"7\"/>"
        "<Path Data=\"M 300,20 L 580,980\" Stroke=\"#FFC02020\" StrokeThickness=\"25\" "
        "StrokeStartLineCap=\"Round\" Opacity=\"0.5\"/>"
        "<Canvas Opacity=\"0.6\"><Path Data=\"M 100,100 L 500,100 L 500,900 L 100,900 Z\" Fill=\"#FF20A020\"/>"
        "<Path Data=\"M 150,230 L 450,230 L 450,770 L 150,770 Z\" Fill=\"#FFFFFF00\"/></Canvas>"
        "<Path Data=\"M 20,20 L 120,20 L 120,980 L 20,980 Z\"><Path.Fill><LinearGradientBrush "
        "MappingMode=\"Absolute\" StartPoint=\"0,0\" EndPoint=\"0,1000\"><LinearGradientBrush.GradientStops>"
        "<GradientStop Color=\"#FFFF0000\" Offset=\"0\"/><GradientStop Color=\"#FF0000FF\" Offset=\"1\"/>"
        "</LinearGradientBrush.GradientStops></LinearGradientBrush></Path.Fill></Path>"
        "<Path Data=\"M 470,50 L 479,50 L 479,950 L 470,950 Z\"><Path.Fill><ImageBrush ImageSource=\"/photo.png\" "
        "Viewbox=\"0,0,30,2400\" ViewboxUnits=\"Absolute\" Viewport=\"470,50,9,900\" ViewportUnits=\"Absolute\"/>"
        "</Path.Fill></Path>"
        "<Path RenderTransform=\"0.996,0.087,-0.087,0.996,80,-40\" Data=\"M 500,50 L 509,50 L 509,950 L 500,950 Z\">"
        "<Path.Fill><ImageBrush ImageSource=\"/photo.png\" Viewbox=\"0,0,30,2400\" ViewboxUnits=\"Absolute\" "
        "Viewport=\"500,50,9,900\" ViewportUnits=\"Absolute\"/></Path.Fill></Path>"
        "<Path Data=\"M 130,40 L 280,40 L 280,960 L 130,960 Z\"><Path.Fill><VisualBrush TileMode=\"FlipY\" "
        "Viewbox=\"0,0,40,40\" ViewboxUnits=\"Absolute\" Viewport=\"5,7,33.3,33.3\" ViewportUnits=\"Absolute\">"
        "<VisualBrush.Visual><Path Data=\"M 0,0 L 40,0 L 0,40 Z\" Fill=\"#FF00A0A0\" Stroke=\"#FF800000\"/>"
        "</VisualBrush.Visual></VisualBrush></Path.Fill></Path>"
        "<Path Data=\"M 300,60 L 560,60 L 560,940 L 300,940 Z\" Fill=\"#FF802080\"><Path.OpacityMask>"
        "<RadialGradientBrush MappingMode=\"Absolute\" Center=\"430,500\" GradientOrigin=\"430,500\" "
        "RadiusX=\"130\" RadiusY=\"440\"><RadialGradientBrush.GradientStops>"
        "<GradientStop Color=\"#FF000000\" Offset=\"0\"/><GradientStop Color=\"#00000000\" Offset=\"1\"/>"
        "</RadialGradientBrush.GradientStops></RadialGradientBrush></Path.OpacityMask></Path>";
    for (int y = 30; y < 1000; y += 47)
        body += "<Glyphs FontUri=\"/" + font_name + "\" FontRenderingEmSize=\"" + std::to_string(18 + y % 23) +
            "\" OriginX=\"" + std::to_string(15 + y % 40) + "\" OriginY=\"" + std::to_string(y) +
            "\" UnicodeString=\"Bands of a page, drawn again\" Fill=\"#FF101010\"/>";
    // Markup of some megabytes: a page of it is drawn whole at these
    // resolutions.
    const std::string large = "<!--" + std::string(size_t(5) << 20, 'x') + "-->";
    auto page = [&](int width, int height, const std::string &extra) {
        return "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"" + std::to_string(width) +
            "\" Height=\"" + std::to_string(height) + "\" xml:lang=\"und\">" + extra + body + "</FixedPage>";
    };
    TempDir dir;
    rendak_test::write_xps_pages(dir.file("bands.xps"), {page(600, 1001, ""), page(610, 1000, "")}, parts);
    rendak_test::write_xps_pages(dir.file("whole.xps"), {page(600, 1001, large), page(610, 1000, large)}, parts);
    for (const char *dpi : {"-r150", "-r250"}) {
        for (const char *name : {"bands", "whole"})
            ASSERT_EQ(convert({"-sDEVICE=bmp16m", "-sOutputFile=" + dir.file(std::string(name) + "%d.bmp"), dpi,
                               dir.file(std::string(name) + ".xps")}),
                      0)
                << name << " " << dpi;
        for (int p = 1; p <= 2; ++p) {
            SCOPED_TRACE(std::string(dpi) + ", page " + std::to_string(p));
            const Ppm bands = decode(dir.file("bands" + std::to_string(p) + ".bmp"));
            const Ppm whole = decode(dir.file("whole" + std::to_string(p) + ".bmp"));
            ASSERT_TRUE(bands.ok && whole.ok);
            ASSERT_EQ(bands.w, whole.w);
            ASSERT_EQ(bands.h, whole.h);
            int most = 0;
            for (size_t i = 0; i < whole.pixels.size(); ++i)
                most = std::max(most,
                                std::abs(static_cast<unsigned char>(bands.pixels[i]) -
                                         static_cast<unsigned char>(whole.pixels[i])));
            EXPECT_LE(most, 3);
            // Every tenth of the page's height has ink of several colours.
            for (int tenth = 0; tenth < 10; ++tenth) {
                const size_t row = static_cast<size_t>(whole.h) * (2 * tenth + 1) / 20;
                const std::string line = whole.pixels.substr(row * whole.w * 3, static_cast<size_t>(whole.w) * 3);
                EXPECT_NE(line.find_first_not_of('\xFF'), std::string::npos) << "row " << row;
            }
        }
    }
}

}  // namespace
