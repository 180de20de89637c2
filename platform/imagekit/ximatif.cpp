// TIFF encoder over libtiff: single pages and multi-page files, with the
// compression given as the TIFF compression tag value (or the kit's code for
// JPEG with YCbCr), the resolution in dots per inch.
//
// Pixel layouts: 24-bit as RGB (YCbCr for JPEG); a black/white 1-bit image
// as bilevel (the only layout the CCITT codecs take); any other palette
// image as palette colour of its own depth. JPEG cannot hold palette
// indexes, so a palette image is written as 8-bit grey (grey palette) or
// RGB samples when JPEG is asked for.
#include <string.h>
#include <unistd.h>

#include <tiffio.h>

#include "platform/imagekit/ximage.h"

namespace {

void quiet_handler(const char *, const char *, va_list) { }

struct QuietTiff {
    TIFFErrorHandler old_error, old_warning;
    QuietTiff() : old_error(TIFFSetErrorHandler(quiet_handler)), old_warning(TIFFSetWarningHandler(quiet_handler)) { }
    ~QuietTiff()
    {
        TIFFSetErrorHandler(old_error);
        TIFFSetWarningHandler(old_warning);
    }
};

enum class Layout { Bilevel, Grey, Palette, Rgb };

}  // namespace

CxImageTIF::~CxImageTIF() { Close(); }

bool CxImageTIF::Flush()
{
    if (!tif_)
        return true;
    QuietTiff quiet;
    return TIFFFlush(static_cast<TIFF *>(tif_)) == 1;
}

int CxImageTIF::Close()
{
    if (tif_) {
        QuietTiff quiet;
        TIFFClose(static_cast<TIFF *>(tif_));
        tif_ = nullptr;
    }
    return pages_;
}

namespace {

// The TIFF compression of the kit's option word; `ycbcr` set for JPEG with
// YCbCr samples.
uint16_t CompressionOf(uint32_t option, bool *ycbcr)
{
    *ycbcr = false;
    switch (option) {
    case 2:
        return COMPRESSION_CCITTRLE;
    case 3:
        return COMPRESSION_CCITTFAX3;
    case 4:
        return COMPRESSION_CCITTFAX4;
    case 5:
        return COMPRESSION_LZW;
    case 7:
        return COMPRESSION_JPEG;
    case 8:
        return COMPRESSION_ADOBE_DEFLATE;
    case 32773:
        return COMPRESSION_PACKBITS;
    case TIFF_OPTION_JPEG_YCBCR:
        *ycbcr = true;
        return COMPRESSION_JPEG;
    default:
        return COMPRESSION_NONE;
    }
}

// How an image's pixels are laid out in the file: the layout, its sample
// depth and count, the photometric interpretation, and the compression
// (the fax codecs take bilevel images only; JPEG takes no palette indexes).
struct PixelLayout {
    Layout layout;
    uint16_t bits, spp, photometric, compression;
};

PixelLayout LayoutOf(long bpp, const std::vector<RGBQUAD> &pal, bool grey, uint16_t compression, bool ycbcr)
{
    bool bilevel = bpp == 1 && pal.size() == 2 && grey &&
        ((pal[0].rgbRed == 0 && pal[1].rgbRed == 255) || (pal[0].rgbRed == 255 && pal[1].rgbRed == 0));
    PixelLayout p {bpp == 24     ? Layout::Rgb
                       : bilevel ? Layout::Bilevel
                                 : Layout::Palette,
                   8, 1, PHOTOMETRIC_RGB, compression};
    bool ccitt = compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
        compression == COMPRESSION_CCITTFAX4;
    if (ccitt && p.layout != Layout::Bilevel)
        p.compression = COMPRESSION_LZW;
    if (p.compression == COMPRESSION_JPEG && p.layout != Layout::Rgb)
        p.layout = grey ? Layout::Grey : Layout::Rgb;
    if (p.layout == Layout::Bilevel)
        p.bits = 1;
    else if (p.layout == Layout::Palette)
        p.bits = uint16_t(bpp);
    p.spp = p.layout == Layout::Rgb ? 3 : 1;
    if (p.layout == Layout::Bilevel)
        p.photometric = pal[0].rgbRed == 0 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE;
    else if (p.layout == Layout::Grey)
        p.photometric = PHOTOMETRIC_MINISBLACK;
    else if (p.layout == Layout::Palette)
        p.photometric = PHOTOMETRIC_PALETTE;
    else if (p.compression == COMPRESSION_JPEG && ycbcr)
        p.photometric = PHOTOMETRIC_YCBCR;
    return p;
}

// One row of the image in the file's layout, packed into `line`.
void PackRow(const CxImage &img, long y, const uint8_t *src, const std::vector<RGBQUAD> &pal, const PixelLayout &p,
             std::vector<uint8_t> &line)
{
    std::fill(line.begin(), line.end(), 0);
    for (long x = 0; x < img.GetWidth(); x++) {
        switch (p.layout) {
        case Layout::Rgb: {
            RGBQUAD c = img.GetPixelColor(x, y);
            line[x * 3] = c.rgbRed;
            line[x * 3 + 1] = c.rgbGreen;
            line[x * 3 + 2] = c.rgbBlue;
            break;
        }
        case Layout::Grey:
            line[x] = pal[src[x] < pal.size() ? src[x] : 0].rgbRed;
            break;
        case Layout::Bilevel: {
            // Photometric chosen so that index 1 is a set bit.
            if (src[x] & 1)
                line[x / 8] |= uint8_t(0x80 >> (x & 7));
            break;
        }
        case Layout::Palette:
            if (p.bits == 8)
                line[x] = src[x];
            else if (p.bits == 4)
                line[x / 2] |= uint8_t((src[x] & 15) << ((x & 1) ? 0 : 4));
            else if (src[x] & 1)
                line[x / 8] |= uint8_t(0x80 >> (x & 7));
            break;
        }
    }
}

}  // namespace

bool CxImageTIF::WriteDirectory(void *handle, const CxImage &img, uint32_t option, int page, int pages)
{
    TIFF *tif = static_cast<TIFF *>(handle);
    bool ycbcr = false;
    const uint16_t compression = CompressionOf(option, &ycbcr);
    const std::vector<RGBQUAD> &pal = img.palette_;
    const PixelLayout p = LayoutOf(img.bpp_, pal, img.bpp_ != 24 && img.IsGrayScale(), compression, ycbcr);

    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(img.width_));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(img.height_));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.spp);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(img.xdpi_));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(img.ydpi_));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (pages != 1) {
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(page), uint16_t(pages));
    }
    if (p.compression == COMPRESSION_JPEG) {
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, img.quality_ < 1 ? 1 : (img.quality_ > 100 ? 100 : img.quality_));
        if (p.photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (p.compression == COMPRESSION_CCITTFAX3)
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0);
    std::vector<uint16_t> r, g, b;
    if (p.layout == Layout::Palette) {
        size_t n = size_t(1) << p.bits;
        r.assign(n, 0), g.assign(n, 0), b.assign(n, 0);
        for (size_t i = 0; i < pal.size() && i < n; i++) {
            r[i] = uint16_t(pal[i].rgbRed * 257);
            g[i] = uint16_t(pal[i].rgbGreen * 257);
            b[i] = uint16_t(pal[i].rgbBlue * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    uint32_t rows = TIFFDefaultStripSize(tif, 0);
    if (p.compression == COMPRESSION_JPEG)
        rows = ((rows + 15) / 16) * 16;
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);

    tsize_t line_size = TIFFScanlineSize(tif);
    if (line_size <= 0)
        return false;
    std::vector<uint8_t> line(size_t(line_size) + 8);
    for (long y = 0; y < img.height_; y++) {
        PackRow(img, y, img.GetRow(y), pal, p, line);
        if (TIFFWriteScanline(tif, line.data(), uint32_t(y), 0) < 0)
            return false;
    }
    return TIFFWriteDirectory(tif) == 1;
}

bool CxImageTIF::Encode(FILE *f, bool append)
{
    if (!f)
        return SetError("no file");
    if (!IsValid())
        return SetError("empty image");
    QuietTiff quiet;
    if (append) {
        if (!tif_) {
            fflush(f);
            int fd = dup(fileno(f));
            if (fd < 0)
                return SetError("cannot use file");
            TIFF *tif = TIFFFdOpen(fd, "merged.tif", "w");
            if (!tif) {
                close(fd);
                return SetError("cannot start TIFF file");
            }
            tif_ = tif;
        }
        if (!WriteDirectory(tif_, *this, tiff_option_, pages_, 0))
            return SetError("TIFF page not written");
        pages_++;
        return true;
    }
    fflush(f);
    int fd = dup(fileno(f));
    if (fd < 0)
        return SetError("cannot use file");
    TIFF *tif = TIFFFdOpen(fd, "image.tif", "w");
    if (!tif) {
        close(fd);
        return SetError("cannot start TIFF file");
    }
    bool ok = WriteDirectory(tif, *this, tiff_option_, 0, 1);
    TIFFClose(tif);
    return ok ? true : SetError("TIFF not written");
}
