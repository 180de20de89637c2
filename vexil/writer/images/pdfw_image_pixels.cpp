// Images from samples in the caller's memory: gray, RGB, CMYK or indexed
// rows of 1 to 8 bits a sample, written as they are (compressed by the
// output layer), an 8-bit alpha channel beside them as the image's soft
// mask.

#include "pdfw_document.h"
#include "pdfw_graphics.h"
#include "pdfw_image_table.h"
#include "pdfw_objects.h"

namespace {

// The bytes of a row of width pixels of components samples of bits each.
size_t packed_row_bytes(int width, int components, int bits)
{
    return (static_cast<size_t>(width) * static_cast<size_t>(components) * static_cast<size_t>(bits) + 7) / 8;
}

// The record of handle image made an image of the rows, and written; the
// handle, or -1.  The palette (indexed images) is written with the image
// and is not kept.
int write_samples(pdfw_context *ctx, int image, int width, int height, int components, int bits,
                  const unsigned char *palette, int palette_colors, const unsigned char *samples, size_t row_bytes,
                  int soft_mask)
{
    pdfw_image *im = &ctx->images[image];
    im->width = static_cast<float>(width);
    im->height = static_cast<float>(height);
    im->bits_per_component = bits;
    im->components = components;
    if (palette) {
        im->colorspace = PDFW_CS_INDEXED;
        im->palette = const_cast<unsigned char *>(palette);
        im->palette_size = palette_colors;
    } else {
        im->colorspace = components == 1 ? PDFW_CS_DEVICEGRAY
            : components == 3            ? PDFW_CS_DEVICERGB
                                         : PDFW_CS_DEVICECMYK;
    }
    im->soft_mask = soft_mask;
    const size_t row = packed_row_bytes(width, components, bits);
    pdfw_rows_source_setup(&im->source, samples, (static_cast<size_t>(height) - 1) * row_bytes + row, row, row_bytes);
    const int handle = pdfw_write_memory_image(ctx, image);
    if (handle >= 0) {
        ctx->images[image].palette = nullptr;
        ctx->images[image].palette_size = 0;
    }
    return handle;
}

// pdfw_open_image_packed, its faults reported as those of function.
int open_samples(pdfw_context *ctx, const char *function, int width, int height, int components, int bits_per_component,
                 const unsigned char *palette, int palette_colors, const unsigned char *samples, size_t row_bytes,
                 const unsigned char *alpha, size_t alpha_row_bytes)
{
    if (!pdfw_live(ctx))
        return -1;
    // Sides within the writer's limit; the samples are copied row by row
    // from the caller's memory, so no limit of pixels applies.
    const int bits = bits_per_component;
    const bool bits_ok = bits == 1 || bits == 2 || bits == 4 || bits == 8;
    const bool palette_ok = !palette ||
        (components == 1 && palette_colors >= 1 && palette_colors <= 256 && bits_ok && palette_colors <= 1 << bits);
    if (!samples || (components != 1 && components != 3 && components != 4) || !bits_ok || !palette_ok ||
        !pdfw_image_size_ok(width, height, 0) ||
        (row_bytes != 0 && row_bytes < packed_row_bytes(width, components, bits)) ||
        (alpha && alpha_row_bytes != 0 && alpha_row_bytes < static_cast<size_t>(width))) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "%s: %d x %d pixels of %d components of %d bits", function, width,
                    height, components, bits_per_component);
        return -1;
    }
    if (row_bytes == 0)
        row_bytes = packed_row_bytes(width, components, bits);
    if (alpha_row_bytes == 0)
        alpha_row_bytes = static_cast<size_t>(width);

    // The alpha first, as a gray image of its own that only the soft mask
    // names: its handle is let go once it is written.
    int soft_mask = 0;
    if (alpha) {
        const int mask = pdfw_take_image_handle(ctx, function);
        if (mask < 0 || write_samples(ctx, mask, width, height, 1, 8, nullptr, 0, alpha, alpha_row_bytes, 0) < 0)
            return -1;
        soft_mask = pdfw_image_object(ctx, mask);
        pdfw_free_image_record(ctx, &ctx->images[mask]);
        if (soft_mask == 0)
            return -1;
    }
    const int image = pdfw_take_image_handle(ctx, function);
    if (image < 0)
        return -1;
    return write_samples(ctx, image, width, height, components, bits, palette, palette_colors, samples, row_bytes,
                         soft_mask);
}

}  // namespace

extern "C" int pdfw_open_image_packed(pdfw_context *ctx, int width, int height, int components, int bits_per_component,
                                      const unsigned char *palette, int palette_colors, const unsigned char *samples,
                                      size_t row_bytes, const unsigned char *alpha, size_t alpha_row_bytes)
{
    return open_samples(ctx, "pdfw_open_image_packed", width, height, components, bits_per_component, palette,
                        palette_colors, samples, row_bytes, alpha, alpha_row_bytes);
}

extern "C" int pdfw_open_image_pixels(pdfw_context *ctx, int width, int height, int components,
                                      const unsigned char *samples, size_t row_bytes, const unsigned char *alpha,
                                      size_t alpha_row_bytes)
{
    return open_samples(ctx, "pdfw_open_image_pixels", width, height, components, 8, nullptr, 0, samples, row_bytes,
                        alpha, alpha_row_bytes);
}
