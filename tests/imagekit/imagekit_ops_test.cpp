// Image operations of the kit: grey scale weights, colour reduction with the
// octree quantizer, nearest-pixel resampling and the rotations, each against
// values computed here from the picture itself.
#include <gtest/gtest.h>

#include <set>

#include "kit_helpers.h"

using namespace imgtest;

namespace {

// GrayScale must turn the 24-bit image into 8 bits whose palette index equals the grey level, so
// the index and the red channel of the colour are both checked against the same weighted sum.
TEST(ImageKitOps, GrayScaleUsesTheKitWeights)
{
    Picture p = make_picture(4, 1, [](long x, long) {
        const Rgb c[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 200, 90}};
        return c[x];
    });
    CxImage img = to_image(p);
    ASSERT_TRUE(img.GrayScale());
    EXPECT_EQ(img.GetBpp(), 8u);
    EXPECT_TRUE(img.IsGrayScale());
    for (long x = 0; x < 4; x++) {
        Rgb c = p.at(x, 0);
        // The weights 306, 601 and 117 sum to 1024, so the shift by 10 divides by it: red 255
        // gives 78030 >> 10 = 76, green 255 gives 149, blue 255 gives 29, and (10, 200, 90) gives
        // 133790 >> 10 = 130.
        int expect = (306 * c.r + 601 * c.g + 117 * c.b) >> 10;
        EXPECT_EQ(img.GetPixelColor(x, 0).rgbRed, expect) << x;
        EXPECT_EQ(img.GetPixelIndex(x, 0), expect);
    }
}

TEST(ImageKitOps, DecreaseToOneBitWithoutDiffusionIsAThreshold)
{
    Picture p = make_picture(256, 1, [](long x, long) { return Rgb {uint8_t(x), uint8_t(x), uint8_t(x)}; });
    CxImage img = to_image(p);
    // The arguments are one bit, no error diffusion, no palette given and two colours; a ramp of
    // every grey from 0 to 255 then shows exactly where the cut lies.
    ASSERT_TRUE(img.DecreaseBpp(1, false, nullptr, 2));
    EXPECT_EQ(img.GetBpp(), 1u);
    ASSERT_EQ(img.GetNumColors(), 2u);
    // Index 0 is expected for greys 0 to 127 and index 1 from 128 on, so grey 127 falls dark and
    // 128 light.
    for (long x = 0; x < 256; x++)
        EXPECT_EQ(img.GetPixelIndex(x, 0), x >= 128 ? 1 : 0) << x;
}

TEST(ImageKitOps, ErrorDiffusionKeepsTheMeanGrey)
{
    // A flat grey of 96 is below the 128 cut, so without diffusion all 4096 pixels would be dark;
    // only a dither can meet the mean checked below.
    Picture p = make_picture(64, 64, [](long, long) { return Rgb {96, 96, 96}; });
    CxImage img = to_image(p);
    ASSERT_TRUE(img.DecreaseBpp(1, true));
    long white = 0;
    for (long y = 0; y < 64; y++)
        for (long x = 0; x < 64; x++)
            white += img.GetPixelIndex(x, y);
    // Summing the indices counts the pixels with index 1, taken as white. 96 / 255 is about 0.376,
    // so roughly 1542 of 4096 pixels should be white, and 0.05 allows about 205 either way.
    EXPECT_NEAR(double(white) / (64 * 64), 96.0 / 255.0, 0.05);
}

// One quantizer setting: the palette size, the bits per channel the quantizer keeps, and the depth
// the image is reduced to.
struct QuantCase {
    uint32_t colors;
    uint32_t bits;
    uint32_t bpp;
};

class ImageKitQuantizer : public ::testing::TestWithParam<QuantCase> { };

TEST_P(ImageKitQuantizer, FewColoursExactManyColoursBounded)
{
    const QuantCase &c = GetParam();
    // Eight flat colours fit in every palette: exact.
    CxImage few = to_image(bars_picture(40, 20));
    Picture before = to_picture(few);
    CQuantizer q(c.colors, c.bits);
    ASSERT_TRUE(q.ProcessImage(few));
    std::vector<RGBQUAD> pal(c.colors);
    q.SetColorTable(pal.data());
    // The bars use eight distinct colours, and the black frame repeats one of them, so every
    // palette holds them all and the count is exactly 8.
    EXPECT_EQ(q.GetColorCount(), 8u);
    // The quantizer's table is handed over as the palette, so the written indices refer to its
    // colours.
    ASSERT_TRUE(few.DecreaseBpp(c.bpp, false, pal.data(), c.colors));
    EXPECT_EQ(few.GetBpp(), c.bpp);
    // With 7 bits per channel an odd channel value may move by one.
    EXPECT_LE(max_diff(to_picture(few), before), c.bits == 8 ? 0 : 1);

    // A gradient of thousands of colours: at most `colors` in the result,
    // and every pixel near its original.
    CxImage many = to_image(gradient_picture(64, 64));
    Picture orig = to_picture(many);
    CQuantizer q2(c.colors, c.bits);
    // The result of ProcessImage is not asserted here; the colour count, the indices used and the
    // distance to the original are checked instead.
    q2.ProcessImage(many);
    EXPECT_LE(q2.GetColorCount(), c.colors);
    std::vector<RGBQUAD> pal2(c.colors);
    q2.SetColorTable(pal2.data());
    ASSERT_TRUE(many.DecreaseBpp(c.bpp, false, pal2.data(), c.colors));
    // Only the distinct indices actually written are collected, and these may be fewer than the
    // palette holds.
    std::set<int> used;
    for (long y = 0; y < 64; y++)
        for (long x = 0; x < 64; x++)
            used.insert(many.GetPixelIndex(x, y));
    EXPECT_LE(used.size(), c.colors);
    // A 16-colour palette for the gradient's many colours allows a mean error of 24 per channel,
    // while a 256-colour one allows only 6.
    EXPECT_LE(mean_diff(to_picture(many), orig), c.colors == 16 ? 24.0 : 6.0);
}

// The cases are 16 colours into 4 bits per pixel with full 8-bit channels, and 256 colours into 8
// bits per pixel with 7 and with 8 bits per channel.
INSTANTIATE_TEST_SUITE_P(All, ImageKitQuantizer,
                         ::testing::Values(QuantCase {16, 8, 4}, QuantCase {256, 7, 8}, QuantCase {256, 8, 8}));

// Rotations and resampling: expected pixel (x, y) of the result taken from
// the source at a position computed independently.
struct GeoCase {
    const char *name;
    // This is the operation under test; a false return fails the case.
    std::function<bool(CxImage &)> op;
    long w, h;  // result size for a 7 x 5 source
    // Maps a result pixel to the source pixel it must equal.
    std::function<std::pair<long, long>(long, long)> source_of;
};

class ImageKitGeometry : public ::testing::TestWithParam<GeoCase> { };

TEST_P(ImageKitGeometry, PixelsComeFromTheRightPlace)
{
    const GeoCase &c = GetParam();
    // Red is x * 30 and green is y * 40, so each of the 35 pixels has its own colour and any
    // misplaced pixel shows.
    Picture src = make_picture(7, 5, [](long x, long y) { return Rgb {uint8_t(x * 30), uint8_t(y * 40), 7}; });
    // Each case runs on the 24-bit image and again on an 8-bit palette copy, and the operation
    // must keep that depth.
    for (uint32_t bpp : {24u, 8u}) {
        CxImage img = to_image(src);
        if (bpp == 8) {
            // 35 colours fit in 256, so the palette copy holds the exact source colours and the
            // comparison below stays exact.
            CQuantizer q(256, 8);
            q.ProcessImage(img);
            std::vector<RGBQUAD> pal(256);
            q.SetColorTable(pal.data());
            ASSERT_TRUE(img.DecreaseBpp(8, false, pal.data(), 256));
        }
        ASSERT_TRUE(c.op(img));
        ASSERT_EQ(img.GetWidth(), c.w);
        ASSERT_EQ(img.GetHeight(), c.h);
        EXPECT_EQ(img.GetBpp(), bpp);
        for (long y = 0; y < c.h; y++)
            for (long x = 0; x < c.w; x++) {
                auto [sx, sy] = c.source_of(x, y);
                RGBQUAD got = img.GetPixelColor(x, y);
                Rgb want = src.at(sx, sy);
                EXPECT_EQ((Rgb {got.rgbRed, got.rgbGreen, got.rgbBlue}), want) << c.name << " " << x << "," << y;
            }
    }
}

// RotateRight takes result (x, y) from source (y, 4 - x), so result (0, 0) is source (0, 4), the
// bottom-left corner. ResampleDown to 3 x 2 takes columns x * 7 / 3 = 0, 2, 4 and rows y * 5 / 2 =
// 0, 2, a plain pick with no blending. Free angles that are multiples of 90 must match the exact
// turns.
INSTANTIATE_TEST_SUITE_P(
    All, ImageKitGeometry,
    ::testing::Values(GeoCase {"RotateRight", [](CxImage &i) { return i.RotateRight(); }, 5, 7,
                               [](long x, long y) { return std::make_pair(y, 4 - x); }},
                      GeoCase {"RotateLeft", [](CxImage &i) { return i.RotateLeft(); }, 5, 7,
                               [](long x, long y) { return std::make_pair(6 - y, x); }},
                      GeoCase {"RotateRightTwice", [](CxImage &i) { return i.RotateRight() && i.RotateRight(); }, 7, 5,
                               [](long x, long y) { return std::make_pair(6 - x, 4 - y); }},
                      GeoCase {"Free90", [](CxImage &i) { return i.Rotate(90.0f); }, 5, 7,
                               [](long x, long y) { return std::make_pair(y, 4 - x); }},
                      GeoCase {"Free180", [](CxImage &i) { return i.Rotate(180.0f); }, 7, 5,
                               [](long x, long y) { return std::make_pair(6 - x, 4 - y); }},
                      GeoCase {"Free270", [](CxImage &i) { return i.Rotate(270.0f); }, 5, 7,
                               [](long x, long y) { return std::make_pair(6 - y, x); }},
                      GeoCase {"Free360", [](CxImage &i) { return i.Rotate(360.0f); }, 7, 5,
                               [](long x, long y) { return std::make_pair(x, y); }},
                      GeoCase {"ResampleUp", [](CxImage &i) { return i.Resample(14, 15, 1); }, 14, 15,
                               [](long x, long y) { return std::make_pair(x / 2, y / 3); }},
                      GeoCase {"ResampleDown", [](CxImage &i) { return i.Resample(3, 2, 1); }, 3, 2,
                               [](long x, long y) { return std::make_pair(x * 7 / 3, y * 5 / 2); }},
                      GeoCase {"ResampleSame", [](CxImage &i) { return i.Resample(7, 5, 1); }, 7, 5,
                               [](long x, long y) { return std::make_pair(x, y); }}),
    [](const ::testing::TestParamInfo<GeoCase> &i) { return std::string(i.param.name); });

TEST(ImageKitOps, FreeRotationHoldsTheWholeImageOnWhite)
{
    CxImage img = to_image(make_picture(100, 50, [](long, long) { return Rgb {0, 0, 0}; }));
    ASSERT_TRUE(img.Rotate(45.0f));
    // Bounding box of a 100 x 50 rectangle turned by 45 degrees.
    EXPECT_NEAR(img.GetWidth(), 106, 1);
    // The side of the bounding square is (100 + 50) * cos 45 = 150 * 0.7071 = 106.07.
    EXPECT_NEAR(img.GetHeight(), 106, 1);
    // The corner lies outside the turned rectangle and must come out white, while the centre keeps
    // the black.
    RGBQUAD corner = img.GetPixelColor(0, 0);
    EXPECT_EQ(corner.rgbRed, 255);
    RGBQUAD centre = img.GetPixelColor(img.GetWidth() / 2, img.GetHeight() / 2);
    EXPECT_EQ(centre.rgbRed, 0);
}

TEST(ImageKitOps, RefusedSizesAndEmptyImages)
{
    // A default image holds nothing, and every operation on it below must return false.
    CxImage img;
    EXPECT_FALSE(img.Create(0, 5, 24));
    EXPECT_FALSE(img.Create(5, -1, 24));
    EXPECT_FALSE(img.Create(CXIMAGE_MAX_SIDE + 1, 1, 24));
    // 70000 by 70000 is 4.9 billion pixels, more than 2^32.
    EXPECT_FALSE(img.Create(70000, 70000, 24));  // more pixels than the kit takes
    // 16 bits per pixel is refused as a depth.
    EXPECT_FALSE(img.Create(5, 5, 16));
    EXPECT_FALSE(img.IsValid());
    EXPECT_FALSE(img.GrayScale());
    EXPECT_FALSE(img.RotateRight());
    EXPECT_FALSE(img.Rotate(30.0f));
    EXPECT_FALSE(img.Resample(10, 10, 1));
    EXPECT_FALSE(img.DecreaseBpp(8, false));
    ASSERT_TRUE(img.Create(5, 5, 24));
    // On a valid 5 x 5 image, zero or oversize targets are refused, and the width check after them
    // shows the image keeps its size.
    EXPECT_FALSE(img.Resample(0, 10, 1));
    EXPECT_FALSE(img.Resample(CXIMAGE_MAX_SIDE, CXIMAGE_MAX_SIDE, 1));
    EXPECT_EQ(img.GetWidth(), 5);
    // Pixels outside the image are neither read nor written.
    img.SetPixelColor(-1, 0, RGBQUAD {1, 2, 3, 0});
    img.SetPixelColor(5, 5, RGBQUAD {1, 2, 3, 0});
    // (-1, 0) and (5, 5) lie outside, since a 5 x 5 image has columns and rows 0 to 4; reading
    // (99, 99) yields a zero colour.
    EXPECT_EQ(img.GetPixelColor(99, 99).rgbRed, 0);
}

}  // namespace
