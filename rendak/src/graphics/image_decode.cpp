// image_decode.cpp - decoding the JPEG and PNG images of a package, and
// choosing the decoder of an image.
#include "image_decode.h"
#include "image_codecs.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <cctype>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

namespace rendak {

bool size_ok(uint64_t w, uint64_t h, std::string &error)
{
    if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff || w * h > kMaxImagePixels) {
        error = "image of " + std::to_string(w) + " x " + std::to_string(h) + " pixels is empty or too large";
        return false;
    }
    return true;
}

// libpng and libtiff report memory they could not have as an error of
// one of these words.
bool says_out_of_memory(const std::string &message)
{
    std::string m(message);
    for (char &c : m)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char *words : {"out of memory", "insufficient memory", "failed to allocate", "cannot allocate",
                              "can not allocate", "no space for"})
        if (m.find(words) != std::string::npos)
            return true;
    return false;
}

namespace {

uint32_t premultiply(unsigned a, unsigned r, unsigned g, unsigned b)
{
    if (a != 255) {
        r = (r * a + 127) / 255;
        g = (g * a + 127) / 255;
        b = (b * a + 127) / 255;
    }
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

template <size_t N> bool size_ok(uint64_t w, uint64_t h, char (&message)[N])
{
    std::string e;
    if (rendak::size_ok(w, h, e))
        return true;
    std::snprintf(message, N, "%s", e.c_str());
    return false;
}

// ---- JPEG ----

// libjpeg and libpng report failures by a long jump back to the function
// that set it up.  Those functions keep nothing of their own that changes
// after the jump is set (its value would be indeterminate after the jump)
// and no object with a destructor lies between them and the libraries:
// what they change lives in the caller's frame.  A library that ran out of
// memory ends the call as the rest of the program does, with
// std::bad_alloc, once its state is let go.

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpeg_fail(j_common_ptr cinfo)
{
    JpegError *e = reinterpret_cast<JpegError *>(cinfo->err);
    e->mgr.format_message(cinfo, e->message);
    longjmp(e->jump, 1);
}

void jpeg_warn(j_common_ptr cinfo, int level)
{
    // Corrupt data shows as warnings (a bad Huffman code, data missing):
    // they count as failures.
    if (level < 0) {
        JpegError *e = reinterpret_cast<JpegError *>(cinfo->err);
        e->mgr.format_message(cinfo, e->message);
        longjmp(e->jump, 1);
    }
}

bool jpeg_out_of_memory(const JpegError &err) { return err.mgr.msg_code == JERR_OUT_OF_MEMORY; }

// The resolution a JPEG header states, into `out`.
void jpeg_resolution(const jpeg_decompress_struct &cinfo, DecodedImage &out)
{
    if (cinfo.density_unit == 1 && cinfo.X_density > 0 && cinfo.Y_density > 0) {
        out.xdpi = cinfo.X_density;
        out.ydpi = cinfo.Y_density;
    } else if (cinfo.density_unit == 2 && cinfo.X_density > 0 && cinfo.Y_density > 0) {
        out.xdpi = cinfo.X_density * 2.54;
        out.ydpi = cinfo.Y_density * 2.54;
    }
}

// Reports libjpeg's errors through `err` (the caller sets its jump).
void start_errors(jpeg_decompress_struct &cinfo, JpegError &err)
{
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_fail;
    err.mgr.emit_message = jpeg_warn;
    err.message[0] = 0;
}

bool is_jpeg(const std::string &data)
{
    const unsigned char *d = reinterpret_cast<const unsigned char *>(data.data());
    return data.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF;
}

// A JPEG decoding: what decode_jpeg() works on, in its caller's frame.
struct JpegJob {
    const std::string *data;
    DecodedImage *out;
    int reduce;
    jpeg_decompress_struct cinfo;
    JpegError err;
    bool plain = false;
    bool pixels_failed = false;  // no memory for the pixels
};

// Turns one row of decoded samples into pixel words.
void jpeg_row(const JSAMPLE *row, int comps, bool inverted, unsigned w, uint32_t *dst)
{
    for (unsigned x = 0; x < w; ++x) {
        const JSAMPLE *p = &row[static_cast<size_t>(x) * comps];
        if (comps == 1) {
            dst[x] = premultiply(255, p[0], p[0], p[0]);
        } else if (comps == 3) {
            dst[x] = premultiply(255, p[0], p[1], p[2]);
        } else {
            unsigned c = p[0], m = p[1], yy = p[2], k = p[3];
            if (inverted) {
                c = 255 - c;
                m = 255 - m;
                yy = 255 - yy;
                k = 255 - k;
            }
            dst[x] = premultiply(255, (255 - c) * (255 - k) / 255, (255 - m) * (255 - k) / 255,
                                 (255 - yy) * (255 - k) / 255);
        }
    }
}

// Sizes `pixels`; false when there is no memory for them.
bool size_pixels(PixelWords &pixels, size_t n) noexcept
{
    try {
        pixels.resize(n);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// Reads job.data's header; false when it does not read.
bool run_jpeg_header(JpegJob &job)
{
    if (setjmp(job.err.jump))
        return false;
    jpeg_create_decompress(&job.cinfo);
    jpeg_mem_src(&job.cinfo, reinterpret_cast<const unsigned char *>(job.data->data()),
                 static_cast<unsigned long>(job.data->size()));
    jpeg_read_header(&job.cinfo, TRUE);
    return true;
}

// Decodes job.data; false with job.err.message set (or job.pixels_failed)
// when it does not decode.  The decompressor is left for the caller to
// destroy.
bool run_jpeg(JpegJob &job)
{
    jpeg_decompress_struct &cinfo = job.cinfo;
    if (setjmp(job.err.jump))
        return false;
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(job.data->data()),
                 static_cast<unsigned long>(job.data->size()));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 14, 64);
    jpeg_read_header(&cinfo, TRUE);
    if (!size_ok(cinfo.image_width, cinfo.image_height, job.err.message))
        return false;
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    job.plain = !cinfo.arith_code && cinfo.data_precision == 8 &&
        ((cinfo.jpeg_color_space == JCS_GRAYSCALE && cinfo.num_components == 1) ||
         (cinfo.jpeg_color_space == JCS_YCbCr && cinfo.num_components == 3));
    if (cinfo.saw_Adobe_marker && cinfo.Adobe_transform != (cinfo.num_components == 3 ? 1 : 0))
        job.plain = false;
    cinfo.out_color_space = cmyk ? JCS_CMYK : cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    DecodedImage &out = *job.out;
    jpeg_resolution(cinfo, out);
    if (job.reduce == 0)
        job.reduce = job.plain ? 8 : 1;
    out.source_width = static_cast<int>(cinfo.image_width);
    out.source_height = static_cast<int>(cinfo.image_height);
    if (job.reduce == 2 || job.reduce == 4 || job.reduce == 8) {
        cinfo.scale_num = 1;
        cinfo.scale_denom = static_cast<unsigned>(job.reduce);
    }
    jpeg_start_decompress(&cinfo);
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    if (!size_pixels(out.pixels, static_cast<size_t>(cinfo.output_width) * cinfo.output_height)) {
        job.pixels_failed = true;
        return false;
    }
    // The row buffer belongs to the decompressor, which lets it go.
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * cinfo.output_components, 1);
    // An inverted CMYK image (the Adobe marker's convention).
    const bool inverted = cmyk && cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < cinfo.output_height) {
        const unsigned y = cinfo.output_scanline;
        if (jpeg_read_scanlines(&cinfo, row, 1) != 1)
            break;
        jpeg_row(row[0], cinfo.output_components, inverted, cinfo.output_width,
                 &out.pixels[static_cast<size_t>(y) * cinfo.output_width]);
    }
    if (cinfo.output_scanline < cinfo.output_height) {
        std::snprintf(job.err.message, sizeof job.err.message, "data ends early");
        return false;
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

bool decode_jpeg(const std::string &data, DecodedImage &out, std::string &error, int reduce)
{
    JpegJob job;
    job.data = &data;
    job.out = &out;
    job.reduce = reduce;
    start_errors(job.cinfo, job.err);
    const bool ok = run_jpeg(job);
    const bool no_memory = job.pixels_failed || (!ok && jpeg_out_of_memory(job.err));
    jpeg_destroy_decompress(&job.cinfo);
    if (no_memory)
        throw std::bad_alloc();
    if (!ok) {
        error = std::string("JPEG image does not decode: ") + job.err.message;
        return false;
    }
    if (job.plain)
        out.jpeg = data;
    return true;
}

// ---- PNG ----

// A PNG decoding: what decode_png() works on, in its caller's frame.
struct PngJob {
    const std::string *data;
    DecodedImage *out;
    size_t pos = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_bytep> rows;
    std::vector<png_byte> row;  // one row as stored (gray images)
    bool words = false;  // the pixels are pixel words already
    bool levels = false;  // a gray image is held as its levels (`gray`)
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

// A row of levels of Depth bits made pixel words or levels through `word`.
template <int Depth, typename T> void unpack_row(const png_byte *src, T *dst, png_uint_32 w, const T *word)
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

// The rows of levels of Depth bits made `out`'s values through `word`, a
// row at a time.
template <typename T, typename Out>
void read_gray_rows(png_structp png, std::vector<png_byte> &row, png_uint_32 w, png_uint_32 h, int depth, const T *word,
                    Out &out)
{
    for (png_uint_32 y = 0; y < h; ++y) {
        png_read_row(png, row.data(), nullptr);
        T *dst = out.data() + static_cast<size_t>(y) * w;
        (depth == 1       ? unpack_row<1, T>
             : depth == 2 ? unpack_row<2, T>
             : depth == 4 ? unpack_row<4, T>
                          : unpack_row<8, T>)(row.data(), dst, w, word);
    }
}

// An opaque gray image, not interlaced: its rows of 1, 2, 4 or 8 bits (16
// stripped to 8) read one at a time and made pixel words (or levels) from a
// table of its levels, not widened to RGBA by libpng and converted again.
// Called inside run_png()'s error frame.
bool read_png_gray(PngJob &job, png_uint_32 w, png_uint_32 h, int depth)
{
    png_structp png = job.png;
    if (depth == 16) {
        png_set_strip_16(png);
        depth = 8;
    }
    png_read_update_info(png, job.info);
    if (png_get_rowbytes(png, job.info) != (static_cast<size_t>(w) * depth + 7) / 8)
        png_error(png, "unexpected row layout");
    DecodedImage &out = *job.out;
    try {
        if (job.levels)
            out.gray.resize(static_cast<size_t>(w) * h);
        job.row.resize(png_get_rowbytes(png, job.info));
    } catch (const std::bad_alloc &) {
        job.no_memory = true;
        return false;
    }
    if (!job.levels && !size_pixels(out.pixels, static_cast<size_t>(w) * h)) {
        job.no_memory = true;
        return false;
    }
    const unsigned top = (1u << depth) - 1;
    if (job.levels) {
        uint8_t level[256];
        for (unsigned v = 0; v <= top; ++v)
            level[v] = static_cast<uint8_t>(v * 255 / top);
        read_gray_rows(png, job.row, w, h, depth, level, out.gray);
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
    try {
        job.rows.resize(h);
    } catch (const std::bad_alloc &) {
        job.no_memory = true;
        return false;
    }
    unsigned char *bytes = reinterpret_cast<unsigned char *>(out.pixels.data());
    for (png_uint_32 y = 0; y < h; ++y)
        job.rows[y] = bytes + static_cast<size_t>(y) * w * 4;
    png_read_image(png, job.rows.data());
    png_read_end(png, nullptr);
    out.width = out.source_width = static_cast<int>(w);
    out.height = out.source_height = static_cast<int>(h);
    return true;
}

bool decode_png(const std::string &data, DecodedImage &out, std::string &error, bool levels)
{
    PngJob job;
    job.data = &data;
    job.out = &out;
    job.levels = levels;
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

}  // namespace

bool decode_image(const std::string &data, DecodedImage &out, std::string &error, int reduce)
{
    const unsigned char *d = reinterpret_cast<const unsigned char *>(data.data());
    out = DecodedImage();
    if (is_jpeg(data))
        return decode_jpeg(data, out, error, reduce);
    if (data.size() >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0)
        return decode_png(data, out, error, reduce == 0);
    if (data.size() >= 4 && (std::memcmp(d, "II*\0", 4) == 0 || std::memcmp(d, "MM\0*", 4) == 0))
        return decode_tiff(data, out, error);
    error = "the image is not JPEG, PNG or TIFF";
    return false;
}

bool jpeg_size(const std::string &data, int &width, int &height, double &unit_width, double &unit_height)
{
    if (!is_jpeg(data))
        return false;
    JpegJob job;
    job.data = &data;
    start_errors(job.cinfo, job.err);
    const bool ok = run_jpeg_header(job);
    const bool no_memory = !ok && jpeg_out_of_memory(job.err);
    DecodedImage info;
    if (ok) {
        jpeg_resolution(job.cinfo, info);
        info.source_width = static_cast<int>(std::min<JDIMENSION>(job.cinfo.image_width, 0x7fffffff));
        info.source_height = static_cast<int>(std::min<JDIMENSION>(job.cinfo.image_height, 0x7fffffff));
    }
    jpeg_destroy_decompress(&job.cinfo);
    if (no_memory)
        throw std::bad_alloc();
    width = info.source_width;
    height = info.source_height;
    unit_width = info.unit_width();
    unit_height = info.unit_height();
    return ok && width > 0 && height > 0;
}

int image_reduction(int width, int height, double drawn_width, double drawn_height)
{
    if (!(drawn_width >= 0 && drawn_height >= 0 && std::isfinite(drawn_width) && std::isfinite(drawn_height)))
        return 1;
    int reduce = 1;
    while (reduce < 8 && width / (2 * reduce) >= drawn_width + 2 && height / (2 * reduce) >= drawn_height + 2)
        reduce *= 2;
    return reduce;
}

}  // namespace rendak
