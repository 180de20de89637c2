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

bool CxImageTIF::WriteDirectory(void *handle, const CxImage &img, uint32_t option, int page, int pages)
{
    TIFF *tif = static_cast<TIFF *>(handle);
    uint16_t compression = COMPRESSION_NONE;
    bool jpeg_ycbcr = false;
    switch (option) {
    case 0:
    case 1:
        compression = COMPRESSION_NONE;
        break;
    case 2:
        compression = COMPRESSION_CCITTRLE;
        break;
    case 3:
        compression = COMPRESSION_CCITTFAX3;
        break;
    case 4:
        compression = COMPRESSION_CCITTFAX4;
        break;
    case 5:
        compression = COMPRESSION_LZW;
        break;
    case 7:
        compression = COMPRESSION_JPEG;
        break;
    case 8:
        compression = COMPRESSION_ADOBE_DEFLATE;
        break;
    case 32773:
        compression = COMPRESSION_PACKBITS;
        break;
    case TIFF_OPTION_JPEG_YCBCR:
        compression = COMPRESSION_JPEG, jpeg_ycbcr = true;
        break;
    default:
        compression = COMPRESSION_NONE;
        break;
    }
    const std::vector<RGBQUAD> &pal = img.palette_;
    bool grey = img.bpp_ != 24 && img.IsGrayScale();
    bool bilevel = img.bpp_ == 1 && pal.size() == 2 && grey &&
        ((pal[0].rgbRed == 0 && pal[1].rgbRed == 255) || (pal[0].rgbRed == 255 && pal[1].rgbRed == 0));
    Layout layout = img.bpp_ == 24 ? Layout::Rgb : bilevel ? Layout::Bilevel : Layout::Palette;
    bool ccitt = compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
        compression == COMPRESSION_CCITTFAX4;
    if (ccitt && layout != Layout::Bilevel)
        compression = COMPRESSION_LZW;  // the fax codecs take bilevel images only
    if (compression == COMPRESSION_JPEG && layout != Layout::Rgb)
        layout = grey ? Layout::Grey : Layout::Rgb;
    uint16_t bits = 8;
    if (layout == Layout::Bilevel)
        bits = 1;
    else if (layout == Layout::Palette)
        bits = uint16_t(img.bpp_);
    uint16_t spp = layout == Layout::Rgb ? 3 : 1;
    uint16_t photometric = PHOTOMETRIC_RGB;
    if (layout == Layout::Bilevel)
        photometric = pal[0].rgbRed == 0 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE;
    else if (layout == Layout::Grey)
        photometric = PHOTOMETRIC_MINISBLACK;
    else if (layout == Layout::Palette)
        photometric = PHOTOMETRIC_PALETTE;
    else if (compression == COMPRESSION_JPEG && jpeg_ycbcr)
        photometric = PHOTOMETRIC_YCBCR;

    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(img.width_));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(img.height_));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(img.xdpi_));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(img.ydpi_));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (pages != 1) {
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(page), uint16_t(pages));
    }
    if (compression == COMPRESSION_JPEG) {
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, img.quality_ < 1 ? 1 : (img.quality_ > 100 ? 100 : img.quality_));
        if (photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (compression == COMPRESSION_CCITTFAX3)
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0);
    std::vector<uint16_t> r, g, b;
    if (layout == Layout::Palette) {
        size_t n = size_t(1) << bits;
        r.assign(n, 0), g.assign(n, 0), b.assign(n, 0);
        for (size_t i = 0; i < pal.size() && i < n; i++) {
            r[i] = uint16_t(pal[i].rgbRed * 257);
            g[i] = uint16_t(pal[i].rgbGreen * 257);
            b[i] = uint16_t(pal[i].rgbBlue * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    uint32_t rows = TIFFDefaultStripSize(tif, 0);
    if (compression == COMPRESSION_JPEG)
        rows = ((rows + 15) / 16) * 16;
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);

    tsize_t line_size = TIFFScanlineSize(tif);
    if (line_size <= 0)
        return false;
    std::vector<uint8_t> line(size_t(line_size) + 8);
    for (long y = 0; y < img.height_; y++) {
        std::fill(line.begin(), line.end(), 0);
        const uint8_t *src = img.GetRow(y);
        for (long x = 0; x < img.width_; x++) {
            switch (layout) {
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
                if (bits == 8)
                    line[x] = src[x];
                else if (bits == 4)
                    line[x / 2] |= uint8_t((src[x] & 15) << ((x & 1) ? 0 : 4));
                else if (src[x] & 1)
                    line[x / 8] |= uint8_t(0x80 >> (x & 7));
                break;
            }
        }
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
