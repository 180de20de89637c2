// Metafile writers: the records of the enhanced metafile and the Windows
// metafile walked here from their published layouts (sizes, order, header
// fields, the DIB and its pixels); Pillow recognises the enhanced metafile's
// header, and libwmf (when installed) plays the Windows metafile.
#include <gtest/gtest.h>

#include "kit_helpers.h"

using namespace imgtest;

namespace {

// Signed views of the little-endian readers, for fields that can be negative.
int32_t s32(const std::string &s, size_t at) { return int32_t(le32(s, at)); }
int16_t s16(const std::string &s, size_t at) { return int16_t(le16(s, at)); }

// Pixels of a 24-bit bottom-up DIB at `at` (BITMAPINFOHEADER first).
Picture dib_pixels(const std::string &s, size_t at)
{
    // Width and height sit at offsets 4 and 8 of the info header, and the depth at 14. The pixel
    // rows are read right after the 40-byte header, as a 24-bit DIB here has no palette.
    long w = s32(s, at + 4), h = s32(s, at + 8);
    // Rows round up to 4 bytes: 31 pixels make 93 bytes, stored in 96.
    size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
    size_t bits = at + 40;
    // Anything that does not fit returns an empty picture, so the later comparison fails instead
    // of reading outside the string.
    if (w <= 0 || h <= 0 || le16(s, at + 14) != 24 || bits + stride * h > s.size())
        return {};
    return make_picture(w, h, [&](long x, long y) {
        // Row y of the picture is row h-1-y of the data, and each pixel is stored blue, green,
        // red.
        size_t p = bits + stride * size_t(h - 1 - y) + size_t(x) * 3;
        return Rgb {uint8_t(s[p + 2]), uint8_t(s[p + 1]), uint8_t(s[p])};
    });
}

// The image size, then the output size the metafile draws it at.
struct EmfCase {
    long img_w, img_h, w, h;
};

class ImageKitEmf : public ::testing::TestWithParam<EmfCase> { };

TEST_P(ImageKitEmf, RecordsAndHeaderAsPublished)
{
    const EmfCase &c = GetParam();
    testutil::TempDir dir;
    Picture pic = bars_picture(c.img_w, c.img_h);
    CxImage img = to_image(pic);
    CxMetaDevice dev;
    // The header's frame follows from these values. For w = 31, 320·31·100/1280 = 775; for h = 17,
    // 240·17·100/1024 = 398 after integer division.
    dev.horzsize_mm = 320, dev.vertsize_mm = 240, dev.horzres_px = 1280, dev.vertres_px = 1024;
    std::string path = dir.file("a.emf");
    ASSERT_TRUE(CxMetafile::WriteEmf(path.c_str(), img, c.w, c.h, dev));
    std::string s = testutil::read_file(path);
    ASSERT_GE(s.size(), 108u);

    // Header.
    EXPECT_EQ(le32(s, 0), 1u);
    size_t header_size = le32(s, 4);
    EXPECT_EQ(s32(s, 8), 0);
    // The bounds are inclusive, so a w-pixel output ends at w - 1.
    EXPECT_EQ(s32(s, 16), c.w - 1);
    EXPECT_EQ(s32(s, 20), c.h - 1);
    EXPECT_EQ(s32(s, 24), 0);
    EXPECT_EQ(s32(s, 32), 320 * c.w * 100 / 1280);  // frame, 0.01 mm
    EXPECT_EQ(s32(s, 36), 240 * c.h * 100 / 1024);
    EXPECT_EQ(s.substr(40, 4), " EMF");
    EXPECT_EQ(le32(s, 44), 0x10000u);
    EXPECT_EQ(le32(s, 48), s.size());
    uint32_t records = le32(s, 52);
    EXPECT_EQ(le16(s, 56), 3u);
    // The description is UTF-16 at offdesc, and its ndesc two-byte characters must fit inside the
    // header. Characters 0 and 2 must be 'w', and character 3 must be zero.
    uint32_t ndesc = le32(s, 60), offdesc = le32(s, 64);
    ASSERT_LE(offdesc + ndesc * 2, header_size);
    EXPECT_EQ(le16(s, offdesc), uint32_t('w'));
    EXPECT_EQ(le16(s, offdesc + 4), uint32_t('w'));
    EXPECT_EQ(le16(s, offdesc + 6), 0u);
    EXPECT_EQ(s32(s, 72), 1280);
    EXPECT_EQ(s32(s, 76), 1024);
    EXPECT_EQ(s32(s, 80), 320);
    EXPECT_EQ(s32(s, 84), 240);

    // Records: sizes add up, the kinds come in GDI's order, EOF last.
    std::vector<uint32_t> kinds;
    size_t pos = 0;
    size_t stretch = 0;
    // Each record's size must be at least 8, a multiple of 4 and inside the file, and the sizes
    // must reach exactly the end. The position of the last record of kind 81 is kept for the
    // StretchDIBits checks.
    while (pos + 8 <= s.size()) {
        uint32_t kind = le32(s, pos), size = le32(s, pos + 4);
        ASSERT_GE(size, 8u);
        ASSERT_EQ(size % 4, 0u);
        ASSERT_LE(pos + size, s.size());
        kinds.push_back(kind);
        if (kind == 81)
            stretch = pos;
        pos += size;
    }
    EXPECT_EQ(pos, s.size());
    EXPECT_EQ(kinds.size(), records);
    const std::vector<uint32_t> expected = {1, 38, 37, 39, 37, 43, 37, 37, 40, 40, 81, 14};
    EXPECT_EQ(kinds, expected);
    // Pen: solid, width 1, white. Brush: solid white. Rectangle (0,0,w,h).
    EXPECT_EQ(le32(s, header_size + 24), 0x00FFFFFFu);
    // The pen colour is at byte 24 of the first record after the header. The brush colour is at
    // byte 16 of the brush record, which follows the 28-byte pen record and the 12-byte select
    // record.
    EXPECT_EQ(le32(s, header_size + 28 + 12 + 16), 0x00FFFFFFu);
    // Skips the pen (28), select (12), brush (24) and select (12) records to reach the rectangle,
    // whose right and bottom are at 16 and 20.
    size_t rect = header_size + 28 + 12 + 24 + 12;
    EXPECT_EQ(le32(s, rect), 43u);
    EXPECT_EQ(s32(s, rect + 16), c.w);
    EXPECT_EQ(s32(s, rect + 20), c.h);
    // StretchDIBits: whole source into (0, 0, w, h) with SRCCOPY.
    ASSERT_NE(stretch, 0u);
    // The destination origin is at 24 and 28, the source size at 40 and 44, the raster operation
    // at 68, and the destination size at 72 and 76.
    EXPECT_EQ(s32(s, stretch + 24), 0);
    EXPECT_EQ(s32(s, stretch + 28), 0);
    EXPECT_EQ(s32(s, stretch + 40), c.img_w);
    EXPECT_EQ(s32(s, stretch + 44), c.img_h);
    EXPECT_EQ(le32(s, stretch + 68), 0x00CC0020u);
    EXPECT_EQ(s32(s, stretch + 72), c.w);
    EXPECT_EQ(s32(s, stretch + 76), c.h);
    // The DIB is found through the offset stored at byte 48 of the record. dib_pixels assumes the
    // pixel bits follow its 40-byte header directly.
    Picture got = dib_pixels(s, stretch + le32(s, stretch + 48));
    EXPECT_EQ(max_diff(got, pic), 0);

    // Pillow recognises the enhanced metafile header (it takes the bounds
    // as exclusive, so a one-pixel picture has no size for it).
    if (c.w == 1 || c.h == 1)
        return;
    Probe pr = pil_probe(path, false);
    ASSERT_TRUE(pr.ok) << pr.output;
    EXPECT_EQ(pr.get("format"), "WMF");
}

// Cases: the same size, a scaled-up output, and an 8×8 image drawn into one pixel.
INSTANTIATE_TEST_SUITE_P(All, ImageKitEmf,
                         ::testing::Values(EmfCase {31, 17, 31, 17}, EmfCase {31, 17, 600, 800}, EmfCase {8, 8, 1, 1}));

TEST(ImageKitWmf, RecordsAsPublished)
{
    testutil::TempDir dir;
    Picture pic = bars_picture(29, 13);
    CxImage img = to_image(pic);
    img.SetXDPI(200);
    img.SetYDPI(100);
    std::string path = dir.file("a.wmf");
    // A 29×13 image is drawn at 58×39, with different X and Y resolutions so the DIB fields can be
    // told apart.
    ASSERT_TRUE(CxMetafile::WriteWmf(path.c_str(), img, 58, 39));
    std::string s = testutil::read_file(path);
    ASSERT_GE(s.size(), 18u);
    EXPECT_EQ(le16(s, 0), 1u);
    // The header is 9 words, or 18 bytes. Its size field at 6 counts 16-bit words, hence the
    // doubling.
    EXPECT_EQ(le16(s, 2), 9u);
    EXPECT_EQ(le16(s, 4), 0x0300u);
    EXPECT_EQ(le32(s, 6) * 2, s.size());
    EXPECT_EQ(le16(s, 10), 2u);
    // The header states the largest record size in words, and the walk below must find the same
    // value.
    uint32_t max_record = le32(s, 12);

    std::vector<uint32_t> functions;
    size_t pos = 18, stretch = 0;
    uint32_t largest = 0;
    // Each record is a 32-bit word count followed by a 16-bit function, and must be at least 3
    // words and inside the file. The walk stops at function 0, which must end the file exactly.
    while (pos + 6 <= s.size()) {
        uint32_t words = le32(s, pos), fn = le16(s, pos + 4);
        ASSERT_GE(words, 3u);
        ASSERT_LE(pos + words * 2, s.size());
        functions.push_back(fn);
        largest = std::max(largest, words);
        if (fn == 0x0F43)
            stretch = pos;
        pos += words * 2;
        if (fn == 0)
            break;
    }
    EXPECT_EQ(pos, s.size());
    EXPECT_EQ(largest, max_record);
    const std::vector<uint32_t> expected = {0x020B, 0x020C, 0x02FA, 0x012D, 0x02FC, 0x012D,
                                            0x041B, 0x01F0, 0x01F0, 0x0F43, 0x0000};
    EXPECT_EQ(functions, expected);
    ASSERT_NE(stretch, 0u);
    // The parameters run in reverse order: raster operation at 6, source height and width at 12
    // and 14, destination height and width at 20 and 22, and the DIB at 28.
    EXPECT_EQ(le32(s, stretch + 6), 0x00CC0020u);
    EXPECT_EQ(s16(s, stretch + 12), 13);  // source height
    EXPECT_EQ(s16(s, stretch + 14), 29);  // source width
    EXPECT_EQ(s16(s, stretch + 20), 39);  // destination height
    EXPECT_EQ(s16(s, stretch + 22), 58);  // destination width
    size_t dib = stretch + 28;
    // 200 / 0.0254 = 7874 and 100 / 0.0254 = 3937.
    EXPECT_EQ(le32(s, dib + 24), 7874u);  // 200 dpi in pixels per metre
    EXPECT_EQ(le32(s, dib + 28), 3937u);
    EXPECT_EQ(max_diff(dib_pixels(s, dib), pic), 0);

    // All the structural checks above have already run by the time this skips.
    if (!testutil::have_tool("wmf2svg"))
        GTEST_SKIP() << "libwmf's wmf2svg not installed: records checked structurally only";
    auto r = testutil::run("wmf2svg -o " + testutil::quote(dir.file("a.svg")) + " " + testutil::quote(path));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    std::string svg = testutil::read_file(dir.file("a.svg"));
    EXPECT_NE(svg.find("<image"), std::string::npos) << svg.substr(0, 400);
}

// Refusals: an empty image, a zero width, a width beyond 16-bit coordinates and a null path.
// Neither output file may be left behind.
TEST(ImageKitMetafile, RefusedSizes)
{
    testutil::TempDir dir;
    CxImage img = to_image(bars_picture(4, 4));
    CxImage empty;
    EXPECT_FALSE(CxMetafile::WriteEmf(dir.file("a.emf").c_str(), empty, 4, 4));
    EXPECT_FALSE(CxMetafile::WriteEmf(dir.file("a.emf").c_str(), img, 0, 4));
    EXPECT_FALSE(CxMetafile::WriteWmf(dir.file("a.wmf").c_str(), img, 40000, 4));  // 16-bit coordinates
    EXPECT_FALSE(CxMetafile::WriteWmf(nullptr, img, 4, 4));
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.emf")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.wmf")));
}

}  // namespace
