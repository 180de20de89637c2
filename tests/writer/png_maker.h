// PNG files made by the tests, chunk by chunk: the signature, chunks with
// their CRCs (or a wrong one), an IHDR, zlib data and rows of samples.
#pragma once

#include <stdint.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace testutil {

struct PngChunk {
    std::string type;
    std::string data;
    bool good_crc = true;
};

inline std::string be32(uint32_t v)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
        s += static_cast<char>((v >> shift) & 0xFF);
    return s;
}

inline std::string png_of(const std::vector<PngChunk> &chunks)
{
    std::string png = "\x89PNG\r\n\x1a\n";
    for (const PngChunk &c : chunks) {
        std::string body = c.type + c.data;
        uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(body.size()));
        png +=
            be32(static_cast<uint32_t>(c.data.size())) + body + be32(static_cast<uint32_t>(crc ^ (c.good_crc ? 0 : 1)));
    }
    return png;
}

inline std::string ihdr(uint32_t width, uint32_t height, int depth, int type)
{
    return be32(width) + be32(height) + static_cast<char>(depth) + static_cast<char>(type) + std::string(3, '\0');
}

inline std::string deflated(const std::string &raw)
{
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef *>(&out[0]), &size, reinterpret_cast<const Bytef *>(raw.data()),
              static_cast<uLong>(raw.size()), 9);
    out.resize(size);
    return out;
}

// Rows of an 8-bit gray image, each with filter type 0, of bytes that do
// not repeat within a row.
inline std::string gray_rows(uint32_t width, uint32_t height)
{
    std::string raw;
    uint32_t x = 12345;
    for (uint32_t y = 0; y < height; ++y) {
        raw += '\0';
        for (uint32_t i = 0; i < width; ++i) {
            x = x * 1103515245u + 12345u;
            raw += static_cast<char>(x >> 24);
        }
    }
    return raw;
}

}  // namespace testutil
