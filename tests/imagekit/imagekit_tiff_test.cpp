// TIFF writing: every compression the kit offers as tiffinfo reports it,
// pixels read back by Pillow, and multi-page files appended page by page.
#include <gtest/gtest.h>

#include "kit_helpers.h"

using namespace imgtest;

namespace {

// One TIFF write: the image kind, the codec option asked for, and what tiffinfo must then report.
struct TiffCase {
    const char *name;
    uint32_t bpp;  // 1: black and white, 8g: grey (bpp 8 with grey), else bars
    bool grey;
    // This is the codec option for the TIFF writer. The plain numbers are the TIFF compression tag
    // values of the scheme named beside them, such as 5 for LZW and 32773 for PackBits.
    uint32_t option;
    const char *scheme;  // tiffinfo's "Compression Scheme:"
    const char *photometric;
    int bits;  // Bits/Sample
    // A tolerance of 0 means an exact match, and it also selects the bars picture in tiff_picture.
    double tolerance;  // mean channel error
};

const TiffCase kTiffCases[] = {
    {"Bw_None", 1, false, 1, "None", "min-is-black", 1, 0},
    {"Bw_Rle", 1, false, 2, "CCITT RLE", "min-is-black", 1, 0},
    {"Bw_Fax3", 1, false, 3, "CCITT Group 3", "min-is-black", 1, 0},
    {"Bw_Fax4", 1, false, 4, "CCITT Group 4", "min-is-black", 1, 0},
    {"Bw_Lzw", 1, false, 5, "LZW", "min-is-black", 1, 0},
    {"Bw_PackBits", 1, false, 32773, "PackBits", "min-is-black", 1, 0},
    {"Pal4_Lzw", 4, false, 5, "LZW", "palette color", 4, 0},
    {"Pal4_PackBits", 4, false, 32773, "PackBits", "palette color", 4, 0},
    {"Pal8_Lzw", 8, false, 5, "LZW", "palette color", 8, 0},
    {"Pal8_PackBits", 8, false, 32773, "PackBits", "palette color", 8, 0},
    {"Grey8_Jpeg", 8, true, TIFF_OPTION_JPEG_YCBCR, "JPEG", "min-is-black", 8, 3},
    {"Rgb_None", 24, false, 1, "None", "RGB color", 8, 0},
    {"Rgb_Lzw", 24, false, 5, "LZW", "RGB color", 8, 0},
    {"Rgb_PackBits", 24, false, 32773, "PackBits", "RGB color", 8, 0},
    {"Rgb_Jpeg", 24, false, TIFF_OPTION_JPEG_YCBCR, "JPEG", "YCbCr", 8, 4},
    // CCITT asked for a colour image: written with LZW instead of failing.
    {"Rgb_Fax4Refused", 24, false, 4, "LZW", "RGB color", 8, 0},
};

CxImage tiff_picture(const TiffCase &c, long w, long h)
{
    // Lossy cases get the gradient, and exact ones get the eight-colour bars.
    CxImage img = to_image(c.tolerance > 0 ? gradient_picture(w, h) : bars_picture(w, h));
    if (c.grey) {
        img.GrayScale();
    } else if (c.bpp == 1) {
        img.DecreaseBpp(1, false);
    } else if (c.bpp != 24) {
        // The quantizer works with 16 or 256 colours at full 8-bit channels; the bars need only 8
        // of them, and the reduction takes just the count found.
        CQuantizer q(1u << c.bpp, 8);
        q.ProcessImage(img);
        std::vector<RGBQUAD> pal(size_t(1) << c.bpp);
        q.SetColorTable(pal.data());
        img.DecreaseBpp(c.bpp, false, pal.data(), q.GetColorCount());
    }
    return img;
}

class ImageKitTiff : public ::testing::TestWithParam<TiffCase> { };

TEST_P(ImageKitTiff, CompressionShownByTiffinfo)
{
    if (!testutil::have_tool("tiffinfo"))
        GTEST_SKIP() << "tiffinfo not installed";
    const TiffCase &c = GetParam();
    testutil::TempDir dir;
    CxImage img = tiff_picture(c, 77, 45);
    ASSERT_EQ(img.GetBpp(), c.grey ? 8u : c.bpp);
    // The compression is chosen by codec option for the TIF format before saving.
    img.SetCodecOption(c.option, CXIMAGE_FORMAT_TIF);
    // The horizontal and vertical resolutions differ, so a swap of the two would show in
    // tiffinfo's line.
    img.SetXDPI(200);
    img.SetYDPI(100);
    img.SetJpegQuality(90);
    std::string path = dir.file("t.tif");
    ASSERT_TRUE(img.Save(path.c_str(), CXIMAGE_FORMAT_TIF)) << img.GetLastError();
    std::string info = tiffinfo(path);
    // The newline after the scheme makes the match whole, so a name cannot pass as the prefix of a
    // longer one.
    EXPECT_NE(info.find(std::string("Compression Scheme: ") + c.scheme + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find(std::string("Photometric Interpretation: ") + c.photometric), std::string::npos) << info;
    EXPECT_NE(info.find("Bits/Sample: " + std::to_string(c.bits) + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Resolution: 200, 100 pixels/inch"), std::string::npos) << info;
    EXPECT_NE(info.find("Image Width: 77 Image Length: 45"), std::string::npos) << info;

    Probe pr = pil_probe(path);
    ASSERT_TRUE(pr.ok) << pr.output;
    // The comparison is with the image as saved, after its reduction, not with the source picture.
    if (c.tolerance == 0) {
        EXPECT_EQ(max_diff(pr.pixels, to_picture(img)), 0);
    } else {
        EXPECT_LE(mean_diff(pr.pixels, to_picture(img)), c.tolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(All, ImageKitTiff, ::testing::ValuesIn(kTiffCases),
                         [](const ::testing::TestParamInfo<TiffCase> &i) { return std::string(i.param.name); });

TEST(ImageKitTiffPages, AppendedPagesInOrder)
{
    testutil::TempDir dir;
    std::string path = dir.file("m.tif");
    // One stream is shared by all three pages, and it stays open until the codec object is closed.
    FILE *f = fopen(path.c_str(), "w+b");
    ASSERT_TRUE(f);
    const Rgb colors[3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    {
        CxImageTIF tif;
        for (int i = 0; i < 3; i++) {
            Picture p = make_picture(20 + i * 10, 15, [&](long, long) { return colors[i]; });
            CxImage img = to_image(p);
            // Copies the page into the codec object's image part, so the next Encode writes these
            // pixels.
            static_cast<CxImage &>(tif) = img;
            // Page 2 uses LZW and the others no compression, so pages with different schemes must
            // share one file.
            tif.SetCodecOption(i == 1 ? 5 : 1, CXIMAGE_FORMAT_TIF);
            // true appends this page to those already in the stream.
            ASSERT_TRUE(tif.Encode(f, true)) << tif.GetLastError();
        }
        // Close reports the number of pages written, 3 here.
        EXPECT_EQ(tif.Close(), 3);
    }
    fclose(f);
    std::string info = tiffinfo(path);
    EXPECT_EQ(count_of(info, "TIFF Directory at offset"), 3) << info;
    for (int i = 0; i < 3; i++) {
        Probe pr = pil_probe(path, true, i);
        ASSERT_TRUE(pr.ok) << pr.output;
        EXPECT_EQ(pr.get("frames"), "3");
        EXPECT_EQ(pr.pixels.w, 20 + i * 10);
        // Each page is one flat colour, so any inner pixel shows which page came where.
        EXPECT_EQ(pr.pixels.at(5, 5), colors[i]) << "page " << i;
    }
    // identify lists the page indices 0, 1 and 2 in order.
    EXPECT_EQ(identify(path, "%p "), "0 1 2 ");
}

}  // namespace
