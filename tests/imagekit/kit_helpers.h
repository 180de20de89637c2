// Conversions between the tests' pictures and kit images, and the bit depth
// a file's own header states.
#pragma once

#include <string>

#include "imagekit_test_util.h"
#include "platform/imagekit/ximage.h"

namespace imgtest {

// Builds a 24-bit image pixel by pixel; RGBQUAD holds blue, green, red and reserved, in that
// order.
inline CxImage to_image(const Picture &p)
{
    CxImage img;
    img.Create(p.w, p.h, 24);
    for (long y = 0; y < p.h; y++)
        for (long x = 0; x < p.w; x++) {
            Rgb c = p.at(x, y);
            img.SetPixelColor(x, y, RGBQUAD {c.b, c.g, c.r, 0});
        }
    return img;
}

// Reads colours back through GetPixelColor, so palette images come out as their palette colours.
inline Picture to_picture(const CxImage &img)
{
    return make_picture(img.GetWidth(), img.GetHeight(), [&](long x, long y) {
        RGBQUAD c = img.GetPixelColor(x, y);
        return Rgb {c.rgbRed, c.rgbGreen, c.rgbBlue};
    });
}

// A big-endian 32-bit read; each byte goes through uint8_t first so a signed char cannot spread
// its sign.
inline uint32_t be32(const std::string &s, size_t at)
{
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
        uint8_t(s[at + 3]);
}
inline uint32_t le16(const std::string &s, size_t at)
{
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8;
}
inline uint32_t le32(const std::string &s, size_t at) { return le16(s, at) | le16(s, at + 2) << 16; }

// Bits per pixel as the file's header states it (-1 when unknown).
inline int header_bits(uint32_t type, const std::string &s)
{
    switch (type) {
    case CXIMAGE_FORMAT_BMP:
        // The BMP bit count sits at offset 28, inside the 40-byte info header.
        return s.size() > 30 ? int(le16(s, 28)) : -1;
    case CXIMAGE_FORMAT_PNG: {
        if (s.size() < 26)
            return -1;
        int depth = uint8_t(s[24]), ctype = uint8_t(s[25]);
        // The PNG IHDR bit depth is per sample; colour type 2 is RGB, so a depth of 8 becomes 24.
        return ctype == 2 ? depth * 3 : depth;
    }
    case CXIMAGE_FORMAT_GIF:
        // In the GIF packed field, the low three bits plus one give the global table's bits, so 7
        // gives 8.
        return s.size() > 11 ? (uint8_t(s[10]) & 7) + 1 : -1;
    case CXIMAGE_FORMAT_PCX:
        // PCX bits per plane are multiplied by the number of planes, such as 1 * 4 = 4 or 8 * 3 =
        // 24.
        return s.size() > 66 ? uint8_t(s[3]) * uint8_t(s[65]) : -1;
    case CXIMAGE_FORMAT_TGA:
        return s.size() > 17 ? uint8_t(s[16]) : -1;
    case CXIMAGE_FORMAT_RAS:
        // The Sun raster depth is the fourth big-endian word.
        return s.size() > 16 ? int(be32(s, 12)) : -1;
    default:
        return -1;
    }
}

}  // namespace imgtest
