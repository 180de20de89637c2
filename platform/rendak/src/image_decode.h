// Decoding the JPEG, PNG and TIFF images of a package.  Every image is
// decoded whole before it is drawn: data that passes the structure checks
// but does not decode fails (it is never drawn as an empty area).
#ifndef RENDAK_IMAGE_DECODE_H
#define RENDAK_IMAGE_DECODE_H

#include <cstdint>
#include <string>
#include <vector>

namespace rendak {

// Largest image accepted, in pixels.
constexpr uint64_t kMaxImagePixels = uint64_t(1) << 28;

struct DecodedImage {
    int width = 0;
    int height = 0;
    // Premultiplied 0xAARRGGBB words in native byte order, rows top-down.
    std::vector<uint32_t> pixels;
    bool opaque = true;
    // Resolution in dots per inch (96 when the image states none).
    double xdpi = 96, ydpi = 96;
    // For a JPEG image that a PDF reader decodes as this decoder does (8-bit
    // grey or YCbCr, Huffman-coded): its bytes, to be written as they are.
    std::string jpeg;
    // Tells images apart in an output (the part name).
    std::string id;

    // The image's extent in XPS units (1/96 inch).
    double unit_width() const { return width * 96.0 / xdpi; }
    double unit_height() const { return height * 96.0 / ydpi; }
};

// Decodes `data` (which kind from its first bytes).  False with a message
// when it is none of these kinds or does not decode completely.
bool decode_image(const std::string &data, DecodedImage &out, std::string &error);

}  // namespace rendak

#endif
