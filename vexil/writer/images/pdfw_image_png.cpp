// PNG image reader over libpng.  A file of at most 8 bits per sample, gray,
// RGB or palette and not interlaced has its IDAT data copied unchanged as
// FlateDecode data with PNG predictors; any other file, and one whose image
// data go on past the last row, is decoded by libpng (16-bit samples
// reduced to 8 bits, alpha dropped, interlacing undone, data past the last
// row left) and its rows written, compressed again by the output layer.

#include <setjmp.h>
#include <string.h>

#include <png.h>
#include <zlib.h>

#include "pdfw_document.h"
#include "pdfw_graphics.h"
#include "pdfw_image_table.h"

namespace {

constexpr size_t kCopyChunk = 8192;

struct PngState {
    pdfw_context *ctx;
    const char *filename;
    png_structp png;
    png_infop info;
    FILE *second;  // the file again, positioned at the IDAT data
    int copy_allowed;  // the scan found data that can be copied
    uint32_t scan_width, scan_height;
    int scan_depth, scan_type;
    long idat_left;  // bytes left in the current IDAT chunk
    int idat_more;  // more IDAT chunks may follow
    size_t row_bytes;
    unsigned char *pixels;  // decoded image
    png_bytep *rows;
    uint32_t next_row;
};

const unsigned char kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

PngState *state_of(pdfw_data_source *source)
{
    pdfw_image *im = static_cast<pdfw_image *>(source->private_data);
    return im ? static_cast<PngState *>(im->reader) : nullptr;
}

// libpng's callbacks.  The error function does not return: it reports the
// damaged file and abandons the open through libpng's jump buffer.
void png_fail(png_structp png, png_const_charp message)
{
    PngState *st = static_cast<PngState *>(png_get_error_ptr(png));
    if (st)
        pdfw_report(st->ctx, PDFW_REPORT_FILE, "PNG file %s is damaged: %s", st->filename ? st->filename : "",
                    message ? message : "");
    png_longjmp(png, 1);
}
void png_warn(png_structp, png_const_charp) { }

png_voidp png_allocate(png_structp png, png_alloc_size_t size)
{
    pdfw_context *ctx = static_cast<pdfw_context *>(png_get_mem_ptr(png));
    return pdfw_alloc(ctx, static_cast<size_t>(size));
}

void png_release(png_structp png, png_voidp block)
{
    pdfw_context *ctx = static_cast<pdfw_context *>(png_get_mem_ptr(png));
    pdfw_free(ctx, block);
}

bool read_exact(FILE *f, void *buffer, size_t count) { return fread(buffer, 1, count, f) == count; }

// Reads the next chunk's length and type; -1 at the end of the file or for
// a length beyond 2^31 - 1.
long next_chunk(FILE *f, char type[4])
{
    long length = pdfw_read_be32(f);
    if (length < 0 || length > 0x7FFFFFFFL || !read_exact(f, type, 4))
        return -1;
    return length;
}

// Moves on to the next IDAT chunk after the current one (skipping its CRC);
// the data ends at the first other chunk.
void advance_idat(pdfw_context *ctx, pdfw_image *im, PngState *st)
{
    FILE *f = im->file;
    for (;;) {
        char crc[4];
        char type[4];
        long length;
        if (!read_exact(f, crc, 4) || (length = next_chunk(f, type)) < 0) {
            pdfw_report(ctx, PDFW_REPORT_FILE, "PNG file %s ends after its image data", im->name ? im->name : "");
            im->data_fault = 1;
            st->idat_more = 0;
            return;
        }
        if (memcmp(type, "IDAT", 4) != 0) {
            st->idat_more = 0;
            return;
        }
        if (length > 0) {
            st->idat_left = length;
            return;
        }
    }
}

void png_source_init(pdfw_context *ctx, pdfw_data_source *source)
{
    pdfw_image *im = static_cast<pdfw_image *>(source->private_data);
    PngState *st = state_of(source);
    source->data = nullptr;
    source->count = 0;
    if (!im || !st)
        return;
    if (im->passthrough) {
        source->buffer = static_cast<unsigned char *>(pdfw_alloc(ctx, kCopyChunk));
        source->buffer_size = source->buffer ? kCopyChunk : 0;
        source->data = source->buffer;
    } else {
        st->next_row = 0;
        source->buffer_size = st->row_bytes;
    }
}

int png_source_fill(pdfw_context *ctx, pdfw_data_source *source)
{
    pdfw_image *im = static_cast<pdfw_image *>(source->private_data);
    PngState *st = state_of(source);
    source->count = 0;
    if (!im || !st)
        return 0;
    if (!im->passthrough) {
        if (!st->rows || st->next_row >= static_cast<uint32_t>(im->height))
            return 0;
        source->data = st->rows[st->next_row++];
        source->count = st->row_bytes;
        return 1;
    }
    if (!source->buffer)
        return 0;
    size_t gathered = 0;
    while (gathered < kCopyChunk) {
        if (st->idat_left == 0) {
            if (!st->idat_more)
                break;
            advance_idat(ctx, im, st);
            continue;
        }
        size_t want = kCopyChunk - gathered;
        if (static_cast<unsigned long>(st->idat_left) < want)
            want = static_cast<size_t>(st->idat_left);
        size_t got = fread(source->buffer + gathered, 1, want, im->file);
        gathered += got;
        st->idat_left -= static_cast<long>(got);
        if (got < want) {
            pdfw_report(ctx, PDFW_REPORT_FILE, "PNG file %s ends inside its image data", im->name ? im->name : "");
            im->data_fault = 1;
            st->idat_left = 0;
            st->idat_more = 0;
            break;
        }
    }
    source->data = source->buffer;
    source->count = gathered;
    return gathered > 0;
}

void png_source_term(pdfw_context *ctx, pdfw_data_source *source)
{
    pdfw_image *im = static_cast<pdfw_image *>(source->private_data);
    if (im && im->passthrough)
        pdfw_source_free_buffer(ctx, source);
    source->buffer = nullptr;
    source->buffer_size = 0;
}

// The rows of the image data as the header lays them out: every row of
// every pass (one pass unless interlaced) is a filter-type byte followed by
// its samples.  Passes with no pixels have no rows.
struct RowPlan {
    uint64_t bits_per_pixel = 0;
    uint32_t width = 0, height = 0;
    bool interlaced = false;
    int pass = 0;
    uint32_t rows_left = 0;  // rows of the current pass still to come
    uint64_t row_length = 0;  // bytes of a row of the current pass, filter byte included
    uint64_t in_row = 0;  // bytes of the current row seen
    uint64_t total = 0;  // bytes the header promises

    static uint32_t pass_extent(uint32_t size, int start, int step)
    {
        return size > static_cast<uint32_t>(start) ? (size - start + step - 1) / step : 0;
    }
    void pass_size(int p, uint32_t *w, uint32_t *h) const
    {
        static const int x0[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
        static const int y0[7] = {0, 0, 4, 0, 2, 0, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
        if (!interlaced) {
            *w = width;
            *h = height;
            return;
        }
        *w = pass_extent(width, x0[p], dx[p]);
        *h = pass_extent(height, y0[p], dy[p]);
    }
    int passes() const { return interlaced ? 7 : 1; }
    void start()
    {
        total = 0;
        for (int p = 0; p < passes(); ++p) {
            uint32_t w, h;
            pass_size(p, &w, &h);
            if (w && h)
                total += static_cast<uint64_t>(h) * (1 + (w * bits_per_pixel + 7) / 8);
        }
        pass = -1;
        rows_left = 0;
        next_pass();
    }
    void next_pass()
    {
        while (rows_left == 0 && ++pass < passes()) {
            uint32_t w, h;
            pass_size(pass, &w, &h);
            if (w && h) {
                rows_left = h;
                row_length = 1 + (w * bits_per_pixel + 7) / 8;
            }
        }
        in_row = 0;
    }
    // Walks decoded bytes; false at a filter type other than 0 to 4.
    bool take(const unsigned char *bytes, size_t count)
    {
        size_t at = 0;
        while (at < count && rows_left > 0) {
            if (in_row == 0 && bytes[at] > 4)
                return false;
            uint64_t step = row_length - in_row;
            if (step > count - at)
                step = count - at;
            at += static_cast<size_t>(step);
            in_row += step;
            if (in_row == row_length) {
                in_row = 0;
                if (--rows_left == 0)
                    next_pass();
            }
        }
        return true;
    }
};

// Samples per pixel of a colour type; 0 for an unknown type or a bit depth
// the type does not allow.
int png_channels(int type, int depth)
{
    switch (type) {
    case 0:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 ? 1 : 0;
    case 3:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 ? 1 : 0;
    case 2:
        return depth == 8 || depth == 16 ? 3 : 0;
    case 4:
        return depth == 8 || depth == 16 ? 2 : 0;
    case 6:
        return depth == 8 || depth == 16 ? 4 : 0;
    default:
        return 0;
    }
}

// The image data inflated as a PDF reader inflates them (zlib, with the
// largest window whatever the header declares), their rows followed as
// they come out.  More data past the last row (a writer's stray bytes) are
// read as libpng reads them, with a warning: the image is whole when the
// stream ends soundly after them.  A stream that does not end, or breaks,
// is short or damaged; data going on far past the image are refused.
struct DataCheck {
    z_stream z;
    bool ready = false;
    bool ended = false;
    bool clean = false;  // it ended right after the last row
    bool failed = false;
    bool too_long = false;
    uint64_t produced = 0;
    RowPlan rows;
    unsigned char out[8192];

    bool begin()
    {
        memset(&z, 0, sizeof z);
        ready = inflateInit(&z) == Z_OK;
        return ready;
    }
    ~DataCheck()
    {
        if (ready)
            inflateEnd(&z);
    }
    // What may follow the rows: as much as the image itself, at least 16 MiB.
    uint64_t extra_limit() const { return rows.total > (16u << 20) ? rows.total : (16u << 20); }
    void feed(unsigned char *bytes, size_t count)
    {
        if (ended || failed || count == 0)
            return;
        z.next_in = bytes;
        z.avail_in = static_cast<uInt>(count);
        for (;;) {
            z.next_out = out;
            z.avail_out = sizeof out;
            int r = inflate(&z, Z_NO_FLUSH);
            size_t got = sizeof out - z.avail_out;
            produced += got;
            if (!rows.take(out, got)) {
                failed = true;
                return;
            }
            if (produced > rows.total && produced - rows.total > extra_limit()) {
                failed = too_long = true;
                return;
            }
            if (r == Z_STREAM_END) {
                ended = true;
                clean = produced == rows.total;
                return;
            }
            if (r == Z_BUF_ERROR)
                return;  // every byte taken: the next chunk goes on
            if (r != Z_OK) {
                failed = true;
                return;
            }
            if (z.avail_in == 0 && z.avail_out != 0)
                return;
        }
    }
    bool whole() const { return ended && !failed && produced >= rows.total; }
};

uint32_t be32_at(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
        p[3];
}

// Reads a chunk's data (`length` bytes after its type) and its CRC, and
// checks the CRC.  The first 13 bytes go to `fields` for the header; the
// data go to `check` when `feed` says they are image data of the first run.
bool read_chunk_data(FILE *f, const unsigned char *type, uint32_t length, bool is_ihdr, bool feed, DataCheck &check,
                     unsigned char fields[13], const char **why)
{
    unsigned char buffer[8192];
    uLong crc = crc32(0L, type, 4);
    for (uint32_t left = length; left > 0;) {
        size_t want = left < sizeof buffer ? left : sizeof buffer;
        if (!read_exact(f, buffer, want)) {
            *why = "it ends inside a chunk";
            return false;
        }
        crc = crc32(crc, buffer, static_cast<uInt>(want));
        if (is_ihdr)
            memcpy(fields, buffer, 13);
        if (feed)
            check.feed(buffer, want);
        left -= static_cast<uint32_t>(want);
    }
    unsigned char stored[4];
    if (!read_exact(f, stored, 4)) {
        *why = "it ends inside a chunk";
        return false;
    }
    if (static_cast<uLong>(be32_at(stored)) != crc) {
        *why = "a chunk's CRC does not match its bytes";
        return false;
    }
    return true;
}

// The header's fields, checked, into the state and the plan of the rows.
bool take_header(PngState *st, const unsigned char fields[13], DataCheck &check)
{
    const uint32_t width = be32_at(fields), height = be32_at(fields + 4);
    const int channels = png_channels(fields[9], fields[8]);
    if (width == 0 || height == 0 || width > PDFW_IMAGE_MAX_SIDE || height > PDFW_IMAGE_MAX_SIDE || channels == 0 ||
        fields[10] != 0 || fields[11] != 0 || fields[12] > 1)
        return false;
    st->scan_width = width;
    st->scan_height = height;
    st->scan_depth = fields[8];
    st->scan_type = fields[9];
    st->copy_allowed = fields[8] <= 8 && fields[9] <= 3 && fields[12] == 0;
    check.rows.width = width;
    check.rows.height = height;
    check.rows.interlaced = fields[12] == 1;
    check.rows.bits_per_pixel = static_cast<uint64_t>(channels) * fields[8];
    check.rows.start();
    return true;
}

// What is wrong with image data that are not whole.
const char *data_fault(const DataCheck &check)
{
    return check.too_long                                    ? "its image data go on far past the image"
        : check.produced < check.rows.total && !check.failed ? "its image data end early"
        : !check.failed && !check.ended                      ? "its image data do not end"
                                                             : "its image data do not decode to the image";
}

// Every chunk from after the signature up to IEND; the offset of the first
// IDAT chunk's data in `first_idat` (-1: none).
bool read_chunks(PngState *st, FILE *f, DataCheck &check, long &first_idat, const char **why)
{
    first_idat = -1;
    bool header = false, in_idat = false, idat_done = false;
    for (;;) {
        unsigned char prefix[8];
        if (!read_exact(f, prefix, 8)) {
            *why = "it ends before its last chunk";
            return false;
        }
        const uint32_t length = be32_at(prefix);
        const unsigned char *type = prefix + 4;
        if (length > 0x7FFFFFFFu) {
            *why = "a chunk length is out of range";
            return false;
        }
        bool is_ihdr = memcmp(type, "IHDR", 4) == 0, is_idat = memcmp(type, "IDAT", 4) == 0;
        if (header == is_ihdr || (is_ihdr && length != 13)) {
            *why = "its header chunk is missing or damaged";
            return false;
        }
        if (in_idat && !is_idat)
            idat_done = true;
        if (is_idat && !idat_done) {
            if (first_idat < 0)
                first_idat = ftell(f);
            in_idat = true;
        }
        unsigned char fields[13] = {0};
        if (!read_chunk_data(f, type, length, is_ihdr, is_idat && !idat_done, check, fields, why))
            return false;
        if (is_ihdr) {
            header = true;
            if (!take_header(st, fields, check)) {
                *why = "its header chunk is missing or damaged";
                return false;
            }
        }
        if (memcmp(type, "IEND", 4) == 0)
            return true;
    }
}

// Reads the whole file from the start: the signature, then every chunk up to
// IEND with its CRC checked, the header's fields, and the image data of the
// first run of IDAT chunks inflated to the exact size the header promises,
// every row with a known filter type.  0 sound (the file left at the data of
// the first IDAT chunk), 1 wrong signature, 2 damaged (*why says how).
int check_png(PngState *st, FILE *f, const char **why)
{
    *why = "";
    unsigned char signature[8];
    if (!read_exact(f, signature, 8) || memcmp(signature, kSignature, 8) != 0)
        return 1;
    DataCheck check;
    if (!check.begin()) {
        *why = "its data cannot be checked";
        return 2;
    }
    long first_idat = -1;
    if (!read_chunks(st, f, check, first_idat, why))
        return 2;
    if (first_idat < 0) {
        *why = "it has no image data";
        return 2;
    }
    if (!check.whole()) {
        *why = data_fault(check);
        return 2;
    }
    // Data past the rows would be copied with them: the image is decoded.
    if (!check.clean)
        st->copy_allowed = 0;
    if (fseek(f, first_idat - 8, SEEK_SET) != 0) {
        *why = "it cannot be read again";
        return 2;
    }
    char type[4];
    long length = next_chunk(f, type);
    if (length < 0 || memcmp(type, "IDAT", 4) != 0) {
        *why = "it cannot be read again";
        return 2;
    }
    st->idat_left = length;
    st->idat_more = 1;
    return 0;
}

// The colour space and components of the PNG colour type; alpha channels
// are stripped (a PNG's alpha is not kept).  False for a type not known or a
// palette libpng does not give.
bool set_colour_type(png_structp png, png_infop info, pdfw_image *im, int type)
{
    switch (type) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        png_set_strip_alpha(png);
        // fall through
    case PNG_COLOR_TYPE_GRAY:
        im->colorspace = PDFW_CS_DEVICEGRAY;
        im->components = 1;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        png_set_strip_alpha(png);
        // fall through
    case PNG_COLOR_TYPE_RGB:
        im->colorspace = PDFW_CS_DEVICERGB;
        im->components = 3;
        break;
    case PNG_COLOR_TYPE_PALETTE: {
        png_colorp palette = nullptr;
        int entries = 0;
        if (!png_get_PLTE(png, info, &palette, &entries) || !palette || entries < 1 || entries > 256)
            return false;
        // libpng's palette entries are three bytes each: red, green, blue.
        im->palette = reinterpret_cast<unsigned char *>(palette);
        im->palette_size = entries;
        im->colorspace = PDFW_CS_INDEXED;
        im->components = 1;
        break;
    }
    default:
        return false;
    }
    return true;
}

// The caller's option; false (reported) when it does not apply to the image.
bool apply_option(pdfw_context *ctx, pdfw_image *im, const char *option, int value, bool *ignore_mask)
{
    bool ok = true;
    if (strcmp(option, "colorize") == 0) {
        ok = im->components == 1 && im->colorspace == PDFW_CS_DEVICEGRAY && value >= 0 &&
            value < ctx->colorspace_count && ctx->colorspaces[value].kind == PDFW_CS_SEPARATION;
        if (ok)
            im->colorspace = PDFW_IMAGE_DOCUMENT_SPACE + value;
    } else if (strcmp(option, "mask") == 0) {
        ok = im->components == 1 && im->colorspace == PDFW_CS_DEVICEGRAY && im->bits_per_component == 1;
        if (ok)
            im->colorspace = PDFW_IMAGE_MASK;
    } else if (strcmp(option, "masked") == 0) {
        int mask = pdfw_image_mask_handle(ctx, value);
        ok = mask != -2;
        if (ok)
            im->mask = mask;
    } else if (strcmp(option, "ignoremask") == 0) {
        *ignore_mask = true;
    } else {
        ok = false;
    }
    if (!ok)
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "PNG option %s %d", option, value);
    return ok;
}

// The resolution of the pHYs chunk, or only its aspect ratio (as negative
// numbers) when the unit is not known.
void read_resolution(png_structp png, png_infop info, pdfw_image *im)
{
    png_uint_32 xppm = png_get_x_pixels_per_meter(png, info);
    png_uint_32 yppm = png_get_y_pixels_per_meter(png, info);
    if (xppm > 0 && yppm > 0) {
        im->x_resolution = static_cast<float>(xppm * 0.0254);
        im->y_resolution = static_cast<float>(yppm * 0.0254);
    } else {
        float aspect = png_get_pixel_aspect_ratio(png, info);
        im->y_resolution = aspect != 0 ? -aspect : 0.0f;
        im->x_resolution = aspect != 0 ? -1.0f : 0.0f;
    }
}

// The tRNS chunk as a colour key: a gray or RGB key (a 16-bit one reduced
// to its high byte), or the first palette entry that is mostly transparent.
void read_colour_key(png_structp png, png_infop info, pdfw_image *im, int type, int file_depth)
{
    png_bytep alphas = nullptr;
    int count = 0;
    png_color_16p key = nullptr;
    if (!png_get_valid(png, info, PNG_INFO_tRNS) || !png_get_tRNS(png, info, &alphas, &count, &key))
        return;
    // A 16-bit key meets samples reduced to their high byte.
    int shift = file_depth == 16 ? 8 : 0;
    if (type == PNG_COLOR_TYPE_GRAY && key) {
        im->transparent = 1;
        im->transparent_key[0] = static_cast<unsigned char>((key->gray >> shift) & 0xFF);
    } else if (type == PNG_COLOR_TYPE_RGB && key) {
        im->transparent = 1;
        im->transparent_key[0] = static_cast<unsigned char>((key->red >> shift) & 0xFF);
        im->transparent_key[1] = static_cast<unsigned char>((key->green >> shift) & 0xFF);
        im->transparent_key[2] = static_cast<unsigned char>((key->blue >> shift) & 0xFF);
    } else if (type == PNG_COLOR_TYPE_PALETTE && alphas && count > 0) {
        for (int i = 0; i < count && i < 256; ++i)
            if (alphas[i] < 128) {
                im->transparent = 1;
                im->transparent_key[0] = static_cast<unsigned char>(i);
                break;
            }
    }
}

// The image data, every chunk and the whole data checked through a second
// handle before anything is written (a file that does not decode is refused,
// never embedded): copied as the file holds them when their layout allows,
// decoded into memory otherwise.
bool take_image_data(PngState *st, pdfw_image *im, png_uint_32 width, png_uint_32 height, int file_depth, int type)
{
    pdfw_context *ctx = st->ctx;
    const char *filename = st->filename;
    png_structp png = st->png;
    st->second = pdfw_image_open_file(filename);
    if (!st->second) {
        pdfw_report(ctx, PDFW_REPORT_FILE, "PNG file %s cannot be read", filename);
        return false;
    }
    const char *why = "";
    if (check_png(st, st->second, &why) != 0) {
        pdfw_report(ctx, PDFW_REPORT_FILE, "PNG file %s is damaged: %s", filename, why);
        return false;
    }
    if (st->copy_allowed && st->scan_width == width && st->scan_height == height && st->scan_depth == file_depth &&
        st->scan_type == type) {
        fclose(im->file);
        im->file = st->second;
        st->second = nullptr;
        im->passthrough = 1;
        im->predictor = 15;
        im->filter = PDFW_FILTER_FLATE;
    } else {
        if (st->second)
            fclose(st->second);
        st->second = nullptr;
        // The whole image in memory: rows of row_bytes.
        if (st->row_bytes == 0 || st->row_bytes > static_cast<size_t>(PDFW_IMAGE_MAX_PIXELS) * 3 ||
            static_cast<double>(st->row_bytes) * height > static_cast<double>(PDFW_IMAGE_MAX_PIXELS) * 3)
            return false;
        st->pixels = static_cast<unsigned char *>(pdfw_alloc(ctx, st->row_bytes * height));
        st->rows = static_cast<png_bytep *>(pdfw_alloc(ctx, sizeof(png_bytep) * height));
        if (!st->pixels || !st->rows)
            return false;
        for (png_uint_32 y = 0; y < height; ++y)
            st->rows[y] = st->pixels + static_cast<size_t>(y) * st->row_bytes;
        png_read_image(png, st->rows);
    }
    return true;
}

// The open itself, behind libpng's jump buffer: every libpng error lands
// at the setjmp and returns -1.  Nothing with a destructor lives here.
int open_png(pdfw_context *ctx, int image, void *state, const char *filename, const char *option, int value)
{
    PngState *st = static_cast<PngState *>(state);
    st->ctx = ctx;
    st->filename = filename;
    pdfw_image *im = &ctx->images[image];
    st->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, st, png_fail, png_warn, ctx, png_allocate, png_release);
    if (st->png)
        st->info = png_create_info_struct(st->png);
    if (!st->png || !st->info) {
        pdfw_report(ctx, PDFW_REPORT_MEMORY, "PNG reader structures");
        return -1;
    }
    if (setjmp(png_jmpbuf(st->png)))
        return -1;
    png_structp png = st->png;
    png_infop info = st->info;
    png_set_user_limits(png, PDFW_IMAGE_MAX_SIDE, PDFW_IMAGE_MAX_SIDE);
    // Data past the last row are a warning, as in libpng's release builds.
    png_set_benign_errors(png, 1);
#if defined(PNG_SET_OPTION_SUPPORTED) && defined(PNG_MAXIMUM_INFLATE_WINDOW)
    // Some writers declare a smaller window in the zlib header than their
    // data use; other readers ignore the declaration, and so does this one.
    png_set_option(png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
#endif

    im->file = pdfw_image_open_file(filename);
    if (!im->file)
        return -1;
    unsigned char signature[8];
    if (!read_exact(im->file, signature, 8) || !png_check_sig(signature, 8))
        return -1;
    png_init_io(png, im->file);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);
    if (!pdfw_image_size_ok(width, height, 0))
        return -1;
    im->width = static_cast<float>(width);
    im->height = static_cast<float>(height);
    int file_depth = depth;
    if (depth == 16) {
        png_set_strip_16(png);
        depth = 8;
    }
    im->bits_per_component = depth;

    if (!set_colour_type(png, info, im, type))
        return -1;

    bool ignore_mask = false;
    if (*option && !apply_option(ctx, im, option, value, &ignore_mask))
        return -1;

    png_set_interlace_handling(png);

    read_resolution(png, info, im);

    if (!ignore_mask)
        read_colour_key(png, info, im, type, file_depth);

    png_read_update_info(png, info);
    st->row_bytes = png_get_rowbytes(png, info);

    if (!take_image_data(st, im, width, height, file_depth, type))
        return -1;

    if (!pdfw_image_take_name(ctx, im, filename))
        return -1;
    pdfw_write_image_xobject(ctx, image, 1);
    im = &ctx->images[image];
    return im->data_fault ? -1 : image;
}

// What the reader keeps besides the record's file.
void release_png(pdfw_context *ctx, pdfw_image *im, void *state)
{
    PngState *st = static_cast<PngState *>(state);
    if (st->second)
        fclose(st->second);
    pdfw_free(ctx, st->rows);
    pdfw_free(ctx, st->pixels);
    if (st->png)
        png_destroy_read_struct(&st->png, st->info ? &st->info : nullptr, nullptr);
    im->palette = nullptr;  // libpng's, released with its structures
}

const pdfw_image_reader kPngReader = {sizeof(PngState), png_source_init, png_source_fill,
                                      png_source_term,  open_png,        release_png};

}  // namespace

int pdfw_open_png(pdfw_context *ctx, int image, const char *filename, const char *option, int value)
{
    return pdfw_read_image(ctx, image, filename, option, value, &kPngReader);
}
