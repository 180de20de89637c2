// png_decode.cpp - decoding the PNG images of a package through libpng,
// from memory.
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <png.h>

#include "image_codecs.h"

namespace rendak {

namespace {

// A PNG decoding: what decode_png() works on, in its caller's frame.
struct PngJob {
    const std::string *data;
    DecodedImage *out;
    size_t pos = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_bytep> rows;
    std::vector<png_byte> row;  // one row as stored (gray images)
    bool words = false;  // the image is held in its final form already
    bool samples = false;  // an opaque image is held as its samples (`gray`, `rgb`)
    char message[200] = {0};
    bool no_memory = false;
};

void png_read(png_structp png, png_bytep out, png_size_t n)
{
    PngJob *r = static_cast<PngJob *>(png_get_io_ptr(png));
    if (n > r->data->size() - r->pos)
        png_error(png, "data ends early");
    std::memcpy(out, r->data->data() + r->pos, n);
    r->pos += n;
}

void png_fail(png_structp png, png_const_charp message)
{
    PngJob *r = static_cast<PngJob *>(png_get_error_ptr(png));
    std::snprintf(r->message, sizeof r->message, "%s", message);
    png_longjmp(png, 1);
}

void png_warn(png_structp, png_const_charp) { }

// A row of levels of Depth bits made pixel words through `word`.
template <int Depth> void unpack_row(const png_byte *src, uint32_t *dst, png_uint_32 w, const uint32_t *word)
{
    constexpr int per_byte = 8 / Depth;
    constexpr unsigned top = (1u << Depth) - 1;
    png_uint_32 x = 0;
    for (; x + per_byte <= w; x += per_byte, ++src)
        for (int k = 0; k < per_byte; ++k)
            dst[x + k] = word[*src >> (8 - Depth * (k + 1)) & top];
    for (int k = 0; x < w; ++x, ++k)
        dst[x] = word[*src >> (8 - Depth * (k + 1)) & top];
}

// The rows of levels of `depth` bits made pixel words through `word`, a
// row at a time.
void read_gray_rows(png_structp png, std::vector<png_byte> &row, png_uint_32 w, png_uint_32 h, int depth,
                    const uint32_t *word, PixelWords &out)
{
    for (png_uint_32 y = 0; y < h; ++y) {
        png_read_row(png, row.data(), nullptr);
        uint32_t *dst = out.data() + static_cast<size_t>(y) * w;
        (depth == 1       ? unpack_row<1>
             : depth == 2 ? unpack_row<2>
             : depth == 4 ? unpack_row<4>
                          : unpack_row<8>)(row.data(), dst, w, word);
    }
}

// An opaque gray image, not interlaced: its rows of 1, 2, 4 or 8 bits (16
// stripped to 8) read one at a time and made pixel words from a table of
// its levels, not widened to RGBA by libpng and converted again, or held as
// they are (`gray`).  Called inside run_png()'s error frame.
bool read_png_gray(PngJob &job, png_uint_32 w, png_uint_32 h, int depth)
{
    png_structp png = job.png;
    if (depth == 16) {
        png_set_strip_16(png);
        depth = 8;
    }
    png_read_update_info(png, job.info);
    const size_t row_bytes = png_get_rowbytes(png, job.info);
    if (row_bytes != (static_cast<size_t>(w) * depth + 7) / 8)
        png_error(png, "unexpected row layout");
    DecodedImage &out = *job.out;
    try {
        if (job.samples)
            out.gray.resize(row_bytes * h);
        else
            job.row.resize(row_bytes);
    } catch (const std::bad_alloc &) {
        job.no_memory = true;
        return false;
    }
    if (!job.samples && !size_pixels(out.pixels, static_cast<size_t>(w) * h)) {
        job.no_memory = true;
        return false;
    }
    const unsigned top = (1u << depth) - 1;
    if (job.samples) {
        // The bits past a row's last level are written to the PDF as they
        // are held: clear (libpng leaves them as it found them).
        const unsigned tail = static_cast<unsigned>(static_cast<size_t>(w) * depth % 8);
        const uint8_t keep = static_cast<uint8_t>(tail == 0 ? 0xFF : 0xFF << (8 - tail));
        out.gray_bits = depth;
        for (png_uint_32 y = 0; y < h; ++y) {
            uint8_t *row = out.gray.data() + static_cast<size_t>(y) * row_bytes;
            png_read_row(png, row, nullptr);
            row[row_bytes - 1] &= keep;
        }
    } else {
        uint32_t word[256];
        for (unsigned v = 0; v <= top; ++v)
            word[v] = premultiply(255, v * 255 / top, v * 255 / top, v * 255 / top);
        read_gray_rows(png, job.row, w, h, depth, word, out.pixels);
    }
    png_read_end(png, nullptr);
    out.width = out.source_width = static_cast<int>(w);
    out.height = out.source_height = static_cast<int>(h);
    job.words = true;
    return true;
}

// Points job.rows at the rows of `bytes`, `row_bytes` each; false when
// there is no memory for them.
bool point_rows(PngJob &job, unsigned char *bytes, png_uint_32 h, size_t row_bytes)
{
    try {
        job.rows.resize(h);
    } catch (const std::bad_alloc &) {
        job.no_memory = true;
        return false;
    }
    for (png_uint_32 y = 0; y < h; ++y)
        job.rows[y] = bytes + static_cast<size_t>(y) * row_bytes;
    return true;
}

// An opaque colour image for a PDF (RGB or a palette, no transparency):
// its rows read straight into red, green and blue samples.  Called inside
// run_png()'s error frame.
bool read_png_rgb(PngJob &job, png_uint_32 w, png_uint_32 h, int depth, int type)
{
    png_structp png = job.png;
    if (depth == 16)
        png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, job.info);
    if (png_get_rowbytes(png, job.info) != static_cast<size_t>(w) * 3)
        png_error(png, "unexpected row layout");
    DecodedImage &out = *job.out;
    try {
        out.rgb.resize(static_cast<size_t>(w) * h * 3);
    } catch (const std::bad_alloc &) {
        job.no_memory = true;
        return false;
    }
    if (!point_rows(job, out.rgb.data(), h, static_cast<size_t>(w) * 3))
        return false;
    png_read_image(png, job.rows.data());
    png_read_end(png, nullptr);
    out.width = out.source_width = static_cast<int>(w);
    out.height = out.source_height = static_cast<int>(h);
    job.words = true;
    return true;
}

// Decodes job.data; false with job.message set (or job.no_memory).
bool run_png(PngJob &job)
{
    png_structp png = job.png;
    png_infop info = job.info;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &job, png_read);
#ifdef PNG_MAXIMUM_INFLATE_WINDOW
    // Writers that declare a smaller deflate window than they used are
    // common; zlib's largest window reads their data.
    png_set_option(png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
#endif
    // Damaged data must fail, whatever the chunk is.
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
    if (!size_ok(w, h, job.message))
        return false;
    DecodedImage &out = *job.out;
    png_uint_32 rx = 0, ry = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER && rx > 0 && ry > 0) {
        // Pixels per metre state no whole number of dots per inch exactly
        // (96 dpi is 3779.5): taken to the nearest whole dpi, as the
        // reference reader takes them.
        out.xdpi = rx * 0.0254;
        out.ydpi = ry * 0.0254;
        if (out.xdpi >= 1 && out.ydpi >= 1) {
            out.xdpi = std::round(out.xdpi);
            out.ydpi = std::round(out.ydpi);
        }
    }
    if (type == PNG_COLOR_TYPE_GRAY && interlace == PNG_INTERLACE_NONE && !png_get_valid(png, info, PNG_INFO_tRNS))
        return read_png_gray(job, w, h, depth);
    if (job.samples && (type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_PALETTE) &&
        !png_get_valid(png, info, PNG_INFO_tRNS))
        return read_png_rgb(job, w, h, depth, type);
    if (depth == 16)
        png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4)
        png_error(png, "unexpected row layout");
    // The rows go straight into the pixels (4 bytes each either way) and
    // are turned into pixel words in place.
    if (!size_pixels(out.pixels, static_cast<size_t>(w) * h)) {
        job.no_memory = true;
        return false;
    }
    if (!point_rows(job, reinterpret_cast<unsigned char *>(out.pixels.data()), h, static_cast<size_t>(w) * 4))
        return false;
    png_read_image(png, job.rows.data());
    png_read_end(png, nullptr);
    out.width = out.source_width = static_cast<int>(w);
    out.height = out.source_height = static_cast<int>(h);
    return true;
}

}  // namespace

bool decode_png(const std::string &data, DecodedImage &out, std::string &error, bool samples)
{
    PngJob job;
    job.data = &data;
    job.out = &out;
    job.samples = samples;
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, png_fail, png_warn);
    if (job.png == nullptr)
        throw std::bad_alloc();
    job.info = png_create_info_struct(job.png);
    const bool ok = job.info != nullptr && run_png(job);
    const bool no_memory = job.info == nullptr || job.no_memory || (!ok && says_out_of_memory(job.message));
    png_destroy_read_struct(&job.png, &job.info, nullptr);
    if (no_memory)
        throw std::bad_alloc();
    if (!ok) {
        error = std::string("PNG image does not decode: ") + job.message;
        return false;
    }
    unsigned char *bytes = reinterpret_cast<unsigned char *>(out.pixels.data());
    for (size_t i = 0; !job.words && i < out.pixels.size(); ++i) {
        const unsigned char *p = bytes + i * 4;
        if (p[3] != 255)
            out.opaque = false;
        out.pixels[i] = premultiply(p[3], p[0], p[1], p[2]);
    }
    return true;
}

}  // namespace rendak
