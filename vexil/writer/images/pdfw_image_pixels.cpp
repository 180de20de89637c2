// Images from 8-bit samples in the caller's memory: gray, RGB or CMYK rows
// written as they are (compressed by the output layer), an alpha channel
// beside them as the image's soft mask.

#include "pdfw_document.h"
#include "pdfw_graphics.h"
#include "pdfw_image_table.h"
#include "pdfw_objects.h"

namespace {

// The record of handle image made a gray, RGB or CMYK image of the rows,
// and written; the handle, or -1.
int write_samples(pdfw_context *ctx, int image, int width, int height, int components, const unsigned char *samples,
                  size_t row_bytes, int soft_mask)
{
    pdfw_image *im = &ctx->images[image];
    im->width = static_cast<float>(width);
    im->height = static_cast<float>(height);
    im->bits_per_component = 8;
    im->components = components;
    im->colorspace = components == 1 ? PDFW_CS_DEVICEGRAY : components == 3 ? PDFW_CS_DEVICERGB : PDFW_CS_DEVICECMYK;
    im->soft_mask = soft_mask;
    const size_t row = static_cast<size_t>(width) * static_cast<size_t>(components);
    pdfw_rows_source_setup(&im->source, samples, (static_cast<size_t>(height) - 1) * row_bytes + row, row, row_bytes);
    return pdfw_write_memory_image(ctx, image);
}

}  // namespace

extern "C" int pdfw_open_image_pixels(pdfw_context *ctx, int width, int height, int components,
                                      const unsigned char *samples, size_t row_bytes, const unsigned char *alpha,
                                      size_t alpha_row_bytes)
{
    if (!pdfw_live(ctx))
        return -1;
    // Sides within the writer's limit; the samples are copied row by row
    // from the caller's memory, so no limit of pixels applies.
    const double bytes = static_cast<double>(width) * (components > 0 ? components : 1);
    if (!samples || (components != 1 && components != 3 && components != 4) || !pdfw_image_size_ok(width, height, 0) ||
        (row_bytes != 0 && static_cast<double>(row_bytes) < bytes) ||
        (alpha && alpha_row_bytes != 0 && alpha_row_bytes < static_cast<size_t>(width))) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "pdfw_open_image_pixels: %d x %d pixels of %d components", width, height,
                    components);
        return -1;
    }
    if (row_bytes == 0)
        row_bytes = static_cast<size_t>(width) * static_cast<size_t>(components);
    if (alpha_row_bytes == 0)
        alpha_row_bytes = static_cast<size_t>(width);

    // The alpha first, as a gray image of its own that only the soft mask
    // names: its handle is let go once it is written.
    int soft_mask = 0;
    if (alpha) {
        const int mask = pdfw_take_image_handle(ctx, "pdfw_open_image_pixels");
        if (mask < 0 || write_samples(ctx, mask, width, height, 1, alpha, alpha_row_bytes, 0) < 0)
            return -1;
        soft_mask = pdfw_image_object(ctx, mask);
        pdfw_free_image_record(ctx, &ctx->images[mask]);
        if (soft_mask == 0)
            return -1;
    }
    const int image = pdfw_take_image_handle(ctx, "pdfw_open_image_pixels");
    if (image < 0)
        return -1;
    return write_samples(ctx, image, width, height, components, samples, row_bytes, soft_mask);
}
