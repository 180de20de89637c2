// image_decode.cpp - decoding the JPEG, PNG and TIFF images of a package.
#include "image_decode.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace rendak {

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

bool size_ok(uint64_t w, uint64_t h, std::string &error)
{
    if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff || w * h > kMaxImagePixels) {
        error = "image of " + std::to_string(w) + " x " + std::to_string(h) + " pixels is empty or too large";
        return false;
    }
    return true;
}

// ---- JPEG ----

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

bool decode_jpeg(const std::string &data, DecodedImage &out, std::string &error, int reduce)
{
    jpeg_decompress_struct cinfo;
    JpegError err;
    start_errors(cinfo, err);
    std::vector<unsigned char> row;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        error = std::string("JPEG image does not decode: ") + err.message;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(data.data()), static_cast<unsigned long>(data.size()));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 14, 64);
    jpeg_read_header(&cinfo, TRUE);
    if (!size_ok(cinfo.image_width, cinfo.image_height, error)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    bool plain = !cinfo.arith_code && cinfo.data_precision == 8 &&
        ((cinfo.jpeg_color_space == JCS_GRAYSCALE && cinfo.num_components == 1) ||
         (cinfo.jpeg_color_space == JCS_YCbCr && cinfo.num_components == 3));
    if (cinfo.saw_Adobe_marker && cinfo.Adobe_transform != (cinfo.num_components == 3 ? 1 : 0))
        plain = false;
    cinfo.out_color_space = cmyk ? JCS_CMYK : cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_resolution(cinfo, out);
    if (reduce == 0)
        reduce = plain ? 8 : 1;
    out.source_width = static_cast<int>(cinfo.image_width);
    out.source_height = static_cast<int>(cinfo.image_height);
    if (reduce == 2 || reduce == 4 || reduce == 8) {
        cinfo.scale_num = 1;
        cinfo.scale_denom = static_cast<unsigned>(reduce);
    }
    jpeg_start_decompress(&cinfo);
    const unsigned w = cinfo.output_width, h = cinfo.output_height;
    const int comps = cinfo.output_components;
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    out.pixels.resize(static_cast<size_t>(w) * h);
    row.resize(static_cast<size_t>(w) * comps);
    // An inverted CMYK image (the Adobe marker's convention).
    const bool inverted = cmyk && cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < h) {
        JSAMPROW rp = row.data();
        const unsigned y = cinfo.output_scanline;
        if (jpeg_read_scanlines(&cinfo, &rp, 1) != 1)
            break;
        uint32_t *dst = &out.pixels[static_cast<size_t>(y) * w];
        for (unsigned x = 0; x < w; ++x) {
            const unsigned char *p = &row[static_cast<size_t>(x) * comps];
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
    if (cinfo.output_scanline < h) {
        jpeg_destroy_decompress(&cinfo);
        error = "JPEG image data ends early";
        return false;
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (plain)
        out.jpeg = data;
    return true;
}

// ---- PNG ----

struct PngReader {
    const std::string *data;
    size_t pos;
    char message[200];
};

void png_read(png_structp png, png_bytep out, png_size_t n)
{
    PngReader *r = static_cast<PngReader *>(png_get_io_ptr(png));
    if (n > r->data->size() - r->pos)
        png_error(png, "data ends early");
    std::memcpy(out, r->data->data() + r->pos, n);
    r->pos += n;
}

void png_fail(png_structp png, png_const_charp message)
{
    PngReader *r = static_cast<PngReader *>(png_get_error_ptr(png));
    std::snprintf(r->message, sizeof r->message, "%s", message);
    png_longjmp(png, 1);
}

void png_warn(png_structp, png_const_charp) { }

bool decode_png(const std::string &data, DecodedImage &out, std::string &error)
{
    PngReader reader {&data, 0, {0}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, png_fail, png_warn);
    if (png == nullptr) {
        error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = std::string("PNG image does not decode: ") + reader.message;
        return false;
    }
    png_set_read_fn(png, &reader, png_read);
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
    if (!size_ok(w, h, error)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_uint_32 rx = 0, ry = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER && rx > 0 && ry > 0) {
        out.xdpi = rx * 0.0254;
        out.ydpi = ry * 0.0254;
    }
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
    out.pixels.resize(static_cast<size_t>(w) * h);
    unsigned char *bytes = reinterpret_cast<unsigned char *>(out.pixels.data());
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = bytes + static_cast<size_t>(y) * w * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    out.width = out.source_width = static_cast<int>(w);
    out.height = out.source_height = static_cast<int>(h);
    for (size_t i = 0; i < out.pixels.size(); ++i) {
        const unsigned char *p = bytes + i * 4;
        if (p[3] != 255)
            out.opaque = false;
        out.pixels[i] = premultiply(p[3], p[0], p[1], p[2]);
    }
    return true;
}

// ---- TIFF ----

struct TiffSource {
    const std::string *data;
    toff_t pos;
};

tsize_t tiff_read(thandle_t h, tdata_t buf, tsize_t n)
{
    TiffSource *s = static_cast<TiffSource *>(h);
    if (s->pos >= s->data->size() || n <= 0)
        return 0;
    const size_t k = std::min<size_t>(static_cast<size_t>(n), s->data->size() - s->pos);
    std::memcpy(buf, s->data->data() + s->pos, k);
    s->pos += k;
    return static_cast<tsize_t>(k);
}
tsize_t tiff_write(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t tiff_seek(thandle_t h, toff_t off, int whence)
{
    TiffSource *s = static_cast<TiffSource *>(h);
    toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->pos : s->data->size();
    s->pos = base + off;
    return s->pos;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<TiffSource *>(h)->data->size(); }
int tiff_map(thandle_t, tdata_t *, toff_t *) { return 0; }
void tiff_unmap(thandle_t, tdata_t, toff_t) { }

thread_local std::string *tiff_message = nullptr;

void tiff_error(const char *module, const char *fmt, va_list ap)
{
    if (tiff_message != nullptr && tiff_message->empty()) {
        char buf[256];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        *tiff_message = (module != nullptr ? std::string(module) + ": " : std::string()) + buf;
    }
}
void tiff_warning(const char *, const char *, va_list) { }

bool decode_tiff(const std::string &data, DecodedImage &out, std::string &error)
{
    std::string message;
    tiff_message = &message;
    TIFFSetErrorHandler(tiff_error);
    TIFFSetWarningHandler(tiff_warning);
    TiffSource src {&data, 0};
    TIFF *tif = TIFFClientOpen("image", "rm", &src, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size, tiff_map,
                               tiff_unmap);
    bool ok = false;
    if (tif != nullptr) {
        uint32_t w = 0, h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        if (size_ok(w, h, error)) {
            float rx = 0, ry = 0;
            uint16_t unit = RESUNIT_INCH;
            TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
            if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &rx) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &ry) && rx > 0 &&
                ry > 0 && unit != RESUNIT_NONE) {
                out.xdpi = unit == RESUNIT_CENTIMETER ? rx * 2.54 : rx;
                out.ydpi = unit == RESUNIT_CENTIMETER ? ry * 2.54 : ry;
            }
            std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
            char emsg[1024] = {0};
            if (!TIFFRGBAImageOK(tif, emsg)) {
                error = std::string("TIFF image cannot be decoded: ") + emsg;
            } else if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 1) && message.empty()) {
                out.width = out.source_width = static_cast<int>(w);
                out.height = out.source_height = static_cast<int>(h);
                for (uint32_t &px : raster) {
                    const uint32_t p = px;
                    const unsigned a = TIFFGetA(p);
                    if (a != 255)
                        out.opaque = false;
                    // libtiff hands out associated (premultiplied) values.
                    px = uint32_t(a) << 24 | std::min<uint32_t>(TIFFGetR(p), a) << 16 |
                        std::min<uint32_t>(TIFFGetG(p), a) << 8 | std::min<uint32_t>(TIFFGetB(p), a);
                }
                out.pixels = std::move(raster);
                ok = true;
            } else {
                error = "TIFF image does not decode" + (message.empty() ? std::string() : ": " + message);
            }
        }
        TIFFClose(tif);
    } else {
        error = "TIFF image does not open" + (message.empty() ? std::string() : ": " + message);
    }
    tiff_message = nullptr;
    return ok;
}

}  // namespace

bool decode_image(const std::string &data, DecodedImage &out, std::string &error, int reduce)
{
    const unsigned char *d = reinterpret_cast<const unsigned char *>(data.data());
    out = DecodedImage();
    if (is_jpeg(data))
        return decode_jpeg(data, out, error, reduce);
    if (data.size() >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0)
        return decode_png(data, out, error);
    if (data.size() >= 4 && (std::memcmp(d, "II*\0", 4) == 0 || std::memcmp(d, "MM\0*", 4) == 0))
        return decode_tiff(data, out, error);
    error = "the image is not JPEG, PNG or TIFF";
    return false;
}

bool jpeg_size(const std::string &data, int &width, int &height, double &unit_width, double &unit_height)
{
    if (!is_jpeg(data))
        return false;
    jpeg_decompress_struct cinfo;
    JpegError err;
    start_errors(cinfo, err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(data.data()), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    DecodedImage info;
    jpeg_resolution(cinfo, info);
    info.source_width = static_cast<int>(std::min<JDIMENSION>(cinfo.image_width, 0x7fffffff));
    info.source_height = static_cast<int>(std::min<JDIMENSION>(cinfo.image_height, 0x7fffffff));
    jpeg_destroy_decompress(&cinfo);
    width = info.source_width;
    height = info.source_height;
    unit_width = info.unit_width();
    unit_height = info.unit_height();
    return width > 0 && height > 0;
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
