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

}  // namespace

bool decode_tiff(const std::string &data, DecodedImage &out, std::string &error)
{
    std::string message;
    // The file closed and the message let go however this ends.
    struct Open {
        TIFF *tif = nullptr;
        ~Open()
        {
            if (tif != nullptr)
                TIFFClose(tif);
            tiff_message = nullptr;
        }
    } open;
    tiff_message = &message;
    TIFFSetErrorHandler(tiff_error);
    TIFFSetWarningHandler(tiff_warning);
    TiffSource src {&data, 0};
    open.tif = TIFFClientOpen("image", "rm", &src, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size, tiff_map,
                              tiff_unmap);
    TIFF *tif = open.tif;
    if (tif == nullptr) {
        if (says_out_of_memory(message))
            throw std::bad_alloc();
        error = "TIFF image does not open" + (message.empty() ? std::string() : ": " + message);
        return false;
    }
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
    PixelWords raster(static_cast<size_t>(w) * h);
    char emsg[1024] = {0};
    if (!TIFFRGBAImageOK(tif, emsg)) {
        error = std::string("TIFF image cannot be decoded: ") + emsg;
        return false;
    }
    if (!TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 1) || !message.empty()) {
        if (says_out_of_memory(message))
            throw std::bad_alloc();
        error = "TIFF image does not decode" + (message.empty() ? std::string() : ": " + message);
        return false;
    }
    out.width = out.source_width = static_cast<int>(w);
    out.height = out.source_height = static_cast<int>(h);
    for (uint32_t &px : raster) {
        const uint32_t p = px;
        const unsigned a = TIFFGetA(p);
        if (a != 255)
            out.opaque = false;
        // libtiff hands out associated (premultiplied) values.
        px = uint32_t(a) << 24 | std::min<uint32_t>(TIFFGetR(p), a) << 16 | std::min<uint32_t>(TIFFGetG(p), a) << 8 |
            std::min<uint32_t>(TIFFGetB(p), a);
    }
    out.pixels = std::move(raster);
    return true;
}

}  // namespace rendak
