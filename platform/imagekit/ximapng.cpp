// PNG encoder over libpng: 24-bit images as RGB, palette images as indexed
// colour of 1, 4 or 8 bits; the resolution in pHYs (pixels per metre).
#include <math.h>
#include <setjmp.h>
#include <string.h>

#include <png.h>

#include "platform/imagekit/ximage.h"

namespace {

void on_error(png_structp png, png_const_charp message)
{
    std::string *text = static_cast<std::string *>(png_get_error_ptr(png));
    if (text)
        *text = message ? message : "";
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) { }

}  // namespace

bool CxImage::EncodePng(FILE *f)
{
    std::string message;
    // Everything with a destructor is made before setjmp and not changed
    // in size after it, so that a long jump leaves it intact.
    std::vector<uint8_t> row(size_t(width_) * 3);
    std::vector<png_color> pal;
    if (bpp_ != 24) {
        for (const RGBQUAD &c : palette_)
            pal.push_back(png_color {c.rgbRed, c.rgbGreen, c.rgbBlue});
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, on_error, on_warning);
    if (!png)
        return SetError("PNG: out of memory");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return SetError("PNG: out of memory");
    }
    // The jump target lives in a frame of its own, apart from the objects
    // made above, so a long jump out of libpng can clobber none of them.
    auto write = [&]() -> bool {
        if (setjmp(png_jmpbuf(png)))
            return false;
        png_init_io(png, f);
        int depth = bpp_ == 24 ? 8 : int(bpp_);
        png_set_IHDR(png, info, png_uint_32(width_), png_uint_32(height_), depth,
                     bpp_ == 24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (bpp_ != 24)
            png_set_PLTE(png, info, pal.data(), int(pal.size()));
        png_set_pHYs(png, info, png_uint_32(floor(xdpi_ * 10000.0 / 254.0 + 0.5)),
                     png_uint_32(floor(ydpi_ * 10000.0 / 254.0 + 0.5)), PNG_RESOLUTION_METER);
        png_write_info(png, info);
        for (long y = 0; y < height_; y++) {
            const uint8_t *src = GetRow(y);
            if (bpp_ == 24 || bpp_ == 8) {
                memcpy(row.data(), src, GetRowSize());
            } else {
                std::fill(row.begin(), row.end(), 0);
                for (long x = 0; x < width_; x++) {
                    if (bpp_ == 4)
                        row[x / 2] |= uint8_t((src[x] & 15) << ((x & 1) ? 0 : 4));
                    else if (src[x] & 1)
                        row[x / 8] |= uint8_t(0x80 >> (x & 7));
                }
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, info);
        return true;
    };
    bool ok = write();
    png_destroy_write_struct(&png, &info);
    if (!ok)
        return SetError("PNG: " + message);
    return !ferror(f);
}
