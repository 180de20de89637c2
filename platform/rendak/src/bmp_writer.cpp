// bmp_writer.cpp - 24-bit BMP output of a page image.
#include "bmp_writer.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace rendak {

namespace {

void put16(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

int32_t pixels_per_metre(int dpi) { return static_cast<int32_t>(std::lround(dpi / 0.0254)); }

bool write_bmp24(FILE *out, const unsigned char *pixels, int width, int height, int stride, int xdpi, int ydpi)
{
    if (width <= 0 || height <= 0)
        return false;
    const uint64_t row = (static_cast<uint64_t>(width) * 3 + 3) & ~uint64_t(3);
    const uint64_t image = row * static_cast<uint64_t>(height);
    if (image + 54 > 0xFFFFFFFFull)
        return false;
    unsigned char h[54] = {};
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, static_cast<uint32_t>(image + 54));
    put32(h + 10, 54);
    put32(h + 14, 40);
    put32(h + 18, static_cast<uint32_t>(width));
    put32(h + 22, static_cast<uint32_t>(height));  // positive: bottom-up rows
    put16(h + 26, 1);
    put16(h + 28, 24);
    put32(h + 30, 0);  // BI_RGB
    put32(h + 34, static_cast<uint32_t>(image));
    put32(h + 38, static_cast<uint32_t>(pixels_per_metre(xdpi)));
    put32(h + 42, static_cast<uint32_t>(pixels_per_metre(ydpi)));
    if (std::fwrite(h, 1, sizeof h, out) != sizeof h)
        return false;
    std::vector<unsigned char> line(static_cast<size_t>(row), 0);
    for (int y = height - 1; y >= 0; --y) {
        const uint32_t *src = reinterpret_cast<const uint32_t *>(pixels + static_cast<size_t>(y) * stride);
        unsigned char *d = line.data();
        int x = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // Four pixels (B G R x each in memory) make three words of B G R.
        for (; x + 4 <= width; x += 4) {
            const uint32_t p0 = src[x], p1 = src[x + 1], p2 = src[x + 2], p3 = src[x + 3];
            const uint32_t w[3] = {(p0 & 0xFFFFFFu) | (p1 << 24), ((p1 >> 8) & 0xFFFFu) | (p2 << 16),
                                   ((p2 >> 16) & 0xFFu) | (p3 << 8)};
            std::memcpy(d, w, sizeof w);
            d += 12;
        }
#endif
        for (; x < width; ++x) {
            uint32_t v = src[x];
            d[0] = static_cast<unsigned char>(v);
            d[1] = static_cast<unsigned char>(v >> 8);
            d[2] = static_cast<unsigned char>(v >> 16);
            d += 3;
        }
        if (std::fwrite(line.data(), 1, line.size(), out) != line.size())
            return false;
    }
    return true;
}

}  // namespace rendak
