// JPEG 2000 encoder over OpenJPEG: the JP2 file format or a bare code
// stream (JPC). 24-bit images as three components (with the colour
// transform), grey palette images as one component. Quality 100 is
// lossless (reversible 5/3 wavelet); below it the irreversible 9/7 wavelet
// with the compression rate 100 / quality. A JP2 file carries the
// resolution in a capture-resolution box inside its header box.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include <openjpeg.h>

#include "platform/imagekit/ximage.h"

namespace {

void quiet(const char *, void *) { }

uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void put_be32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// Adds a 'res ' box holding a 'resc' box to the 'jp2h' box of the file.
// The resolution is written as dpi * 100 / 254 * 10^2 grid points per
// metre (exact for every whole dpi up to 655).
bool add_resolution_box(const char *path, long xdpi, long ydpi)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return false;
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        data.insert(data.end(), buf, buf + n);
    fclose(f);
    // Find the top-level 'jp2h' box (only plain 32-bit lengths are written
    // by OpenJPEG before the code stream).
    size_t pos = 0;
    while (pos + 8 <= data.size()) {
        uint32_t len = be32(&data[pos]);
        if (len < 8 || pos + len > data.size())
            return false;
        if (memcmp(&data[pos + 4], "jp2h", 4) == 0) {
            if (xdpi < 1 || ydpi < 1 || xdpi > 655 || ydpi > 655)
                return true;  // not representable: the file stays without it
            uint8_t res[8 + 8 + 10];
            put_be32(res, sizeof res);
            memcpy(res + 4, "res ", 4);
            put_be32(res + 8, 18);
            memcpy(res + 12, "resc", 4);
            uint16_t vrn = uint16_t(ydpi * 100), hrn = uint16_t(xdpi * 100);
            res[16] = uint8_t(vrn >> 8), res[17] = uint8_t(vrn);
            res[18] = 0, res[19] = 254;
            res[20] = uint8_t(hrn >> 8), res[21] = uint8_t(hrn);
            res[22] = 0, res[23] = 254;
            res[24] = 2, res[25] = 2;  // exponents
            data.insert(data.begin() + long(pos + len), res, res + sizeof res);
            put_be32(&data[pos], len + uint32_t(sizeof res));
            f = fopen(path, "wb");
            if (!f)
                return false;
            bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
            if (fclose(f) != 0)
                ok = false;
            return ok;
        }
        pos += len;
    }
    return false;
}

struct CodecFree {
    void operator()(opj_codec_t *c) const { opj_destroy_codec(c); }
};
struct ImageFree {
    void operator()(opj_image_t *i) const { opj_image_destroy(i); }
};
struct StreamFree {
    void operator()(opj_stream_t *s) const { opj_stream_destroy(s); }
};

}  // namespace

bool CxImage::EncodeJ2k(const char *path, bool jp2)
{
    bool grey = bpp_ != 24 && IsGrayScale();
    int comps = grey ? 1 : 3;
    opj_image_cmptparm_t parms[3];
    memset(parms, 0, sizeof parms);
    for (int c = 0; c < comps; c++) {
        parms[c].dx = parms[c].dy = 1;
        parms[c].w = OPJ_UINT32(width_);
        parms[c].h = OPJ_UINT32(height_);
        parms[c].prec = 8;
        parms[c].sgnd = 0;
    }
    std::unique_ptr<opj_image_t, ImageFree> image(
        opj_image_create(OPJ_UINT32(comps), parms, grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
    if (!image)
        return SetError("JPEG 2000: out of memory");
    image->x0 = image->y0 = 0;
    image->x1 = OPJ_UINT32(width_);
    image->y1 = OPJ_UINT32(height_);
    for (long y = 0; y < height_; y++)
        for (long x = 0; x < width_; x++) {
            RGBQUAD c = GetPixelColor(x, y);
            size_t i = size_t(y) * size_t(width_) + size_t(x);
            if (grey) {
                image->comps[0].data[i] = c.rgbRed;
            } else {
                image->comps[0].data[i] = c.rgbRed;
                image->comps[1].data[i] = c.rgbGreen;
                image->comps[2].data[i] = c.rgbBlue;
            }
        }

    opj_cparameters_t p;
    opj_set_default_encoder_parameters(&p);
    int q = quality_ < 1 ? 1 : (quality_ > 100 ? 100 : quality_);
    p.tcp_numlayers = 1;
    p.cp_disto_alloc = 1;
    if (q >= 100) {
        p.irreversible = 0;
        p.tcp_rates[0] = 0;  // lossless
    } else {
        p.irreversible = 1;
        p.tcp_rates[0] = float(100.0 / q);
    }
    p.tcp_mct = comps == 3 ? 1 : 0;
    // Fewer resolution levels for small images (each level halves the size).
    int levels = 6;
    while (levels > 1 && ((width_ >> (levels - 1)) < 1 || (height_ >> (levels - 1)) < 1))
        levels--;
    p.numresolution = levels;

    std::unique_ptr<opj_codec_t, CodecFree> codec(opj_create_compress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec)
        return SetError("JPEG 2000: out of memory");
    opj_set_info_handler(codec.get(), quiet, nullptr);
    opj_set_warning_handler(codec.get(), quiet, nullptr);
    opj_set_error_handler(codec.get(), quiet, nullptr);
    if (!opj_setup_encoder(codec.get(), &p, image.get()))
        return SetError("JPEG 2000: encoder setup failed");
    bool ok;
    {
        std::unique_ptr<opj_stream_t, StreamFree> stream(opj_stream_create_default_file_stream(path, OPJ_FALSE));
        if (!stream)
            return SetError("cannot create file");
        ok = opj_start_compress(codec.get(), image.get(), stream.get()) && opj_encode(codec.get(), stream.get()) &&
            opj_end_compress(codec.get(), stream.get());
    }
    if (ok && jp2)
        ok = add_resolution_box(path, xdpi_, ydpi_);
    if (!ok) {
        remove(path);
        return SetError("JPEG 2000: encoding failed");
    }
    return true;
}
