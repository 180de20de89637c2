// GIF image reader, written against the file format: the first image of
// the file becomes an Indexed image XObject whose LZW data is the GIF code
// stream re-packed from GIF's order (least significant bit first, in
// sub-blocks) into PDF's (most significant bit first, continuous), with
// "/EarlyChange 0" since GIF widens its codes one code later than PDF's
// default.  While re-packing, the codes are followed through a shadow of
// the decoder's string table (first byte, length and highest palette index
// of every string), so that a code beyond the table, the number of pixels
// and every palette index are checked without producing a pixel.

#include <string.h>

#include "pdfw_document.h"
#include "pdfw_graphics.h"
#include "pdfw_image_table.h"

namespace {

constexpr int kClear = 256;
constexpr int kEnd = 257;
constexpr int kTableSize = 4096;
constexpr size_t kOutBuffer = 260;

struct GifState {
    int width;  // current code width
    int counter;  // codes read since the last clear, as the next table entry
    uint32_t bits;  // bit buffer (input)
    int bit_count;
    uint32_t pending;  // output bits not yet making a byte
    int pending_count;
    int full;  // the table holds 4096 entries
    int ended;  // no more data
    int end_seen;  // the end-of-information code was read
    int previous;  // the previous code, -1 right after a clear
    long long pixels;  // pixels the codes stand for
    int highest;  // highest palette index met
    unsigned char first[kTableSize];
    unsigned char top[kTableSize];
    uint16_t length[kTableSize];
};

GifState *state_of(pdfw_data_source *source)
{
    pdfw_image *im = static_cast<pdfw_image *>(source->private_data);
    return im ? static_cast<GifState *>(im->reader) : nullptr;
}

void reset_table(GifState *st)
{
    st->width = 9;
    st->counter = 257;
    st->full = 0;
    st->previous = -1;
}

void put_code(GifState *st, unsigned char *out, size_t *produced, int code, int width)
{
    st->pending = (st->pending << width) | static_cast<uint32_t>(code);
    st->pending_count += width;
    while (st->pending_count >= 8) {
        st->pending_count -= 8;
        out[(*produced)++] = static_cast<unsigned char>(st->pending >> st->pending_count);
    }
    st->pending &= (1u << st->pending_count) - 1;
}

void flush_pending(GifState *st, unsigned char *out, size_t *produced)
{
    if (st->pending_count > 0)
        out[(*produced)++] = static_cast<unsigned char>(st->pending << (8 - st->pending_count));
    st->pending = 0;
    st->pending_count = 0;
}

void data_fault(pdfw_context *ctx, pdfw_image *im, GifState *st, const char *what)
{
    pdfw_report(ctx, PDFW_REPORT_FILE, "GIF file %s: %s", im->name ? im->name : "", what);
    im->data_fault = 1;
    st->ended = 1;
}

// Follows one data code through the table shadow; false for a code the
// decoder could not resolve.
bool follow(GifState *st, int code)
{
    if (st->previous < 0) {
        if (code >= kClear)
            return false;
    } else if (code > st->counter || st->full) {
        return false;
    }
    int string_first, string_top, string_length;
    if (st->previous >= 0 && code == st->counter) {
        // The string being defined: the previous one and its own first byte.
        int p = st->previous;
        string_first = st->first[p];
        string_top = st->top[p] > st->first[p] ? st->top[p] : st->first[p];
        string_length = st->length[p] + 1;
    } else if (code < kClear) {
        string_first = string_top = code;
        string_length = 1;
    } else {
        string_first = st->first[code];
        string_top = st->top[code];
        string_length = st->length[code];
    }
    if (st->previous >= 0 && st->counter < kTableSize) {
        int p = st->previous;
        int entry = st->counter;
        st->first[entry] = st->first[p];
        st->top[entry] = static_cast<unsigned char>(st->top[p] > string_first ? st->top[p] : string_first);
        st->length[entry] = static_cast<uint16_t>(st->length[p] + 1);
    }
    st->pixels += string_length;
    if (string_top > st->highest)
        st->highest = string_top;
    st->previous = code;
    return true;
}

void gif_source_init(pdfw_context *ctx, pdfw_data_source *source)
{
    GifState *st = state_of(source);
    source->buffer = static_cast<unsigned char *>(pdfw_alloc(ctx, kOutBuffer));
    source->buffer_size = source->buffer ? kOutBuffer : 0;
    source->data = source->buffer;
    source->count = 0;
    if (!st)
        return;
    reset_table(st);
    st->counter = 257;
    st->bits = 0;
    st->bit_count = 0;
    st->pending = 0;
    st->pending_count = 0;
    st->ended = 0;
    st->end_seen = 0;
    st->pixels = 0;
    st->highest = 0;
    for (int i = 0; i < 256; ++i) {
        st->first[i] = st->top[i] = static_cast<unsigned char>(i);
        st->length[i] = 1;
    }
}

// One sub-block per call.
int gif_source_fill(pdfw_context *ctx, pdfw_data_source *source)
{
    pdfw_image *im = static_cast<pdfw_image *>(source->private_data);
    GifState *st = state_of(source);
    source->count = 0;
    if (!im || !st || !source->buffer || st->ended)
        return 0;
    unsigned char *out = source->buffer;
    size_t produced = 0;

    int size = getc(im->file);
    if (size == EOF) {
        data_fault(ctx, im, st, "the image data ends early");
        return 0;
    }
    if (size == 0) {
        // The block terminator without an end code: close the code stream.
        st->ended = 1;
        put_code(st, out, &produced, kEnd, st->width);
        flush_pending(st, out, &produced);
        source->data = out;
        source->count = produced;
        return 1;
    }
    unsigned char block[255];
    if (fread(block, 1, static_cast<size_t>(size), im->file) != static_cast<size_t>(size)) {
        data_fault(ctx, im, st, "the image data ends early");
        return 0;
    }
    for (int i = 0; i < size && !st->ended; ++i) {
        st->bits |= static_cast<uint32_t>(block[i]) << st->bit_count;
        st->bit_count += 8;
        while (st->bit_count >= st->width && !st->ended) {
            int width = st->width;
            int code = static_cast<int>(st->bits & ((1u << width) - 1));
            st->bits >>= width;
            st->bit_count -= width;
            if (st->full && code != kClear && code != kEnd) {
                data_fault(ctx, im, st, "codes go on after a full code table");
                break;
            }
            if (code != kClear && code != kEnd && !follow(st, code)) {
                data_fault(ctx, im, st, "a code beyond the code table");
                break;
            }
            put_code(st, out, &produced, code, width);
            st->counter++;
            if (code == kClear) {
                reset_table(st);
            } else if (code == kEnd) {
                flush_pending(st, out, &produced);
                st->ended = 1;
                st->end_seen = 1;
                break;
            }
            if (st->counter == (1 << st->width)) {
                if (st->width == 12)
                    st->full = 1;
                else
                    st->width++;
            }
        }
    }
    if (st->ended && im->data_fault)
        flush_pending(st, out, &produced);
    source->data = out;
    source->count = produced;
    return 1;
}

// Reads a colour table of entries x 3 bytes; 1 when the file ends.
int read_colormap(FILE *file, int entries, unsigned char *palette)
{
    size_t bytes = static_cast<size_t>(entries) * 3;
    return fread(palette, 1, bytes, file) == bytes ? 0 : 1;
}

// Skips sub-blocks up to and including the terminator; false at the end of the file.
bool skip_blocks(FILE *file)
{
    for (;;) {
        int size = getc(file);
        if (size == EOF)
            return false;
        if (size == 0)
            return true;
        if (fseek(file, size, SEEK_CUR) != 0)
            return false;
    }
}

// An extension after its label.  The graphic control extension gives the
// transparent colour; the last one before the image counts.  false when
// the file ends inside it (reported).
bool read_extension(pdfw_context *ctx, pdfw_image *im, int label, bool ignore_mask, const char *filename)
{
    FILE *f = im->file;
    if (label == 0xF9) {
        int size = getc(f);
        if (size == EOF)
            goto truncated;
        if (size > 0) {
            unsigned char block[255];
            if (fread(block, 1, static_cast<size_t>(size), f) != static_cast<size_t>(size))
                goto truncated;
            if (size >= 4 && !ignore_mask) {
                im->transparent = block[0] & 1;
                im->transparent_key[0] = im->transparent ? block[3] : 0;
            }
            if (!skip_blocks(f))
                goto truncated;
        }
        return true;
    }
    if (skip_blocks(f))
        return true;
truncated:
    pdfw_report(ctx, PDFW_REPORT_FILE, "GIF file %s ends inside an extension", filename);
    return false;
}

// The caller's option: true for "ignoremask"; another word, or a mask
// image that cannot be used, is reported and the image read without it.
bool apply_option(pdfw_context *ctx, pdfw_image *im, const char *option, int value)
{
    if (strcmp(option, "masked") == 0) {
        int mask = pdfw_image_mask_handle(ctx, value);
        if (mask == -2)
            pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "GIF option %s %d", option, value);
        else
            im->mask = mask;
    } else if (strcmp(option, "ignoremask") == 0) {
        return true;
    } else {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "GIF option %s %d", option, value);
    }
    return false;
}

// The header and the logical screen: the global colour table (a gray ramp
// when there is none) and the pixel aspect ratio.
bool read_screen(pdfw_context *ctx, pdfw_image *im, FILE *f)
{
    unsigned char header[13];
    if (fread(header, 1, 6, f) != 6 || memcmp(header, "GIF", 3) != 0 ||
        (memcmp(header + 3, "87a", 3) != 0 && memcmp(header + 3, "89a", 3) != 0))
        return false;
    if (fread(header + 6, 1, 7, f) != 7)
        return false;
    int flags = header[10];
    im->palette = static_cast<unsigned char *>(pdfw_zalloc(ctx, 768));
    if (!im->palette)
        return false;
    im->palette_size = 2 << (flags & 7);
    if (flags & 0x80) {
        if (read_colormap(f, im->palette_size, im->palette))
            return false;
    } else {
        // No colour table in the file: a gray ramp stands in for one.
        for (int i = 0; i < 256; ++i)
            im->palette[3 * i] = im->palette[3 * i + 1] = im->palette[3 * i + 2] = static_cast<unsigned char>(i);
    }
    int aspect = header[12];
    if (aspect != 0) {
        im->x_resolution = -(static_cast<float>(aspect) + 15.0f) / 64.0f;
        im->y_resolution = -1.0f;
    }
    return true;
}

// Reads up to the first image's data: the extensions before it, its
// descriptor and local colour table, and the code size of its data.  False
// for a file without one, or one whose data cannot be copied.
bool read_first_image(pdfw_context *ctx, pdfw_image *im, FILE *f, bool ignore_mask, const char *filename)
{
    for (;;) {
        int c = getc(f);
        if (c == EOF || c == 0x3B)
            return false;
        if (c == 0x21) {
            int label = getc(f);
            if (label == EOF)
                return false;
            if (!read_extension(ctx, im, label, ignore_mask, filename))
                return false;
            continue;
        }
        if (c != 0x2C)
            continue;
        unsigned char d[9];
        if (fread(d, 1, 9, f) != 9)
            return false;
        int width = d[4] | (d[5] << 8);
        int height = d[6] | (d[7] << 8);
        int image_flags = d[8];
        if (width == 0 || height == 0)
            return false;
        im->colorspace = PDFW_CS_INDEXED;
        im->components = 1;
        im->bits_per_component = 8;
        im->width = static_cast<float>(width);
        im->height = static_cast<float>(height);
        if (image_flags & 0x40)
            return false;  // interlaced rows cannot be copied in order
        if (image_flags & 0x80) {
            int entries = 2 << (image_flags & 7);
            if (read_colormap(f, entries, im->palette))
                return false;
            im->palette_size = entries;
        }
        return getc(f) == 8;  // codes of 256-colour data only
    }
}

int open_gif(pdfw_context *ctx, int image, void *state, const char *filename, const char *option, int value)
{
    GifState *st = static_cast<GifState *>(state);
    pdfw_image *im = &ctx->images[image];

    bool ignore_mask = *option && apply_option(ctx, im, option, value);

    im->file = pdfw_image_open_file(filename);
    if (!im->file)
        return -1;
    FILE *f = im->file;
    if (!read_screen(ctx, im, f))
        return -1;

    if (!read_first_image(ctx, im, f, ignore_mask, filename))
        return -1;

    if (!pdfw_image_take_name(ctx, im, filename))
        return -1;
    im->filter = PDFW_FILTER_LZW;
    im->passthrough = 1;
    im->decode_parms = static_cast<char *>(pdfw_zalloc(ctx, 128));
    if (!im->decode_parms)
        return -1;
    strcpy(im->decode_parms, "/EarlyChange 0");
    pdfw_write_image_xobject(ctx, image, 1);
    im = &ctx->images[image];
    if (im->data_fault)
        return -1;

    long long expected = static_cast<long long>(im->width) * static_cast<long long>(im->height);
    if (st->pixels < expected)
        pdfw_report(ctx, PDFW_REPORT_FILE, "GIF file %s holds %lld of %lld pixels", filename, st->pixels, expected);
    if (st->highest >= im->palette_size)
        pdfw_report(ctx, PDFW_REPORT_INTERNAL, "GIF file %s uses colour %d of a palette of %d", filename, st->highest,
                    im->palette_size);
    return image;
}

// What the reader keeps besides the record's file.
void release_gif(pdfw_context *ctx, pdfw_image *im, void *)
{
    pdfw_free(ctx, im->palette);
    im->palette = nullptr;
}

const pdfw_image_reader kGifReader = {sizeof(GifState),        gif_source_init, gif_source_fill,
                                      pdfw_source_free_buffer, open_gif,        release_gif};

}  // namespace

int pdfw_open_gif(pdfw_context *ctx, int image, const char *filename, const char *option, int value)
{
    return pdfw_read_image(ctx, image, filename, option, value, &kGifReader);
}
