// 24-bit BMP output (BITMAPINFOHEADER, bottom-up rows padded to 4 bytes).
#ifndef RENDAK_BMP_WRITER_H
#define RENDAK_BMP_WRITER_H

#include <cstdint>
#include <cstdio>

namespace rendak {

// Pixels per metre stored for a resolution in dots per inch.
int32_t pixels_per_metre(int dpi);

// Writes a BMP of `width` x `height` pixels from rows of 32-bit xRGB pixels
// as cairo stores them (CAIRO_FORMAT_RGB24, native byte order), top row
// first, `stride` bytes apart.  Returns false on a write error or when the
// image is too large for the format.
bool write_bmp24(FILE *out, const unsigned char *pixels, int width, int height, int stride, int xdpi, int ydpi);

}  // namespace rendak

#endif
