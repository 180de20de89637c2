// image_codecs.h - what the decoders behind decode_image share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "image_decode.h"

namespace rendak {

// False, with the reason in `error`, when an image of w x h pixels is
// empty or larger than the decoders take.
bool size_ok(uint64_t w, uint64_t h, std::string &error);

// Whether a library's error message says it ran out of memory.
bool says_out_of_memory(const std::string &message);

// Sizes `pixels`; false when there is no memory for them.
bool size_pixels(PixelWords &pixels, size_t n) noexcept;

// A pixel word of alpha `a` and the plain channels, premultiplied.
inline uint32_t premultiply(unsigned a, unsigned r, unsigned g, unsigned b)
{
    if (a != 255) {
        r = (r * a + 127) / 255;
        g = (g * a + 127) / 255;
        b = (b * a + 127) / 255;
    }
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

// size_ok() with its reason in a library's message buffer.
template <size_t N> bool size_ok(uint64_t w, uint64_t h, char (&message)[N])
{
    std::string e;
    if (size_ok(w, h, e))
        return true;
    std::snprintf(message, N, "%s", e.c_str());
    return false;
}

// A PNG image, as premultiplied pixels; with `samples`, an opaque one as
// the samples a PDF takes (DecodedImage::gray, DecodedImage::rgb).
bool decode_png(const std::string &data, DecodedImage &out, std::string &error, bool samples);

// A TIFF image's first page, as premultiplied pixels; with `samples`, an
// opaque one as the samples a PDF takes, as decode_png() does.
bool decode_tiff(const std::string &data, DecodedImage &out, std::string &error, bool samples);

}  // namespace rendak
