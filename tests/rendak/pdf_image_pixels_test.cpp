// JPEG images the PDF writer does not copy as they are: their pixels are
// written whole, at the image's own size, however small the image is drawn
// (a reduced decoding only checks the data of one that is copied), and one
// whose data does not decode fails the document instead of leaving a blank.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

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

// An arithmetic-coded JPEG of 64 x 64 pixels drawn 8 units wide: decoded,
// never copied, and written with all its pixels.
TEST(PdfImagePixels, JpegNotCopiedIsWrittenAtItsFullSize)
{
    if (!have_pikepdf())
        GTEST_SKIP() << "pikepdf is not installed";
    TempDir dir;
    const std::string xps = dir.file("in.xps"), pdf = dir.file("out.pdf");
    rendak_test::write_xps(xps,
                           "<Path Data=\"" + rendak_test::rect(10, 10, 8, 8) +
                               "\"><Path.Fill><ImageBrush ImageSource=\"/a.jpg\" Viewbox=\"0,0,64,64\" "
                               "ViewboxUnits=\"Absolute\" Viewport=\"10,10,8,8\" ViewportUnits=\"Absolute\"/>"
                               "</Path.Fill></Path>",
                           {{"a.jpg", make_jpeg(64, true)}});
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

}  // namespace
