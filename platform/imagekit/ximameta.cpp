// Windows enhanced metafile (EMF) and Windows metafile (WMF) writers, from
// the published record layouts ([MS-EMF], [MS-WMF]). Each file holds what
// GDI records for: create a white 1-pixel solid pen and a white solid brush,
// select them, draw the rectangle (0, 0, w, h), put the previous objects
// back and delete the new ones, then StretchDIBits of the image to
// (0, 0, w, h) with SRCCOPY. The image is stored as a 24-bit bottom-up DIB
// carrying the image's resolution in pixels per metre.
#include <math.h>
#include <string.h>

#include "platform/imagekit/ximage.h"

namespace {

constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr uint32_t WHITE = 0x00FFFFFF;

struct Buf {
    std::vector<uint8_t> b;
    void u16(uint32_t v)
    {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
    void u32(uint32_t v)
    {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void i32(long v) { u32(uint32_t(int32_t(v))); }
    void i16(long v) { u16(uint16_t(int16_t(v))); }
    void set32(size_t at, uint32_t v)
    {
        b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8), b[at + 2] = uint8_t(v >> 16), b[at + 3] = uint8_t(v >> 24);
    }
    void set16(size_t at, uint32_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }
};

uint32_t dpi_to_ppm(long dpi) { return uint32_t(floor(dpi * 10000.0 / 254.0 + 0.5)); }

// BITMAPINFOHEADER of a 24-bit DIB.
void dib_header(Buf &o, const CxImage &img, size_t bits_size)
{
    o.u32(40);
    o.i32(img.GetWidth());
    o.i32(img.GetHeight());
    o.u16(1);
    o.u16(24);
    o.u32(0);  // BI_RGB
    o.u32(uint32_t(bits_size));
    o.u32(dpi_to_ppm(img.GetXDPI()));
    o.u32(dpi_to_ppm(img.GetYDPI()));
    o.u32(0);
    o.u32(0);
}

bool write_file(const char *path, const std::vector<uint8_t> &bytes)
{
    FILE *f = fopen(path, "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (fclose(f) != 0)
        ok = false;
    if (!ok)
        remove(path);
    return ok;
}

}  // namespace

bool CxMetafile::WriteEmf(const char *path, const CxImage &image, long w, long h, const CxMetaDevice &dev)
{
    if (!path || !image.IsValid() || w <= 0 || h <= 0 || w > CXIMAGE_MAX_SIDE || h > CXIMAGE_MAX_SIDE ||
        dev.horzres_px <= 0 || dev.vertres_px <= 0)
        return false;
    CxImage rgb = image;
    if (rgb.GetBpp() != 24 && !rgb.IncreaseBpp(24))
        return false;
    std::vector<uint8_t> bits = rgb.PackDib(24);
    if (bits.size() > 0x7FFFFFFFu - 4096)
        return false;

    Buf o;
    uint32_t records = 0;
    // Header with the description "www" (UTF-16, ended by two zeros).
    static const char16_t desc[] = u"www\0";
    const uint32_t ndesc = 5;
    const uint32_t header_size = 108 + ((ndesc * 2 + 3) & ~3u);
    long frame_r = long(int64_t(dev.horzsize_mm) * w * 100 / dev.horzres_px);
    long frame_b = long(int64_t(dev.vertsize_mm) * h * 100 / dev.vertres_px);
    o.u32(1);  // EMR_HEADER
    o.u32(header_size);
    o.i32(0), o.i32(0), o.i32(w - 1), o.i32(h - 1);  // bounds, inclusive pixels
    o.i32(0), o.i32(0), o.i32(frame_r), o.i32(frame_b);  // frame, 0.01 mm
    o.u32(0x464D4520);  // " EMF"
    o.u32(0x00010000);
    size_t at_bytes = o.b.size();
    o.u32(0);  // nBytes, set at the end
    size_t at_records = o.b.size();
    o.u32(0);  // nRecords
    o.u16(3);  // handles: the reserved one, the pen and the brush
    o.u16(0);
    o.u32(ndesc);
    o.u32(108);
    o.u32(0);  // palette entries
    o.i32(dev.horzres_px), o.i32(dev.vertres_px);
    o.i32(dev.horzsize_mm), o.i32(dev.vertsize_mm);
    o.u32(0), o.u32(0), o.u32(0);  // no pixel format, no OpenGL
    o.i32(long(dev.horzsize_mm) * 1000), o.i32(long(dev.vertsize_mm) * 1000);
    for (uint32_t i = 0; i < ndesc; i++)
        o.u16(i < 4 ? uint32_t(desc[i]) : 0);
    o.b.resize(header_size, 0);
    records++;

    // EMR_CREATEPEN: handle 1, PS_SOLID, width 1, white.
    o.u32(38), o.u32(28), o.u32(1), o.u32(0), o.i32(1), o.i32(0), o.u32(WHITE);
    // EMR_SELECTOBJECT 1
    o.u32(37), o.u32(12), o.u32(1);
    // EMR_CREATEBRUSHINDIRECT: handle 2, BS_SOLID, white.
    o.u32(39), o.u32(24), o.u32(2), o.u32(0), o.u32(WHITE), o.u32(0);
    // EMR_SELECTOBJECT 2
    o.u32(37), o.u32(12), o.u32(2);
    // EMR_RECTANGLE (0, 0, w, h)
    o.u32(43), o.u32(24), o.i32(0), o.i32(0), o.i32(w), o.i32(h);
    // Previous objects back (the stock black pen and white brush), then
    // the new ones deleted.
    o.u32(37), o.u32(12), o.u32(0x80000007);
    o.u32(37), o.u32(12), o.u32(0x80000000);
    o.u32(40), o.u32(12), o.u32(1);
    o.u32(40), o.u32(12), o.u32(2);
    records += 9;

    // EMR_STRETCHDIBITS
    uint32_t size = 80 + 40 + uint32_t(bits.size());
    o.u32(81), o.u32(size);
    o.i32(0), o.i32(0), o.i32(w - 1), o.i32(h - 1);
    o.i32(0), o.i32(0);  // destination
    o.i32(0), o.i32(0);  // source origin
    o.i32(rgb.GetWidth()), o.i32(rgb.GetHeight());  // source size
    o.u32(80), o.u32(40), o.u32(120), o.u32(uint32_t(bits.size()));
    o.u32(0);  // DIB_RGB_COLORS
    o.u32(SRCCOPY);
    o.i32(w), o.i32(h);
    dib_header(o, rgb, bits.size());
    o.b.insert(o.b.end(), bits.begin(), bits.end());
    records++;

    // EMR_EOF
    o.u32(14), o.u32(20), o.u32(0), o.u32(16), o.u32(20);
    records++;

    o.set32(at_bytes, uint32_t(o.b.size()));
    o.set32(at_records, records);
    return write_file(path, o.b);
}

bool CxMetafile::WriteWmf(const char *path, const CxImage &image, long w, long h)
{
    // Coordinates are 16-bit signed numbers.
    if (!path || !image.IsValid() || w <= 0 || h <= 0 || w > 32767 || h > 32767 || image.GetWidth() > 32767 ||
        image.GetHeight() > 32767)
        return false;
    CxImage rgb = image;
    if (rgb.GetBpp() != 24 && !rgb.IncreaseBpp(24))
        return false;
    std::vector<uint8_t> bits = rgb.PackDib(24);
    if (bits.size() > 0x7FFFFFFFu - 4096)
        return false;

    Buf o;
    uint32_t max_record = 0;
    auto record = [&](uint32_t words, uint32_t function) {
        o.u32(words);
        o.u16(function);
        if (words > max_record)
            max_record = words;
    };
    // META_HEADER
    o.u16(1);  // memory metafile type as GDI writes it
    o.u16(9);
    o.u16(0x0300);
    o.u32(0);  // size in words, set at the end
    o.u16(2);  // objects: pen and brush
    o.u32(0);  // largest record, set at the end
    o.u16(0);

    record(5, 0x020B), o.i16(0), o.i16(0);  // META_SETWINDOWORG y, x
    record(5, 0x020C), o.i16(h), o.i16(w);  // META_SETWINDOWEXT y, x
    record(8, 0x02FA);  // META_CREATEPENINDIRECT
    o.u16(0), o.i16(1), o.i16(0), o.u32(WHITE);
    record(4, 0x012D), o.u16(0);  // META_SELECTOBJECT pen
    record(7, 0x02FC);  // META_CREATEBRUSHINDIRECT
    o.u16(0), o.u32(WHITE), o.u16(0);
    record(4, 0x012D), o.u16(1);  // META_SELECTOBJECT brush
    record(7, 0x041B), o.i16(h), o.i16(w), o.i16(0), o.i16(0);  // META_RECTANGLE b, r, t, l
    record(4, 0x01F0), o.u16(0);  // META_DELETEOBJECT pen
    record(4, 0x01F0), o.u16(1);  // META_DELETEOBJECT brush

    size_t bytes = 6 + 4 + 2 * 9 + 40 + bits.size();
    uint32_t words = uint32_t((bytes + 1) / 2);
    record(words, 0x0F43);  // META_STRETCHDIB
    o.u32(SRCCOPY);
    o.u16(0);  // DIB_RGB_COLORS
    o.i16(rgb.GetHeight()), o.i16(rgb.GetWidth());
    o.i16(0), o.i16(0);  // source y, x
    o.i16(h), o.i16(w);  // destination height, width
    o.i16(0), o.i16(0);  // destination y, x
    dib_header(o, rgb, bits.size());
    o.b.insert(o.b.end(), bits.begin(), bits.end());
    if (bits.size() & 1)
        o.b.push_back(0);
    record(3, 0x0000);  // META_EOF

    uint32_t total = uint32_t(o.b.size() / 2);
    o.set16(6, total & 0xFFFF);
    o.set16(8, total >> 16);
    o.set16(12, max_record & 0xFFFF);
    o.set16(14, max_record >> 16);
    return write_file(path, o.b);
}
