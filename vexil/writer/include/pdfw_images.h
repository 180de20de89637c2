/*
 * vexil PDF writer: images from files (TIFF through libtiff, PNG through
 * libpng, GIF and JPEG read directly) and from memory (gray, RGB, CMYK or
 * indexed samples of 1 to 8 bits, JPEG bytes), and the writer's JPEG header
 * reader.
 *
 * An image is written into the PDF file when it is opened: one XObject (or
 * one per strip of a TIFF file whose compressed strips are copied as they
 * are).  The handle is an index of the context's image table; it may be placed on any page
 * of the document any number of times, and closing it frees the handle
 * (the XObjects stay in the file).
 *
 * Every image file is outside input: sizes, markers, chunk lengths, codes
 * and palette references are checked, and a damaged file is refused (-1)
 * or, when the damage shows only inside the data while its XObject is being
 * written, reported with kind 2, the stream ended well-formed and the open
 * refused.
 */
#ifndef PDFW_IMAGES_H
#define PDFW_IMAGES_H

#include "pdfw.h"

/* Image types of pdfw_open_image_by_type. */
#define PDFW_IMAGE_TIFF 1
#define PDFW_IMAGE_JPEG 2
#define PDFW_IMAGE_GIF 3
#define PDFW_IMAGE_PNG 4

/* Limits applied to every image file: each side at most
   PDFW_IMAGE_MAX_SIDE pixels, and an image decoded in memory at most
   PDFW_IMAGE_MAX_PIXELS pixels. */
#define PDFW_IMAGE_MAX_SIDE 1000000
#define PDFW_IMAGE_MAX_PIXELS (1L << 27)

PDFW_EXTERN_C_BEGIN

/* Opens an image file of type "png", "gif", "tiff" or "jpeg" (any case),
   writes its XObjects and returns its handle, or -1.  option is one option
   word of the reader ("page", "mask", "masked", "invert", "ignoremask",
   "colorize") or empty, value its argument. */
PDFW_API int pdfw_open_image_file(pdfw_context *ctx, const char *type, const char *filename, const char *option,
                                  int value);
/* Type codes PDFW_IMAGE_TIFF .. PDFW_IMAGE_PNG; the option is "masked" 0
   while the context's mask-next flag is set. */
PDFW_API int pdfw_open_image_by_type(pdfw_context *ctx, int type, const char *filename);
/* The same with the "page" option for a TIFF file. */
PDFW_API int pdfw_open_image_page_by_type(pdfw_context *ctx, int type, const char *filename, int page);
/* Opens an image from 8-bit samples in memory: height rows from the top,
   each of width pixels of components samples (1 DeviceGray, 3 DeviceRGB, 4
   DeviceCMYK), row_bytes apart (0: width x components).  alpha, when not
   null, holds one 8-bit opacity per pixel, in rows alpha_row_bytes apart
   (0: width), and is written as the image's soft mask (PDF 1.4: the
   document's version is raised); the colour samples are not premultiplied.
   The image's objects are written now, compressed by the output's level;
   the caller's memory is not kept.  Returns the handle, or -1 (reported,
   kind 9: a null pointer, a component count other than 1, 3 and 4, sides
   of 0 or beyond PDFW_IMAGE_MAX_SIDE, rows shorter than a row's samples). */
PDFW_API int pdfw_open_image_pixels(pdfw_context *ctx, int width, int height, int components,
                                    const unsigned char *samples, size_t row_bytes, const unsigned char *alpha,
                                    size_t alpha_row_bytes);
/* The same for samples of bits_per_component 1, 2, 4 or 8, packed from
   each byte's high bits, each row beginning on a byte (row_bytes 0: the
   bytes of a row's samples rounded up).  With palette not null the image
   is indexed: components is 1, each sample an index into palette_colors
   (1 to 2^bits_per_component, at most 256) red, green and blue triples of
   palette, written as /Indexed over DeviceRGB (an index beyond them shows
   the last, as a PDF reader takes it).  The alpha is 8-bit as above.
   Returns the handle, or -1 (reported, kind 9: as above, or bits other
   than 1, 2, 4 and 8, or a palette of no colours, of more than the bits
   index, or with more than one component). */
PDFW_API int pdfw_open_image_packed(pdfw_context *ctx, int width, int height, int components, int bits_per_component,
                                    const unsigned char *palette, int palette_colors, const unsigned char *samples,
                                    size_t row_bytes, const unsigned char *alpha, size_t alpha_row_bytes);

/* What the header of a JPEG image says (pdfw_read_jpeg_info). */
typedef struct pdfw_jpeg_info {
    int width, height; /* pixels, from the frame header */
    int components; /* samples per pixel */
    int bits_per_component; /* the samples' precision */
    int frame; /* the frame's marker: 0xC0 baseline, 0xC1 extended, 0xC2 progressive, ... */
    int adobe; /* an Adobe segment: CMYK and YCCK samples are stored inverted */
    float x_resolution, y_resolution; /* > 0 dots per inch, < 0 an aspect ratio only, 0 not given (JFIF,
                                         Photoshop) */
    size_t start; /* offset of the start-of-image marker (at most 768 bytes of other data before it) */
} pdfw_jpeg_info;

/* The writer's reader of JPEG headers, over size bytes in memory: the
   markers up to the frame header, with the resolution (JFIF, Photoshop)
   and colour-transform (Adobe) segments before it.  Returns 1 when the
   image can be embedded as it is (DCTDecode: a baseline, extended or
   progressive frame of 8-bit samples, 1, 3 or 4 components, sides above 0);
   0 when its frame header was read but the image is of another kind (info
   says which); -1 when the bytes are no JPEG image or its header is cut
   short or damaged (info cleared).  Nothing is decoded. */
PDFW_API int pdfw_read_jpeg_info(const void *data, size_t size, pdfw_jpeg_info *info);

/* Opens a JPEG image from its bytes in memory, copied as they are (from
   the start-of-image marker on) as DCTDecode data with what the header
   gives: sizes, gray, RGB or CMYK (Adobe CMYK inverted), the resolution.
   The caller's memory is not kept.  Returns the handle, or -1 (reported,
   kind 9) for bytes that pdfw_read_jpeg_info does not find embeddable,
   and for progressive data in a PDF 1.2 document. */
PDFW_API int pdfw_open_image_jpeg(pdfw_context *ctx, const void *data, size_t size);

/* Draws the image with its lower-left corner at (x, y), one pixel = scale units. */
PDFW_API void pdfw_place_image(pdfw_context *ctx, int image, float x, float y, float scale);
PDFW_API void pdfw_close_image(pdfw_context *ctx, int image);

PDFW_EXTERN_C_END

#endif
