// JPEG encoder over libjpeg: 24-bit images as YCbCr colour, grey palette
// images as one grey component; quality, JFIF density in dots per inch, and
// the encoder options (baseline, optimized coding, progressive).
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <jpeglib.h>

#include "platform/imagekit/ximage.h"

namespace {

// pub must remain the first member, because on_error casts libjpeg's err pointer back to ErrorMgr.
struct ErrorMgr {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's exiting error handler: it formats the message into the buffer, then
// long-jumps back to the setjmp in EncodeJpg.
void on_error(j_common_ptr cinfo)
{
    ErrorMgr *e = reinterpret_cast<ErrorMgr *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    longjmp(e->jump, 1);
}

// Warnings and trace messages are dropped.
void on_message(j_common_ptr, int) { }

}  // namespace

bool CxImage::EncodeJpg(FILE *f)
{
    if (width_ > JPEG_MAX_DIMENSION || height_ > JPEG_MAX_DIMENSION)
        return SetError("image too large for JPEG");
    // A grey palette image is written as one component; other palette images are expanded to RGB
    // pixel by pixel.
    bool grey = bpp_ != 24 && IsGrayScale();
    // Everything the jump may skip lives outside the guarded part.
    std::vector<uint8_t> row(size_t(width_) * 3);
    jpeg_compress_struct cinfo;
    ErrorMgr err;
    // The struct is zeroed before setjmp, so the handler's jpeg_destroy_compress always sees
    // defined fields.
    memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = on_error;
    err.pub.emit_message = on_message;
    err.message[0] = 0;
    // Nonzero only when on_error jumps back; the codec is then destroyed and libjpeg's text is
    // kept in the error.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return SetError(std::string("JPEG: ") + err.message);
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = JDIMENSION(width_);
    cinfo.image_height = JDIMENSION(height_);
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    int q = quality_;
    // Quality is clamped to 1..100, so 150 becomes 100 and 0 becomes 1; TRUE forces baseline
    // quantization tables.
    jpeg_set_quality(&cinfo, q < 1 ? 1 : (q > 100 ? 100 : q), TRUE);
    cinfo.density_unit = 1;  // dots per inch
    // JFIF density fields are 16-bit, so higher resolutions are capped at 65535.
    cinfo.X_density = UINT16(xdpi_ > 65535 ? 65535 : xdpi_);
    cinfo.Y_density = UINT16(ydpi_ > 65535 ? 65535 : ydpi_);
    cinfo.write_JFIF_header = TRUE;
    if (jpeg_option_ & ENCODE_OPTIMIZE)
        cinfo.optimize_coding = TRUE;
    if (jpeg_option_ & ENCODE_PROGRESSIVE)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline by one for each row written.
    while (cinfo.next_scanline < cinfo.image_height) {
        long y = long(cinfo.next_scanline);
        const uint8_t *src = GetRow(y);
        for (long x = 0; x < width_; x++) {
            if (bpp_ == 24) {
                memcpy(row.data() + x * 3, src + x * 3, 3);
            } else if (grey) {
                // An out-of-range index falls back to palette entry 0.
                row[x] = palette_[src[x] < palette_.size() ? src[x] : 0].rgbRed;
            } else {
                RGBQUAD c = GetPixelColor(x, y);
                row[x * 3] = c.rgbRed;
                row[x * 3 + 1] = c.rgbGreen;
                row[x * 3 + 2] = c.rgbBlue;
            }
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Only the stream's error flag is checked; the caller still owns and closes the file.
    return !ferror(f);
}
