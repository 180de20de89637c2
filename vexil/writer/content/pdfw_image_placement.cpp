// Images drawn on a page: each strip of an image placed with "q cm Do Q" in
// the open content stream, its XObject entry (and its mask's) marked used on
// the page.  The image table and the XObjects themselves are the images
// module's (images/pdfw_image_table.cpp).

#include <math.h>

#include "pdfw_document.h"
#include "pdfw_content.h"
#include "pdfw_image_table.h"

namespace {

void mark_used(pdfw_context *ctx, int entry)
{
    if (entry >= 0 && entry < ctx->xobject_count)
        ctx->xobjects[entry].flags |= PDFW_XOBJECT_USED;
}

}  // namespace

void pdfw_place_image_strips(pdfw_context *ctx, int image, float x, float y, float scale)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_image *im = pdfw_image_at(ctx, image);
    if (!im) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "image handle %d", image);
        return;
    }
    // On a page, inside a path or not: the path is the content state's to
    // refuse (below), reported once.
    if (!pdfw_check_scope(ctx, PDFW_SCOPE_PAGE | PDFW_SCOPE_PATH, "pdfw_place_image"))
        return;  // no page to draw on
    if (!(fabsf(scale) >= 0.000015f))
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "image scale %f", isfinite(scale) ? static_cast<double>(scale) : 0.0);

    if (pdfw_get_content_state(ctx) == PDFW_CONTENT_PATH) {
        pdfw_content_writable(ctx, "image");  // reported: "q cm Do Q" cannot go inside a path
        return;
    }

    switch (im->colorspace) {
    case PDFW_CS_DEVICEGRAY:
    case PDFW_IMAGE_MASK:
        ctx->procset |= 1;
        break;
    case PDFW_CS_DEVICERGB:
    case PDFW_CS_DEVICECMYK:
        ctx->procset |= 2;
        break;
    case PDFW_CS_INDEXED:
        ctx->procset |= 2 | 4;
        break;
    default:
        break;
    }

    pdfw_end_text(ctx);
    if (pdfw_get_content_state(ctx) == PDFW_CONTENT_CLOSED)
        pdfw_begin_content_stream(ctx);

    int height = pdfw_image_pixels(im->height);
    if (im->strips == 1)
        im->rows_per_strip = height;
    if (height <= 0)
        return;
    int rows = im->rows_per_strip > 0 ? im->rows_per_strip : height;
    int entry = im->first_xobject;
    int mask_entry = -1;
    if (im->mask != -1) {
        const pdfw_image *m = pdfw_image_at(ctx, im->mask);
        if (m)
            mask_entry = m->first_xobject;
    }
    for (int y0 = 0; y0 < height; y0 += rows, ++entry) {
        if (entry < 0 || entry >= ctx->xobject_count) {
            pdfw_report(ctx, PDFW_REPORT_INTERNAL, "image %d strip entry %d", image, entry);
            return;
        }
        int g = rows < height - y0 ? rows : height - y0;
        pdfw_puts(ctx, "q ");
        const float m[6] = {scale * im->width,
                            0,
                            0,
                            scale * static_cast<float>(g),
                            x,
                            scale * (im->height - static_cast<float>(y0) - static_cast<float>(g)) + y};
        pdfw_concat(ctx, m);
        pdfw_printf(ctx, "/I%s%d Do ", ctx->resource_tag, entry);
        mark_used(ctx, entry);
        if (mask_entry >= 0)
            mark_used(ctx, mask_entry);
        pdfw_puts(ctx, "Q ");
        if (rows >= height - y0)
            break;  // that was the last strip
    }
}

extern "C" {

void pdfw_place_image(pdfw_context *ctx, int image, float x, float y, float scale)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_place_image_strips(ctx, image, x, y, scale);
}

}  // extern "C"
