// The engine from interpreter-like 24-bit page bitmaps to files: every
// format with its size, resolution and pixels as Pillow reads them; the
// output depth of each colour text; rotation and resize cases; TIFF
// compressions as tiffinfo shows them; merged TIFF pages; the metafiles;
// malformed input bitmaps.
#include <gtest/gtest.h>

#include <set>

#include "ImageConverter.h"
#include "Settings.h"
#include "imagekit_test_util.h"

using namespace imgtest;

namespace {

// Runs one engine object over `inputs` with the given parameter calls.
void run_engine(const std::vector<std::string> &inputs, const std::string &output,
                const std::function<void(CImageConverter *)> &params)
{
    // Each call makes its own engine, so one case's parameters never reach the next.
    CImageConverter *h = ImageConverterCreate();
    ASSERT_NE(h, nullptr);
    ImageConverterSetParam(h, IMGCONV_OUTPUT_PATH, output.c_str(), 0, 0);
    for (const std::string &in : inputs)
        ImageConverterAddFile(h, in.c_str(), 1);
    // The case's parameter calls come after the output path and the inputs.
    params(h);
    // Run returns 1 here even for the malformed inputs below that write nothing, so the presence
    // of a file is checked separately.
    EXPECT_EQ(ImageConverterRun(h), 1);
    EXPECT_EQ(ImageConverterFree(h), 1);
}

// One output format: the engine code, the file extension, the format and mode Pillow reports,
// whether Pillow finds a resolution in it, and the allowed error.
struct FormatCase {
    const char *name;
    int code;
    const char *ext;
    const char *pil_format;
    bool has_dpi;
    double tolerance;  // mean channel error; 0 exact
    const char *mode;
};

// GIF, TGA, SUN raster and the raw JPEG 2000 codestream carry no resolution for Pillow. JPEG and
// the JPEG 2000 formats are compared by mean error, and GIF exactly since the eight bar colours
// fit its palette.
const FormatCase kFormats[] = {
    {"Bmp", IMGFMT_BMP, "bmp", "BMP", true, 0, "RGB"},
    // Saturated bars lose colour at their edges through chroma subsampling:
    // libjpeg through Pillow gives the same 7.1 at quality 95.
    {"Jpeg", IMGFMT_JPEG, "jpg", "JPEG", true, 7.5, "RGB"},
    {"Png", IMGFMT_PNG, "png", "PNG", true, 0, "RGB"},
    {"Gif", IMGFMT_GIF, "gif", "GIF", false, 0, "P"},  // eight colours: the palette is exact
    {"Tiff", IMGFMT_TIFF, "tif", "TIFF", true, 0, "RGB"},
    {"Pcx", IMGFMT_PCX, "pcx", "PCX", true, 0, "RGB"},
    {"Tga", IMGFMT_TGA, "tga", "TGA", false, 0, "RGB"},
    {"Jp2", IMGFMT_JP2, "jp2", "JPEG2000", true, 3, "RGB"},
    {"Ras", IMGFMT_RAS, "ras", "SUN", false, 0, "RGB"},
    {"Jpc", IMGFMT_JPC, "jpc", "JPEG2000", false, 3, "RGB"},
};

class ImageEngineFormat : public ::testing::TestWithParam<FormatCase> { };

TEST_P(ImageEngineFormat, TrueColourPageWrittenAndReadBack)
{
    const FormatCase &c = GetParam();
    testutil::TempDir dir;
    Picture page = bars_picture(90, 64);
    std::string in = dir.file("doc_001.bmp");
    // The input states 96 dpi while the settings ask for 150 by 300, so the output resolution must
    // come from the settings.
    write_bmp24(in, page, 96);
    std::string out = dir.file(std::string("doc.") + c.ext);
    run_engine({in}, out, [&](CImageConverter *h) {
        ImageSettings s;  // defaults: True Color everywhere but GIF
        s.xdpi = 150, s.ydpi = 300, s.compress = 1;  // LZW for TIFF
        // JPEG quality 95 is the setting the 7.5 tolerance above was measured at.
        s.JQu = 95;
        ImageConverterApplySettings(h, s, c.code);
    });
    Probe pr = pil_probe(out);
    ASSERT_TRUE(pr.ok) << pr.output;
    EXPECT_EQ(pr.get("format"), c.pil_format);
    EXPECT_EQ(pr.get("mode"), c.mode);
    EXPECT_EQ(pr.pixels.w, 90);
    EXPECT_EQ(pr.pixels.h, 64);
    if (c.has_dpi) {
        // Pillow gives the horizontal resolution, then the vertical one.
        EXPECT_EQ(pr.get("dpi"), "150 300");
    }
    if (c.tolerance == 0) {
        EXPECT_EQ(max_diff(pr.pixels, page), 0);
    } else {
        EXPECT_LE(mean_diff(pr.pixels, page), c.tolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(All, ImageEngineFormat, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<FormatCase> &i) { return std::string(i.param.name); });

// Codes 0 and 13 lie outside the formats and must fall back to JPEG, and code 4 gives JPEG too;
// every result must be progressive at the default 150 dpi.
TEST(ImageEngineFormat, JpegIsProgressiveAndFormatOutOfRangeGivesJpeg)
{
    testutil::TempDir dir;
    std::string in = dir.file("p.bmp");
    write_bmp24(in, gradient_picture(40, 30));
    for (int code : {0, 13, 4}) {
        // The neutral .img name keeps the check from resting on the extension.
        std::string out = dir.file("o" + std::to_string(code) + ".img");
        run_engine({in}, out, [&](CImageConverter *h) { ImageConverterSetParam(h, IMGCONV_FORMAT, nullptr, code, 0); });
        // false means no pixels are read, only the fields.
        Probe pr = pil_probe(out, false);
        ASSERT_TRUE(pr.ok) << pr.output;
        EXPECT_EQ(pr.get("format"), "JPEG") << code;
        EXPECT_EQ(pr.get("progressive"), "1");
        EXPECT_EQ(pr.get("dpi"), "150 150");  // the engine's default resolution
    }
    // The worker never sets the JPEG mode; 2 would give a baseline file.
    std::string out = dir.file("base.jpg");
    run_engine({in}, out, [&](CImageConverter *h) { ImageConverterSetParam(h, IMGCONV_JPEG_MODE, nullptr, 2, 0); });
    EXPECT_EQ(pil_probe(out, false).get("progressive"), "0");
}

// Output depth for each colour text and format.
enum class Kind { Rgb24, Palette, Greys, Grey8 };

// One colour text on one format: the kind of output it must give and the depth its header states.
struct DepthCase {
    const char *name;
    int code;
    const char *ext;
    const char *text;
    Kind kind;
    int colors;  // largest number of colours for Palette and Greys
    int header_bits;  // bits per pixel stated by the header (-1: not read)
};

// The table holds the engine's mapping, which is not always what the text names. True Color in GIF
// gives a 256-colour palette, and 256 Color in JPEG and 256 Grays in TGA give plain grey. 16 Grays
// and B&W in TGA and B&W in RAS stay 24-bit, and 16 Grays in RAS gives up to 256 greys at 8 bits.
const DepthCase kDepths[] = {
    {"BmpTrue", IMGFMT_BMP, "bmp", "True Color", Kind::Rgb24, 0, 24},
    {"Bmp256", IMGFMT_BMP, "bmp", "256 Color", Kind::Palette, 256, 8},
    {"Bmp256G", IMGFMT_BMP, "bmp", "256 Grays", Kind::Greys, 256, 8},
    {"Bmp16", IMGFMT_BMP, "bmp", "16 Color", Kind::Palette, 16, 4},
    {"Bmp16G", IMGFMT_BMP, "bmp", "16 Grays", Kind::Greys, 16, 4},
    {"BmpBw", IMGFMT_BMP, "bmp", "B&W", Kind::Greys, 2, 1},
    {"Png256", IMGFMT_PNG, "png", "256 Color", Kind::Palette, 256, 8},
    {"Png16G", IMGFMT_PNG, "png", "16 Grays", Kind::Greys, 16, 4},
    {"PngBw", IMGFMT_PNG, "png", "B&W", Kind::Greys, 2, 1},
    {"Pcx16", IMGFMT_PCX, "pcx", "16 Color", Kind::Palette, 16, 4},
    {"Pcx256G", IMGFMT_PCX, "pcx", "256 Grays", Kind::Greys, 256, 8},
    {"PcxBw", IMGFMT_PCX, "pcx", "B&W", Kind::Greys, 2, 1},
    {"TiffBw", IMGFMT_TIFF, "tif", "B&W", Kind::Greys, 2, -1},
    {"Tiff16", IMGFMT_TIFF, "tif", "16 Color", Kind::Palette, 16, -1},
    {"Tiff256G", IMGFMT_TIFF, "tif", "256 Grays", Kind::Greys, 256, -1},
    {"GifTrue", IMGFMT_GIF, "gif", "True Color", Kind::Palette, 256, 8},
    {"Gif256G", IMGFMT_GIF, "gif", "256 Grays", Kind::Greys, 256, 8},
    {"Gif16", IMGFMT_GIF, "gif", "16 Color", Kind::Palette, 16, 4},
    {"GifBw", IMGFMT_GIF, "gif", "B&W", Kind::Greys, 2, 1},
    {"JpegTrue", IMGFMT_JPEG, "jpg", "True Color", Kind::Rgb24, 0, -1},
    {"Jpeg256", IMGFMT_JPEG, "jpg", "256 Color", Kind::Grey8, 0, -1},
    {"Jpeg16", IMGFMT_JPEG, "jpg", "16 Color", Kind::Rgb24, 0, -1},
    {"Jpeg16G", IMGFMT_JPEG, "jpg", "16 Grays", Kind::Grey8, 0, -1},
    {"JpegBw", IMGFMT_JPEG, "jpg", "B&W", Kind::Rgb24, 0, -1},
    {"Tga256", IMGFMT_TGA, "tga", "256 Color", Kind::Palette, 256, 8},
    {"Tga256G", IMGFMT_TGA, "tga", "256 Grays", Kind::Grey8, 0, 8},
    {"Tga16G", IMGFMT_TGA, "tga", "16 Grays", Kind::Rgb24, 0, 24},
    {"TgaBw", IMGFMT_TGA, "tga", "B&W", Kind::Rgb24, 0, 24},
    {"Jp2_256", IMGFMT_JP2, "jp2", "256 Color", Kind::Rgb24, 0, -1},
    {"Jp2_256G", IMGFMT_JP2, "jp2", "256 Grays", Kind::Grey8, 0, -1},
    {"Ras16G", IMGFMT_RAS, "ras", "16 Grays", Kind::Greys, 256, 8},
    {"RasBw", IMGFMT_RAS, "ras", "B&W", Kind::Rgb24, 0, 24},
    {"Jpc16G", IMGFMT_JPC, "jpc", "16 Grays", Kind::Grey8, 0, -1},
};

uint32_t le16s(const std::string &s, size_t at) { return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8; }

// Reads the same fields as the kit helper but without size checks. For RAS it takes the low byte
// of the big-endian depth at offset 12, which holds any depth up to 255.
int header_bits(int code, const std::string &s)
{
    switch (code) {
    case IMGFMT_BMP:
        return int(le16s(s, 28));
    case IMGFMT_PNG:
        return uint8_t(s[25]) == 2 ? uint8_t(s[24]) * 3 : uint8_t(s[24]);
    case IMGFMT_GIF:
        return (uint8_t(s[10]) & 7) + 1;
    case IMGFMT_PCX:
        return uint8_t(s[3]) * uint8_t(s[65]);
    case IMGFMT_TGA:
        return uint8_t(s[16]);
    case IMGFMT_RAS:
        return uint8_t(s[15]);
    default:
        return -1;
    }
}

class ImageEngineDepthOutput : public ::testing::TestWithParam<DepthCase> { };

TEST_P(ImageEngineDepthOutput, AsTheColourTextAsks)
{
    const DepthCase &c = GetParam();
    testutil::TempDir dir;
    std::string in = dir.file("p_001.bmp");
    // The 48 x 40 gradient has 1920 pixels of many colours, enough that a true colour result shows
    // more than 256.
    write_bmp24(in, gradient_picture(48, 40));
    std::string out = dir.file(std::string("p.") + c.ext);
    run_engine({in}, out, [&](CImageConverter *h) {
        ImageSettings s;
        // Every format's colour text is set to the same value, so whichever one the engine reads
        // for c.code gets it.
        s.bmpc = s.pngc = s.pcxc = s.gifc = s.tgac = s.jp2c = s.rasc = s.jpcc = s.jpgc = s.tifc = c.text;
        ImageConverterApplySettings(h, s, c.code);
    });
    std::string bytes = testutil::read_file(out);
    ASSERT_GT(bytes.size(), 32u);
    // -1 marks formats whose header is not read.
    if (c.header_bits >= 0) {
        EXPECT_EQ(header_bits(c.code, bytes), c.header_bits);
    }
    Probe pr = pil_probe(out);
    ASSERT_TRUE(pr.ok) << pr.output;
    std::set<uint32_t> colors;
    bool all_grey = true;
    // Each pixel is packed as red, green, blue into one number in the set, and the grey flag is
    // cleared by any pixel whose channels differ.
    for (size_t i = 0; i + 2 < pr.pixels.rgb.size(); i += 3) {
        uint8_t r = pr.pixels.rgb[i], g = pr.pixels.rgb[i + 1], b = pr.pixels.rgb[i + 2];
        colors.insert(uint32_t(r) << 16 | uint32_t(g) << 8 | b);
        all_grey = all_grey && r == g && g == b;
    }
    std::string mode = pr.get("mode");
    switch (c.kind) {
    case Kind::Rgb24:
        EXPECT_EQ(mode, "RGB");
        // More than 256 distinct colours shows that no palette was applied.
        EXPECT_GT(colors.size(), 256u);
        break;
    case Kind::Grey8:
        EXPECT_EQ(mode, "L");
        EXPECT_TRUE(all_grey);
        break;
    case Kind::Palette:
        EXPECT_TRUE(mode == "P" || mode == "1") << mode;
        EXPECT_LE(colors.size(), size_t(c.colors));
        // More than a quarter of the palette must be used, for example over 4 of 16 colours, and
        // some colour must remain.
        EXPECT_GT(colors.size(), size_t(c.colors) / 4);
        EXPECT_FALSE(all_grey);
        break;
    case Kind::Greys:
        // Grey output may come as a palette, as L, or as 1-bit.
        EXPECT_TRUE(mode == "P" || mode == "L" || mode == "1") << mode;
        EXPECT_LE(colors.size(), size_t(c.colors));
        EXPECT_TRUE(all_grey);
        break;
    }
    if (c.code == IMGFMT_TIFF) {
        std::string info = tiffinfo(out);
        // tiffinfo's bits per sample follow the colour count: 2 gives 1, 16 gives 4, and 256 gives
        // 8.
        int bits = c.colors == 2 ? 1 : (c.colors == 16 ? 4 : 8);
        EXPECT_NE(info.find("Bits/Sample: " + std::to_string(bits) + "\n"), std::string::npos) << info;
    }
}

INSTANTIATE_TEST_SUITE_P(All, ImageEngineDepthOutput, ::testing::ValuesIn(kDepths),
                         [](const ::testing::TestParamInfo<DepthCase> &i) { return std::string(i.param.name); });

// Rotation and resize: result size and where pixels come from, for a
// 9 x 6 page with a distinct colour per pixel.
struct GeoCase {
    // The engine's angle, width and height parameters come first, then the expected result size.
    const char *name;
    int angle, width, height;
    long w, h;
    std::function<std::pair<long, long>(long, long)> source_of;  // null: size only
};

// Angle90 gives 6 x 9, with result (x, y) taken from source (y, 5 - x), so result (0, 0) is source
// (0, 5), the bottom-left corner. Angle45Free gives (9 + 6) * 0.7071 = 10.6, so 11 x 11. A
// negative angle, or a width without a height, leaves the page as it is. Rotate90ThenResize widens
// the 6 x 9 turned page to 12 x 9, so x is halved before the turn's 5 - x.
const GeoCase kGeo[] = {
    {"None", 0, 0, 0, 9, 6, [](long x, long y) { return std::make_pair(x, y); }},
    {"Angle90", 90, 0, 0, 6, 9, [](long x, long y) { return std::make_pair(y, 5 - x); }},
    {"Angle180", 180, 0, 0, 9, 6, [](long x, long y) { return std::make_pair(8 - x, 5 - y); }},
    {"Angle270", 270, 0, 0, 6, 9, [](long x, long y) { return std::make_pair(8 - y, x); }},
    {"AngleNegativeIgnored", -90, 0, 0, 9, 6, [](long x, long y) { return std::make_pair(x, y); }},
    {"Angle45Free", 45, 0, 0, 11, 11, nullptr},
    {"Resize", 0, 18, 3, 18, 3, [](long x, long y) { return std::make_pair(x / 2, y * 2); }},
    {"WidthOnlyNoResize", 0, 800, 0, 9, 6, [](long x, long y) { return std::make_pair(x, y); }},
    {"Rotate90ThenResize", 90, 12, 9, 12, 9, [](long x, long y) { return std::make_pair(y, 5 - x / 2); }},
};

class ImageEngineGeometry : public ::testing::TestWithParam<GeoCase> { };

TEST_P(ImageEngineGeometry, RasterFormats)
{
    const GeoCase &c = GetParam();
    testutil::TempDir dir;
    // Red x * 28 and green y * 50 give each of the 54 pixels its own colour.
    Picture page = make_picture(9, 6, [](long x, long y) { return Rgb {uint8_t(x * 28), uint8_t(y * 50), 99}; });
    std::string in = dir.file("p.bmp");
    write_bmp24(in, page);
    // Six lossless formats, so every pixel can be compared exactly.
    for (auto [code, ext] :
         {std::make_pair(IMGFMT_BMP, "bmp"), std::make_pair(IMGFMT_PNG, "png"), std::make_pair(IMGFMT_TIFF, "tif"),
          std::make_pair(IMGFMT_PCX, "pcx"), std::make_pair(IMGFMT_TGA, "tga"), std::make_pair(IMGFMT_RAS, "ras")}) {
        std::string out = dir.file(std::string("g.") + ext);
        run_engine({in}, out, [&](CImageConverter *h) {
            ImageConverterSetParam(h, IMGCONV_FORMAT, nullptr, code, 0);
            // LZW keeps the TIFF output lossless.
            ImageConverterSetParam(h, IMGCONV_TIFF_COMPRESSION, nullptr, IMGCONV_TIFF_LZW, 0);
            ImageConverterSetParam(h, IMGCONV_ANGLE, nullptr, c.angle, 0);
            ImageConverterSetParam(h, IMGCONV_WIDTH, nullptr, c.width, 0);
            ImageConverterSetParam(h, IMGCONV_HEIGHT, nullptr, c.height, 0);
        });
        Probe pr = pil_probe(out);
        ASSERT_TRUE(pr.ok) << pr.output;
        EXPECT_EQ(pr.pixels.w, c.w) << ext;
        EXPECT_EQ(pr.pixels.h, c.h) << ext;
        // A wrong size is already reported above, and the pixel walk would compare misplaced
        // pixels, so it is skipped; the size-only case skips it too.
        if (!c.source_of || pr.pixels.w != c.w || pr.pixels.h != c.h)
            continue;
        for (long y = 0; y < c.h; y++)
            for (long x = 0; x < c.w; x++) {
                auto [sx, sy] = c.source_of(x, y);
                // ASSERT stops the case at the first wrong pixel instead of reporting every one.
                ASSERT_EQ(pr.pixels.at(x, y), page.at(sx, sy)) << ext << " at " << x << "," << y;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(All, ImageEngineGeometry, ::testing::ValuesIn(kGeo),
                         [](const ::testing::TestParamInfo<GeoCase> &i) { return std::string(i.param.name); });

// TIFF compression by colour text and list entry, as tiffinfo shows it.
struct TiffCase {
    // One TIFF case: the colour text, the index into the Compress list, and the scheme tiffinfo
    // must show.
    const char *name;
    const char *text;
    int list_index;  // index of the "Compress" list
    const char *scheme;
};

// A list index does not map to one scheme. Index 3 gives JPEG for True Color and 256 Grays, but
// LZW for 256 Color and CCITT Group 4 for B&W. Index 5 gives CCITT Group 3 for B&W but JPEG for
// True Color. Index 4 gives PackBits for colour and Group 4 for B&W.
const TiffCase kTiff[] = {
    {"BwFax3", "B&W", 5, "CCITT Group 3"},         {"BwRle", "B&W", 2, "CCITT RLE"},
    {"BwPackbits", "B&W", 4, "CCITT Group 4"},     {"BwFax4", "B&W", 6, "CCITT Group 4"},
    {"BwJpeg", "B&W", 3, "CCITT Group 4"},         {"BwLzw", "B&W", 1, "LZW"},
    {"TrueLzw", "True Color", 1, "LZW"},           {"TrueNone", "True Color", 0, "None"},
    {"TrueJpeg", "True Color", 3, "JPEG"},         {"TrueFax3", "True Color", 5, "JPEG"},
    {"TruePackbits", "True Color", 4, "PackBits"}, {"Grey256Jpeg", "256 Grays", 3, "JPEG"},
    {"Color256Jpeg", "256 Color", 3, "LZW"},       {"Color16Packbits", "16 Color", 4, "PackBits"},
};

class ImageEngineTiff : public ::testing::TestWithParam<TiffCase> { };

TEST_P(ImageEngineTiff, CompressionAsTiffinfoShows)
{
    if (!testutil::have_tool("tiffinfo"))
        GTEST_SKIP() << "tiffinfo not installed";
    const TiffCase &c = GetParam();
    testutil::TempDir dir;
    Picture page = gradient_picture(64, 40);
    std::string in = dir.file("p.bmp");
    write_bmp24(in, page);
    std::string out = dir.file("p.tif");
    run_engine({in}, out, [&](CImageConverter *h) {
        ImageSettings s;
        s.tifc = c.text;
        s.compress = c.list_index;
        // The resolutions are unequal, so a swapped pair would show.
        s.xdpi = 200, s.ydpi = 100;
        ImageConverterApplySettings(h, s, IMGFMT_TIFF);
    });
    std::string info = tiffinfo(out);
    EXPECT_NE(info.find(std::string("Compression Scheme: ") + c.scheme + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Resolution: 200, 100 pixels/inch"), std::string::npos) << info;
    Probe pr = pil_probe(out);
    ASSERT_TRUE(pr.ok) << pr.output;
    EXPECT_EQ(pr.pixels.w, 64);
    // Only the True Color result is compared with the page, within a mean of 3; the reduced
    // results are checked for width alone.
    if (std::string(c.text) == "True Color") {
        EXPECT_LE(mean_diff(pr.pixels, page), 3.0);
    }
}

INSTANTIATE_TEST_SUITE_P(All, ImageEngineTiff, ::testing::ValuesIn(kTiff),
                         [](const ::testing::TestParamInfo<TiffCase> &i) { return std::string(i.param.name); });

// Three flat-colour pages, 30, 40 and 50 wide and 20 high, to be merged into one TIFF.
class ImageEngineMerged : public ::testing::Test {
protected:
    testutil::TempDir dir;
    std::vector<std::string> pages;
    const Rgb colors[3] = {{250, 10, 10}, {10, 250, 10}, {10, 10, 250}};
    void SetUp() override
    {
        for (int i = 0; i < 3; i++) {
            // The pages are named doc_001 to doc_003.
            pages.push_back(dir.file("doc_00" + std::to_string(i + 1) + ".bmp"));
            write_bmp24(pages.back(), make_picture(30 + 10 * i, 20, [&](long, long) { return colors[i]; }));
        }
    }
    std::string merged() const { return dir.file("doc.tif"); }
    // run false skips ImageConverterRun; compress is the Compress list index, and 1 gives LZW.
    void run_merged(const std::vector<std::string> &inputs, bool run = true, int compress = 1)
    {
        CImageConverter *h = ImageConverterCreate();
        ASSERT_NE(h, nullptr);
        // Merging is asked for three ways: the merged path, the multipage parameter, and multpage
        // in the settings.
        ImageConverterSetParam(h, IMGCONV_MERGED_TIFF_PATH, merged().c_str(), 0, 0);
        ImageConverterSetParam(h, IMGCONV_MULTIPAGE, nullptr, 1, 0);
        for (const std::string &p : inputs)
            ImageConverterAddFile(h, p.c_str(), 1);
        ImageSettings s;
        s.compress = compress;
        s.multpage = 1;
        ImageConverterApplySettings(h, s, IMGFMT_TIFF);
        if (run)
            ImageConverterRun(h);
        ImageConverterFree(h);
    }
};

TEST_F(ImageEngineMerged, ThreeInputsThreePagesInOrder)
{
    run_merged(pages);
    std::string info = tiffinfo(merged());
    EXPECT_EQ(count_of(info, "TIFF Directory at offset"), 3) << info;
    for (int i = 0; i < 3; i++) {
        Probe pr = pil_probe(merged(), true, i);
        ASSERT_TRUE(pr.ok) << pr.output;
        EXPECT_EQ(pr.get("frames"), "3");
        EXPECT_EQ(pr.pixels.w, 30 + 10 * i);
        // (3, 3) lies inside every page, and the page's colour shows the order.
        EXPECT_EQ(pr.pixels.at(3, 3), colors[i]);
    }
    EXPECT_EQ(identify(merged(), "%p "), "0 1 2 ");
}

TEST_F(ImageEngineMerged, JpegCompressedPages)
{
    // List index 3 makes every page JPEG.
    run_merged(pages, true, 3);
    std::string info = tiffinfo(merged());
    EXPECT_EQ(count_of(info, "Compression Scheme: JPEG"), 3) << info;
    Probe pr = pil_probe(merged(), true, 2);
    ASSERT_TRUE(pr.ok) << pr.output;
    Rgb c = pr.pixels.at(10, 10);
    // JPEG may shift the blue of 250 by a few steps; a shift of up to 6 is allowed.
    EXPECT_NEAR(c.b, 250, 6);
}

TEST_F(ImageEngineMerged, OnePageSourceAndUnreadablePagesSkipped)
{
    // A single input still gives a merged file, with one directory.
    run_merged({pages[0]});
    EXPECT_EQ(count_of(tiffinfo(merged()), "TIFF Directory at offset"), 1);
    testutil::write_file(dir.file("bad.bmp"), "BM not a bitmap");
    // The bad and missing inputs are skipped, and the third page alone is written.
    run_merged({dir.file("bad.bmp"), pages[2], dir.file("missing.bmp")});
    Probe pr = pil_probe(merged());
    ASSERT_TRUE(pr.ok) << pr.output;
    EXPECT_EQ(pr.get("frames"), "1");
    EXPECT_EQ(pr.pixels.at(1, 1), colors[2]);
}

TEST_F(ImageEngineMerged, NothingWrittenWithoutRunOrReadablePages)
{
    // Without Run, Free writes nothing.
    run_merged(pages, false);
    EXPECT_FALSE(std::filesystem::exists(merged()));
    testutil::write_file(dir.file("bad.bmp"), "BM");
    // An input that is just "BM" yields no page.
    run_merged({dir.file("bad.bmp")});
    EXPECT_FALSE(std::filesystem::exists(merged()));  // no empty TIFF left behind
}

TEST_F(ImageEngineMerged, WithoutMergingOnlyTheFirstInput)
{
    // Without merging, the three inputs give one single-page file made from the first.
    std::string out = dir.file("single.tif");
    run_engine(pages, out, [&](CImageConverter *h) {
        ImageSettings s;
        s.compress = 1;
        ImageConverterApplySettings(h, s, IMGFMT_TIFF);
    });
    Probe pr = pil_probe(out);
    ASSERT_TRUE(pr.ok);
    EXPECT_EQ(pr.get("frames"), "1");
    EXPECT_EQ(pr.pixels.at(1, 1), colors[0]);
}

uint32_t le32s(const std::string &s, size_t at) { return le16s(s, at) | le16s(s, at + 2) << 16; }

TEST(ImageEngineMetafile, EmfFrameFromTheReferenceScreen)
{
    testutil::TempDir dir;
    Picture page = bars_picture(50, 70);
    std::string in = dir.file("p.bmp");
    write_bmp24(in, page);
    // Its physical size in millimetres and its resolution in pixels convert pixels to the header's
    // frame, which is in units of 0.01 mm.
    CxMetaDevice screen;  // the engine's reference screen
    // The width, height and angle asked for, the expected destination size, and the expected
    // bitmap size.
    struct {
        int width, height, angle;
        long w, h, img_w, img_h;
    } cases[] = {{0, 0, 0, 50, 70, 50, 70},
                 {600, 800, 0, 600, 800, 50, 70},
                 {600, 0, 0, 50, 70, 50, 70},
                 {0, 0, 90, 70, 50, 70, 50}};
    // A width alone is ignored; 90 degrees turns both frame and bitmap to 70 x 50; 600 x 800
    // stretches the frame but keeps the 50 x 70 bitmap.
    for (auto &c : cases) {
        std::string out = dir.file("p.emf");
        run_engine({in}, out, [&](CImageConverter *h) {
            ImageConverterSetParam(h, IMGCONV_FORMAT, nullptr, IMGFMT_EMF, 0);
            ImageConverterSetParam(h, IMGCONV_WIDTH, nullptr, c.width, 0);
            ImageConverterSetParam(h, IMGCONV_HEIGHT, nullptr, c.height, 0);
            ImageConverterSetParam(h, IMGCONV_ANGLE, nullptr, c.angle, 0);
            ImageConverterSetParam(h, IMGCONV_DEPTH, nullptr, 1, 0);  // not applied to metafiles
        });
        std::string s = testutil::read_file(out);
        ASSERT_GT(s.size(), 200u);
        // The EMF header signature sits at offset 40.
        EXPECT_EQ(s.substr(40, 4), " EMF");
        // The frame's right and bottom edges are at offsets 32 and 36, in 0.01 mm: millimetres per
        // pixel, times pixels, times 100.
        EXPECT_EQ(int32_t(le32s(s, 32)), int32_t(screen.horzsize_mm * c.w * 100 / screen.horzres_px));
        EXPECT_EQ(int32_t(le32s(s, 36)), int32_t(screen.vertsize_mm * c.h * 100 / screen.vertres_px));
        // The StretchDIBits record: destination size and the page's DIB.
        size_t pos = 0, stretch = 0;
        // Records are walked by the size stored at pos + 4; a size under 8 stops the walk instead
        // of looping in place.
        while (pos + 8 <= s.size() && le32s(s, pos + 4) >= 8) {
            // Type 81 is EMR_STRETCHDIBITS; the last one found is kept.
            if (le32s(s, pos) == 81)
                stretch = pos;
            pos += le32s(s, pos + 4);
        }
        // A value of 0 means no record was found, since offset 0 holds the header record.
        ASSERT_NE(stretch, 0u);
        // cxDest and cyDest at 72 and 76 give the drawn size, and cxSrc and cySrc at 40 and 44
        // give the bitmap's size.
        EXPECT_EQ(int32_t(le32s(s, stretch + 72)), c.w);
        EXPECT_EQ(int32_t(le32s(s, stretch + 76)), c.h);
        EXPECT_EQ(int32_t(le32s(s, stretch + 40)), c.img_w);
        EXPECT_EQ(int32_t(le32s(s, stretch + 44)), c.img_h);
        // The bitmap info follows the record's 80 fixed bytes, and biBitCount is at 14 within it.
        EXPECT_EQ(le16s(s, stretch + 80 + 14), 24u);  // always 24 bits
        // The file is removed so the next case cannot pass on this one.
        std::filesystem::remove(out);
    }
}

TEST(ImageEngineMetafile, WmfPlayedByLibwmf)
{
    testutil::TempDir dir;
    std::string in = dir.file("p.bmp");
    write_bmp24(in, bars_picture(40, 30));
    std::string out = dir.file("p.wmf");
    run_engine({in}, out, [&](CImageConverter *h) {
        ImageSettings s;
        // Resizes to 80 x 60 at 300 dpi; only the file structure and its playback are checked.
        s.resize = 1, s.width = 80, s.height = 60, s.xdpi = 300, s.ydpi = 300;
        ImageConverterApplySettings(h, s, IMGFMT_WMF);
    });
    std::string s = testutil::read_file(out);
    ASSERT_GT(s.size(), 100u);
    // Type 1 and version 0x0300 of the standard header must appear at the very start.
    EXPECT_EQ(le16s(s, 0), 1u);
    EXPECT_EQ(le16s(s, 4), 0x0300u);
    // The header's size field counts 16-bit words, so twice its value is the file length.
    EXPECT_EQ(le32s(s, 6) * 2, s.size());
    if (!testutil::have_tool("wmf2svg"))
        GTEST_SKIP() << "libwmf's wmf2svg not installed";
    auto r = testutil::run("wmf2svg -o " + testutil::quote(dir.file("p.svg")) + " " + testutil::quote(out));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // An image element in the SVG shows that the bitmap was played.
    EXPECT_NE(testutil::read_file(dir.file("p.svg")).find("<image"), std::string::npos);
}

TEST(ImageEngineInput, MalformedBitmapsGiveNoFile)
{
    testutil::TempDir dir;
    std::string good = bmp24_bytes(bars_picture(16, 8));
    // The inputs are empty bytes, the signature alone, 60 bytes with the pixels cut short, and a
    // header whose 40 info bytes are all 0xFF.
    std::vector<std::string> bad = {
        "", "BM", good.substr(0, 60),  // pixels cut short
        good.substr(0, 14) + std::string(40, '\xFF') + good.substr(54),  // header all ones
    };
    std::string huge = good;
    // The width is little-endian at bytes 18 to 21, so 00 00 00 40 is 0x40000000.
    huge[18] = '\x00', huge[19] = '\x00', huge[20] = '\x00', huge[21] = '\x40';  // width 2^30
    bad.push_back(huge);
    int n = 0;
    for (const std::string &bytes : bad) {
        std::string in = dir.file("bad" + std::to_string(n) + ".bmp");
        testutil::write_file(in, bytes);
        // Every format code from 1 to 12 is tried, with a 4-bit depth and a free 33-degree turn
        // asked for as well.
        for (int code = 1; code <= 12; code++) {
            // The names have no extension, so each check looks for exactly the name passed as
            // output.
            std::string out = dir.file("o" + std::to_string(n) + "_" + std::to_string(code));
            run_engine({in}, out, [&](CImageConverter *h) {
                ImageConverterSetParam(h, IMGCONV_FORMAT, nullptr, code, 0);
                ImageConverterSetParam(h, IMGCONV_DEPTH, nullptr, 4, 0);
                ImageConverterSetParam(h, IMGCONV_ANGLE, nullptr, 33, 0);
            });
            EXPECT_FALSE(std::filesystem::exists(out)) << "input " << n << " format " << code;
        }
        n++;
    }
    // A missing input and no input at all: nothing written either.
    std::string out = dir.file("none.png");
    // A missing input and an empty input list share one output name, which is checked once after
    // both runs.
    run_engine({dir.file("missing.bmp")}, out,
               [](CImageConverter *h) { ImageConverterSetParam(h, IMGCONV_FORMAT, nullptr, 5, 0); });
    run_engine({}, out, [](CImageConverter *h) { ImageConverterSetParam(h, IMGCONV_FORMAT, nullptr, 5, 0); });
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace

// The engine says whether its last run wrote the whole output: every page of
// a merged TIFF, a single image that reached its file.
TEST_F(ImageEngineMerged, RunReportsWhetherTheOutputIsComplete)
{
    // Each case gives its inputs, merged or single mode, the output path, and the completeness
    // expected after Run. An unreadable page, a folder that does not exist, or an unreadable
    // single input each give 0.
    const struct {
        const char *what;
        std::vector<std::string> inputs;
        bool merged;
        std::string output;
        int complete;
    } cases[] = {
        {"all pages merged", pages, true, merged(), 1},
        {"one page unreadable", {pages[0], dir.file("missing.bmp"), pages[2]}, true, merged(), 0},
        {"merged file cannot be made", pages, true, dir.file("no/such/folder/doc.tif"), 0},
        {"single image", {pages[1]}, false, dir.file("one.png"), 1},
        {"single image cannot be written", {pages[1]}, false, dir.file("no/such/one.png"), 0},
        {"single image unreadable", {dir.file("missing.bmp")}, false, dir.file("two.png"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CImageConverter *h = ImageConverterCreate();
        ASSERT_NE(h, nullptr);
        // A fresh engine reports 0 before any run.
        EXPECT_EQ(ImageConverterLastRunComplete(h), 0);  // nothing run yet
        ImageSettings s;
        if (c.merged) {
            ImageConverterSetParam(h, IMGCONV_MERGED_TIFF_PATH, c.output.c_str(), 0, 0);
            ImageConverterSetParam(h, IMGCONV_MULTIPAGE, nullptr, 1, 0);
        } else {
            ImageConverterSetParam(h, IMGCONV_OUTPUT_PATH, c.output.c_str(), 0, 0);
        }
        for (const std::string &p : c.inputs)
            ImageConverterAddFile(h, p.c_str(), 1);
        ImageConverterApplySettings(h, s, c.merged ? IMGFMT_TIFF : IMGFMT_PNG);
        // Run returns 1 in every case; only ImageConverterLastRunComplete tells whether all the
        // output was written.
        EXPECT_EQ(ImageConverterRun(h), 1);
        EXPECT_EQ(ImageConverterLastRunComplete(h), c.complete);
        ImageConverterFree(h);
    }
    // A null handle reports 0.
    EXPECT_EQ(ImageConverterLastRunComplete(nullptr), 0);
}
