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

// The same a band of rows at a time: the header, then the bands from the
// bottom of the image up (the file holds its rows bottom-up), each `rows`
// rows of words as above, top row first.  False as write_bmp24() is.
bool write_bmp24_header(FILE *out, int width, int height, int xdpi, int ydpi);
bool write_bmp24_rows(FILE *out, const unsigned char *pixels, int width, int rows, int stride);

}  // namespace rendak

#endif
