// TIFF image reader over libtiff.  One page (directory) of the file becomes
// either one image XObject per strip, with the file's compressed strips
// copied unchanged under the matching PDF filter (CCITT fax, LZW, Flate,
// PackBits as RunLength), or one image XObject of samples decoded by libtiff.

#include <string.h>
#include <sys/stat.h>

#include <tiffio.h>

#include "pdfw_document.h"
#include "pdfw_dynlib.h"
#include "pdfw_graphics.h"
#include "pdfw_images.h"

namespace {

// libtiff's functions, taken from the library when the first TIFF file is
// read (see pdfw_dynlib.h).
#define PDFW_TIFF_CALLS(X)                                                                                             \
  X(TIFFClose)                                                                                                         \
  X(TIFFGetField)                                                                                                      \
  X(TIFFGetFieldDefaulted)                                                                                             \
  X(TIFFGetStrileByteCount)                                                                                            \
  X(TIFFIsTiled)                                                                                                       \
  X(TIFFNumberOfStrips)                                                                                                \
  X(TIFFOpenExt)                                                                                                       \
  X(TIFFOpenOptionsAlloc)                                                                                              \
  X(TIFFOpenOptionsFree)                                                                                               \
  X(TIFFOpenOptionsSetErrorHandlerExtR)                                                                                \
  X(TIFFOpenOptionsSetMaxSingleMemAlloc)                                                                               \
  X(TIFFOpenOptionsSetWarningHandlerExtR)                                                                              \
  X(TIFFReadRGBAImage)                                                                                                 \
  X(TIFFReadRawStrip)                                                                                                  \
  X(TIFFReadScanline)                                                                                                  \
  X(TIFFReverseBits)                                                                                                   \
  X(TIFFScanlineSize)                                                                                                  \
  X(TIFFSetDirectory)

struct TiffCalls {
#define PDFW_TIFF_POINTER(name) decltype(&::name) name = nullptr;
    PDFW_TIFF_CALLS(PDFW_TIFF_POINTER)
#undef PDFW_TIFF_POINTER
};

const TiffCalls *load_tiff_calls()
{
    static TiffCalls calls;
#if defined(_WIN32)
#  define PDFW_TIFF_BIND(name) calls.name = &::name;
    PDFW_TIFF_CALLS(PDFW_TIFF_BIND)
#  undef PDFW_TIFF_BIND
    return &calls;
#else
    static const char *const names[] = {"libtiff.so.6", "libtiff.so.5", "libtiff.so", nullptr};
    void *library = pdfw_load_library(names);
    if (!library)
        return nullptr;
    bool complete = true;
#  define PDFW_TIFF_BIND(name)                                                                                         \
    calls.name = reinterpret_cast<decltype(&::name)>(pdfw_library_function(library, #name));                           \
    complete = complete && calls.name != nullptr;
    PDFW_TIFF_CALLS(PDFW_TIFF_BIND)
#  undef PDFW_TIFF_BIND
    return complete ? &calls : nullptr;
#endif
}

// Null when libtiff cannot be loaded: TIFF files are then not readable.
const TiffCalls *tiff_library()
{
    static const TiffCalls *calls = load_tiff_calls();
    return calls;
}

// Only after tiff_library() answered: every call works on a file it opened.
const TiffCalls &tiff_calls() { return *tiff_library(); }

// libtiff's own allocations for one file are bounded as well.
constexpr tmsize_t kMaxLibtiffAllocation = 256 * 1024 * 1024;

struct TiffState {
    TIFF *tif;
    unsigned char *raster;  // decoded: RGBA pixels (bottom row first) or CMYK rows (top first)
    int cmyk;  // the decoded buffer holds CMYK scanlines
    size_t cmyk_stride;  // bytes per CMYK scanline in the buffer
    uint32_t strip;  // the strip that the source delivers next
    uint32_t next_row;  // decoded: the next output row
    uint16_t fill_order;
    int packbits;  // copied PackBits strips: drop the no-op headers
    int alpha;  // decoded RGBA pixels carry an alpha to take out
    uint64_t file_size;
};

int silent(TIFF *, void *, const char *, const char *, va_list) { return 1; }

TiffState *state_of(pdfw_data_source *source)
{
    pdfw_image *im = static_cast<pdfw_image *>(source->private_data);
    return im ? static_cast<TiffState *>(im->reader) : nullptr;
}

// PackBits and RunLength differ in one header: 128 is a no-op in PackBits
// and the end of the data in RunLength.  The no-ops carry no bytes and are
// dropped in place.  Returns the new length.
size_t drop_packbits_noops(unsigned char *bytes, size_t length)
{
    size_t in = 0, out = 0;
    while (in < length) {
        unsigned char n = bytes[in];
        if (n == 128) {
            ++in;
            continue;
        }
        size_t run = n < 128 ? static_cast<size_t>(n) + 2 : 2;
        if (run > length - in)
            run = length - in;
        memmove(bytes + out, bytes + in, run);
        in += run;
        out += run;
    }
    return out;
}

void tiff_source_init(pdfw_context *ctx, pdfw_data_source *source)
{
    pdfw_image *im = static_cast<pdfw_image *>(source->private_data);
    TiffState *st = state_of(source);
    source->data = nullptr;
    source->count = 0;
    if (!im || !st)
        return;
    if (im->strips == 1)
        st->strip = 0;
    if (im->passthrough) {
        source->buffer = nullptr;
        source->buffer_size = 0;
    } else {
        st->next_row = 0;
        size_t row = static_cast<size_t>(im->components) * static_cast<size_t>(im->width);
        source->buffer = static_cast<unsigned char *>(pdfw_alloc(ctx, row));
        source->buffer_size = source->buffer ? row : 0;
    }
}

int tiff_source_fill(pdfw_context *ctx, pdfw_data_source *source)
{
    pdfw_image *im = static_cast<pdfw_image *>(source->private_data);
    TiffState *st = state_of(source);
    source->count = 0;
    if (!im || !st)
        return 0;

    if (im->passthrough) {
        if (st->strip >= static_cast<uint32_t>(im->strips))
            return 0;
        uint32_t strip = st->strip;
        st->strip = im->strips == 1 ? strip + 1 : static_cast<uint32_t>(im->strips);
        uint64_t bytes = tiff_calls().TIFFGetStrileByteCount(st->tif, strip);
        if (bytes == 0 || bytes > st->file_size || bytes > static_cast<uint64_t>(kMaxLibtiffAllocation)) {
            pdfw_report(ctx, PDFW_REPORT_FILE, "TIFF strip %lld of %s: byte count %lld", static_cast<long long>(strip),
                        im->name ? im->name : "", static_cast<long long>(bytes));
            im->data_fault = 1;
            return 0;
        }
        if (source->buffer_size < bytes) {
            unsigned char *grown = static_cast<unsigned char *>(
                source->buffer ? pdfw_realloc(ctx, source->buffer, static_cast<size_t>(bytes))
                               : pdfw_alloc(ctx, static_cast<size_t>(bytes)));
            if (!grown) {
                im->data_fault = 1;
                return 0;
            }
            source->buffer = grown;
            source->buffer_size = static_cast<size_t>(bytes);
        }
        tmsize_t got = tiff_calls().TIFFReadRawStrip(st->tif, strip, source->buffer, static_cast<tmsize_t>(bytes));
        if (got <= 0) {
            pdfw_report(ctx, PDFW_REPORT_FILE, "TIFF strip %lld of %s cannot be read", static_cast<long long>(strip),
                        im->name ? im->name : "");
            im->data_fault = 1;
            return 0;
        }
        if (st->fill_order == FILLORDER_LSB2MSB)
            tiff_calls().TIFFReverseBits(source->buffer, got);
        size_t count = static_cast<size_t>(got);
        if (st->packbits)
            count = drop_packbits_noops(source->buffer, count);
        source->data = source->buffer;
        source->count = count;
        return 1;
    }

    uint32_t height = static_cast<uint32_t>(im->height);
    uint32_t width = static_cast<uint32_t>(im->width);
    if (st->next_row >= height || !source->buffer || !st->raster)
        return 0;
    uint32_t r = st->next_row++;
    unsigned char *out = source->buffer;
    if (st->cmyk) {
        if (im->components != 4)
            return 0;
        memcpy(out, st->raster + static_cast<size_t>(r) * st->cmyk_stride, static_cast<size_t>(width) * 4);
    } else {
        const uint32_t *row =
            reinterpret_cast<const uint32_t *>(st->raster) + static_cast<size_t>(height - 1 - r) * width;
        if (im->components == 1) {
            for (uint32_t x = 0; x < width; ++x)
                out[x] = static_cast<unsigned char>(TIFFGetR(row[x]));
        } else if (im->components == 3) {
            for (uint32_t x = 0; x < width; ++x) {
                unsigned r = TIFFGetR(row[x]), g = TIFFGetG(row[x]), b = TIFFGetB(row[x]);
                unsigned a = TIFFGetA(row[x]);
                if (st->alpha && a > 0 && a < 255) {
                    // libtiff hands out colours multiplied by alpha; the
                    // picture without its alpha shows the colours themselves.
                    r = r * 255 + a / 2 >= a * 255 ? 255 : (r * 255 + a / 2) / a;
                    g = g * 255 + a / 2 >= a * 255 ? 255 : (g * 255 + a / 2) / a;
                    b = b * 255 + a / 2 >= a * 255 ? 255 : (b * 255 + a / 2) / a;
                }
                out[3 * x] = static_cast<unsigned char>(r);
                out[3 * x + 1] = static_cast<unsigned char>(g);
                out[3 * x + 2] = static_cast<unsigned char>(b);
            }
        } else if (im->components == 4) {
            memcpy(out, row, static_cast<size_t>(width) * 4);
        } else {
            return 0;
        }
    }
    source->data = out;
    source->count = static_cast<size_t>(width) * static_cast<size_t>(im->components);
    return 1;
}

// The palette of a copied palette image: 2^bits entries of the colour map,
// scaled down when the map holds 16-bit values.
bool take_palette(pdfw_context *ctx, pdfw_image *im, TIFF *tif, int bits)
{
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!tiff_calls().TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
        return false;
    int entries = 1 << bits;
    im->palette = static_cast<unsigned char *>(pdfw_zalloc(ctx, 768));
    if (!im->palette)
        return false;
    im->palette_size = entries;
    bool wide = false;
    for (int i = 0; i < entries; ++i)
        if (red[i] >= 256 || green[i] >= 256 || blue[i] >= 256)
            wide = true;
    for (int i = 0; i < entries; ++i) {
        unsigned r = red[i], g = green[i], b = blue[i];
        if (wide) {
            // The high byte, as libtiff takes it when it decodes: exact for
            // maps written as v x 257 and as v x 256 alike.
            r >>= 8;
            g >>= 8;
            b >>= 8;
        }
        im->palette[3 * i] = static_cast<unsigned char>(r);
        im->palette[3 * i + 1] = static_cast<unsigned char>(g);
        im->palette[3 * i + 2] = static_cast<unsigned char>(b);
    }
    return true;
}

// Old-style TIFF LZW (codes least significant bit first) cannot be given to
// a PDF LZW decoder: such strips begin with 0x00 and an odd second byte,
// where new-style data begins with a clear code (0x80).
bool old_style_lzw(TIFF *tif)
{
    unsigned char head[2] = {0, 0};
    if (tiff_calls().TIFFNumberOfStrips(tif) == 0 || tiff_calls().TIFFGetStrileByteCount(tif, 0) < 2)
        return false;
    if (tiff_calls().TIFFReadRawStrip(tif, 0, head, 2) != 2)
        return false;
    return head[0] == 0 && (head[1] & 1);
}

// Copied strips: one XObject per strip, each drawn below the one before.
int write_strips(pdfw_context *ctx, int image, TiffState *st, uint16_t photometric, int bits)
{
    pdfw_image *im = &ctx->images[image];
    TIFF *tif = st->tif;
    uint32_t length = static_cast<uint32_t>(im->height);
    if (photometric == PHOTOMETRIC_PALETTE) {
        if (!take_palette(ctx, im, tif, bits))
            return -1;
        im->colorspace = PDFW_CS_INDEXED;
        im->components = 1;
    }
    uint32_t rows = 0;
    if (!tiff_calls().TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows) || rows == 0 ||
        rows == static_cast<uint32_t>(-1) || rows > length)
        rows = length;
    uint32_t needed = length / rows + (length % rows != 0);
    if (tiff_calls().TIFFNumberOfStrips(tif) < needed) {
        pdfw_free(ctx, im->palette);
        im->palette = nullptr;
        return -1;  // strips missing from the file
    }
    im->strips = static_cast<int>(needed);
    im->rows_per_strip = static_cast<int>(rows);
    st->strip = 0;

    im->height = static_cast<float>(rows < length ? rows : length);
    pdfw_write_image_xobject(ctx, image, 1);
    im = &ctx->images[image];
    int first = im->first_xobject;
    uint32_t k = 1;
    for (uint32_t y = rows; y < length; y += rows, ++k) {
        im->height = static_cast<float>(length - y < rows ? length - y : rows);
        st->strip = k;
        pdfw_write_image_xobject(ctx, image, 0);
        if (rows > length - y)
            break;
    }
    pdfw_free(ctx, im->palette);
    im->palette = nullptr;
    im->height = static_cast<float>(length);
    im->first_xobject = first;
    return image;
}

// Decoded samples: RGBA pixels through libtiff, or CMYK scanlines.
int write_decoded(pdfw_context *ctx, int image, TiffState *st)
{
    pdfw_image *im = &ctx->images[image];
    TIFF *tif = st->tif;
    uint32_t width = static_cast<uint32_t>(im->width);
    uint32_t height = static_cast<uint32_t>(im->height);
    if (im->colorspace == PDFW_CS_DEVICECMYK) {
        tmsize_t line = tiff_calls().TIFFScanlineSize(tif);
        if (line <= 0 || static_cast<uint64_t>(line) < static_cast<uint64_t>(width) * 4)
            return -1;
        st->cmyk = 1;
        st->cmyk_stride = static_cast<size_t>(line);
        st->raster = static_cast<unsigned char *>(pdfw_alloc(ctx, static_cast<size_t>(line) * height));
        if (!st->raster)
            return -1;
        for (uint32_t i = 0; i < height; ++i)
            if (tiff_calls().TIFFReadScanline(tif, st->raster + static_cast<size_t>(i) * st->cmyk_stride, i, 0) < 0)
                return -1;
    } else {
        st->raster = static_cast<unsigned char *>(pdfw_alloc(ctx, static_cast<size_t>(width) * height * 4));
        if (!st->raster)
            return -1;
        if (!tiff_calls().TIFFReadRGBAImage(tif, width, height, reinterpret_cast<uint32_t *>(st->raster), 1))
            return -1;
    }
    im->strips = 1;
    im->rows_per_strip = static_cast<int>(height);
    pdfw_write_image_xobject(ctx, image, 1);
    return image;
}

// Opens the file with libtiff (read, not mapped: a file cut short under a
// mapping faults), quiet and with its allocations bounded; false when it
// cannot.
bool open_tiff_file(pdfw_context *ctx, TiffState *st, const char *filename)
{
    struct stat info;
    if (stat(filename, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    st->file_size = static_cast<uint64_t>(info.st_size);

    if (!tiff_library()) {
        pdfw_report(ctx, PDFW_REPORT_FILE, "no TIFF library to read %s", filename);
        return false;
    }
    TIFFOpenOptions *opts = tiff_calls().TIFFOpenOptionsAlloc();
    if (!opts)
        return false;
    tiff_calls().TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kMaxLibtiffAllocation);
    tiff_calls().TIFFOpenOptionsSetErrorHandlerExtR(opts, silent, nullptr);
    tiff_calls().TIFFOpenOptionsSetWarningHandlerExtR(opts, silent, nullptr);
    st->tif = tiff_calls().TIFFOpenExt(filename, "rm", opts);
    tiff_calls().TIFFOpenOptionsFree(opts);
    return st->tif != nullptr;
}

// The resolution in dots per inch (negative: an aspect ratio without unit).
void read_tiff_resolution(TIFF *tif, pdfw_image *im)
{
    float xres = 0, yres = 0;
    uint16_t unit = RESUNIT_INCH;
    if (tiff_calls().TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) &&
        tiff_calls().TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) && xres > 0 && yres > 0) {
        tiff_calls().TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        if (unit == RESUNIT_CENTIMETER) {
            xres *= 2.54f;
            yres *= 2.54f;
        } else if (unit == RESUNIT_NONE) {
            xres = -xres;
            yres = -yres;
        }
        im->x_resolution = xres;
        im->y_resolution = yres;
    }
}

// The fields of a page that decide how its samples reach the PDF.
struct TiffPage {
    uint16_t photometric, bits, samples, compression, extra_count;
    uint16_t *extra;
    uint32_t length;
    bool many_planes;
};

enum class TiffPath { Decoded, Copied, Refused };

// The decode parameters of copied fax strips.
void fax_parms(TIFF *tif, const TiffPage &pg, char *parms)
{
    if (pg.compression == COMPRESSION_CCITTFAX3) {
        uint32_t options = 0;
        if (tiff_calls().TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &options) && (options & GROUP3OPT_2DENCODING))
            strcpy(parms, "/K 1");
    } else if (pg.compression == COMPRESSION_CCITTFAX4) {
        strcpy(parms, "/K -1");
    } else {
        strcpy(parms, "/EndOfBlock false/EncodedByteAlign true");
    }
    // In a BlackIsZero file the coded "black" runs are white.
    if (pg.photometric == PHOTOMETRIC_MINISBLACK)
        strcat(parms, "/BlackIs1 true");
}

// Whether the page's strips are copied under a PDF filter (which is set on
// the record, with the decode parameters in `parms`) or decoded by libtiff.
TiffPath choose_tiff_path(TIFF *tif, const TiffPage &pg, TiffState *st, pdfw_image *im, char *parms)
{
    uint16_t predictor = 1;
    int has_predictor = tiff_calls().TIFFGetField(tif, TIFFTAG_PREDICTOR, &predictor);
    int tiled = tiff_calls().TIFFIsTiled(tif);
    switch (pg.compression) {
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
        if (tiled)
            return TiffPath::Decoded;
        if (pg.samples != 1 || pg.bits != 1)
            return TiffPath::Refused;  // fax coding carries one bit per pixel
        im->filter = PDFW_FILTER_CCITT;
        fax_parms(tif, pg, parms);
        return TiffPath::Copied;
    case COMPRESSION_LZW:
        if ((has_predictor && predictor != 1 && predictor != 2) || tiled || pg.many_planes || pg.extra_count > 0)
            return TiffPath::Refused;
        if (old_style_lzw(tif))
            return TiffPath::Decoded;
        im->filter = PDFW_FILTER_LZW;
        im->predictor = has_predictor ? predictor : 1;
        return TiffPath::Copied;
    case COMPRESSION_JPEG:
        return TiffPath::Refused;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        if (pg.extra_count > 0 || pg.many_planes || tiled || (has_predictor && predictor != 1 && predictor != 2))
            return TiffPath::Refused;
        im->filter = PDFW_FILTER_FLATE;
        im->predictor = has_predictor ? predictor : 1;
        return TiffPath::Copied;
    case COMPRESSION_PACKBITS:
        if (pg.extra_count > 0 || pg.many_planes || tiled)
            return TiffPath::Decoded;
        im->filter = PDFW_FILTER_RUNLENGTH;
        st->packbits = 1;
        return TiffPath::Copied;
    default:
        return TiffPath::Decoded;  // none, old-style JPEG and every other coding
    }
}

// The reader's option word ("colorize", "mask", "masked", "invert"; "page"
// is taken at the open); false, with a report, when it does not apply.
bool apply_tiff_option(pdfw_context *ctx, TIFF *tif, pdfw_image *im, const TiffPage &pg, TiffPath path,
                       const char *option, int value, bool *colorized, bool *masking)
{
    bool ok = true;
    if (strcmp(option, "colorize") == 0) {
        ok = im->components == 1 && value >= 0 && value < ctx->colorspace_count &&
            ctx->colorspaces[value].kind == PDFW_CS_SEPARATION;
        if (ok) {
            im->colorspace = PDFW_IMAGE_DOCUMENT_SPACE + value;
            *colorized = true;
        }
    } else if (strcmp(option, "mask") == 0) {
        ok = im->components == 1 && im->bits_per_component == 1;
        if (ok) {
            im->colorspace = PDFW_IMAGE_MASK;
            *masking = true;
        }
    } else if (strcmp(option, "masked") == 0) {
        int mask = pdfw_image_mask_handle(ctx, value);
        uint32_t rows = 0;
        bool one_strip = path == TiffPath::Decoded ||
            !tiff_calls().TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows) || rows == 0 || rows >= pg.length;
        ok = mask != -2 && one_strip;
        if (ok)
            im->mask = mask;
    } else if (strcmp(option, "invert") == 0) {
        im->invert = !im->invert;
    } else {
        ok = false;
    }
    if (!ok)
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "TIFF option %s %d", option, value);
    return ok;
}

// The image's colour space from its sample count; a fourth sample that is
// not CMYK turns the image into decoded RGB (with its alpha taken out where
// the sample is one).  Refused where no colour space fits.
TiffPath set_tiff_colorspace(TIFF *tif, const TiffPage &pg, TiffState *st, pdfw_image *im, TiffPath path,
                             bool keep_space)
{
    switch (im->components) {
    case 1:
        if (!keep_space)
            im->colorspace = PDFW_CS_DEVICEGRAY;
        return path;
    case 3:
        im->colorspace = PDFW_CS_DEVICERGB;
        return path;
    case 4:
        break;
    default:
        return TiffPath::Refused;
    }
    if (pg.photometric == PHOTOMETRIC_SEPARATED) {
        uint16_t inks = INKSET_CMYK;
        tiff_calls().TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
        if (inks != INKSET_CMYK)
            return TiffPath::Refused;
        im->colorspace = PDFW_CS_DEVICECMYK;
        if (path == TiffPath::Decoded && (pg.bits != 8 || pg.many_planes))
            return TiffPath::Refused;  // decoded CMYK rows are read as 8-bit interleaved scanlines
        return path;
    }
    // RGB with a fourth sample: libtiff's RGBA pixels without alpha.  Only a
    // sample declared as alpha is one: libtiff gives colours multiplied by
    // it, which are divided back.  A fourth sample that is not declared
    // (libtiff then calls it unspecified) or declared unspecified is no
    // alpha: it is dropped and the colours are taken as they stand.
    im->components = 3;
    st->alpha = pg.extra_count > 0 && pg.extra &&
        (pg.extra[0] == EXTRASAMPLE_ASSOCALPHA || pg.extra[0] == EXTRASAMPLE_UNASSALPHA);
    im->colorspace = PDFW_CS_DEVICERGB;
    if (path == TiffPath::Copied) {
        im->passthrough = 0;
        im->bits_per_component = 8;
        im->predictor = 1;
        im->invert = 0;
        st->packbits = 0;
    }
    im->filter = PDFW_FILTER_NONE;
    return TiffPath::Decoded;
}

int open_tiff(pdfw_context *ctx, int image, void *state, const char *filename, const char *option, int value)
{
    TiffState *st = static_cast<TiffState *>(state);
    pdfw_image *im = &ctx->images[image];
    if (!open_tiff_file(ctx, st, filename))
        return -1;
    TIFF *tif = st->tif;

    if (strcmp(option, "page") == 0) {
        if (value < 1 || !tiff_calls().TIFFSetDirectory(tif, static_cast<tdir_t>(value - 1)))
            return -1;
    }

    TiffPage pg {};
    int has_photometric = tiff_calls().TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &pg.photometric);
    if (has_photometric &&
        (pg.photometric == PHOTOMETRIC_MASK || pg.photometric == PHOTOMETRIC_YCBCR ||
         pg.photometric == PHOTOMETRIC_CIELAB))
        return -1;

    uint32_t width = 0;
    uint16_t planar = PLANARCONFIG_CONTIG;
    pg.bits = 1;
    pg.samples = 1;
    if (!tiff_calls().TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) ||
        !tiff_calls().TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &pg.length))
        return -1;
    tiff_calls().TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &pg.bits);
    tiff_calls().TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &pg.samples);
    if (!tiff_calls().TIFFGetField(tif, TIFFTAG_COMPRESSION, &pg.compression))
        pg.compression = COMPRESSION_NONE;
    tiff_calls().TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &pg.extra_count, &pg.extra);
    tiff_calls().TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (pg.bits != 1 && pg.bits != 2 && pg.bits != 4 && pg.bits != 8)
        return -1;
    if (!pdfw_image_size_ok(width, pg.length, 0))
        return -1;
    pg.many_planes = planar == PLANARCONFIG_SEPARATE && pg.samples > 1;
    im->width = static_cast<float>(width);
    im->height = static_cast<float>(pg.length);
    im->components = pg.samples;
    im->bits_per_component = pg.bits;
    im->strips = 1;
    read_tiff_resolution(tif, im);

    char parms[128];
    parms[0] = 0;
    TiffPath path = choose_tiff_path(tif, pg, st, im, parms);
    if (path == TiffPath::Refused)
        return -1;
    // Copied samples of a WhiteIsZero image: 0 is white.
    if (path == TiffPath::Copied && pg.photometric == PHOTOMETRIC_MINISWHITE && im->filter != PDFW_FILTER_CCITT)
        im->invert = !im->invert;
    if (path == TiffPath::Copied) {
        im->passthrough = 1;
        if (parms[0]) {
            im->decode_parms = static_cast<char *>(pdfw_alloc(ctx, 128));
            if (!im->decode_parms)
                return -1;
            memcpy(im->decode_parms, parms, sizeof parms);
        }
    } else {
        im->passthrough = 0;
        im->bits_per_component = 8;
        im->filter = PDFW_FILTER_NONE;
        im->predictor = 1;
    }

    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (path == TiffPath::Decoded && pg.samples == 1 &&
        tiff_calls().TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue))
        im->components = 3;

    bool colorized = false, masking = false;
    if (*option && strcmp(option, "page") != 0 &&
        !apply_tiff_option(ctx, tif, im, pg, path, option, value, &colorized, &masking))
        return -1;
    path = set_tiff_colorspace(tif, pg, st, im, path, colorized || masking);
    if (path == TiffPath::Refused)
        return -1;
    if (path == TiffPath::Copied && pg.photometric == PHOTOMETRIC_PALETTE && pg.samples != 1)
        return -1;
    if (path == TiffPath::Decoded && !pdfw_image_size_ok(width, pg.length, 4.0))
        return -1;  // held whole in memory

    tiff_calls().TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &st->fill_order);

    if (!pdfw_image_take_name(ctx, im, filename))
        return -1;
    int result = path == TiffPath::Copied ? write_strips(ctx, image, st, pg.photometric, pg.bits)
                                          : write_decoded(ctx, image, st);
    im = &ctx->images[image];
    if (result >= 0 && im->data_fault)
        return -1;
    return result;
}

// What the reader keeps besides the record's file.
void release_tiff(pdfw_context *ctx, pdfw_image *im, void *state)
{
    TiffState *st = static_cast<TiffState *>(state);
    if (st->tif)
        tiff_calls().TIFFClose(st->tif);
    pdfw_free(ctx, st->raster);
    pdfw_free(ctx, im->palette);
    im->palette = nullptr;
}

const pdfw_image_reader kTiffReader = {sizeof(TiffState),       tiff_source_init, tiff_source_fill,
                                       pdfw_source_free_buffer, open_tiff,        release_tiff};

}  // namespace

int pdfw_open_tiff(pdfw_context *ctx, int image, const char *filename, const char *option, int value)
{
    return pdfw_read_image(ctx, image, filename, option, value, &kTiffReader);
}
