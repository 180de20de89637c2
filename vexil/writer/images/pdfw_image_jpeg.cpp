// JPEG image reader, written against the file format: the markers are
// scanned for the frame header and the resolution (JFIF, Photoshop) and
// colour-transform (Adobe) segments, and the file is copied from its
// start-of-image marker to its end as DCTDecode data, never decoded.

#include <string.h>

#include "pdfw_document.h"
#include "pdfw_graphics.h"
#include "pdfw_images.h"

namespace {

constexpr long kMaxLeadingBytes = 768;
constexpr size_t kChunk = 1024;
constexpr int kEndOfFile = 256;

struct JpegState {
    long start;  // offset of the start-of-image marker
    long file_size;
};

JpegState *state_of(pdfw_data_source *source)
{
    pdfw_image *im = static_cast<pdfw_image *>(source->private_data);
    return im ? static_cast<JpegState *>(im->reader) : nullptr;
}

void jpeg_source_init(pdfw_context *ctx, pdfw_data_source *source)
{
    pdfw_image *im = static_cast<pdfw_image *>(source->private_data);
    JpegState *st = state_of(source);
    source->buffer = static_cast<unsigned char *>(pdfw_alloc(ctx, kChunk));
    source->buffer_size = source->buffer ? kChunk : 0;
    source->data = source->buffer;
    source->count = 0;
    if (im && st && im->file && fseek(im->file, st->start, SEEK_SET) != 0) {
        pdfw_report(ctx, PDFW_REPORT_FILE, "JPEG file %s cannot be read", im->name ? im->name : "");
        im->data_fault = 1;
    }
}

int jpeg_source_fill(pdfw_context *ctx, pdfw_data_source *source)
{
    pdfw_image *im = static_cast<pdfw_image *>(source->private_data);
    source->count = 0;
    if (!im || !im->file || !source->buffer || im->data_fault)
        return 0;
    size_t got = fread(source->buffer, 1, kChunk, im->file);
    if (got == 0) {
        if (ferror(im->file)) {
            pdfw_report(ctx, PDFW_REPORT_FILE, "JPEG file %s cannot be read", im->name ? im->name : "");
            im->data_fault = 1;
        }
        return 0;
    }
    source->data = source->buffer;
    source->count = got;
    return 1;
}

// Skips count bytes; false when the file ends inside them.
bool skip(FILE *f, long count, long file_size)
{
    long at = ftell(f);
    if (at < 0 || count < 0 || count > file_size - at)
        return false;
    return fseek(f, count, SEEK_CUR) == 0;
}

// Reads a segment's payload of length - 2 bytes, keeping the first
// `keep` of them in buffer; returns the payload's size, or -1.
long read_payload(FILE *f, long length, unsigned char *buffer, size_t keep, long file_size)
{
    long size = length - 2;
    if (length < 2)
        return -1;
    size_t first = static_cast<size_t>(size) < keep ? static_cast<size_t>(size) : keep;
    if (fread(buffer, 1, first, f) != first)
        return -1;
    if (!skip(f, size - static_cast<long>(first), file_size))
        return -1;
    return size;
}

uint32_t be32(const unsigned char *p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
        (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Photoshop image resources: the resolution resource (0x03ED) gives the
// horizontal and vertical resolution as 16.16 fixed-point numbers.
void photoshop_resolution(pdfw_image *im, const unsigned char *p, size_t size)
{
    if (size < 9 || memcmp(p, "Photoshop", 9) != 0)
        return;
    size_t at = 14;
    while (at + 4 <= size && memcmp(p + at, "8BIM", 4) == 0) {
        at += 4;
        if (at + 3 > size)
            return;
        unsigned id = (static_cast<unsigned>(p[at]) << 8) | p[at + 1];
        at += 2;
        size_t name = static_cast<size_t>(p[at]) + 1;
        name += name & 1;
        if (name > size - at)
            return;
        at += name;
        if (at + 4 > size)
            return;
        size_t length = be32(p + at);
        at += 4;
        if (length > size - at)
            return;
        if (id == 0x03ED && length >= 16) {
            const unsigned char *d = p + at;
            im->x_resolution = static_cast<float>((d[0] << 8 | d[1]) + ((d[2] << 8 | d[3]) / 65536.0));
            im->y_resolution = static_cast<float>((d[8] << 8 | d[9]) + ((d[10] << 8 | d[11]) / 65536.0));
            return;
        }
        at += length + (length & 1);
    }
}

}  // namespace

// The next marker code, past any bytes before it, fill bytes and stuffed
// 0xFF 0x00 pairs; kEndOfFile at the end of the file.
int pdfw_jpeg_next_marker(FILE *f)
{
    for (;;) {
        int c;
        do {
            c = getc(f);
            if (c == EOF)
                return kEndOfFile;
        } while (c != 0xFF);
        do {
            c = getc(f);
            if (c == EOF)
                return kEndOfFile;
        } while (c == 0xFF);
        if (c != 0)
            return c;
    }
}

namespace {

int open_jpeg(pdfw_context *ctx, int image, void *state, const char *filename, const char *option, int value)
{
    JpegState *st = static_cast<JpegState *>(state);
    pdfw_image *im = &ctx->images[image];
    im->file = pdfw_image_open_file(filename);
    if (!im->file)
        return -1;
    FILE *f = im->file;
    if (fseek(f, 0, SEEK_END) != 0 || (st->file_size = ftell(f)) < 0 || fseek(f, 0, SEEK_SET) != 0)
        return -1;
    im->filter = PDFW_FILTER_DCT;
    im->passthrough = 1;

    // The start-of-image marker, within the first bytes of the file.
    for (;;) {
        int c;
        do {
            c = getc(f);
            if (c == EOF || ftell(f) > kMaxLeadingBytes + 1)
                return -1;
        } while (c != 0xFF);
        do {
            c = getc(f);
            if (c == EOF)
                return -1;
        } while (c == 0xFF);
        if (c == 0xD8) {
            long at = ftell(f) - 2;
            if (at < 0 || at > kMaxLeadingBytes)
                return -1;
            st->start = at;
            break;
        }
        if (ftell(f) > kMaxLeadingBytes + 2)
            return -1;
    }

    int precision = 0, width = 0, height = 0, components = 0;
    bool adobe = false;
    unsigned char payload[255];
    for (bool frame = false; !frame;) {
        int marker = pdfw_jpeg_next_marker(f);
        switch (marker) {
        case kEndOfFile:
            return -1;
        case 0xC2:
        case 0xCA:
            if (ctx->version == 12)
                return -1;  // progressive coding needs PDF 1.3
            // fall through
        case 0xC0:
        case 0xC1: {
            long length = pdfw_read_be16(f);
            precision = getc(f);
            long h = pdfw_read_be16(f);
            long w = pdfw_read_be16(f);
            components = getc(f);
            if (length < 0 || precision == EOF || h < 0 || w < 0 || components == EOF)
                return -1;
            height = static_cast<int>(h);
            width = static_cast<int>(w);
            frame = true;
            break;
        }
        case 0xC3:
        case 0xC5:
        case 0xC6:
        case 0xC7:
        case 0xC9:
        case 0xCB:
        case 0xCD:
        case 0xCE:
        case 0xCF:
            return -1;  // lossless, hierarchical and arithmetic-coded frames
        case 0xD9:
            frame = true;  // no frame header: refused below
            break;
        case 0x01:
        case 0xD0:
        case 0xD1:
        case 0xD2:
        case 0xD3:
        case 0xD4:
        case 0xD5:
        case 0xD6:
        case 0xD7:
        case 0xD8:
            break;  // markers without a segment
        case 0xE0: {
            long length = pdfw_read_be16(f);
            long size = read_payload(f, length, payload, sizeof payload, st->file_size);
            if (size < 0)
                return -1;
            if (length >= 14 && memcmp(payload, "JFIF", 4) == 0) {
                int units = payload[7];
                int x = payload[8] << 8 | payload[9];
                int y = payload[10] << 8 | payload[11];
                if (x > 0 && y > 0) {
                    float fx = static_cast<float>(x), fy = static_cast<float>(y);
                    if (units == 0) {
                        fx = -fx;
                        fy = -fy;
                    } else if (units == 2) {
                        fx *= 2.54f;
                        fy *= 2.54f;
                    }
                    im->x_resolution = fx;
                    im->y_resolution = fy;
                } else {
                    im->x_resolution = im->y_resolution = 0;
                }
            }
            break;
        }
        case 0xED: {
            long length = pdfw_read_be16(f);
            if (length < 2 || length - 2 > st->file_size)
                return -1;
            size_t size = static_cast<size_t>(length - 2);
            unsigned char *data = static_cast<unsigned char *>(pdfw_alloc(ctx, size ? size : 1));
            if (!data)
                return -1;
            if (fread(data, 1, size, f) != size) {
                pdfw_free(ctx, data);
                return -1;
            }
            photoshop_resolution(im, data, size);
            pdfw_free(ctx, data);
            break;
        }
        case 0xEE: {
            long length = pdfw_read_be16(f);
            long size = read_payload(f, length, payload, sizeof payload, st->file_size);
            if (size < 0)
                return -1;
            if (length >= 12 && memcmp(payload, "Adobe", 5) == 0)
                adobe = true;
            break;
        }
        default: {
            long length = pdfw_read_be16(f);
            if (length < 2 || !skip(f, length - 2, st->file_size))
                return -1;
            break;
        }
        }
    }

    if (width <= 0 || height <= 0 || components <= 0 || precision != 8)
        return -1;
    im->width = static_cast<float>(width);
    im->height = static_cast<float>(height);
    im->bits_per_component = 8;
    im->components = components;

    bool colorized = false;
    if (*option) {
        bool ok = true;
        if (strcmp(option, "colorize") == 0) {
            ok = components == 1 && value >= 0 && value < ctx->colorspace_count &&
                ctx->colorspaces[value].kind == PDFW_CS_SEPARATION;
            if (ok) {
                im->colorspace = PDFW_IMAGE_DOCUMENT_SPACE + value;
                colorized = true;
            }
        } else if (strcmp(option, "masked") == 0) {
            int mask = pdfw_image_mask_handle(ctx, value);
            ok = mask != -2;
            if (ok)
                im->mask = mask;
        } else {
            ok = false;
        }
        if (!ok) {
            pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "JPEG option %s %d", option, value);
            return -1;
        }
    }

    switch (components) {
    case 1:
        if (!colorized)
            im->colorspace = PDFW_CS_DEVICEGRAY;
        break;
    case 3:
        im->colorspace = PDFW_CS_DEVICERGB;
        break;
    case 4:
        im->colorspace = PDFW_CS_DEVICECMYK;
        if (adobe)
            im->invert = 1;  // Adobe CMYK and YCCK data hold inverted values
        break;
    default:
        return -1;
    }

    if (!pdfw_image_take_name(ctx, im, filename))
        return -1;
    pdfw_write_image_xobject(ctx, image, 1);
    im = &ctx->images[image];
    return im->data_fault ? -1 : image;
}

const pdfw_image_reader kJpegReader = {sizeof(JpegState),       jpeg_source_init, jpeg_source_fill,
                                       pdfw_source_free_buffer, open_jpeg,        nullptr};

}  // namespace

int pdfw_open_jpeg(pdfw_context *ctx, int image, const char *filename, const char *option, int value)
{
    return pdfw_read_image(ctx, image, filename, option, value, &kJpegReader);
}
