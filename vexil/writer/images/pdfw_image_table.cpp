// The image table and the XObject table: opening an image file through its
// reader, writing image XObjects (with their length objects and palette
// streams), and listing the XObjects used on a page
// in its resources, new or merged into an existing page's.

#include <math.h>
#include <string.h>
#include <strings.h>

#include "pdfw_document.h"
#include "pdfw_graphics.h"
#include "pdfw_image_table.h"
#include "pdfw_objects.h"

extern "C" {
// Indexed by an image's filter code. The writer names only codes 1 to 5, so entry 0, meaning no
// filter, is never printed.
const char *const PDFW_IMAGE_FILTERS[6] = {"",          "LZWDecode",  "RunLengthDecode", "CCITTFaxDecode",
                                           "DCTDecode", "FlateDecode"};
}

namespace {

// Starting size of the image table. pdfw_grow_images doubles it when no record is free.
constexpr int kImageCapacity = 16;
// Starting size of the XObject table. pdfw_add_xobject doubles it when every entry is taken.
constexpr int kXObjectCapacity = 16;

// True while a page or a path inside it is open. pdfw_write_image_xobject uses this to decide
// whether the suspended content stream must be resumed afterwards.
bool in_page(const pdfw_context *ctx) { return (pdfw_current_scope(ctx) & (PDFW_SCOPE_PAGE | PDFW_SCOPE_PATH)) != 0; }

// False when the table was never allocated. Otherwise true as soon as one entry carries the used
// flag, which tells the resource writer whether an /XObject dictionary is needed for the page.
bool any_used(const pdfw_context *ctx)
{
    if (!ctx->xobjects)
        return false;
    for (int i = 0; i < ctx->xobject_count; ++i)
        if (ctx->xobjects[i].flags & PDFW_XOBJECT_USED)
            return true;
    return false;
}

// "/I<tag><index> <object> 0 R " for every entry used on the page.
void used_entries(pdfw_context *ctx, pdfw_text *entries)
{
    // Each name is the entry's table index after the tag. With tag "A", entry 3 is listed as /IA3,
    // so names stay unique across the document.
    for (int i = 0; i < ctx->xobject_count; ++i)
        if (ctx->xobjects[i].flags & PDFW_XOBJECT_USED)
            pdfw_text_printf(entries, "/I%s%d %ld 0 R ", ctx->resource_tag, i,
                             pdfw_written(ctx, ctx->xobjects[i].object));
}

// Clears only the used bit and keeps PDFW_XOBJECT_DEFINED and any other flags. Entries therefore
// stay defined while the next page starts with none listed.
void clear_used(pdfw_context *ctx)
{
    for (int i = 0; i < ctx->xobject_count; ++i)
        ctx->xobjects[i].flags &= ~PDFW_XOBJECT_USED;
}

// The length object of a stream: "<n> 0 obj <length> endobj ".
void write_length_object(pdfw_context *ctx, int object, int64_t length)
{
    // A stream's /Length refers to this object because the length is only known after the body is
    // written. Nothing is written when the object cannot be begun.
    if (pdfw_begin_object(ctx, object)) {
        pdfw_printf(ctx, "%lld ", static_cast<long long>(length));
        pdfw_puts(ctx, "endobj ");
    }
}

// The palette stream of an indexed image: palette_size x 3 bytes.
void write_palette_object(pdfw_context *ctx, pdfw_image *im)
{
    if (!pdfw_begin_object(ctx, im->palette_object))
        return;
    // The count is clamped to 1..256, so the stream holds at most 768 bytes. That fits the zero
    // buffer, and the count is always hival + 1 as written by write_colorspace_entry; 16 entries
    // give hival 15 and 48 bytes.
    int entries = im->palette_size;
    if (entries < 1)
        entries = 1;
    if (entries > 256)
        entries = 256;
    unsigned char zeros[768];
    const unsigned char *bytes = im->palette;
    // Without palette bytes, black entries are written so the stream still holds as many entries
    // as /Indexed declares.
    if (!bytes) {
        memset(zeros, 0, sizeof zeros);
        bytes = zeros;
    }
    pdfw_puts(ctx, " <<");
    if (ctx->compression > 0)
        pdfw_puts(ctx, "/Filter[/FlateDecode] ");
    // The length object is numbered before the body and written after it, once the byte count is
    // measured between the two pdfw_tell calls.
    int length_object = pdfw_alloc_object_number(ctx);
    pdfw_printf(ctx, "/Length %ld 0 R ", pdfw_written(ctx, length_object));
    pdfw_puts(ctx, ">> ");
    pdfw_puts(ctx, " stream\r\n");
    int64_t start = pdfw_tell(ctx);
    pdfw_data_source palette;
    pdfw_memory_source_setup(&palette, bytes, static_cast<size_t>(entries) * 3);
    pdfw_copy_source_compressed(ctx, &palette, im->palette_object, 0);
    int64_t length = pdfw_tell(ctx) - start;
    // The CR ends the body, so the measured length excludes the line end before endstream.
    pdfw_puts(ctx, "\rendstream ");
    pdfw_puts(ctx, "endobj ");
    write_length_object(ctx, length_object, length);
}

}  // namespace

// The negated test sends NaN, zero and negatives to 0. Values from 2^31 - 1 upwards are clamped to
// it, and everything else is truncated: 12.7 gives 12.
int pdfw_image_pixels(float value)
{
    if (!(value > 0))
        return 0;
    if (value >= 2147483647.0f)
        return 2147483647;
    return static_cast<int>(value);
}

// ---- tables ----------------------------------------------------------------

pdfw_image *pdfw_image_at(pdfw_context *ctx, int image)
{
    // A handle out of range, or a record not in use, gives null, so a closed image reads as an
    // invalid handle.
    if (!pdfw_live(ctx) || !ctx->images || image < 0 || image >= ctx->image_capacity)
        return nullptr;
    pdfw_image *im = &ctx->images[image];
    return im->in_use ? im : nullptr;
}

void pdfw_init_image_record(pdfw_image *image)
{
    if (!image)
        return;
    // After zeroing, mask -1 means no mask image and predictor 1 means no predictor entry.
    // palette_object -1 makes write_colorspace_entry number a palette on first use.
    memset(image, 0, sizeof *image);
    image->mask = -1;
    image->predictor = 1;
    image->strips = 1;
    image->rows_per_strip = 1;
    image->palette_object = -1;
}

void pdfw_free_image_record(pdfw_context *ctx, pdfw_image *image)
{
    if (!image)
        return;
    // Covers readers that returned without closing their file. The record is then reset to
    // defaults, which clears in_use.
    if (image->file)
        fclose(image->file);  // a reader that left it open
    image->file = nullptr;
    pdfw_free(ctx, image->decode_parms);
    pdfw_free(ctx, image->name);
    pdfw_init_image_record(image);
}

void pdfw_init_images(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    // Any earlier table is released first. If the allocation fails, images stays null and capacity
    // 0, and every later lookup fails.
    pdfw_free_images(ctx);
    ctx->images = static_cast<pdfw_image *>(pdfw_alloc(ctx, sizeof(pdfw_image) * kImageCapacity));
    if (!ctx->images)
        return;
    ctx->image_capacity = kImageCapacity;
    for (int i = 0; i < kImageCapacity; ++i)
        pdfw_init_image_record(&ctx->images[i]);
}

void pdfw_grow_images(pdfw_context *ctx)
{
    // Growth stops once the capacity passes 2^24. A failed realloc leaves the table as it was, and
    // callers detect this by comparing the capacity. Because realloc may move the array, callers
    // take &ctx->images[i] again after anything that can grow it.
    if (!pdfw_live(ctx) || !ctx->images || ctx->image_capacity > (1 << 24))
        return;
    size_t old = static_cast<size_t>(ctx->image_capacity);
    pdfw_image *grown = static_cast<pdfw_image *>(pdfw_realloc(ctx, ctx->images, sizeof(pdfw_image) * old * 2));
    if (!grown)
        return;
    for (size_t i = old; i < old * 2; ++i)
        pdfw_init_image_record(&grown[i]);
    ctx->images = grown;
    ctx->image_capacity = static_cast<int>(old * 2);
}

void pdfw_free_images(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    // Only records that hold something are freed; untouched records need nothing released.
    if (ctx->images)
        for (int i = 0; i < ctx->image_capacity; ++i)
            if (ctx->images[i].in_use || ctx->images[i].name || ctx->images[i].decode_parms || ctx->images[i].file)
                pdfw_free_image_record(ctx, &ctx->images[i]);
    pdfw_free(ctx, ctx->images);
    ctx->images = nullptr;
    ctx->image_capacity = 0;
}

void pdfw_close_image_checked(pdfw_context *ctx, int image)
{
    if (!pdfw_live(ctx))
        return;
    // A bad handle is reported and nothing is freed.
    pdfw_image *im = pdfw_image_at(ctx, image);
    if (!im) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "image handle %d", image);
        return;
    }
    pdfw_free_image_record(ctx, im);
}

void pdfw_init_xobjects(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    // An existing allocation is kept and reused. Only the count and the flags are reset for the
    // new document.
    if (!ctx->xobjects) {
        ctx->xobjects =
            static_cast<pdfw_xobject_entry *>(pdfw_zalloc(ctx, sizeof(pdfw_xobject_entry) * kXObjectCapacity));
        ctx->xobject_capacity = ctx->xobjects ? kXObjectCapacity : 0;
    }
    ctx->xobject_count = 0;
    for (int i = 0; i < ctx->xobject_capacity; ++i)
        ctx->xobjects[i].flags = 0;
}

// Returns the new entry's index, or -1. An object of 0 begins a new object at once and records its
// number. The entry starts as defined but not used on any page.
int pdfw_add_xobject(pdfw_context *ctx, int kind, int object)
{
    if (!pdfw_live(ctx) || !ctx->xobjects)
        return -1;
    if (ctx->xobject_count >= ctx->xobject_capacity) {
        // Growth stops past 2^26 entries, keeping old * 2 within int.
        if (ctx->xobject_capacity > (1 << 26))
            return -1;
        size_t old = static_cast<size_t>(ctx->xobject_capacity);
        auto *grown = static_cast<pdfw_xobject_entry *>(
            pdfw_grow_array(ctx, ctx->xobjects, old, old * 2, sizeof(pdfw_xobject_entry)));
        if (!grown)
            return -1;
        ctx->xobjects = grown;
        ctx->xobject_capacity = static_cast<int>(old * 2);
    }
    if (object == 0) {
        object = pdfw_begin_object(ctx, 0);
        if (object == 0)
            return -1;
    }
    int index = ctx->xobject_count++;
    pdfw_xobject_entry &e = ctx->xobjects[index];
    e.object = object;
    e.flags = PDFW_XOBJECT_DEFINED;
    e.kind = kind;
    return index;
}

void pdfw_free_xobjects(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_free(ctx, ctx->xobjects);
    ctx->xobjects = nullptr;
    ctx->xobject_capacity = ctx->xobject_count = 0;
}

// ---- helpers shared by the readers --------------------------------------------

int pdfw_image_mask_handle(pdfw_context *ctx, int value)
{
    // Returns -1 for no mask when the value is negative, and -2 when the handle is not an in-use,
    // single-strip stencil mask. Otherwise the handle itself is returned. Readers refuse an option
    // that gives -2.
    if (value < 0)
        return -1;
    const pdfw_image *m = pdfw_image_at(ctx, value);
    if (!m || m->strips != 1 || m->colorspace != PDFW_IMAGE_MASK)
        return -2;
    return value;
}

int pdfw_image_take_name(pdfw_context *ctx, pdfw_image *image, const char *filename)
{
    // in_use is set even when the copy fails. pdfw_read_image clears it again when the reader
    // returns a negative result.
    image->in_use = 1;
    pdfw_free(ctx, image->name);
    image->name = pdfw_strdup(ctx, filename);
    return image->name != nullptr;
}

FILE *pdfw_image_open_file(const char *filename)
{
    // A null or empty name gives null without touching the file system.
    if (!filename || !*filename)
        return nullptr;
#if defined(_WIN32)
    FILE *f = nullptr;
    return fopen_s(&f, filename, "rb") == 0 ? f : nullptr;
#else
    return fopen(filename, "rb");
#endif
}

// The negated test also rejects NaN sides. The pixel-count limit applies only when bytes_per_pixel
// is positive, so a caller passing 0 has only the sides checked.
int pdfw_image_size_ok(double width, double height, double bytes_per_pixel)
{
    if (!(width >= 1 && height >= 1 && width <= PDFW_IMAGE_MAX_SIDE && height <= PDFW_IMAGE_MAX_SIDE))
        return 0;
    if (bytes_per_pixel > 0 && width * height > static_cast<double>(PDFW_IMAGE_MAX_PIXELS))
        return 0;
    return 1;
}

int pdfw_read_image(pdfw_context *ctx, int image, const char *filename, const char *option, int value,
                    const pdfw_image_reader *reader)
{
    if (!pdfw_live(ctx) || !ctx->images || image < 0 || image >= ctx->image_capacity || !filename || !reader)
        return -1;
    // The reader's state is zeroed and sized by the reader. It lives only for this call, so the
    // image's data source must be drained, and the XObject written, inside open.
    void *state = pdfw_zalloc(ctx, reader->state_size);
    if (!state)
        return -1;
    pdfw_image *im = &ctx->images[image];
    im->reader = state;
    memset(&im->source, 0, sizeof im->source);
    im->source.init = reader->source_init;
    im->source.fill = reader->source_fill;
    im->source.term = reader->source_term;
    // The source callbacks find the record through private_data.
    im->source.private_data = im;
    int result = reader->open(ctx, image, state, filename, option ? option : "", value);
    // The reader may have moved the table: the record is taken again.
    im = &ctx->images[image];
    // Release runs on success and failure alike. Then the file is closed here, whatever the reader
    // left open.
    if (reader->release)
        reader->release(ctx, im, state);
    if (im->file)
        fclose(im->file);
    im->file = nullptr;
    im->reader = nullptr;
    im->source.private_data = nullptr;
    pdfw_free(ctx, state);
    // A failed open leaves the record unused; the caller frees its name and other fields.
    if (result < 0)
        im->in_use = 0;
    return result;
}

long pdfw_read_be32(FILE *file)
{
    long value = 0;
    // Reads four bytes big-endian: 00 00 00 0D gives 13. Any end of file gives -1, so callers must
    // treat negatives as failure.
    for (int i = 0; i < 4; ++i) {
        int c = getc(file);
        if (c == EOF)
            return -1;
        value = (value << 8) | c;
    }
    return value;
}

// ---- writing an XObject ----------------------------------------------------------

namespace {

// The image's transparency: a colour-key /Mask of the key's components, a
// stencil mask image, and the soft mask.
void write_mask_entries(pdfw_context *ctx, const pdfw_image *im)
{
    const unsigned char *k = im->transparent_key;
    // A colour key takes precedence over a mask image. Each component is written as the range [k
    // k], so only that exact value is masked: one pair for gray, indexed and document spaces,
    // three for RGB and four for CMYK.
    if (im->transparent) {
        if (im->colorspace == PDFW_CS_DEVICEGRAY || im->colorspace == PDFW_CS_INDEXED ||
            im->colorspace >= PDFW_IMAGE_DOCUMENT_SPACE)
            pdfw_printf(ctx, "/Mask[%d %d] ", k[0], k[0]);
        else if (im->colorspace == PDFW_CS_DEVICERGB)
            pdfw_printf(ctx, "/Mask[%d %d %d %d %d %d] ", k[0], k[0], k[1], k[1], k[2], k[2]);
        else if (im->colorspace == PDFW_CS_DEVICECMYK)
            pdfw_printf(ctx, "/Mask[%d %d %d %d %d %d %d %d] ", k[0], k[0], k[1], k[1], k[2], k[2], k[3], k[3]);
        else
            pdfw_report(ctx, PDFW_REPORT_INTERNAL, "colour key for colour space %d", im->colorspace);
    } else if (im->mask != -1) {
        const pdfw_image *m = pdfw_image_at(ctx, im->mask);
        // The mask image must already have been written as an XObject, or an internal fault is
        // reported instead of a dangling reference.
        if (m && m->first_xobject >= 0 && m->first_xobject < ctx->xobject_count)
            pdfw_printf(ctx, "/Mask %ld 0 R ", pdfw_written(ctx, ctx->xobjects[m->first_xobject].object));
        else
            pdfw_report(ctx, PDFW_REPORT_INTERNAL, "mask image %d", im->mask);
    }
    // The soft mask is written independently of both forms above. The version is raised only when
    // no existing document is being extended.
    if (im->soft_mask > 0) {
        // Soft masks are of PDF 1.4.
        if (ctx->existing_count == 0)
            pdfw_raise_version(ctx, 14);
        pdfw_printf(ctx, "/SMask %ld 0 R ", pdfw_written(ctx, im->soft_mask));
    }
}

// /ColorSpace (or /ImageMask) of the image; an indexed image's palette object
// number is taken here, and a gray image painted in a document colour space
// is inverted once, on its first strip.
void write_colorspace_entry(pdfw_context *ctx, pdfw_image *im, int first_strip)
{
    if (im->colorspace == PDFW_CS_INDEXED) {
        // Later strips reuse the number taken on the first strip, so every strip points at the one
        // palette object, which is written only after the first strip.
        if (first_strip || im->palette_object <= 0)
            im->palette_object = pdfw_alloc_object_number(ctx);
        // Palette size 16 gives hival 15, and sizes over 256 give 255. Anything below 1 gives 0,
        // matching the entry count write_palette_object writes.
        int hival = im->palette_size < 1 ? 0 : im->palette_size > 256 ? 255 : im->palette_size - 1;
        pdfw_puts(ctx, "/ColorSpace[/Indexed/DeviceRGB ");
        pdfw_printf(ctx, "%d %ld 0 R] ", hival, pdfw_written(ctx, im->palette_object));
    } else if (im->colorspace == PDFW_IMAGE_MASK) {
        pdfw_puts(ctx, "/ImageMask true ");
    } else if (im->colorspace >= PDFW_IMAGE_DOCUMENT_SPACE) {
        // The colour space index is the offset past PDFW_IMAGE_DOCUMENT_SPACE. It is marked used
        // so the colour space object is written with the document.
        int n = im->colorspace - PDFW_IMAGE_DOCUMENT_SPACE;
        if (ctx->colorspaces && n < ctx->colorspace_count) {
            ctx->colorspaces[n].used = 1;
            pdfw_printf(ctx, "/ColorSpace %ld 0 R ", pdfw_written(ctx, ctx->colorspaces[n].object));
        } else {
            pdfw_report(ctx, PDFW_REPORT_INTERNAL, "image colour space %d", n);
            pdfw_puts(ctx, "/ColorSpace/DeviceGray ");
        }
        // A gray image painted in a colourant: full colourant where the image is dark.
        if (first_strip)
            im->invert = !im->invert;
    } else if (im->colorspace >= PDFW_CS_DEVICEGRAY && im->colorspace <= PDFW_CS_DEVICECMYK) {
        pdfw_printf(ctx, "/ColorSpace/%s ", PDFW_COLORSPACE_NAMES[im->colorspace]);
    } else {
        pdfw_report(ctx, PDFW_REPORT_INTERNAL, "image colour space %d", im->colorspace);
        pdfw_puts(ctx, "/ColorSpace/DeviceGray ");
    }
}

// The /DecodeParms of data copied as the file holds them: the reader's own
// entries, the predictor of Flate or LZW data and the size of CCITT data.
void write_decode_parms(pdfw_context *ctx, const pdfw_image *im)
{
    // Written only for data copied as the file holds them. Decoded data are compressed again
    // without predictors.
    pdfw_puts(ctx, "/DecodeParms[<<");
    if (im->decode_parms)
        pdfw_puts(ctx, im->decode_parms);
    if ((im->filter == PDFW_FILTER_FLATE || im->filter == PDFW_FILTER_LZW) && im->predictor != 1) {
        pdfw_printf(ctx, "/Predictor %d", im->predictor);
        pdfw_printf(ctx, "/Columns %d", pdfw_image_pixels(im->width));
        // 8 is the PDF default for predictor data, so it is left out. One-component spaces
        // likewise rely on the default of one colour.
        if (im->bits_per_component != 8)
            pdfw_printf(ctx, "/BitsPerComponent %d", im->bits_per_component);
        if (im->colorspace == PDFW_CS_DEVICERGB)
            pdfw_puts(ctx, "/Colors 3");
        else if (im->colorspace == PDFW_CS_DEVICECMYK)
            pdfw_puts(ctx, "/Colors 4");
        else if (im->colorspace != PDFW_CS_DEVICEGRAY && im->colorspace != PDFW_CS_INDEXED &&
                 im->colorspace != PDFW_IMAGE_MASK && im->colorspace < PDFW_IMAGE_DOCUMENT_SPACE)
            pdfw_report(ctx, PDFW_REPORT_INTERNAL, "predictor colours of colour space %d", im->colorspace);
    }
    // 1728 is the CCITT default width, so /Columns is omitted then; /Rows is always given.
    if (im->filter == PDFW_FILTER_CCITT) {
        if (pdfw_image_pixels(im->width) != 1728)
            pdfw_printf(ctx, "/Columns %d", pdfw_image_pixels(im->width));
        pdfw_printf(ctx, "/Rows %d", pdfw_image_pixels(im->height));
    }
    pdfw_puts(ctx, ">>] ");
}

// /Decode of an inverted image: an index range reversed, or each component's.
void write_decode_array(pdfw_context *ctx, const pdfw_image *im)
{
    // For indexed images the range is reversed: 4-bit indexes give /Decode[15 0]. Depths outside
    // 1..8 fall back to 8, giving [255 0].
    if (im->colorspace == PDFW_CS_INDEXED) {
        // Indexes run from 0 to 2^bits - 1.
        int top = (1 << (im->bits_per_component > 0 && im->bits_per_component <= 8 ? im->bits_per_component : 8)) - 1;
        pdfw_printf(ctx, "/Decode[%d 0] ", top);
    } else {
        pdfw_puts(ctx, "/Decode[1 0");
        // Writes one "1 0" pair per component, at most four.
        for (int c = 1; c < im->components && c < 4; ++c)
            pdfw_puts(ctx, " 1 0");
        pdfw_puts(ctx, "] ");
    }
}

}  // namespace

void pdfw_write_image_xobject(pdfw_context *ctx, int image, int first_strip)
{
    if (!pdfw_live(ctx) || !ctx->images || image < 0 || image >= ctx->image_capacity)
        return;
    pdfw_image *im = &ctx->images[image];

    // Objects go between content streams: a page's open stream is ended and
    // the page goes on in a new stream after the image's objects.  A path
    // under construction continues in that stream.
    bool page = in_page(ctx);
    // The open content stream is ended so the image's objects can be written between streams.
    pdfw_content_state state = pdfw_suspend_content_stream(ctx);

    int entry = pdfw_add_xobject(ctx, PDFW_XOBJECT_IMAGE, 0);
    if (entry < 0) {
        pdfw_report(ctx, PDFW_REPORT_INTERNAL, "no XObject entry for an image");
        // On failure the stream is resumed only inside a page, and the pending mask request is
        // dropped just as on success.
        if (page)
            pdfw_resume_content_stream(ctx, state);
        ctx->mask_next = 0;
        return;
    }
    // The first entry is remembered. pdfw_image_object and the /Mask of images masked by this one
    // look up its object through it.
    im->first_xobject = entry;
    int object = ctx->xobjects[entry].object;

    pdfw_puts(ctx, " <<");
    pdfw_printf(ctx, "/Width %d ", pdfw_image_pixels(im->width));
    pdfw_printf(ctx, "/Height %d ", pdfw_image_pixels(im->height));
    pdfw_printf(ctx, "/BitsPerComponent %d ", im->bits_per_component);
    pdfw_puts(ctx, "/Subtype /Image ");
    pdfw_puts(ctx, "/Type /XObject ");

    write_mask_entries(ctx, im);

    write_colorspace_entry(ctx, im, first_strip);

    int length_object = pdfw_alloc_object_number(ctx);
    pdfw_printf(ctx, "/Length %ld 0 R ", pdfw_written(ctx, length_object));

    // Data the writer decodes get Flate whenever compression is on. Copied data keep the filter
    // their reader chose.
    if (!im->passthrough && ctx->compression > 0)
        im->filter = PDFW_FILTER_FLATE;
    if (im->filter > 0 && im->filter <= 5)
        pdfw_printf(ctx, "/Filter[/%s] ", PDFW_IMAGE_FILTERS[im->filter]);

    if (im->passthrough)
        write_decode_parms(ctx, im);

    if (im->invert)
        write_decode_array(ctx, im);

    pdfw_puts(ctx, ">> ");
    // CR LF after the keyword, as for every stream of the writer: a body
    // that begins with a line feed byte is read back intact.
    pdfw_puts(ctx, " stream\r\n");
    int64_t start = pdfw_tell(ctx);
    // Copied data are already encoded and only pass through encryption. Decoded rows are
    // compressed first.
    if (im->passthrough)
        pdfw_copy_source_encrypted(ctx, &im->source, object, 0);
    else
        pdfw_copy_source_compressed(ctx, &im->source, object, 0);
    int64_t length = pdfw_tell(ctx) - start;
    pdfw_puts(ctx, "\rendstream ");
    pdfw_puts(ctx, "endobj ");
    write_length_object(ctx, length_object, length);

    // The palette object is written only with the first strip, after the image stream that refers
    // to it.
    if (im->colorspace == PDFW_CS_INDEXED && first_strip) {
        if (im->components != 1)
            pdfw_report(ctx, PDFW_REPORT_INTERNAL, "indexed image with %d components", im->components);
        write_palette_object(ctx, im);
    }

    if (page)
        pdfw_resume_content_stream(ctx, state);
    ctx->mask_next = 0;
}

// ---- page resources ----------------------------------------------------------------

static const pdfw_page_resource_kind kXObjectResources = {"XObject", "/XObject  <<", any_used, used_entries,
                                                          clear_used};

// The image table's entries share the page-resource machinery through the three callbacks in
// kXObjectResources.
void pdfw_write_page_xobject_resources(pdfw_context *ctx) { pdfw_write_page_kind_resources(ctx, kXObjectResources); }

int pdfw_merge_xobject_resources(pdfw_context *ctx, const char *resources, size_t length, char **merged,
                                 size_t *merged_length, int *object)
{
    return pdfw_merge_page_resources(ctx, kXObjectResources, resources, length, merged, merged_length, object);
}

char *pdfw_append_xobject_entries(pdfw_context *ctx, const char *dictionary, size_t length, size_t *merged_length)
{
    return pdfw_append_page_resources(ctx, kXObjectResources, dictionary, length, merged_length);
}

// ---- images opened from memory ----------------------------------------------------------

namespace {

// A free record (the table grown when full), given its defaults; -1 when
// no document is open (reported) or the table cannot grow.
int take_handle(pdfw_context *ctx)
{
    // All three tables must exist, which they do only while a document is open.
    if (!ctx->images || !ctx->xobjects || !ctx->offsets) {
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "no document for an image");
        return -1;
    }
    int handle = -1;
    for (int i = 0; i < ctx->image_capacity; ++i)
        if (!ctx->images[i].in_use) {
            handle = i;
            break;
        }
    // When no record is free the table is doubled, and the first new record, at the old capacity,
    // is taken. If the capacity is unchanged, growth failed.
    if (handle < 0) {
        int old = ctx->image_capacity;
        pdfw_grow_images(ctx);
        if (ctx->image_capacity == old)
            return -1;
        handle = old;
    }
    // The record is reset even when free, so no field of an earlier image survives.
    pdfw_init_image_record(&ctx->images[handle]);
    return handle;
}

}  // namespace

int pdfw_take_image_handle(pdfw_context *ctx, const char *function)
{
    if (!pdfw_live(ctx))
        return -1;
    pdfw_check_scope(ctx, PDFW_SCOPE_DOCUMENT | PDFW_SCOPE_PAGE, function);
    return take_handle(ctx);
}

int pdfw_write_memory_image(pdfw_context *ctx, int image)
{
    // in_use is set before writing so the record counts as open. It is looked up again because
    // writing may grow the table, and a data fault during writing frees the record.
    pdfw_image *im = &ctx->images[image];
    im->in_use = 1;
    pdfw_write_image_xobject(ctx, image, 1);
    im = &ctx->images[image];
    if (im->data_fault) {
        pdfw_free_image_record(ctx, im);
        return -1;
    }
    return image;
}

// ---- public entry points -------------------------------------------------------------

extern "C" {

int pdfw_image_object(pdfw_context *ctx, int image)
{
    if (!pdfw_live(ctx))
        return 0;
    const pdfw_image *im = pdfw_image_at(ctx, image);
    // 0 stands for no object, after the bad handle has been reported.
    if (!im || im->first_xobject < 0 || im->first_xobject >= ctx->xobject_count) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "pdfw_image_object: image handle %d", image);
        return 0;
    }
    return ctx->xobjects[im->first_xobject].object;
}

int pdfw_open_image_file(pdfw_context *ctx, const char *type, const char *filename, const char *option, int value)
{
    if (!pdfw_live(ctx))
        return -1;
    pdfw_check_scope(ctx, PDFW_SCOPE_DOCUMENT | PDFW_SCOPE_PAGE, "pdfw_open_image_file");
    if (!type || !*type || !filename || !*filename)
        return -1;
    if (!option)
        option = "";
    // Only a report is made; the open goes on.
    if (strcmp(option, "masked") == 0 && ctx->version == 12 && ctx->offsets)
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "masked images need PDF 1.3");
    const int handle = take_handle(ctx);
    if (handle < 0)
        return -1;
    pdfw_image *im = &ctx->images[handle];

    int result;
    // Type names are matched without regard to case.
    if (strcasecmp(type, "png") == 0) {
        result = pdfw_open_png(ctx, handle, filename, option, value);
    } else if (strcasecmp(type, "gif") == 0) {
        result = pdfw_open_gif(ctx, handle, filename, option, value);
    } else if (strcasecmp(type, "tiff") == 0) {
        result = pdfw_open_tiff(ctx, handle, filename, option, value);
    } else if (strcasecmp(type, "jpeg") == 0) {
        result = pdfw_open_jpeg(ctx, handle, filename, option, value);
    } else {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "image type %s", type);
        return -1;
    }
    // The reader may have grown the table, so the record is looked up again before it is freed or
    // cleared.
    im = &ctx->images[handle];
    if (result < 0) {
        pdfw_free_image_record(ctx, im);
        return -1;
    }
    im->reader = nullptr;
    return result;
}

int pdfw_open_image_by_type(pdfw_context *ctx, int type, const char *filename)
{
    if (!pdfw_live(ctx))
        return -1;
    // Type codes 1 to 4 map to tiff, jpeg, gif and png; other codes give -1.
    static const char *const names[] = {nullptr, "tiff", "jpeg", "gif", "png"};
    if (type < 1 || type > 4)
        return -1;
    // A pending mask request opens the file as masked, with 0 as the value passed to the reader.
    if (ctx->mask_next)
        return pdfw_open_image_file(ctx, names[type], filename, "masked", 0);
    return pdfw_open_image_file(ctx, names[type], filename, "", 0);
}

int pdfw_open_image_page_by_type(pdfw_context *ctx, int type, const char *filename, int page)
{
    if (!pdfw_live(ctx))
        return -1;
    static const char *const names[] = {nullptr, "tiff", "jpeg", "gif", "png"};
    if (type < 1 || type > 4)
        return -1;
    // Only TIFF takes a page number; the other types ignore it.
    if (type == PDFW_IMAGE_TIFF)
        return pdfw_open_image_file(ctx, names[type], filename, "page", page);
    return pdfw_open_image_file(ctx, names[type], filename, "", 0);
}

void pdfw_close_image(pdfw_context *ctx, int image)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_check_scope(ctx, PDFW_SCOPE_DOCUMENT | PDFW_SCOPE_PAGE, "pdfw_close_image");
    pdfw_close_image_checked(ctx, image);
}

}  // extern "C"

// ---- module ------------------------------------------------------------------------

namespace {

void images_reset(pdfw_context *ctx)
{
    // Resetting rebuilds the image table and clears the XObject entries for a new document.
    pdfw_init_images(ctx);
    pdfw_init_xobjects(ctx);
}

void images_free(pdfw_context *ctx)
{
    pdfw_free_images(ctx);
    pdfw_free_xobjects(ctx);
}

}  // namespace

// Only reset, page resources and table release are hooked; the other module stages do nothing for
// images.
const pdfw_module pdfw_image_module = {
    "images",
    images_reset,  // reset
    nullptr,  // page_begin
    nullptr,  // page_end
    nullptr,  // page_entries
    nullptr,  // page_objects
    pdfw_write_page_xobject_resources,  // page_resources
    nullptr,  // page_done
    nullptr,  // close_objects
    nullptr,  // catalog_entries
    nullptr,  // after_catalog
    nullptr,  // final_objects
    images_free,  // free_tables
};
