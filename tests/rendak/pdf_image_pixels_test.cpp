// JPEG images the PDF writer does not copy as they are: their pixels are
// written whole, at the image's own size, however small the image is drawn
// (a reduced decoding only checks the data of one that is copied), and one
// whose data does not decode fails the document instead of leaving a blank.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "device/pdf_device.h"
#include "graphics/image_decode.h"
#include "rendak_test_util.h"

namespace {

using rendak_test::make_jpeg;
using rendak_test::run_command;
using rendak_test::TempDir;

// "WIDTH HEIGHT FILTER" of each image XObject of `pdf`, one a line (pikepdf).
std::string pdf_images(const std::string &pdf)
{
    const char *script = "import sys, pikepdf\n"
                         "with pikepdf.open(sys.argv[1]) as pdf:\n"
                         "    for o in pdf.objects:\n"
                         "        if isinstance(o, pikepdf.Stream) and o.get('/Subtype') == '/Image':\n"
                         "            f = o.get('/Filter')\n"
                         "            f = f[0] if isinstance(f, pikepdf.Array) else f\n"
                         "            print(int(o.Width), int(o.Height), str(f) if f is not None else '-')\n";
    const auto r = run_command({"/usr/bin/python3", "-c", script, pdf});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

bool have_pikepdf() { return run_command({"/usr/bin/python3", "-c", "import pikepdf"}).status == 0; }

// A page showing image part `name`, `pixels` a side, over a square of
// `size` units at (10, 10).
std::string image_page(const std::string &name, int pixels, int size)
{
    const std::string s = std::to_string(size), p = std::to_string(pixels);
    return "<Path Data=\"" + rendak_test::rect(10, 10, size, size) + "\"><Path.Fill><ImageBrush ImageSource=\"/" +
        name + "\" Viewbox=\"0,0," + p + "," + p + "\" ViewboxUnits=\"Absolute\" Viewport=\"10,10," + s + "," + s +
        "\" ViewportUnits=\"Absolute\"/></Path.Fill></Path>";
}

// An arithmetic-coded JPEG of 64 x 64 pixels drawn 8 units wide: decoded,
// never copied, and written with all its pixels.
TEST(PdfImagePixels, JpegNotCopiedIsWrittenAtItsFullSize)
{
    if (!have_pikepdf())
        GTEST_SKIP() << "pikepdf is not installed";
    TempDir dir;
    const std::string xps = dir.file("in.xps"), pdf = dir.file("out.pdf");
    rendak_test::write_xps(xps, image_page("a.jpg", 64, 8), {{"a.jpg", make_jpeg(64, true)}});
    ASSERT_EQ(rendak_test::convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, xps}), 0);
    const std::string images = pdf_images(pdf);
    EXPECT_EQ(images.substr(0, 6), "64 64 ") << images;
    EXPECT_EQ(images.find("DCTDecode"), std::string::npos) << images;
    EXPECT_EQ(run_command({"qpdf", "--check", pdf}).status, 0);
}

// Writes one page showing `image` through the PDF device into `pdf`;
// returns the device's failure ("" when the page was written).
std::string write_page(const std::string &pdf, const std::shared_ptr<const rendak::DecodedImage> &image)
{
    FILE *f = std::fopen(pdf.c_str(), "wb");
    if (f == nullptr)
        return "cannot create " + pdf;
    rendak::PdfDocumentWriter doc;
    std::string error;
    if (doc.open(f, rendak::PdfSecurity(), error)) {
        rendak::PdfDevice page(doc, 100, 100);
        page.image(image);
        if (page.finish_page(error))
            doc.close(error);
    }
    std::fclose(f);
    return error;
}

// Pixels held at an eighth (as for a JPEG the device would copy) beside
// bytes the writer refuses to copy: decoded again whole; bytes that do not
// decode fail the page.
TEST(PdfImagePixels, ReducedPixelsAreDecodedAgainWhole)
{
    if (!have_pikepdf())
        GTEST_SKIP() << "pikepdf is not installed";
    auto reduced = std::make_shared<rendak::DecodedImage>();
    std::string error;
    ASSERT_TRUE(rendak::decode_image(make_jpeg(64), *reduced, error, 8)) << error;
    ASSERT_EQ(reduced->width, 8);
    ASSERT_EQ(reduced->source_width, 64);
    reduced->id = "/a.jpg";
    reduced->jpeg = make_jpeg(64, true);
    TempDir dir;
    const std::string pdf = dir.file("out.pdf");
    EXPECT_EQ(write_page(pdf, reduced), "");
    EXPECT_EQ(pdf_images(pdf), "64 64 /FlateDecode\n");

    // The frame's precision made 12 bits, which neither copies nor decodes.
    auto broken = std::make_shared<rendak::DecodedImage>(*reduced);
    const size_t sof = broken->jpeg.find("\xff\xc9");
    ASSERT_NE(sof, std::string::npos);
    broken->jpeg[sof + 4] = 12;
    EXPECT_NE(write_page(dir.file("broken.pdf"), broken).find("image /a.jpg cannot be written whole"),
              std::string::npos);
}

// An opaque image decoded for a PDF is held as the samples the PDF takes,
// gray levels or red, green and blue, not as pixel words; one with an alpha
// channel (even where all of it is opaque), and any decoded for a bitmap,
// as pixel words.
TEST(PdfImagePixels, OpaqueImagesHeldAsTheirSamples)
{
    const int n = 30;
    std::vector<uint8_t> rgb = rendak_test::quadrants(n), gray(n * n), rgba;
    for (int i = 0; i < n * n; ++i) {
        gray[i] = static_cast<uint8_t>(i * 7);
        for (int k = 0; k < 3; ++k)
            rgba.push_back(rgb[3 * i + k]);
        rgba.push_back(i % 2 ? 255 : 0);
    }
    std::vector<uint8_t> opaque_rgba(rgba);
    for (int i = 0; i < n * n; ++i)
        opaque_rgba[4 * i + 3] = 255;
    // Levels of 1 and 2 bits, and their rows packed (30 levels of a bit
    // take 4 bytes a row, of 2 bits 8: the last bits of each are spare).
    std::vector<uint8_t> bits1(n * n), bits2(n * n), packed1, packed2;
    for (int i = 0; i < n * n; ++i) {
        bits1[i] = static_cast<uint8_t>(i % 3 == 0);
        bits2[i] = static_cast<uint8_t>(i % 4);
    }
    for (int depth : {1, 2})
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; x += 8 / depth) {
                unsigned byte = 0;
                for (int k = 0; k < 8 / depth; ++k)
                    byte = byte << depth | (x + k < n ? (depth == 1 ? bits1 : bits2)[y * n + x + k] : 0);
                (depth == 1 ? packed1 : packed2).push_back(static_cast<uint8_t>(byte));
            }
    struct Case {
        const char *label;
        std::string data;
        const std::vector<uint8_t> *held;  // what a PDF's decoding holds (null: pixel words)
        bool gray;
        bool opaque = true;
        int gray_bits = 8;  // of the levels held
    } cases[] = {
        {"RGB TIFF in strips", rendak_test::make_tiff(n, n, 3, rgb, 4), &rgb, false},
        {"RGB TIFF of one strip", rendak_test::make_tiff(n, n, 3, rgb, n), &rgb, false},
        {"gray TIFF", rendak_test::make_tiff(n, n, 1, gray, 7), &gray, true},
        {"RGBA TIFF, opaque", rendak_test::make_tiff(n, n, 4, opaque_rgba, 5), nullptr, false},
        {"RGBA TIFF", rendak_test::make_tiff(n, n, 4, rgba, 5), nullptr, false, false},
        {"RGB PNG", rendak_test::make_png(n, n, 3, rgb), &rgb, false},
        {"gray PNG", rendak_test::make_png(n, n, 1, gray), &gray, true},
        {"gray PNG of 1 bit, its rows' spare bits set", rendak_test::make_gray_png(n, n, 1, bits1, true), &packed1,
         true, true, 1},
        {"gray PNG of 2 bits", rendak_test::make_gray_png(n, n, 2, bits2), &packed2, true, true, 2},
        {"RGBA PNG, opaque", rendak_test::make_png(n, n, 4, opaque_rgba), nullptr, false},
        {"RGBA PNG", rendak_test::make_png(n, n, 4, rgba), nullptr, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        for (int reduce : {0, 1}) {
            rendak::DecodedImage img;
            std::string error;
            ASSERT_TRUE(rendak::decode_image(c.data, img, error, reduce)) << error;
            EXPECT_EQ(img.width, n);
            EXPECT_EQ(img.height, n);
            if (reduce == 0 && c.held != nullptr) {
                EXPECT_TRUE(img.opaque);
                EXPECT_TRUE(img.pixels.empty());
                EXPECT_EQ(c.gray ? img.gray : img.rgb, *c.held);
                EXPECT_EQ(img.gray_bits, c.gray_bits);
                EXPECT_TRUE((c.gray ? img.rgb : img.gray).empty());
                continue;
            }
            ASSERT_EQ(img.pixels.size(), static_cast<size_t>(n * n));
            EXPECT_TRUE(img.gray.empty() && img.rgb.empty());
            EXPECT_EQ(img.opaque, c.opaque);
            // The words: premultiplied, red, green and blue where opaque.
            for (int i = 0; i < n * n; ++i) {
                const uint32_t p = img.pixels[i];
                const bool shown = c.opaque || i % 2;
                uint32_t want =
                    0xFF000000u | uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
                if (c.gray)
                    want = 0xFF000000u |
                        (c.gray_bits == 1       ? 0xFFFFFFu * bits1[i]
                             : c.gray_bits == 2 ? 0x555555u * bits2[i]
                                                : 0x010101u * gray[i]);
                if (!shown)
                    want = 0;
                ASSERT_EQ(p, want) << "pixel " << i;
            }
        }
    }
}

// A TIFF image written to a PDF is read a band of strips at a time: one
// whose data gives out in its last strip, or does not decompress, fails
// the document, and no PDF is left.
TEST(PdfImagePixels, DamagedTiffFailsTheDocument)
{
    const int n = 40;
    const std::vector<uint8_t> rgb = rendak_test::quadrants(n);
    struct Case {
        const char *label;
        std::string tiff;
    } cases[] = {
        {"the last strip short", rendak_test::make_tiff(n, n, 3, rgb, 3, 1, 7)},
        {"the strips not LZW data", rendak_test::make_tiff(n, n, 3, rgb, 3, 5)},
        {"a gray image's last strip short",
         rendak_test::make_tiff(n, n, 1, std::vector<uint8_t>(n * n, 0x80), 8, 1, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string xps = dir.file("in.xps"), pdf = dir.file("out.pdf");
        rendak_test::write_xps(xps, image_page("a.tif", n, n), {{"a.tif", c.tiff}});
        EXPECT_NE(rendak_test::convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, xps}), 0);
        EXPECT_FALSE(rendak_test::file_exists(pdf));
    }
}

}  // namespace
