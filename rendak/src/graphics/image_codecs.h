// image_codecs.h - what the decoders behind decode_image share.
#pragma once

#include <cstdint>
#include <string>

#include "image_decode.h"

namespace rendak {

// False, with the reason in `error`, when an image of w x h pixels is
// empty or larger than the decoders take.
bool size_ok(uint64_t w, uint64_t h, std::string &error);

// Whether a library's error message says it ran out of memory.
bool says_out_of_memory(const std::string &message);

// A TIFF image's first page, as premultiplied pixels.
bool decode_tiff(const std::string &data, DecodedImage &out, std::string &error);

}  // namespace rendak
