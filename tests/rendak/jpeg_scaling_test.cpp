// JPEG images decoded at the scale a bitmap page draws them: a large image
// drawn small is decoded at a fraction of its size, one drawn at or above
// its size (or in a way whose scale is not plain) at full size, and the
// page looks as it does with every image decoded whole.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "jpeg_passthrough.h"
#include "package_file.h"
#include "rendak_test_util.h"
#include "xps_document.h"

namespace {

constexpr int kDpi = 150;

using Sizes = std::map<std::pair<int, int>, std::pair<int, int>>;  // image pixels -> pixels decoded

// Draws page 1 as the bitmap output does, the JPEG images decoded for
// `needs` (null: at full size).
cairo_surface_t *draw(const rendak::XpsDocument &doc, const std::vector<rendak::JpegNeed> *needs, Sizes &sizes)
{
    rendak::JpegScaleScope scale(needs);
    rendak::PageLoader loader(doc);
    std::string error;
    std::unique_ptr<rendak::XpsPage> page = loader.load(0, error);
    EXPECT_TRUE(page) << error;
    if (!page)
        return nullptr;
    cairo_surface_t *image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(page->width() * kDpi / 96),
                                                        static_cast<int>(page->height() * kDpi / 96));
    cairo_t *cr = cairo_create(image);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, kDpi / 96.0, kDpi / 96.0);
    EXPECT_TRUE(page->render(cr, error)) << error;
    cairo_destroy(cr);
    cairo_surface_flush(image);
    for (const rendak::JpegScaleScope::Decode &d : scale.decodes())
        sizes[{d.width, d.height}] = {d.decoded_width, d.decoded_height};
    return image;
}

TEST(JpegScaling, ImagesDrawnSmallAreDecodedAtTheirDrawnScaleAndLookTheSame)
{
    rendak_test::TempDir dir;
    const std::string xps = dir.file("in.xps");
    RENDAK_MAKE_FIXTURE("jpegscale", xps);
    rendak::PackageFile package;
    rendak::BitmapScale bitmap;
    bitmap.x = bitmap.y = kDpi / 96.0;
    std::string error;
    ASSERT_TRUE(package.load(xps, rendak::PackageLimits(), error, bitmap)) << error;
    rendak::XpsDocument doc;
    ASSERT_TRUE(doc.open(package, error)) << error;
    ASSERT_NE(doc.page_jpegs(0), nullptr);

    Sizes scaled, whole;
    cairo_surface_t *a = draw(doc, doc.page_jpegs(0), scaled);
    cairo_surface_t *b = draw(doc, nullptr, whole);
    ASSERT_TRUE(a != nullptr && b != nullptr);

    struct Case {
        const char *what;
        std::pair<int, int> image, decoded;
    } cases[] = {
        // 100 x 75 units at 150 dpi need 157 x 118 pixels (and two more): 2/8
        {"800 x 600 drawn at an eighth", {800, 600}, {200, 150}},
        {"drawn larger than its size", {64, 48}, {64, 48}},
        // 72 dpi: the density is scaled with the pixels (18 dpi)
        {"720 x 540 at 72 dpi drawn small", {720, 540}, {180, 135}},
        {"drawn small and at its size", {400, 300}, {400, 300}},
        {"rotated", {480, 360}, {480, 360}},
        {"tiled", {560, 420}, {560, 420}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(scaled.count(c.image), 1u);
        EXPECT_EQ(scaled[c.image], c.decoded);
        EXPECT_EQ(whole[c.image], c.image);
    }

    // The page is the same but for resampling: no pixel far off, few that differ.
    const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
    const int stride = cairo_image_surface_get_stride(a);
    const unsigned char *pa = cairo_image_surface_get_data(a), *pb = cairo_image_surface_get_data(b);
    long differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 4; ++x)
            if (std::abs(pa[y * stride + x] - pb[y * stride + x]) > 48)
                ++differing;
    EXPECT_LT(differing, static_cast<long>(w) * h * 4 / 200) << "more than 0.5 % of the samples differ";
    cairo_surface_destroy(a);
    cairo_surface_destroy(b);
}

// Without bitmap output nothing is known of the drawn scale.
TEST(JpegScaling, PdfOutputKnowsNoScale)
{
    rendak_test::TempDir dir;
    const std::string xps = dir.file("in.xps");
    RENDAK_MAKE_FIXTURE("jpegscale", xps);
    rendak::PackageFile package;
    std::string error;
    ASSERT_TRUE(package.load(xps, rendak::PackageLimits(), error)) << error;
    rendak::XpsDocument doc;
    ASSERT_TRUE(doc.open(package, error)) << error;
    EXPECT_EQ(doc.page_jpegs(0), nullptr);
}

}  // namespace
