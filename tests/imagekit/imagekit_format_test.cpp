// Every encoder of the kit: a generated picture at each depth the format
// takes is saved, then read back by Pillow (pixels, size, resolution) and
// checked against the bit depth stated in the file's own header, with
// ImageMagick's identify as a second reader of the size.
#include <gtest/gtest.h>

#include "kit_helpers.h"

using namespace imgtest;

namespace {

// One row per format and saved depth; the name becomes the test name.
struct FormatCase {
    const char *name;
    uint32_t type;
    const char *ext;
    uint32_t bpp;  // depth of the image saved
    int header_bits;  // bits the header states (-1: not checked here)
    // The format name Pillow must report for the file.
    const char *pil_format;
    bool has_dpi;  // the format stores a resolution
    int tolerance;  // largest mean channel error (0: exact)
};

// Header depths can differ from the saved depth. A 24-bit GIF is stored with an 8-bit palette, and
// 4-bit RAS and TGA images are stated as 8 bits. TIFF, JPEG and JPEG 2000 headers are not checked,
// and the lossy rows allow a mean error.
const FormatCase kCases[] = {
    {"Bmp1", CXIMAGE_FORMAT_BMP, "bmp", 1, 1, "BMP", true, 0},
    {"Bmp4", CXIMAGE_FORMAT_BMP, "bmp", 4, 4, "BMP", true, 0},
    {"Bmp8", CXIMAGE_FORMAT_BMP, "bmp", 8, 8, "BMP", true, 0},
    {"Bmp24", CXIMAGE_FORMAT_BMP, "bmp", 24, 24, "BMP", true, 0},
    {"Png1", CXIMAGE_FORMAT_PNG, "png", 1, 1, "PNG", true, 0},
    {"Png4", CXIMAGE_FORMAT_PNG, "png", 4, 4, "PNG", true, 0},
    {"Png8", CXIMAGE_FORMAT_PNG, "png", 8, 8, "PNG", true, 0},
    {"Png24", CXIMAGE_FORMAT_PNG, "png", 24, 24, "PNG", true, 0},
    {"Gif1", CXIMAGE_FORMAT_GIF, "gif", 1, 1, "GIF", false, 0},
    {"Gif4", CXIMAGE_FORMAT_GIF, "gif", 4, 4, "GIF", false, 0},
    {"Gif8", CXIMAGE_FORMAT_GIF, "gif", 8, 8, "GIF", false, 0},
    // A 24-bit image of eight colours: quantized to a palette, still exact.
    {"Gif24", CXIMAGE_FORMAT_GIF, "gif", 24, 8, "GIF", false, 0},
    {"Tif1", CXIMAGE_FORMAT_TIF, "tif", 1, -1, "TIFF", true, 0},
    {"Tif4", CXIMAGE_FORMAT_TIF, "tif", 4, -1, "TIFF", true, 0},
    {"Tif8", CXIMAGE_FORMAT_TIF, "tif", 8, -1, "TIFF", true, 0},
    {"Tif24", CXIMAGE_FORMAT_TIF, "tif", 24, -1, "TIFF", true, 0},
    {"Pcx1", CXIMAGE_FORMAT_PCX, "pcx", 1, 1, "PCX", true, 0},
    {"Pcx4", CXIMAGE_FORMAT_PCX, "pcx", 4, 4, "PCX", true, 0},
    {"Pcx8", CXIMAGE_FORMAT_PCX, "pcx", 8, 8, "PCX", true, 0},
    {"Pcx24", CXIMAGE_FORMAT_PCX, "pcx", 24, 24, "PCX", true, 0},
    {"Tga8", CXIMAGE_FORMAT_TGA, "tga", 8, 8, "TGA", false, 0},
    {"Tga24", CXIMAGE_FORMAT_TGA, "tga", 24, 24, "TGA", false, 0},
    {"Ras1", CXIMAGE_FORMAT_RAS, "ras", 1, 1, "SUN", false, 0},
    {"Ras4", CXIMAGE_FORMAT_RAS, "ras", 4, 8, "SUN", false, 0},
    {"Ras8", CXIMAGE_FORMAT_RAS, "ras", 8, 8, "SUN", false, 0},
    {"Tga4", CXIMAGE_FORMAT_TGA, "tga", 4, 8, "TGA", false, 0},
    {"Ras24", CXIMAGE_FORMAT_RAS, "ras", 24, 24, "SUN", false, 0},
    {"Jpg24", CXIMAGE_FORMAT_JPG, "jpg", 24, -1, "JPEG", true, 3},
    {"Jp2_24", CXIMAGE_FORMAT_JP2, "jp2", 24, -1, "JPEG2000", true, 2},
    {"Jpc24", CXIMAGE_FORMAT_JPC, "jpc", 24, -1, "JPEG2000", false, 2},
};

// The test picture at a depth: palette images use the eight bar colours
// (4 and 8 bits) or black and white (1 bit).
CxImage picture_at_depth(uint32_t bpp, long w, long h)
{
    // At 24 bits the bars stay true colour. Other depths are created empty and filled pixel by
    // pixel.
    Picture pic = bars_picture(w, h);
    if (bpp == 24)
        return to_image(pic);
    CxImage img;
    img.Create(w, h, bpp);
    // For 1 bit no palette is set, so the image keeps whatever palette Create gives it.
    if (bpp > 1) {
        std::vector<RGBQUAD> pal;
        for (long x = 0; x < 8; x++) {
            // Each colour is sampled on row 10 at the middle column of its bar. For w = 61, bar 0
            // is sampled at 0 + 3 = 3 and bar 1 at 7 + 3 = 10.
            Rgb c = bars(x * w / 8 + w / 16, 10, w, h);
            pal.push_back(RGBQUAD {c.b, c.g, c.r, 0});
        }
        // A ninth entry takes row 0 of the first bar, so the palette has nine entries at both 4
        // and 8 bits.
        Rgb alt = bars(w / 16, 0, w, h);
        pal.push_back(RGBQUAD {alt.b, alt.g, alt.r, 0});
        img.SetPalette(pal);
    }
    for (long y = 0; y < h; y++)
        for (long x = 0; x < w; x++) {
            Rgb c = pic.at(x, y);
            img.SetPixelColor(x, y, RGBQUAD {c.b, c.g, c.r, 0});
        }
    return img;
}

class ImageKitFormat : public ::testing::TestWithParam<FormatCase> { };

// Saves with a fixed resolution and quality and checks the header depth. It then compares Pillow's
// format, size, resolution and pixels with the saved image.
TEST_P(ImageKitFormat, DecodedByPillowAsWritten)
{
    const FormatCase &c = GetParam();
    testutil::TempDir dir;
    long w = 61, h = 37;  // odd sizes: row padding and partial bytes
    // Lossy rows (non-zero tolerance) get the smooth gradient at 24 bits; exact rows get the bars
    // at the row's depth.
    CxImage img = c.tolerance ? to_image(gradient_picture(w, h)) : picture_at_depth(c.bpp, w, h);
    // Confirms the depth before saving, so the header check tests the encoder rather than the
    // picture builder.
    ASSERT_EQ(img.GetBpp(), c.bpp);
    // Different X and Y values make swapped axes visible, since Pillow would then report "300
    // 150".
    img.SetXDPI(150);
    img.SetYDPI(300);
    img.SetJpegQuality(92);
    std::string path = dir.file(std::string("out.") + c.ext);
    ASSERT_TRUE(img.Save(path.c_str(), c.type)) << img.GetLastError();

    std::string bytes = testutil::read_file(path);
    if (c.header_bits >= 0) {
        EXPECT_EQ(header_bits(c.type, bytes), c.header_bits);
    }

    Probe pr = pil_probe(path);
    ASSERT_TRUE(pr.ok) << pr.output;
    EXPECT_EQ(pr.get("format"), c.pil_format);
    EXPECT_EQ(pr.pixels.w, w);
    EXPECT_EQ(pr.pixels.h, h);
    if (c.has_dpi) {
        EXPECT_EQ(pr.get("dpi"), "150 300") << pr.output;
    }
    // The reference is the saved image read back through to_picture, not the source bars. A
    // palette image is thus judged on the colours it actually holds.
    Picture expected = to_picture(img);
    if (c.tolerance == 0) {
        EXPECT_EQ(max_diff(pr.pixels, expected), 0);
    } else {
        EXPECT_LE(mean_diff(pr.pixels, expected), c.tolerance);
    }

    // A second reader of the size.
    if (c.type != CXIMAGE_FORMAT_JPC) {
        // identify reads only the size, and the bare code stream row is left to Pillow alone.
        EXPECT_EQ(identify(path, "%w %h"), std::to_string(w) + " " + std::to_string(h));
    }
}

INSTANTIATE_TEST_SUITE_P(All, ImageKitFormat, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FormatCase> &i) { return std::string(i.param.name); });

// Grey palette images: one grey channel in JPEG, TGA (type 3), JPEG 2000.
struct GreyCase {
    const char *name;
    uint32_t type;
    const char *ext;
    // The Pillow mode expected on reading back: L for a single grey channel, P for a palette
    // image.
    const char *mode;
    int tolerance;
};

class ImageKitGrey : public ::testing::TestWithParam<GreyCase> { };

// The gradient is turned grey first. The IsGrayScale check makes sure each encoder receives an
// image recognised as grey.
TEST_P(ImageKitGrey, OneGreyChannel)
{
    const GreyCase &c = GetParam();
    testutil::TempDir dir;
    CxImage img = to_image(gradient_picture(40, 30));
    ASSERT_TRUE(img.GrayScale());
    EXPECT_TRUE(img.IsGrayScale());
    img.SetJpegQuality(95);
    std::string path = dir.file(std::string("grey.") + c.ext);
    ASSERT_TRUE(img.Save(path.c_str(), c.type)) << img.GetLastError();
    Probe pr = pil_probe(path);
    ASSERT_TRUE(pr.ok) << pr.output;
    EXPECT_EQ(pr.get("mode"), c.mode);
    EXPECT_LE(mean_diff(pr.pixels, to_picture(img)), c.tolerance);
}

// TGA and RAS must be exact; the JPEG family allows small mean errors.
INSTANTIATE_TEST_SUITE_P(All, ImageKitGrey,
                         ::testing::Values(GreyCase {"Jpg", CXIMAGE_FORMAT_JPG, "jpg", "L", 2},
                                           GreyCase {"Tga", CXIMAGE_FORMAT_TGA, "tga", "L", 0},
                                           GreyCase {"Jp2", CXIMAGE_FORMAT_JP2, "jp2", "L", 1},
                                           GreyCase {"Jpc", CXIMAGE_FORMAT_JPC, "jpc", "L", 1},
                                           GreyCase {"Ras", CXIMAGE_FORMAT_RAS, "ras", "P", 0}),
                         [](const ::testing::TestParamInfo<GreyCase> &i) { return std::string(i.param.name); });

// At quality 100, both the JP2 file and the bare code stream must decode to the exact gradient.
// opj_dump must also list three 8-bit components for each.
TEST(ImageKitJpeg2000, QualityHundredIsLosslessAndComponentsAsOpjDumpShows)
{
    if (!testutil::have_tool("opj_dump"))
        GTEST_SKIP() << "opj_dump not installed";
    testutil::TempDir dir;
    Picture pic = gradient_picture(50, 40);
    CxImage img = to_image(pic);
    img.SetJpegQuality(100);
    for (uint32_t type : {uint32_t(CXIMAGE_FORMAT_JP2), uint32_t(CXIMAGE_FORMAT_JPC)}) {
        // The code stream is written with the .j2k extension, which the later byte checks read
        // back.
        std::string path = dir.file(type == CXIMAGE_FORMAT_JP2 ? "l.jp2" : "l.j2k");
        ASSERT_TRUE(img.Save(path.c_str(), type));
        Probe pr = pil_probe(path);
        ASSERT_TRUE(pr.ok) << pr.output;
        EXPECT_EQ(max_diff(pr.pixels, pic), 0);
        std::string dump = testutil::run("opj_dump -i " + testutil::quote(path)).output;
        EXPECT_NE(dump.find("numcomps=3"), std::string::npos) << dump;
        EXPECT_NE(dump.find("prec=8"), std::string::npos) << dump;
        // opj_decompress as a second decoder.
        std::string pgm = dir.file("back.ppm");
        // The second decoder writes a PPM, and identify then confirms its 50×40 size.
        EXPECT_EQ(testutil::run("opj_decompress -i " + testutil::quote(path) + " -o " + testutil::quote(pgm)).exit_code,
                  0);
        EXPECT_EQ(identify(pgm, "%w %h"), "50 40");
    }
    // The code stream alone starts with the SOC marker, the file with the
    // JP2 signature box.
    std::string jpc = testutil::read_file(dir.file("l.j2k"));
    ASSERT_GE(jpc.size(), 4u);
    // 0xFF 0x4F are the two bytes of the SOC marker.
    EXPECT_EQ(uint8_t(jpc[0]), 0xFF);
    EXPECT_EQ(uint8_t(jpc[1]), 0x4F);
    std::string jp2 = testutil::read_file(dir.file("l.jp2"));
    // A JP2 box starts with its 4-byte length, so the signature box's type sits at offset 4.
    EXPECT_EQ(jp2.substr(4, 4), "jP  ");
}

// Each option replaces the previous one, and each output gets its own file named by the option's
// value. Pillow reports the progressive flag as "1" or "0", and baseline with optimisation must
// still read as "0".
TEST(ImageKitJpeg, EncoderOptionsProgressiveAndBaseline)
{
    testutil::TempDir dir;
    CxImage img = to_image(gradient_picture(64, 48));
    struct {
        uint32_t option;
        const char *progressive;
    } cases[] = {{ENCODE_PROGRESSIVE, "1"}, {ENCODE_BASELINE, "0"}, {ENCODE_BASELINE | ENCODE_OPTIMIZE, "0"}};
    for (auto &c : cases) {
        img.SetCodecOption(c.option, CXIMAGE_FORMAT_JPG);
        std::string path = dir.file("o" + std::to_string(c.option) + ".jpg");
        ASSERT_TRUE(img.Save(path.c_str(), CXIMAGE_FORMAT_JPG));
        Probe pr = pil_probe(path, false);
        ASSERT_TRUE(pr.ok);
        EXPECT_EQ(pr.get("progressive"), c.progressive) << c.option;
    }
    // Higher quality, larger file.
    img.SetCodecOption(ENCODE_BASELINE, CXIMAGE_FORMAT_JPG);
    // With the same baseline option, quality 10 must give a smaller file than quality 95.
    img.SetJpegQuality(10);
    ASSERT_TRUE(img.Save(dir.file("q10.jpg").c_str(), CXIMAGE_FORMAT_JPG));
    img.SetJpegQuality(95);
    ASSERT_TRUE(img.Save(dir.file("q95.jpg").c_str(), CXIMAGE_FORMAT_JPG));
    EXPECT_LT(std::filesystem::file_size(dir.file("q10.jpg")), std::filesystem::file_size(dir.file("q95.jpg")));
}

// Each save must return false: an empty image, an unknown format number, a directory that does not
// exist, and a null path. The empty image must also leave no file.
TEST(ImageKitSave, RefusedWithoutLeavingAFile)
{
    testutil::TempDir dir;
    CxImage empty;
    EXPECT_FALSE(empty.Save(dir.file("e.png").c_str(), CXIMAGE_FORMAT_PNG));
    EXPECT_FALSE(std::filesystem::exists(dir.file("e.png")));
    CxImage img = to_image(bars_picture(8, 8));
    EXPECT_FALSE(img.Save(dir.file("x.xyz").c_str(), 99));
    EXPECT_FALSE(img.Save((dir.path() / "no" / "such" / "a.bmp").c_str(), CXIMAGE_FORMAT_BMP));
    EXPECT_FALSE(img.Save(nullptr, CXIMAGE_FORMAT_BMP));
}

}  // namespace
