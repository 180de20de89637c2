// tiff_decode.cpp - decoding the TIFF images of a package through libtiff,
// from memory.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include <tiffio.h>

#include "image_codecs.h"

namespace rendak {

namespace {

struct TiffSource {
    const std::string *data;
    toff_t pos;
};

tsize_t tiff_read(thandle_t h, tdata_t buf, tsize_t n)
{
    TiffSource *s = static_cast<TiffSource *>(h);
    if (s->pos >= s->data->size() || n <= 0)
        return 0;
    const size_t k = std::min<size_t>(static_cast<size_t>(n), s->data->size() - s->pos);
    std::memcpy(buf, s->data->data() + s->pos, k);
    s->pos += k;
    return static_cast<tsize_t>(k);
}
tsize_t tiff_write(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t tiff_seek(thandle_t h, toff_t off, int whence)
{
    TiffSource *s = static_cast<TiffSource *>(h);
    toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->pos : s->data->size();
    s->pos = base + off;
    return s->pos;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<TiffSource *>(h)->data->size(); }
int tiff_map(thandle_t, tdata_t *, toff_t *) { return 0; }
void tiff_unmap(thandle_t, tdata_t, toff_t) { }

thread_local std::string *tiff_message = nullptr;

void tiff_error(const char *module, const char *fmt, va_list ap)
{
    if (tiff_message != nullptr && tiff_message->empty()) {
        char buf[256];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        *tiff_message = (module != nullptr ? std::string(module) + ": " : std::string()) + buf;
    }
}
void tiff_warning(const char *, const char *, va_list) { }

// What a decoding holds of libtiff's, let go however it ends.
struct TiffDecoding {
    std::string message;
    TIFF *tif = nullptr;
    TIFFRGBAImage rgba {};
    bool begun = false;
    ~TiffDecoding()
    {
        if (begun)
            TIFFRGBAImageEnd(&rgba);
        if (tif != nullptr)
            TIFFClose(tif);
        tiff_message = nullptr;
    }
    // The failure `what`, with libtiff's message; std::bad_alloc where that
    // says memory ran out.
    bool fail(const std::string &what, std::string &error) const
    {
        if (says_out_of_memory(message))
            throw std::bad_alloc();
        error = what + (message.empty() ? std::string() : ": " + message);
        return false;
    }
};

// A pixel of libtiff's (ABGR, associated alpha) as a premultiplied word.
inline uint32_t tiff_word(uint32_t p)
{
    const unsigned a = TIFFGetA(p);
    return uint32_t(a) << 24 | std::min<uint32_t>(TIFFGetR(p), a) << 16 | std::min<uint32_t>(TIFFGetG(p), a) << 8 |
        std::min<uint32_t>(TIFFGetB(p), a);
}

// The rows libtiff decodes at once: a strip's, or a tile's height.
uint32_t band_rows(TIFF *tif, uint32_t height)
{
    uint32_t rows = height;
    if (TIFFIsTiled(tif))
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &rows);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    return rows == 0 ? height : std::min(rows, height);
}

// Decodes `job`'s image, begun, into `out`: as pixel words, or with
// `samples` as gray levels or red, green and blue, a band of strips or
// tiles at a time through a buffer of that band's words.  False with a
// message when it does not decode; `opaque` false, and with `samples`
// nothing held, where some pixel is not opaque.
bool read_tiff(TiffDecoding &job, DecodedImage &out, bool samples, bool &opaque, std::string &error)
{
    TIFFRGBAImage &img = job.rgba;
    const uint32_t w = img.width, h = img.height;
    const size_t n = static_cast<size_t>(w) * h;
    img.req_orientation = ORIENTATION_TOPLEFT;
    img.row_offset = 0;
    opaque = true;
    if (!samples) {
        PixelWords raster(n);
        if (!TIFFRGBAImageGet(&img, raster.data(), w, h) || !job.message.empty())
            return job.fail("TIFF image does not decode", error);
        for (uint32_t &px : raster) {
            px = tiff_word(px);
            opaque = opaque && px >> 24 == 255;
        }
        out.pixels = std::move(raster);
        return true;
    }
    // Rows come out top-down a band at a time only where libtiff flips none
    // (the file's rows are top-down); else the image is one band.
    const bool gray = img.photometric == PHOTOMETRIC_MINISBLACK || img.photometric == PHOTOMETRIC_MINISWHITE;
    const bool flipped = img.orientation != ORIENTATION_TOPLEFT && img.orientation != ORIENTATION_LEFTTOP;
    const uint32_t rows = flipped ? h : band_rows(job.tif, h);
    PixelWords band(static_cast<size_t>(w) * rows);
    std::vector<uint8_t> held(n * (gray ? 1 : 3));
    uint32_t alpha = 0xFF000000u;
    for (uint32_t y = 0; y < h; y += rows) {
        const uint32_t k = std::min(rows, h - y);
        img.row_offset = static_cast<int>(y);
        if (!TIFFRGBAImageGet(&img, band.data(), w, k) || !job.message.empty())
            return job.fail("TIFF image does not decode", error);
        const size_t count = static_cast<size_t>(w) * k;
        uint8_t *dst = held.data() + static_cast<size_t>(y) * w * (gray ? 1 : 3);
        for (size_t i = 0; i < count; ++i) {
            const uint32_t p = band[i];
            alpha &= p;
            if (gray) {
                dst[i] = static_cast<uint8_t>(TIFFGetR(p));
            } else {
                dst[3 * i] = static_cast<uint8_t>(TIFFGetR(p));
                dst[3 * i + 1] = static_cast<uint8_t>(TIFFGetG(p));
                dst[3 * i + 2] = static_cast<uint8_t>(TIFFGetB(p));
            }
        }
        if ((alpha & 0xFF000000u) != 0xFF000000u) {
            opaque = false;
            return true;
        }
    }
    (gray ? out.gray : out.rgb) = std::move(held);
    return true;
}

}  // namespace

bool decode_tiff(const std::string &data, DecodedImage &out, std::string &error, bool samples)
{
    TiffDecoding job;
    tiff_message = &job.message;
    TIFFSetErrorHandler(tiff_error);
    TIFFSetWarningHandler(tiff_warning);
    TiffSource src {&data, 0};
    job.tif = TIFFClientOpen("image", "rm", &src, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size, tiff_map,
                             tiff_unmap);
    TIFF *tif = job.tif;
    if (tif == nullptr)
        return job.fail("TIFF image does not open", error);
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    if (!size_ok(w, h, error))
        return false;
    float rx = 0, ry = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &rx) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &ry) && rx > 0 &&
        ry > 0 && unit != RESUNIT_NONE) {
        out.xdpi = unit == RESUNIT_CENTIMETER ? rx * 2.54 : rx;
        out.ydpi = unit == RESUNIT_CENTIMETER ? ry * 2.54 : ry;
    }
    char emsg[1024] = {0};
    if (!TIFFRGBAImageOK(tif, emsg) || !(job.begun = TIFFRGBAImageBegin(&job.rgba, tif, 1, emsg) != 0)) {
        error = std::string("TIFF image cannot be decoded: ") + emsg;
        return false;
    }
    // An image with an alpha channel is decoded as pixel words at once
    // (opaque alpha included); one that has none, as samples.
    const bool as_samples = samples && job.rgba.alpha == 0;
    bool opaque = true;
    if (!read_tiff(job, out, as_samples, opaque, error))
        return false;
    // Samples of an image found not to be opaque: decoded again as words.
    if (as_samples && !opaque && !read_tiff(job, out, false, opaque, error))
        return false;
    out.opaque = opaque;
    out.width = out.source_width = static_cast<int>(w);
    out.height = out.source_height = static_cast<int>(h);
    return true;
}

}  // namespace rendak
