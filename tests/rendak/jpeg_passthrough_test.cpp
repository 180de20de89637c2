// JPEG images left undecoded while a PDF page is drawn: the PDF surface
// writes their bytes and never reads their pixels; anything that does read
// them is noticed, so that the output can be made again with the pixels.
#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <memory>
#include <string>

#include "image_pieces.h"
#include "jpeg_passthrough.h"
#include "package_file.h"
#include "rendak_test_util.h"
#include "xps_document.h"

namespace {

cairo_status_t append(void *closure, const unsigned char *data, unsigned int length)
{
    static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

struct Fixture {
    rendak::PackageFile package;
    rendak::XpsDocument doc;
};

// Draws page 1 of the document into `target` as the PDF output does, with
// the pixels of passed-through JPEG images left undecoded or not, and
// tells whether pixels left undecoded were read.
bool draw_page(Fixture &f, cairo_surface_t *target, bool leave_undecoded, double scale = 1)
{
    rendak::JpegPassThroughScope::reset_undecoded_reads();
    {
        rendak::PageLoader loader(f.doc);
        rendak::JpegPassThroughScope jpegs(leave_undecoded);
        rendak::JpegPassThroughScope::page_starts();
        std::string error;
        std::unique_ptr<rendak::XpsPage> page = loader.load(0, error);
        EXPECT_TRUE(page) << error;
        if (!page)
            return false;
        rendak::ImagePieceScope pieces;
        cairo_t *cr = cairo_create(target);
        cairo_scale(cr, scale, scale);
        EXPECT_TRUE(page->render(cr, error)) << error;
        cairo_show_page(cr);
        cairo_surface_flush(target);
        rendak::JpegPassThroughScope::page_written();
        EXPECT_EQ(jpegs.attached(), 2) << "the colour and the grey JPEG";
        cairo_destroy(cr);
    }
    return rendak::JpegPassThroughScope::undecoded_pixels_read();
}

TEST(JpegPassThrough, PixelsLeftUndecodedAreNotReadByThePdfSurfaceAndNoticedWhenRead)
{
    rendak_test::TempDir dir;
    const std::string xps = dir.file("in.xps");
    RENDAK_MAKE_FIXTURE("jpegimages", xps);
    Fixture f;
    std::string error;
    ASSERT_TRUE(f.package.load(xps, rendak::PackageLimits(), error)) << error;
    ASSERT_TRUE(f.doc.open(f.package, error)) << error;

    // The PDF surface writes the JPEG bytes (the whole image and the piece
    // of it seen through a Viewbox) without reading pixels.
    std::string pdf;
    cairo_surface_t *surface = cairo_pdf_surface_create_for_stream(append, &pdf, 144, 72);
    EXPECT_FALSE(draw_page(f, surface, true));
    cairo_surface_finish(surface);
    EXPECT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
    EXPECT_NE(pdf.find("/DCTDecode"), std::string::npos);

    // Drawn as pixels, the images are read: noticed.  Decoded, the same
    // drawing shows the image (the red quadrant at the top left).
    for (bool leave_undecoded : {true, false}) {
        cairo_surface_t *image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 192, 96);
        EXPECT_EQ(draw_page(f, image, leave_undecoded), leave_undecoded);
        const unsigned char *px =
            cairo_image_surface_get_data(image) + 10 * cairo_image_surface_get_stride(image) + 10 * 4;
        if (!leave_undecoded) {
            EXPECT_GT(px[2], 180) << "red";
            EXPECT_LT(px[1], 80) << "green";
        }
        cairo_surface_destroy(image);
    }
}

}  // namespace
