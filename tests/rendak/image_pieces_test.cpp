// Pieces of images made as views while a PDF page is drawn: the same pixels
// as cairo's own pieces, held until the page is done.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <string>

#include "image_pieces.h"

namespace {

// An opaque w by h image whose pixels vary with x and y, so a piece taken from the wrong place
// paints differently. For 17 by 11, x*7+y*13 stays at or below 242 and so within its byte. Writing
// the data directly needs cairo_surface_mark_dirty before cairo reads it.
cairo_surface_t *pattern_image(cairo_format_t format, int w, int h)
{
    cairo_surface_t *s = cairo_image_surface_create(format, w, h);
    unsigned char *d = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t v = 0xFF000000u | static_cast<uint32_t>(x * 7 + y * 13) << 8 | static_cast<uint32_t>(x ^ y);
            std::memcpy(d + y * stride + x * 4, &v, 4);
        }
    cairo_surface_mark_dirty(s);
    return s;
}

// The piece painted at 0,0 with a scale and a repeat, as pixels.
std::string painted(cairo_surface_t *piece)
{
    // The 1.5 and 1.25 scale makes cairo filter between pixels, and the repeat tiles the piece
    // across 40 by 30. Both the piece's edges and a fractional origin therefore show in the bytes,
    // which are read only after the flush.
    cairo_surface_t *out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 30);
    cairo_t *cr = cairo_create(out);
    cairo_scale(cr, 1.5, 1.25);
    cairo_pattern_t *p = cairo_pattern_create_for_surface(piece);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    cairo_destroy(cr);
    cairo_surface_flush(out);
    std::string px(reinterpret_cast<const char *>(cairo_image_surface_get_data(out)),
                   static_cast<size_t>(cairo_image_surface_get_stride(out)) * 30);
    cairo_surface_destroy(out);
    return px;
}

// For both formats and each rectangle, the piece made inside an ImagePieceScope must paint the
// same bytes as cairo's own piece and be held by the scope until it ends.
TEST(ImagePieces, ViewsMatchCairosPiecesAndLiveUntilTheScopeEnds)
{
    struct Case {
        double x, y, w, h;
    };
    // The whole image, whole-pixel offsets, and fractional origins and sizes.
    const Case cases[] = {{0, 0, 17, 11}, {0, 1, 17, 10}, {2.5, 1.2, 9.7, 6.6}, {3, 4, 5, 2}, {0.4, 0, 16.6, 11}};
    for (cairo_format_t format : {CAIRO_FORMAT_ARGB32, CAIRO_FORMAT_RGB24}) {
        cairo_surface_t *image = pattern_image(format, 17, 11);
        for (const Case &c : cases) {
            cairo_surface_t *theirs = cairo_surface_create_for_rectangle(image, c.x, c.y, c.w, c.h);
            const std::string expected = painted(theirs);
            cairo_surface_destroy(theirs);
            cairo_surface_t *ours = nullptr;
            {
                rendak::ImagePieceScope scope;
                ours = cairo_surface_create_for_rectangle(image, c.x, c.y, c.w, c.h);
                // A piece of all of the image is the image itself.
                EXPECT_EQ(ours == image, c.w == 17 && c.h == 11 && c.x == 0 && c.y == 0);
                // One reference is the caller's and one the scope's; a piece that is the image
                // itself also carries the image's own reference.
                EXPECT_EQ(cairo_surface_get_reference_count(ours), ours == image ? 3u : 2u) << "held by the scope";
                EXPECT_EQ(painted(ours), expected) << c.x << "," << c.y << " " << c.w << "x" << c.h;
            }
            // Leaving the scope drops exactly the one reference it held.
            EXPECT_EQ(cairo_surface_get_reference_count(ours), ours == image ? 2u : 1u) << "released with the scope";
            cairo_surface_destroy(ours);
        }
        // Every piece has been destroyed by now, so only the reference from pattern_image remains.
        EXPECT_EQ(cairo_surface_get_reference_count(image), 1u);
        cairo_surface_destroy(image);
    }
    // Outside an image, or of something else, cairo makes the piece.
    cairo_surface_t *image = pattern_image(CAIRO_FORMAT_ARGB32, 8, 8);
    rendak::ImagePieceScope scope;
    // 4,4,8,8 runs past the 8 by 8 image, and a count of 1 shows the scope took no reference.
    cairo_surface_t *outside = cairo_surface_create_for_rectangle(image, 4, 4, 8, 8);
    EXPECT_EQ(cairo_surface_get_reference_count(outside), 1u);
    cairo_surface_destroy(outside);
    cairo_surface_destroy(image);
}

}  // namespace
