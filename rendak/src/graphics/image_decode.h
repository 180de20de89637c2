// Decoding the JPEG, PNG and TIFF images of a package.  Every image is
// decoded completely before it is drawn (a JPEG drawn much smaller than its
// size at a reduced scale): data that passes the structure checks but does
// not decode fails (it is never drawn as an empty area).
#ifndef RENDAK_IMAGE_DECODE_H
#define RENDAK_IMAGE_DECODE_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/fresh_memory.h"

namespace rendak {

// Premultiplied pixel words, in memory taken fresh for them.
using PixelWords = platform::system::PixelWords;

// Largest image accepted, in pixels.
constexpr uint64_t kMaxImagePixels = uint64_t(1) << 28;

struct DecodedImage {
    // The pixels held (fewer than the image's own when it was decoded at a
    // reduced scale).
    int width = 0;
    int height = 0;
    // The image's own size in pixels.
    int source_width = 0;
    int source_height = 0;
    // Premultiplied 0xAARRGGBB words in native byte order, rows top-down.
    PixelWords pixels;
    // An opaque image decoded for a PDF (`reduce` 0) may be held as the
    // samples a PDF takes instead, and `pixels` is then empty: a gray one as
    // its levels, rows of `gray_bits` bits a level (1, 2, 4 or 8; a level v
    // stands for v * 255 / (2^gray_bits - 1)) packed from each byte's high
    // bits, each row from a byte of its own and its last byte's unused bits
    // clear; another as red, green and blue, three bytes a pixel.
    std::vector<uint8_t> gray;
    int gray_bits = 8;
    std::vector<uint8_t> rgb;
    bool opaque = true;
    // Resolution in dots per inch (96 when the image states none).
    double xdpi = 96, ydpi = 96;
    // For a JPEG image that a PDF reader decodes as this decoder does (8-bit
    // grey or YCbCr, Huffman-coded): its bytes, to be written as they are.
    std::string jpeg;
    // Tells images apart in an output (the part name).
    std::string id;

    // The image's extent in XPS units (1/96 inch).
    double unit_width() const { return source_width * 96.0 / xdpi; }
    double unit_height() const { return source_height * 96.0 / ydpi; }
};

// Decodes `data` (which kind from its first bytes).  False with a message
// when it is none of these kinds or does not decode completely.  A JPEG
// image is decoded at 1/`reduce` of its size (1, 2, 4 or 8; others ignore
// it): every coefficient is still decoded, so damaged data fails as it does
// at full size.  With `reduce` 0 a JPEG image that a PDF takes as it is (see
// `jpeg`) is decoded at an eighth, only to check its data, others whole,
// an opaque PNG or TIFF image into `gray` or `rgb`.
// Throws std::bad_alloc when memory runs out, in a decoding library too.
bool decode_image(const std::string &data, DecodedImage &out, std::string &error, int reduce = 1);

// The size of a JPEG image in pixels and in XPS units, from its header; false
// when `data` is no JPEG image or its header does not read.
bool jpeg_size(const std::string &data, int &width, int &height, double &unit_width, double &unit_height);

// `pixels` (premultiplied words, `width` x `height`, rows top-down) resampled
// to `to_width` x `to_height`, each at most as large as the image, with the
// reference reader's filter for images drawn smaller than they are: first
// averaged over blocks of 2^k pixels a side while it stays two pixels
// larger each way, then a smooth bell over the pixels each new pixel
// covers, edge pixels repeated past the edges.  Empty when a size is out of
// range.
PixelWords shrink_pixels(const uint32_t *pixels, int width, int height, int to_width, int to_height);

// The reduction (1, 2, 4 or 8) at which an image of `width` x `height`
// pixels drawn over `drawn_width` x `drawn_height` output pixels keeps at
// least that many pixels, with two to spare, a side.
int image_reduction(int width, int height, double drawn_width, double drawn_height);

}  // namespace rendak

#endif
