// CxImage: creation, BMP loading, pixel access, grey scale, colour
// reduction, resampling and rotation; Save dispatches to the encoders.
#include "platform/imagekit/ximage.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace {

// Little-endian readers for BMP header fields; the caller must already have checked that the 2 or
// 4 bytes lie inside the buffer.
uint16_t rd16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t rd32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Deleter for std::unique_ptr<FILE>, so Load closes the file on each of its early returns.
struct FileCloser {
    void operator()(FILE *f) const
    {
        if (f)
            fclose(f);
    }
};

// The size gate for Create, BMP loading, Resample and Rotate: both sides positive and at most
// CXIMAGE_MAX_SIDE, and the product at most 2^28 pixels. The product is computed in 64 bits so it
// cannot wrap. For example 16384 x 16384 is exactly 2^28 and passes; 16385 x 16384 is refused.
bool size_ok(long w, long h)
{
    return w > 0 && h > 0 && w <= CXIMAGE_MAX_SIDE && h <= CXIMAGE_MAX_SIDE &&
        uint64_t(w) * uint64_t(h) <= CXIMAGE_MAX_PIXELS;
}

// Finds the index, among the first `count` palette entries, closest to (r, g, b) by squared RGB
// distance. Ties go to the lowest index, and an exact match ends the search. With a black/white
// palette, (100, 100, 100) scores 30000 against 72075 and picks 0. With count 0 the result is 0.
int nearest_index(const std::vector<RGBQUAD> &pal, size_t count, int r, int g, int b)
{
    int best = 0;
    // -1 marks "no candidate yet", since every real distance is 0 or more.
    long best_d = -1;
    for (size_t i = 0; i < count; i++) {
        long dr = r - pal[i].rgbRed, dg = g - pal[i].rgbGreen, db = b - pal[i].rgbBlue;
        long d = dr * dr + dg * dg + db * db;
        if (best_d < 0 || d < best_d) {
            best_d = d;
            best = int(i);
            if (d == 0)
                break;
        }
    }
    return best;
}

}  // namespace

CxImage::CxImage(uint32_t imagetype) : type_(imagetype) { }

CxImage::~CxImage() = default;

// Stores the message and returns false, so callers can write `return SetError(...)`.
bool CxImage::SetError(const std::string &text)
{
    last_error_ = text;
    return false;
}

// Only dimensions, depth, palette and pixels are dropped; dpi, quality and codec options keep
// their values. shrink_to_fit frees the pixel memory.
void CxImage::Destroy()
{
    width_ = height_ = 0;
    bpp_ = 0;
    palette_.clear();
    pixels_.clear();
    pixels_.shrink_to_fit();
}

bool CxImage::Create(long width, long height, uint32_t bpp)
{
    if (!size_ok(width, height))
        return SetError("image size refused");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24)
        return SetError("image depth refused");
    // Palette depths are stored one index per byte, not packed, so 1, 4 and 8 bits all take width
    // bytes per row; 24 bits take 3.
    size_t row = size_t(width) * (bpp == 24 ? 3 : 1);
    try {
        pixels_.assign(row * size_t(height), 0);
    } catch (const std::bad_alloc &) {
        // The image is emptied so it is not left with old dimensions and no pixels.
        Destroy();
        return SetError("out of memory");
    }
    // Dimensions are set only after the allocation has succeeded.
    width_ = width;
    height_ = height;
    bpp_ = bpp;
    palette_.clear();
    if (bpp == 1) {
        palette_ = {RGBQUAD {0, 0, 0, 0}, RGBQUAD {255, 255, 255, 0}};
    } else if (bpp != 24) {
        // Grey ramp of 2^bpp entries spread over 0..255: for 4 bits, i * 255 / 15 gives 0, 17, 34,
        // ..., 255.
        uint32_t n = 1u << bpp;
        for (uint32_t i = 0; i < n; i++) {
            uint8_t v = uint8_t(i * 255 / (n - 1));
            palette_.push_back(RGBQUAD {v, v, v, 0});
        }
    }
    return true;
}

bool CxImage::SetPalette(const std::vector<RGBQUAD> &pal)
{
    // A palette may be shorter than 2^bpp; pixel indexes past its end then read as black in
    // GetPixelColor.
    if (bpp_ == 24 || pal.empty() || pal.size() > (size_t(1) << bpp_))
        return false;
    palette_ = pal;
    return true;
}

bool CxImage::IsGrayScale() const
{
    // 24-bit images have no palette and count as not grey even if every pixel is grey.
    if (bpp_ == 24 || palette_.empty())
        return false;
    for (const RGBQUAD &c : palette_)
        if (c.rgbRed != c.rgbGreen || c.rgbGreen != c.rgbBlue)
            return false;
    return true;
}

// No range check here; y must be in 0..height-1. Rows are contiguous, GetRowSize bytes apart.
const uint8_t *CxImage::GetRow(long y) const { return pixels_.data() + size_t(y) * GetRowSize(); }
uint8_t *CxImage::GetRow(long y) { return pixels_.data() + size_t(y) * GetRowSize(); }

RGBQUAD CxImage::GetPixelColor(long x, long y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return RGBQUAD {0, 0, 0, 0};
    // 24-bit pixels hold R, G, B in that order; RGBQUAD's fields run blue, green, red, hence the
    // reversed initializer.
    if (bpp_ == 24) {
        const uint8_t *p = GetRow(y) + size_t(x) * 3;
        return RGBQUAD {p[2], p[1], p[0], 0};
    }
    uint8_t i = GetRow(y)[x];
    // An index past the palette's end, possible after SetPalette with fewer entries, reads as
    // black.
    return i < palette_.size() ? palette_[i] : RGBQUAD {0, 0, 0, 0};
}

uint8_t CxImage::GetPixelIndex(long x, long y) const
{
    // 24-bit images have no indexes, so this returns 0 for them just as for outside points.
    if (bpp_ == 24 || x < 0 || y < 0 || x >= width_ || y >= height_)
        return 0;
    return GetRow(y)[x];
}

void CxImage::SetPixelColor(long x, long y, RGBQUAD c)
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return;
    if (bpp_ == 24) {
        uint8_t *p = GetRow(y) + size_t(x) * 3;
        p[0] = c.rgbRed;
        p[1] = c.rgbGreen;
        p[2] = c.rgbBlue;
    } else {
        // Palette images store the nearest palette entry, so a colour not in the palette is
        // changed on the way in.
        GetRow(y)[x] = uint8_t(nearest_index(palette_, palette_.size(), c.rgbRed, c.rgbGreen, c.rgbBlue));
    }
}

void CxImage::SetPixelIndex(long x, long y, uint8_t index)
{
    // Indexes past the palette's end are ignored, so every stored index stays readable through
    // GetPixelColor.
    if (bpp_ == 24 || x < 0 || y < 0 || x >= width_ || y >= height_ || index >= palette_.size())
        return;
    GetRow(y)[x] = index;
}

void CxImage::SetCodecOption(uint32_t option, uint32_t imagetype)
{
    // Options for any other format are dropped; GetCodecOption returns 0 for them.
    if (imagetype == CXIMAGE_FORMAT_JPG)
        jpeg_option_ = option;
    else if (imagetype == CXIMAGE_FORMAT_TIF)
        tiff_option_ = option;
}

uint32_t CxImage::GetCodecOption(uint32_t imagetype) const
{
    if (imagetype == CXIMAGE_FORMAT_JPG)
        return jpeg_option_;
    if (imagetype == CXIMAGE_FORMAT_TIF)
        return tiff_option_;
    return 0;
}

// --- BMP reading -----------------------------------------------------------

bool CxImage::Load(const char *path, uint32_t imagetype)
{
    // Clearing first means every failure below leaves an empty image.
    Destroy();
    if (!path)
        return SetError("no file name");
    // UNKNOWN is taken as BMP; the BMP reader checks the signature itself.
    if (imagetype != CXIMAGE_FORMAT_BMP && imagetype != CXIMAGE_FORMAT_UNKNOWN)
        return SetError("only BMP files are read");
    std::unique_ptr<FILE, FileCloser> f(fopen(path, "rb"));
    if (!f)
        return SetError("cannot open file");
    // The size comes from seeking to the end; ftell's -1 on failure is caught below.
    if (fseek(f.get(), 0, SEEK_END) != 0)
        return SetError("cannot read file");
    long size = ftell(f.get());
    if (size < 0 || fseek(f.get(), 0, SEEK_SET) != 0)
        return SetError("cannot read file");
    // A BMP that could hold the largest image the kit takes, at 32 bits.
    if (uint64_t(size) > CXIMAGE_MAX_PIXELS * 4 + 65536)
        return SetError("file too large");
    std::vector<uint8_t> data;
    try {
        data.resize(size_t(size));
    } catch (const std::bad_alloc &) {
        return SetError("out of memory");
    }
    // An empty file skips fread and is then refused by the header check in LoadBmpFromMemory.
    if (size > 0 && fread(data.data(), 1, data.size(), f.get()) != data.size())
        return SetError("cannot read file");
    return LoadBmpFromMemory(data.data(), data.size());
}

namespace {

// The fields of a BMP file's headers that the reader uses.
struct BmpHeader {
    // masks_len is 12 when three bit-field masks follow a 40-byte header, so the palette and pixel
    // offsets must skip them; otherwise it stays 0.
    uint32_t off_bits = 0, hdr = 0, planes = 0, bpp = 0, compression = 0, clr_used = 0, masks_len = 0;
    long width = 0, height = 0, xppm = 0, yppm = 0;
    // core marks the 12-byte header, whose palette entries are 3 bytes instead of 4.
    bool core = false, top_down = false;
};

// Reads and checks the file and information headers (a core header or a
// later one, uncompressed or 32-bit with the plain bit fields); null when
// they are usable, else what is wrong.
const char *ReadBmpHeader(const uint8_t *data, size_t size, BmpHeader &b)
{
    // 26 bytes cover the 14-byte file header plus the smallest (12-byte) information header.
    if (!data || size < 14 + 12 || data[0] != 'B' || data[1] != 'M')
        return "not a BMP file";
    b.off_bits = rd32(data + 10);
    b.hdr = rd32(data + 14);
    // hdr <= size - 14 keeps every field read below inside the buffer: a 40-byte header forces
    // size >= 54, which covers the reads up to offset 36 of h. size >= 26 already holds, so the
    // subtraction cannot wrap.
    if (b.hdr < 12 || b.hdr > size - 14)
        return "bad BMP header size";
    const uint8_t *h = data + 14;
    b.core = b.hdr < 40;
    if (b.core) {
        if (b.hdr != 12)
            return "bad BMP header size";
        b.width = rd16(h + 4);
        // The core header has an unsigned 16-bit width but a signed height, negative for top-down
        // rows.
        b.height = int16_t(rd16(h + 6));
        b.planes = rd16(h + 8);
        b.bpp = rd16(h + 10);
    } else {
        b.width = int32_t(rd32(h + 4));
        b.height = int32_t(rd32(h + 8));
        b.planes = rd16(h + 12);
        b.bpp = rd16(h + 14);
        b.compression = rd32(h + 16);
        b.xppm = int32_t(rd32(h + 24));
        b.yppm = int32_t(rd32(h + 28));
        b.clr_used = rd32(h + 32);
    }
    b.top_down = b.height < 0;
    // INT32_MIN cannot be negated in 32 bits, so it is refused before the sign is dropped.
    if (b.height == INT32_MIN)
        return "bad BMP size";
    if (b.top_down)
        b.height = -b.height;
    if (b.planes != 1)
        return "bad BMP plane count";
    if (b.bpp != 1 && b.bpp != 4 && b.bpp != 8 && b.bpp != 24 && b.bpp != 32)
        return "unsupported BMP depth";
    // Uncompressed only; 32-bit pixels with bit fields are taken when the
    // masks are the plain 8-bit ones.
    if (b.compression == 3 && b.bpp == 32) {
        // Headers of 52 bytes or more hold the masks at offset 40, already covered by the header
        // size check. A shorter header is followed by the masks, so their 12 bytes are checked
        // against the file size here.
        const uint8_t *m = (b.hdr >= 52) ? h + 40 : data + 14 + b.hdr;
        if (b.hdr < 52) {
            b.masks_len = 12;
            if (size_t(14) + b.hdr + 12 > size)
                return "truncated BMP header";
        }
        // Only masks with red in the third byte, green in the second and blue in the first pass.
        // That is the byte order of plain 32-bit pixels, so UnpackBmpRow reads both the same way.
        if (rd32(m) != 0x00FF0000 || rd32(m + 4) != 0x0000FF00 || rd32(m + 8) != 0x000000FF)
            return "unsupported BMP bit fields";
    } else if (b.compression != 0) {
        return "compressed BMP not supported";
    }
    return nullptr;
}

// The palette of an image of up to 8 bits per pixel; null when it fits the
// file, else what is wrong.
const char *ReadBmpPalette(const uint8_t *data, size_t size, const BmpHeader &b, std::vector<RGBQUAD> &pal)
{
    uint32_t max = 1u << b.bpp;
    // clr_used 0 means the full 2^bpp entries.
    uint32_t n = b.clr_used ? b.clr_used : max;
    if (n > max)
        return "bad BMP palette size";
    size_t entry = b.core ? 3 : 4;
    // The palette starts right after the information header and any separate bit-field masks.
    size_t pal_off = 14 + size_t(b.hdr) + b.masks_len;
    // n is at most 256, so n * entry cannot overflow. The palette must fit in the file and, when
    // off_bits is nonzero, end before the pixel data.
    if (pal_off + n * entry > size || (b.off_bits && pal_off + n * entry > b.off_bits))
        return "truncated BMP palette";
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t *p = data + pal_off + i * entry;
        // BMP palette entries are stored blue, green, red, which is RGBQUAD's field order.
        pal.push_back(RGBQUAD {p[0], p[1], p[2], 0});
    }
    return nullptr;
}

// One row of BMP pixels as 24-bit RGB.
void UnpackBmpRow(const uint8_t *src, long width, uint32_t bpp, const std::vector<RGBQUAD> &pal, uint8_t *dst)
{
    // Output is R, G, B per pixel, three bytes each.
    for (long x = 0; x < width; x++, dst += 3) {
        if (bpp >= 24) {
            // 24- and 32-bit file pixels are B, G, R (plus a fourth byte at 32 bits); the step of
            // bpp / 8 bytes skips that fourth byte.
            const uint8_t *p = src + size_t(x) * (bpp / 8);
            dst[0] = p[2];
            dst[1] = p[1];
            dst[2] = p[0];
            continue;
        }
        uint32_t index;
        if (bpp == 8)
            index = src[x];
        else if (bpp == 4)
            index = (src[x / 2] >> ((x & 1) ? 0 : 4)) & 15;
        else
            index = (src[x / 8] >> (7 - (x & 7))) & 1;
        // Indexes past a short palette (clr_used < 2^bpp) read as black.
        RGBQUAD c = index < pal.size() ? pal[index] : RGBQUAD {0, 0, 0, 0};
        dst[0] = c.rgbRed;
        dst[1] = c.rgbGreen;
        dst[2] = c.rgbBlue;
    }
}

}  // namespace

// Every source depth is loaded into a 24-bit image; palette depths are expanded through the file's
// palette.
bool CxImage::LoadBmpFromMemory(const uint8_t *data, size_t size)
{
    Destroy();
    BmpHeader b;
    if (const char *wrong = ReadBmpHeader(data, size, b))
        return SetError(wrong);
    if (!size_ok(b.width, b.height))
        return SetError("BMP size refused");
    std::vector<RGBQUAD> pal;
    if (b.bpp <= 8) {
        if (const char *wrong = ReadBmpPalette(data, size, b, pal))
            return SetError(wrong);
    }
    // File rows are padded to 4 bytes: 5 pixels at 4 bits are 20 bits, and (20 + 31) / 32 * 4 = 4
    // bytes; at 24 bits, 120 bits give 16 bytes.
    size_t stride = ((size_t(b.width) * b.bpp + 31) / 32) * 4;
    size_t header_end = 14 + size_t(b.hdr) + b.masks_len;
    // Pixel data must start after the headers and masks, and all rows must fit after it. off_bits
    // <= size is tested first so size - off_bits cannot wrap.
    if (b.off_bits < header_end || b.off_bits > size || stride * size_t(b.height) > size - b.off_bits)
        return SetError("truncated BMP pixel data");

    // Create sets its own error message on failure.
    if (!Create(b.width, b.height, 24))
        return false;
    for (long y = 0; y < b.height; y++) {
        // Rows are bottom-up in the file unless the height was negative.
        const uint8_t *src = data + b.off_bits + stride * size_t(b.top_down ? y : b.height - 1 - y);
        UnpackBmpRow(src, b.width, b.bpp, pal, GetRow(y));
    }
    // Pixels per metre to dots per inch; a missing field keeps 96.
    if (b.xppm > 0 && b.xppm < 1000000)
        xdpi_ = long(floor(b.xppm * 0.0254 + 0.5));
    if (b.yppm > 0 && b.yppm < 1000000)
        ydpi_ = long(floor(b.yppm * 0.0254 + 0.5));
    return true;
}

// --- grey scale and colour reduction ----------------------------------------

bool CxImage::GrayScale()
{
    if (!IsValid())
        return false;
    std::vector<uint8_t> grey(size_t(width_) * size_t(height_));
    for (long y = 0; y < height_; y++)
        for (long x = 0; x < width_; x++) {
            RGBQUAD c = GetPixelColor(x, y);
            // The weights sum to 1024, so white stays 255 after the shift and no result exceeds
            // 255. Reading through GetPixelColor makes this work for palette and 24-bit images
            // alike.
            grey[size_t(y) * width_ + x] = uint8_t((306 * c.rgbRed + 601 * c.rgbGreen + 117 * c.rgbBlue) >> 10);
        }
    // The new buffer holds one byte per pixel, the layout GetRow expects once bpp_ is 8.
    pixels_.swap(grey);
    bpp_ = 8;
    palette_.clear();
    for (int i = 0; i < 256; i++)
        palette_.push_back(RGBQUAD {uint8_t(i), uint8_t(i), uint8_t(i), 0});
    return true;
}

bool CxImage::IncreaseBpp(uint32_t bpp)
{
    // Only 24 is accepted as the target depth; an image already at 24 bits is left as is.
    if (!IsValid() || bpp != 24)
        return false;
    if (bpp_ == 24)
        return true;
    std::vector<uint8_t> rgb;
    try {
        rgb.resize(size_t(width_) * size_t(height_) * 3);
    } catch (const std::bad_alloc &) {
        // The image is unchanged when the buffer cannot be allocated.
        return SetError("out of memory");
    }
    for (long y = 0; y < height_; y++)
        for (long x = 0; x < width_; x++) {
            // Colours are looked up through the current palette before bpp_ changes.
            RGBQUAD c = GetPixelColor(x, y);
            uint8_t *p = rgb.data() + (size_t(y) * width_ + x) * 3;
            p[0] = c.rgbRed;
            p[1] = c.rgbGreen;
            p[2] = c.rgbBlue;
        }
    pixels_.swap(rgb);
    bpp_ = 24;
    palette_.clear();
    return true;
}

bool CxImage::DecreaseBpp(uint32_t bpp, bool errordiffusion, const RGBQUAD *ppal, uint32_t clrimportant)
{
    if (!IsValid() || (bpp != 1 && bpp != 4 && bpp != 8))
        return false;
    // A palette image with fewer bits than asked is left unchanged unless a palette was given.
    // Otherwise a palette image is first expanded to 24 bits, so every source pixel below is an
    // RGB triple.
    if (bpp_ != 24 && bpp_ < bpp && !ppal)
        return true;  // nothing to reduce
    if (bpp_ != 24 && !IncreaseBpp(24))
        return false;
    std::vector<RGBQUAD> pal;
    uint32_t n = 1u << bpp;
    if (ppal) {
        // `ppal` must hold at least 2^bpp entries; exactly that many are copied.
        pal.assign(ppal, ppal + n);
    } else if (bpp == 1) {
        pal = {RGBQUAD {0, 0, 0, 0}, RGBQUAD {255, 255, 255, 0}};
    } else {
        for (uint32_t i = 0; i < n; i++) {
            uint8_t v = uint8_t(i * 255 / (n - 1));
            pal.push_back(RGBQUAD {v, v, v, 0});
        }
    }
    size_t used = pal.size();
    // Only the first `used` entries are searched, but the whole palette is kept for the image.
    if (clrimportant && clrimportant < used)
        used = clrimportant;

    std::vector<uint8_t> idx(size_t(width_) * size_t(height_));
    // Remembers the index found per adjusted colour. At most 65536 entries are kept; colours not
    // cached after that are searched each time.
    std::unordered_map<uint32_t, uint8_t> cache;
    // Error rows for diffusion: current and next, per channel.
    std::vector<int> err_cur, err_next;
    if (errordiffusion) {
        // One padding slot at each end: slot x + 1 belongs to pixel x, so pixels -1 and width use
        // slots 0 and width + 1, and neighbour updates never leave the vector.
        err_cur.assign(size_t(width_ + 2) * 3, 0);
        err_next.assign(size_t(width_ + 2) * 3, 0);
    }
    for (long y = 0; y < height_; y++) {
        const uint8_t *row = GetRow(y);
        for (long x = 0; x < width_; x++) {
            int r = row[x * 3], g = row[x * 3 + 1], b = row[x * 3 + 2];
            if (errordiffusion) {
                int *e = &err_cur[size_t(x + 1) * 3];
                // Stored errors are 16 times too large, since the weights below are whole
                // sixteenths, so they are divided here, truncating toward zero. For example, an
                // error of 32 on the left neighbour adds 32 * 7 = 224 here, which becomes 14 on
                // the channel.
                r = std::clamp(r + e[0] / 16, 0, 255);
                g = std::clamp(g + e[1] / 16, 0, 255);
                b = std::clamp(b + e[2] / 16, 0, 255);
            }
            // The key is the adjusted colour, so with diffusion equal source pixels can take
            // different indexes.
            uint32_t key = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
            uint8_t i;
            auto it = cache.find(key);
            if (it != cache.end()) {
                i = it->second;
            } else {
                i = uint8_t(nearest_index(pal, used, r, g, b));
                if (cache.size() < 65536)
                    cache.emplace(key, i);
            }
            idx[size_t(y) * width_ + x] = i;
            if (errordiffusion) {
                // The error of the clamped colour against the chosen entry is spread as 7 to the
                // right pixel, 3 below-left, 5 below and 1 below-right.
                int er[3] = {r - pal[i].rgbRed, g - pal[i].rgbGreen, b - pal[i].rgbBlue};
                for (int c = 0; c < 3; c++) {
                    err_cur[size_t(x + 2) * 3 + c] += er[c] * 7;
                    err_next[size_t(x) * 3 + c] += er[c] * 3;
                    err_next[size_t(x + 1) * 3 + c] += er[c] * 5;
                    err_next[size_t(x + 2) * 3 + c] += er[c] * 1;
                }
            }
        }
        if (errordiffusion) {
            // The next row's errors become current, and the buffer that was current is cleared for
            // reuse as the next row.
            err_cur.swap(err_next);
            std::fill(err_next.begin(), err_next.end(), 0);
        }
    }
    // idx already has one byte per pixel, the palette layout.
    pixels_.swap(idx);
    bpp_ = bpp;
    palette_ = pal;
    return true;
}

// --- geometry ----------------------------------------------------------------

bool CxImage::Resample(long newx, long newy, int mode)
{
    if (!IsValid() || !size_ok(newx, newy))
        return false;
    if (newx == width_ && newy == height_)
        return true;
    // ps is the number of bytes per stored pixel: an RGB triple or one palette index.
    size_t ps = bpp_ == 24 ? 3 : 1;
    std::vector<uint8_t> out;
    try {
        out.resize(size_t(newx) * size_t(newy) * ps);
    } catch (const std::bad_alloc &) {
        return SetError("out of memory");
    }
    // Area averaging is used only when a 24-bit image shrinks in both directions and mode is not
    // 1. Palette images and enlargements copy the nearest pixel, since indexes cannot be averaged
    // as colours.
    bool average = mode != 1 && bpp_ == 24 && newx <= width_ && newy <= height_;
    for (long y = 0; y < newy; y++) {
        // The source row is y * height / newy, computed in 64 bits so the product cannot overflow
        // a 32-bit long.
        long sy = long(int64_t(y) * height_ / newy);
        uint8_t *dst = out.data() + size_t(y) * size_t(newx) * ps;
        for (long x = 0; x < newx; x++) {
            long sx = long(int64_t(x) * width_ / newx);
            if (!average) {
                memcpy(dst + size_t(x) * ps, GetRow(sy) + size_t(sx) * ps, ps);
                continue;
            }
            // A block ends where the next output pixel's block begins, but covers at least one
            // pixel. Width 10 to 4: x = 0..3 cover columns 0-1, 2-4, 5-6 and 7-9.
            long sx2 = std::max(sx + 1, long(int64_t(x + 1) * width_ / newx));
            long sy2 = std::max(sy + 1, long(int64_t(y + 1) * height_ / newy));
            uint64_t sum[3] = {0, 0, 0}, n = 0;
            for (long yy = sy; yy < sy2; yy++)
                for (long xx = sx; xx < sx2; xx++, n++)
                    for (int c = 0; c < 3; c++)
                        sum[c] += GetRow(yy)[xx * 3 + c];
            for (int c = 0; c < 3; c++)
                dst[x * 3 + c] = uint8_t((sum[c] + n / 2) / n);
        }
    }
    // Palette and dpi stay as they were.
    pixels_.swap(out);
    width_ = newx;
    height_ = newy;
    return true;
}

bool CxImage::RotateRight()
{
    if (!IsValid())
        return false;
    size_t ps = bpp_ == 24 ? 3 : 1;
    // A quarter turn keeps the pixel count, so the buffer has the same size.
    std::vector<uint8_t> out(pixels_.size());
    long nw = height_, nh = width_;
    // Destination (x, y) comes from source (y, height - 1 - x).
    for (long y = 0; y < nh; y++)
        for (long x = 0; x < nw; x++)
            memcpy(out.data() + (size_t(y) * nw + x) * ps, GetRow(height_ - 1 - x) + size_t(y) * ps, ps);
    pixels_.swap(out);
    width_ = nw;
    height_ = nh;
    // The axes swap, so the horizontal and vertical resolutions swap too.
    std::swap(xdpi_, ydpi_);
    return true;
}

bool CxImage::RotateLeft()
{
    if (!IsValid())
        return false;
    size_t ps = bpp_ == 24 ? 3 : 1;
    std::vector<uint8_t> out(pixels_.size());
    long nw = height_, nh = width_;
    // Destination (x, y) comes from source (width - 1 - y, x).
    for (long y = 0; y < nh; y++)
        for (long x = 0; x < nw; x++)
            memcpy(out.data() + (size_t(y) * nw + x) * ps, GetRow(x) + size_t(width_ - 1 - y) * ps, ps);
    pixels_.swap(out);
    width_ = nw;
    height_ = nh;
    std::swap(xdpi_, ydpi_);
    return true;
}

bool CxImage::Rotate(float angle)
{
    if (!IsValid() || !std::isfinite(angle))
        return false;
    // fmod keeps the sign of the angle, so -90 stays -90 and then becomes 270; 360 and 0 both end
    // at 0 and leave the image as is.
    double a = fmod(double(angle), 360.0);
    if (a < 0)
        a += 360.0;
    if (a == 0)
        return true;
    double rad = a * M_PI / 180.0;
    double c = cos(rad), s = sin(rad);
    // Bounding box of the turned image.
    double hw = width_ / 2.0, hh = height_ / 2.0;
    // Example: a 4 x 2 image at 90 degrees has c near 0 and s = 1, giving a 2 x 4 box; at 45
    // degrees each side is (4 + 2) * 0.707 = 4.24, rounded to 4.
    double bw = fabs(width_ * c) + fabs(height_ * s), bh = fabs(width_ * s) + fabs(height_ * c);
    long nw = std::max(1L, long(floor(bw + 0.5))), nh = std::max(1L, long(floor(bh + 0.5)));
    if (!size_ok(nw, nh))
        return SetError("rotated image too large");
    size_t ps = bpp_ == 24 ? 3 : 1;
    std::vector<uint8_t> out;
    try {
        out.resize(size_t(nw) * size_t(nh) * ps);
    } catch (const std::bad_alloc &) {
        return SetError("out of memory");
    }
    // Points outside the source become white; palette images use the palette entry nearest to
    // white.
    uint8_t bg[3] = {255, 255, 255};
    if (ps == 1)
        bg[0] = uint8_t(nearest_index(palette_, palette_.size(), 255, 255, 255));
    double nhw = nw / 2.0, nhh = nh / 2.0;
    for (long y = 0; y < nh; y++)
        for (long x = 0; x < nw; x++) {
            // Clockwise turn on screen (y down): the source point is the
            // destination point turned back.
            double dx = x + 0.5 - nhw, dy = y + 0.5 - nhh;
            // Offsets run from the centre of each destination pixel (the + 0.5) to the box centre.
            // Turning them back and adding the source half-sizes gives a source point, which floor
            // maps to a pixel.
            double sx = dx * c + dy * s + hw, sy = -dx * s + dy * c + hh;
            long ix = long(floor(sx)), iy = long(floor(sy));
            uint8_t *dst = out.data() + (size_t(y) * nw + x) * ps;
            if (ix >= 0 && iy >= 0 && ix < width_ && iy < height_)
                memcpy(dst, GetRow(iy) + size_t(ix) * ps, ps);
            else
                memcpy(dst, bg, ps);
        }
    pixels_.swap(out);
    width_ = nw;
    height_ = nh;
    return true;
}

// --- saving --------------------------------------------------------------------

std::vector<uint8_t> CxImage::PackDib(uint32_t bpp) const
{
    // Rows use the same 4-byte padding as the BMP reader.
    size_t stride = ((size_t(width_) * bpp + 31) / 32) * 4;
    // The buffer is zero-filled so the 4- and 1-bit cases can OR their bits into place.
    std::vector<uint8_t> bits(stride * size_t(height_), 0);
    for (long y = 0; y < height_; y++) {
        // Row y is written at height - 1 - y, which makes the result bottom-up.
        uint8_t *dst = bits.data() + stride * size_t(height_ - 1 - y);
        const uint8_t *src = GetRow(y);
        for (long x = 0; x < width_; x++) {
            if (bpp == 24) {
                // Colours go through GetPixelColor, so a palette image can be packed at 24 bits;
                // they are written blue, green, red, as a DIB stores them.
                RGBQUAD c = GetPixelColor(x, y);
                dst[x * 3] = c.rgbBlue;
                dst[x * 3 + 1] = c.rgbGreen;
                dst[x * 3 + 2] = c.rgbRed;
            } else if (bpp == 8) {
                dst[x] = src[x];
            } else if (bpp == 4) {
                // Only the low 4 bits of each index are kept, and the even-x pixel takes the high
                // nibble. At 1 bit only the low bit counts, with the leftmost pixel in the most
                // significant bit.
                dst[x / 2] |= uint8_t((src[x] & 15) << ((x & 1) ? 0 : 4));
            } else {
                if (src[x] & 1)
                    dst[x / 8] |= uint8_t(0x80 >> (x & 7));
            }
        }
    }
    return bits;
}

bool CxImage::Save(const char *path, uint32_t imagetype)
{
    if (!path)
        return SetError("no file name");
    if (!IsValid())
        return SetError("empty image");
    // The GIF and JPEG 2000 encoders open the file themselves from the path.
    if (imagetype == CXIMAGE_FORMAT_GIF)
        return EncodeGif(path);
    if (imagetype == CXIMAGE_FORMAT_JP2 || imagetype == CXIMAGE_FORMAT_JPC)
        return EncodeJ2k(path, imagetype == CXIMAGE_FORMAT_JP2);
    if (imagetype == CXIMAGE_FORMAT_TIF) {
        FILE *f = fopen(path, "w+b");
        if (!f)
            return SetError("cannot create file");
        CxImageTIF tif;
        // Copies this image's CxImage fields into the TIFF object, so its encoder sees the same
        // pixels, palette, dpi and options.
        static_cast<CxImage &>(tif) = *this;
        bool ok = tif.Encode(f, false);
        // A failed close counts as a failed write, since buffered data may not have reached the
        // file.
        if (fclose(f) != 0)
            ok = false;
        if (!ok) {
            // A partly written file is deleted. The TIFF object's error is copied over because it
            // was set on that other object.
            remove(path);
            return SetError(tif.GetLastError().empty() ? "cannot write TIFF" : tif.GetLastError());
        }
        return true;
    }
    // The remaining encoders share the FILE* signature, so one pointer to member picks the
    // encoder, and the open, close and remove handling below is shared.
    bool (CxImage::*enc)(FILE *) = nullptr;
    switch (imagetype) {
    case CXIMAGE_FORMAT_BMP:
        enc = &CxImage::EncodeBmp;
        break;
    case CXIMAGE_FORMAT_JPG:
        enc = &CxImage::EncodeJpg;
        break;
    case CXIMAGE_FORMAT_PNG:
        enc = &CxImage::EncodePng;
        break;
    case CXIMAGE_FORMAT_TGA:
        enc = &CxImage::EncodeTga;
        break;
    case CXIMAGE_FORMAT_PCX:
        enc = &CxImage::EncodePcx;
        break;
    case CXIMAGE_FORMAT_RAS:
        enc = &CxImage::EncodeRas;
        break;
    default:
        return SetError("unknown format");
    }
    FILE *f = fopen(path, "wb");
    if (!f)
        return SetError("cannot create file");
    bool ok = (this->*enc)(f);
    if (fclose(f) != 0)
        ok = false;
    if (!ok) {
        remove(path);
        // An encoder's own message is kept; a generic one is filled in only when none is set.
        if (last_error_.empty())
            last_error_ = "cannot write file";
    }
    return ok;
}
