// image_decode.cpp - decoding the JPEG images of a package, and choosing
// the decoder of an image (PNG in png_decode.cpp, TIFF in tiff_decode.cpp).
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

bool size_pixels(PixelWords &pixels, size_t n) noexcept
{
    try {
        pixels.resize(n);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

namespace {

// ---- JPEG ----

// libjpeg reports failures (as libpng does: png_decode.cpp) by a long jump
// back to the function that set it up.  Those functions keep nothing of
// their own that changes after the jump is set (its value would be
// indeterminate after the jump) and no object with a destructor lies
// between them and the libraries: what they change lives in the caller's
// frame.  A library that ran out of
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
        return decode_tiff(data, out, error, reduce == 0);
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
