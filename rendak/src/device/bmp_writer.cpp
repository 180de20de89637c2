// bmp_writer.cpp - 24-bit BMP output of a page image.
#include "bmp_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#  include <immintrin.h>
#endif

namespace rendak {

namespace {

// Stores the low 16 bits of `v` least significant byte first, the little-endian order the BMP
// header fields use; higher bits are dropped.
void put16(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
// Stores `v` as four bytes, least significant first.
void put32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// One row of pixel words (B G R x in memory) as B G R bytes; `d` has room
// for 4 bytes more than the row.
void pack_row_portable(const uint32_t *src, int width, unsigned char *d)
{
    int x = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Four pixels make three words of B G R.
    for (; x + 4 <= width; x += 4) {
        const uint32_t p0 = src[x], p1 = src[x + 1], p2 = src[x + 2], p3 = src[x + 3];
        const uint32_t w[3] = {(p0 & 0xFFFFFFu) | (p1 << 24), ((p1 >> 8) & 0xFFFFu) | (p2 << 16),
                               ((p2 >> 16) & 0xFFu) | (p3 << 8)};
        std::memcpy(d, w, sizeof w);
        d += 12;
    }
#endif
    // Takes each word's three low bytes, lowest first, by shifting the value; handles the 0 to 3
    // pixels left after the grouped loop, or the whole row where that loop is not compiled.
    for (; x < width; ++x) {
        uint32_t v = src[x];
        d[0] = static_cast<unsigned char>(v);
        d[1] = static_cast<unsigned char>(v >> 8);
        d[2] = static_cast<unsigned char>(v >> 16);
        d += 3;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same with one byte shuffle for every four pixels; each 16-byte store
// writes 4 bytes past its 12, which the next store (or the slack) takes.
__attribute__((target("ssse3"))) void pack_row_ssse3(const uint32_t *src, int width, unsigned char *d)
{
    // Takes bytes 0 to 2 of each of the four pixels into the first 12 bytes; the -1 entries zero
    // the last 4 bytes, which the next store overwrites, or which fall into the row padding or the
    // block's slack.
    const __m128i order = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int x = 0;
    // The four stores must go in rising address order, so that each one overwrites the zero tail
    // of the store before it.
    for (; x + 16 <= width; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x + 4));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x + 8));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_shuffle_epi8(a, order));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 12), _mm_shuffle_epi8(b, order));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 24), _mm_shuffle_epi8(c, order));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 36), _mm_shuffle_epi8(e, order));
        d += 48;
    }
    for (; x + 4 <= width; x += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_shuffle_epi8(a, order));
        d += 12;
    }
    // At most 3 pixels remain here, so the portable version only runs its byte-by-byte loop.
    pack_row_portable(src + x, width - x, d);
}
#endif

using PackRow = void (*)(const uint32_t *, int, unsigned char *);

// Chosen from the running CPU; the target attribute lets pack_row_ssse3 use SSSE3 instructions
// without requiring them for the rest of the file.
PackRow pack_row()
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (__builtin_cpu_supports("ssse3"))
        return pack_row_ssse3;
#endif
    return pack_row_portable;
}

}  // namespace

// 0.0254 metres to the inch: 96 dpi gives 3779.53, rounded to 3780; 300 dpi gives 11811.
int32_t pixels_per_metre(int dpi) { return static_cast<int32_t>(std::lround(dpi / 0.0254)); }

bool write_bmp24(FILE *out, const unsigned char *pixels, int width, int height, int stride, int xdpi, int ydpi)
{
    // The whole image is written as one band of `height` rows.
    return write_bmp24_header(out, width, height, xdpi, ydpi) && write_bmp24_rows(out, pixels, width, height, stride);
}

bool write_bmp24_header(FILE *out, int width, int height, int xdpi, int ydpi)
{
    if (width <= 0 || height <= 0)
        return false;
    // Three bytes per pixel, rounded up to a multiple of 4 in 64 bits so that width * 3 cannot
    // overflow: width 5 gives 15, then (15 + 3) & ~3 = 16.
    const uint64_t row = (static_cast<uint64_t>(width) * 3 + 3) & ~uint64_t(3);
    const uint64_t image = row * static_cast<uint64_t>(height);
    // The file size field is 32 bits; 54 is the 14-byte file header plus the 40-byte info header.
    if (image + 54 > 0xFFFFFFFFull)
        return false;
    // Fields not set below stay zero.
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
    // The image size counts the row padding.
    put32(h + 34, static_cast<uint32_t>(image));
    put32(h + 38, static_cast<uint32_t>(pixels_per_metre(xdpi)));
    put32(h + 42, static_cast<uint32_t>(pixels_per_metre(ydpi)));
    return std::fwrite(h, 1, sizeof h, out) == sizeof h;
}

bool write_bmp24_rows(FILE *out, const unsigned char *pixels, int width, int rows, int stride)
{
    if (width <= 0 || rows < 0)
        return false;
    // The same padded row size that the header declares.
    const uint64_t row = (static_cast<uint64_t>(width) * 3 + 3) & ~uint64_t(3);
    // Rows are packed into a block of about 64 KB and written together.
    const size_t rows_per_block = std::max<size_t>(1, (size_t(1) << 16) / static_cast<size_t>(row));
    // The 16 spare bytes take the 4 bytes an SSSE3 store writes past the last row when that row
    // has no padding.
    std::vector<unsigned char> block(rows_per_block * static_cast<size_t>(row) + 16, 0);
    const PackRow pack = pack_row();
    size_t filled = 0;
    // Source rows run from the band's bottom row to its top, since the file stores rows bottom-up;
    // for this reason successive bands must also be passed from the image's bottom upward.
    for (int y = rows - 1; y >= 0; --y) {
        const uint32_t *src = reinterpret_cast<const uint32_t *>(pixels + static_cast<size_t>(y) * stride);
        unsigned char *d = block.data() + filled * static_cast<size_t>(row);
        pack(src, width, d);
        // The padding at the end of the row is zero.
        std::memset(d + static_cast<size_t>(width) * 3, 0, static_cast<size_t>(row) - static_cast<size_t>(width) * 3);
        // Flushes a full block, and the partial block left after the top row (y == 0).
        if (++filled == rows_per_block || y == 0) {
            const size_t n = filled * static_cast<size_t>(row);
            // A short write returns false with the earlier blocks already in the file.
            if (std::fwrite(block.data(), 1, n, out) != n)
                return false;
            filled = 0;
        }
    }
    return true;
}

}  // namespace rendak
