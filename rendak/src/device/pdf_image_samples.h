// pdf_image_samples.h - the samples a PDF image is written with.
#pragma once

#include <cstddef>
#include <vector>

#include "graphics/image_decode.h"

namespace rendak {

// The samples a PDF is given for an image's pixels: gray where every pixel
// is gray, indexed where an opaque image has at most 256 colours, each with
// as few bits a sample as its values need (1, 2, 4 or 8); else RGB.  The
// colours are not premultiplied, the opacity is beside them.  A scan of
// black and white thus goes in as one bit a pixel, not 24 for the
// compressor to work through.
struct PdfSamples {
    int components = 3;
    int bits = 8;
    std::vector<unsigned char> palette;  // red, green, blue of each index
    std::vector<unsigned char> samples;  // rows of row_bytes
    size_t row_bytes = 0;
    std::vector<unsigned char> alpha;  // a byte a pixel, or empty
    // Where the image holds its samples as they are written (an opaque
    // image's red, green and blue): those, not a copy in `samples`.
    const unsigned char *held = nullptr;

    const unsigned char *rows() const { return held != nullptr ? held : samples.data(); }
};

// The samples of `img`; they may point into it (`held`).
PdfSamples pdf_samples(const DecodedImage &img);

}  // namespace rendak
