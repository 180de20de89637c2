// The kit's own encoders, written from the public format descriptions:
// Windows BMP, ZSoft PCX (version 5), Truevision TGA and Sun Raster.
// All multi-byte fields are written byte by byte in the format's order.
#include <math.h>
#include <string.h>

#include "platform/imagekit/ximage.h"

namespace {

void put16le(std::vector<uint8_t> &b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32le(std::vector<uint8_t> &b, uint32_t v)
{
    put16le(b, v & 0xFFFF);
    put16le(b, v >> 16);
}
void put32be(std::vector<uint8_t> &b, uint32_t v)
{
    b.push_back(uint8_t(v >> 24));
    b.push_back(uint8_t(v >> 16));
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

bool write_all(FILE *f, const std::vector<uint8_t> &b)
{
    return b.empty() || fwrite(b.data(), 1, b.size(), f) == b.size();
}

uint32_t dpi_to_ppm(long dpi) { return uint32_t(floor(dpi * 10000.0 / 254.0 + 0.5)); }

}  // namespace

// BMP: BITMAPFILEHEADER, BITMAPINFOHEADER, palette, bottom-up rows.
bool CxImage::EncodeBmp(FILE *f)
{
    uint32_t bpp = bpp_;
    std::vector<uint8_t> bits = PackDib(bpp);
    uint32_t colors = bpp == 24 ? 0 : uint32_t(palette_.size());
    uint32_t off = 14 + 40 + colors * 4;
    if (bits.size() > 0xFFFFFFFFull - off)
        return SetError("image too large for BMP");
    std::vector<uint8_t> h;
    h.push_back('B');
    h.push_back('M');
    put32le(h, off + uint32_t(bits.size()));
    put32le(h, 0);
    put32le(h, off);
    put32le(h, 40);
    put32le(h, uint32_t(width_));
    put32le(h, uint32_t(height_));
    put16le(h, 1);
    put16le(h, bpp);
    put32le(h, 0);  // BI_RGB
    put32le(h, uint32_t(bits.size()));
    put32le(h, dpi_to_ppm(xdpi_));
    put32le(h, dpi_to_ppm(ydpi_));
    put32le(h, colors);
    put32le(h, colors);
    for (uint32_t i = 0; i < colors; i++) {
        h.push_back(palette_[i].rgbBlue);
        h.push_back(palette_[i].rgbGreen);
        h.push_back(palette_[i].rgbRed);
        h.push_back(0);
    }
    return write_all(f, h) && write_all(f, bits);
}

namespace {

// PCX run-length encoding of one scan line plane: runs of up to 63 equal
// bytes as (0xC0 | count, byte); a single byte below 0xC0 as itself.
void pcx_rle(std::vector<uint8_t> &out, const uint8_t *line, size_t n)
{
    size_t i = 0;
    while (i < n) {
        uint8_t v = line[i];
        size_t run = 1;
        while (i + run < n && line[i + run] == v && run < 63)
            run++;
        if (run > 1 || v >= 0xC0)
            out.push_back(uint8_t(0xC0 | run));
        out.push_back(v);
        i += run;
    }
}

}  // namespace

// PCX version 5: 24-bit as three 8-bit planes, 8-bit as one plane with the
// 256-colour palette after the image, 4-bit as four 1-bit planes with the
// 16-colour header palette, 1-bit as one 1-bit plane.
bool CxImage::EncodePcx(FILE *f)
{
    if (width_ > 65536 || height_ > 65536)
        return SetError("image too large for PCX");
    uint32_t planes, bits;
    switch (bpp_) {
    case 24:
        planes = 3, bits = 8;
        break;
    case 8:
        planes = 1, bits = 8;
        break;
    case 4:
        planes = 4, bits = 1;
        break;
    default:
        planes = 1, bits = 1;
        break;
    }
    size_t bpl = (size_t(width_) * bits + 7) / 8;
    bpl += bpl & 1;  // bytes per line per plane: even
    std::vector<uint8_t> h;
    h.push_back(0x0A);  // manufacturer
    h.push_back(5);  // version 3.0 with palette
    h.push_back(1);  // run-length encoding
    h.push_back(uint8_t(bits));
    put16le(h, 0);
    put16le(h, 0);
    put16le(h, uint32_t(width_ - 1));
    put16le(h, uint32_t(height_ - 1));
    put16le(h, uint32_t(xdpi_ > 65535 ? 65535 : xdpi_));
    put16le(h, uint32_t(ydpi_ > 65535 ? 65535 : ydpi_));
    for (int i = 0; i < 16; i++) {  // header palette
        RGBQUAD c = (bpp_ <= 4 && size_t(i) < palette_.size()) ? palette_[i] : RGBQUAD {0, 0, 0, 0};
        h.push_back(c.rgbRed);
        h.push_back(c.rgbGreen);
        h.push_back(c.rgbBlue);
    }
    h.push_back(0);  // reserved
    h.push_back(uint8_t(planes));
    put16le(h, uint32_t(bpl));
    put16le(h, 1);  // palette info: colour
    put16le(h, 0);
    put16le(h, 0);
    h.resize(128, 0);
    if (!write_all(f, h))
        return false;

    std::vector<uint8_t> line(bpl), out;
    for (long y = 0; y < height_; y++) {
        out.clear();
        const uint8_t *src = GetRow(y);
        for (uint32_t p = 0; p < planes; p++) {
            std::fill(line.begin(), line.end(), 0);
            for (long x = 0; x < width_; x++) {
                if (bpp_ == 24)
                    line[x] = src[x * 3 + p];
                else if (bpp_ == 8)
                    line[x] = src[x];
                else if (bpp_ == 4) {
                    if ((src[x] >> p) & 1)
                        line[x / 8] |= uint8_t(0x80 >> (x & 7));
                } else if (src[x] & 1) {
                    line[x / 8] |= uint8_t(0x80 >> (x & 7));
                }
            }
            pcx_rle(out, line.data(), bpl);
        }
        if (!write_all(f, out))
            return false;
    }
    if (bpp_ == 8) {
        std::vector<uint8_t> pal;
        pal.push_back(0x0C);
        for (int i = 0; i < 256; i++) {
            RGBQUAD c = size_t(i) < palette_.size() ? palette_[i] : RGBQUAD {0, 0, 0, 0};
            pal.push_back(c.rgbRed);
            pal.push_back(c.rgbGreen);
            pal.push_back(c.rgbBlue);
        }
        if (!write_all(f, pal))
            return false;
    }
    return true;
}

// TGA, uncompressed, top-left origin: type 2 (24-bit BGR), type 3 (8-bit
// grey, for a grey palette image) or type 1 (8-bit colour map of 24-bit
// entries). 1- and 4-bit images are written with 8-bit indexes.
bool CxImage::EncodeTga(FILE *f)
{
    if (width_ > 65535 || height_ > 65535)
        return SetError("image too large for TGA");
    bool grey = bpp_ != 24 && IsGrayScale() && palette_.size() == 256;
    bool mapped = bpp_ != 24 && !grey;
    uint32_t map_len = mapped ? uint32_t(palette_.size()) : 0;
    std::vector<uint8_t> h;
    h.push_back(0);  // no image id
    h.push_back(mapped ? 1 : 0);
    h.push_back(mapped ? 1 : (grey ? 3 : 2));
    put16le(h, 0);  // first map entry
    put16le(h, map_len);
    h.push_back(mapped ? 24 : 0);
    put16le(h, 0);
    put16le(h, 0);
    put16le(h, uint32_t(width_));
    put16le(h, uint32_t(height_));
    h.push_back(bpp_ == 24 ? 24 : 8);
    h.push_back(0x20);  // top-left origin, no alpha bits
    for (uint32_t i = 0; i < map_len; i++) {
        h.push_back(palette_[i].rgbBlue);
        h.push_back(palette_[i].rgbGreen);
        h.push_back(palette_[i].rgbRed);
    }
    if (!write_all(f, h))
        return false;
    std::vector<uint8_t> row;
    for (long y = 0; y < height_; y++) {
        const uint8_t *src = GetRow(y);
        row.clear();
        for (long x = 0; x < width_; x++) {
            if (bpp_ == 24) {
                row.push_back(src[x * 3 + 2]);
                row.push_back(src[x * 3 + 1]);
                row.push_back(src[x * 3]);
            } else if (grey) {
                row.push_back(palette_[src[x]].rgbRed);
            } else {
                row.push_back(src[x]);
            }
        }
        if (!write_all(f, row))
            return false;
    }
    // TGA 2.0 footer without extension or developer areas.
    static const char footer[26] = "\0\0\0\0\0\0\0\0TRUEVISION-XFILE.";
    std::vector<uint8_t> ft(footer, footer + 26);
    return write_all(f, ft);
}

// Sun Raster, standard (uncompressed) type: 24-bit as B, G, R; a black and
// white image as 1-bit without colour map (a set bit is black); other
// palette images as 8-bit indexes with an equal-RGB colour map. Rows are
// padded to 16 bits.
bool CxImage::EncodeRas(FILE *f)
{
    bool bilevel = bpp_ == 1 && palette_.size() == 2 && IsGrayScale() &&
        ((palette_[0].rgbRed == 0 && palette_[1].rgbRed == 255) ||
         (palette_[0].rgbRed == 255 && palette_[1].rgbRed == 0));
    uint32_t depth = bpp_ == 24 ? 24 : (bilevel ? 1 : 8);
    size_t line = (size_t(width_) * depth + 7) / 8;
    line += line & 1;
    uint64_t length = uint64_t(line) * uint64_t(height_);
    if (length > 0xFFFFFFFFull)
        return SetError("image too large for Sun Raster");
    uint32_t maplen = depth == 8 ? uint32_t(palette_.size()) * 3 : 0;
    std::vector<uint8_t> h;
    put32be(h, 0x59A66A95);
    put32be(h, uint32_t(width_));
    put32be(h, uint32_t(height_));
    put32be(h, depth);
    put32be(h, uint32_t(length));
    put32be(h, 1);  // RT_STANDARD
    put32be(h, maplen ? 1 : 0);  // RMT_EQUAL_RGB or none
    put32be(h, maplen);
    if (maplen) {
        for (const RGBQUAD &c : palette_)
            h.push_back(c.rgbRed);
        for (const RGBQUAD &c : palette_)
            h.push_back(c.rgbGreen);
        for (const RGBQUAD &c : palette_)
            h.push_back(c.rgbBlue);
    }
    if (!write_all(f, h))
        return false;
    uint8_t black_index = bilevel && palette_[0].rgbRed == 0 ? 0 : 1;
    std::vector<uint8_t> row(line);
    for (long y = 0; y < height_; y++) {
        std::fill(row.begin(), row.end(), 0);
        const uint8_t *src = GetRow(y);
        for (long x = 0; x < width_; x++) {
            if (depth == 24) {
                row[x * 3] = src[x * 3 + 2];
                row[x * 3 + 1] = src[x * 3 + 1];
                row[x * 3 + 2] = src[x * 3];
            } else if (depth == 8) {
                row[x] = src[x];
            } else if ((src[x] & 1) == black_index) {
                row[x / 8] |= uint8_t(0x80 >> (x & 7));
            }
        }
        if (!write_all(f, row))
            return false;
    }
    return true;
}
