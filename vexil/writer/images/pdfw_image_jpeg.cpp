// JPEG images, written against the file format: the one reader of a JPEG
// header (the markers scanned for the frame header and the resolution
// (JFIF, Photoshop) and colour-transform (Adobe) segments), over a file or
// bytes in memory, and the images made from it, whose data are copied from
// the start-of-image marker to the end as DCTDecode data, never decoded.

#include <string.h>

#include "pdfw_document.h"
#include "pdfw_graphics.h"
#include "pdfw_image_table.h"

namespace {

constexpr int64_t kMaxLeadingBytes = 768;
constexpr size_t kChunk = 1024;  // read from a file at a time
constexpr size_t kCopyChunk = 65536;  // copied from memory at a time
constexpr int kEnd = 256;  // the input ended where a marker was looked for

// ---- the bytes a header is read from ------------------------------------------

// A file or bytes in memory, read forward.
struct JpegInput {
    void *self;
    int (*get)(void *self);  // the next byte, -1 at the end
    bool (*read)(void *self, unsigned char *to, size_t count);  // false when the input ends first
    bool (*skip)(void *self, int64_t count);  // false when the input ends inside them
    int64_t (*tell)(const void *self);
};

struct FileBytes {
    FILE *file;
    int64_t size;
};

int file_get(void *self) { return getc(static_cast<FileBytes *>(self)->file); }
bool file_read(void *self, unsigned char *to, size_t count)
{
    return fread(to, 1, count, static_cast<FileBytes *>(self)->file) == count;
}
int64_t file_tell(const void *self) { return ftell(static_cast<const FileBytes *>(self)->file); }
bool file_skip(void *self, int64_t count)
{
    FileBytes *b = static_cast<FileBytes *>(self);
    int64_t at = file_tell(self);
    if (at < 0 || count < 0 || count > b->size - at)
        return false;
    return fseek(b->file, static_cast<long>(count), SEEK_CUR) == 0;
}

struct MemoryBytes {
    const unsigned char *data;
    size_t size;
    size_t at;
};

int memory_get(void *self)
{
    MemoryBytes *b = static_cast<MemoryBytes *>(self);
    return b->at < b->size ? b->data[b->at++] : -1;
}
bool memory_read(void *self, unsigned char *to, size_t count)
{
    MemoryBytes *b = static_cast<MemoryBytes *>(self);
    if (count > b->size - b->at)
        return false;
    memcpy(to, b->data + b->at, count);
    b->at += count;
    return true;
}
bool memory_skip(void *self, int64_t count)
{
    MemoryBytes *b = static_cast<MemoryBytes *>(self);
    if (count < 0 || static_cast<uint64_t>(count) > b->size - b->at)
        return false;
    b->at += static_cast<size_t>(count);
    return true;
}
int64_t memory_tell(const void *self) { return static_cast<int64_t>(static_cast<const MemoryBytes *>(self)->at); }

long read_be16(const JpegInput &in)
{
    int a = in.get(in.self);
    int b = in.get(in.self);
    return a < 0 || b < 0 ? -1 : (static_cast<long>(a) << 8) | b;
}

uint32_t be32(const unsigned char *p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
        (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// The next marker code, past any bytes before it, fill bytes and stuffed
// 0xFF 0x00 pairs; kEnd at the end of the input.
int next_marker(const JpegInput &in)
{
    for (;;) {
        int c;
        do {
            c = in.get(in.self);
            if (c < 0)
                return kEnd;
        } while (c != 0xFF);
        do {
            c = in.get(in.self);
            if (c < 0)
                return kEnd;
        } while (c == 0xFF);
        if (c != 0)
            return c;
    }
}

// Reads a segment's payload of length - 2 bytes, keeping the first `keep`
// of them in buffer; false when the input ends inside it.
bool read_payload(const JpegInput &in, long length, unsigned char *buffer, size_t keep)
{
    if (length < 2)
        return false;
    size_t size = static_cast<size_t>(length - 2);
    size_t first = size < keep ? size : keep;
    return in.read(in.self, buffer, first) && in.skip(in.self, static_cast<int64_t>(size - first));
}

// A Photoshop (APP13) segment of size payload bytes, read as it comes: its
// image resources are walked while they begin with "8BIM"; the resolution
// resource (0x03ED) gives the horizontal and vertical resolution as 16.16
// fixed-point numbers.  False when the input ends inside the segment.
bool photoshop_resolution(const JpegInput &in, size_t size, pdfw_jpeg_info *info)
{
    size_t left = size;
    auto take = [&](unsigned char *to, size_t n) {
        if (n > left || !in.read(in.self, to, n))
            return false;
        left -= n;
        return true;
    };
    auto pass = [&](size_t n) {
        if (n > left)
            return false;
        left -= n;
        return in.skip(in.self, static_cast<int64_t>(n));
    };
    unsigned char head[14];
    if (size >= 14 && take(head, 14) && memcmp(head, "Photoshop", 9) == 0) {
        unsigned char record[7];
        while (left >= 7 && take(record, 7) && memcmp(record, "8BIM", 4) == 0) {
            const unsigned id = (static_cast<unsigned>(record[4]) << 8) | record[5];
            size_t name = static_cast<size_t>(record[6]) + 1;
            name += name & 1;
            unsigned char length_bytes[4];
            if (!pass(name - 1) || !take(length_bytes, 4))
                break;
            const size_t length = be32(length_bytes);
            if (length > left)
                break;
            if (id == 0x03ED && length >= 16) {
                unsigned char d[16];
                if (!take(d, 16))
                    break;
                info->x_resolution = static_cast<float>((d[0] << 8 | d[1]) + ((d[2] << 8 | d[3]) / 65536.0));
                info->y_resolution = static_cast<float>((d[8] << 8 | d[9]) + ((d[10] << 8 | d[11]) / 65536.0));
                break;
            }
            if (!pass(length + (length & 1) > left ? left : length + (length & 1)))
                break;
        }
    }
    return in.skip(in.self, static_cast<int64_t>(left));
}

// The frame markers whose images PDF readers decode (DCTDecode): baseline,
// extended sequential and progressive.
bool embeddable_frame(int marker) { return marker == 0xC0 || marker == 0xC1 || marker == 0xC2 || marker == 0xCA; }

// The one reader of a JPEG header (pdfw_read_jpeg_info's result codes;
// info filled by read_header, below).
int scan_header(const JpegInput &in, pdfw_jpeg_info *info)
{
    // The start-of-image marker, within the first bytes.
    for (;;) {
        int c;
        do {
            c = in.get(in.self);
            if (c < 0 || in.tell(in.self) > kMaxLeadingBytes + 1)
                return -1;
        } while (c != 0xFF);
        do {
            c = in.get(in.self);
            if (c < 0)
                return -1;
        } while (c == 0xFF);
        if (c == 0xD8) {
            int64_t at = in.tell(in.self) - 2;
            if (at < 0 || at > kMaxLeadingBytes)
                return -1;
            info->start = static_cast<size_t>(at);
            break;
        }
        if (in.tell(in.self) > kMaxLeadingBytes + 2)
            return -1;
    }

    unsigned char payload[255];
    for (;;) {
        const int marker = next_marker(in);
        if (marker == kEnd || marker == 0xD9)
            return -1;  // no frame header
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            const long length = read_be16(in);
            const int precision = in.get(in.self);
            const long height = read_be16(in);
            const long width = read_be16(in);
            const int components = in.get(in.self);
            if (length < 0 || precision < 0 || height < 0 || width < 0 || components < 0)
                return -1;
            info->frame = marker;
            info->bits_per_component = precision;
            info->height = static_cast<int>(height);
            info->width = static_cast<int>(width);
            info->components = components;
            const bool usable = embeddable_frame(marker) && width > 0 && height > 0 && precision == 8 &&
                (components == 1 || components == 3 || components == 4);
            return usable ? 1 : 0;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue;  // markers without a segment
        const long length = read_be16(in);
        if (marker == 0xE0) {
            if (!read_payload(in, length, payload, sizeof payload))
                return -1;
            if (length >= 14 && memcmp(payload, "JFIF", 4) == 0) {
                const int units = payload[7];
                const int x = payload[8] << 8 | payload[9];
                const int y = payload[10] << 8 | payload[11];
                float fx = 0, fy = 0;
                if (x > 0 && y > 0) {
                    fx = static_cast<float>(x);
                    fy = static_cast<float>(y);
                    if (units == 0) {
                        fx = -fx;  // an aspect ratio only
                        fy = -fy;
                    } else if (units == 2) {
                        fx *= 2.54f;  // dots per centimetre
                        fy *= 2.54f;
                    }
                }
                info->x_resolution = fx;
                info->y_resolution = fy;
            }
        } else if (marker == 0xED) {
            if (length < 2 || !photoshop_resolution(in, static_cast<size_t>(length - 2), info))
                return -1;
        } else if (marker == 0xEE) {
            if (!read_payload(in, length, payload, sizeof payload))
                return -1;
            if (length >= 12 && memcmp(payload, "Adobe", 5) == 0)
                info->adobe = 1;
        } else if (length < 2 || !in.skip(in.self, length - 2)) {
            return -1;
        }
    }
}

int read_header(const JpegInput &in, pdfw_jpeg_info *info)
{
    memset(info, 0, sizeof *info);
    const int result = scan_header(in, info);
    if (result < 0)
        memset(info, 0, sizeof *info);
    return result;
}

// ---- images ---------------------------------------------------------------------

// The record's values from the header, the option applied; false when the
// image is refused (an option refused is reported).
bool take_header(pdfw_context *ctx, pdfw_image *im, const pdfw_jpeg_info &info, const char *option, int value)
{
    // Progressive coding needs PDF 1.3.
    if ((info.frame == 0xC2 || info.frame == 0xCA) && ctx->version == 12)
        return false;
    im->filter = PDFW_FILTER_DCT;
    im->passthrough = 1;
    im->width = static_cast<float>(info.width);
    im->height = static_cast<float>(info.height);
    im->bits_per_component = 8;
    im->components = info.components;
    im->x_resolution = info.x_resolution;
    im->y_resolution = info.y_resolution;

    bool colorized = false;
    if (*option) {
        bool ok = true;
        if (strcmp(option, "colorize") == 0) {
            ok = info.components == 1 && value >= 0 && value < ctx->colorspace_count &&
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
            return false;
        }
    }

    switch (info.components) {
    case 1:
        if (!colorized)
            im->colorspace = PDFW_CS_DEVICEGRAY;
        return true;
    case 3:
        im->colorspace = PDFW_CS_DEVICERGB;
        return true;
    case 4:
        im->colorspace = PDFW_CS_DEVICECMYK;
        if (info.adobe)
            im->invert = 1;  // Adobe CMYK and YCCK data hold inverted values
        return true;
    default:
        return false;
    }
}

// ---- a JPEG file -------------------------------------------------------------------

struct JpegState {
    int64_t start;  // offset of the start-of-image marker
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
    if (im && st && im->file && fseek(im->file, static_cast<long>(st->start), SEEK_SET) != 0) {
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

int open_jpeg(pdfw_context *ctx, int image, void *state, const char *filename, const char *option, int value)
{
    JpegState *st = static_cast<JpegState *>(state);
    pdfw_image *im = &ctx->images[image];
    im->file = pdfw_image_open_file(filename);
    if (!im->file)
        return -1;
    FileBytes bytes {im->file, 0};
    if (fseek(im->file, 0, SEEK_END) != 0 || (bytes.size = ftell(im->file)) < 0 || fseek(im->file, 0, SEEK_SET) != 0)
        return -1;
    const JpegInput in {&bytes, file_get, file_read, file_skip, file_tell};
    pdfw_jpeg_info info;
    if (read_header(in, &info) != 1 || !take_header(ctx, im, info, option, value))
        return -1;
    st->start = static_cast<int64_t>(info.start);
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

extern "C" {

int pdfw_read_jpeg_info(const void *data, size_t size, pdfw_jpeg_info *info)
{
    pdfw_jpeg_info ignored;
    if (!info)
        info = &ignored;
    if (!data) {
        memset(info, 0, sizeof *info);
        return -1;
    }
    MemoryBytes bytes {static_cast<const unsigned char *>(data), size, 0};
    const JpegInput in {&bytes, memory_get, memory_read, memory_skip, memory_tell};
    return read_header(in, info);
}

int pdfw_open_image_jpeg(pdfw_context *ctx, const void *data, size_t size)
{
    const int image = pdfw_take_image_handle(ctx, "pdfw_open_image_jpeg");
    if (image < 0)
        return -1;
    pdfw_image *im = &ctx->images[image];
    pdfw_jpeg_info info;
    if (pdfw_read_jpeg_info(data, size, &info) != 1 || !take_header(ctx, im, info, "", 0)) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "pdfw_open_image_jpeg: not a JPEG image that can be embedded");
        pdfw_free_image_record(ctx, im);
        return -1;
    }
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    pdfw_rows_source_setup(&im->source, bytes + info.start, size - info.start, kCopyChunk, kCopyChunk);
    return pdfw_write_memory_image(ctx, image);
}

}  // extern "C"
