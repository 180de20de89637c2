// The image kit: one in-memory image (CxImage) with loading, grey scale,
// colour reduction, resampling, rotation and saving in the kit's formats; a
// TIFF image that can append pages to an open file (CxImageTIF); the octree
// colour quantizer (CQuantizer); and the metafile writers that draw an image
// into a Windows enhanced metafile or Windows metafile (CxMetafile).
//
// Pixels are kept top-down. A 24-bit image stores R, G, B per pixel; a
// 1-, 4- or 8-bit image stores one palette index per byte (packed only when
// encoded). Every input file is treated as untrusted: headers are checked
// against the file size before a pixel is read.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

// Kit format types (Load / Save).
enum {
    CXIMAGE_FORMAT_UNKNOWN = 0,
    CXIMAGE_FORMAT_BMP = 1,
    CXIMAGE_FORMAT_GIF = 2,
    CXIMAGE_FORMAT_JPG = 3,
    CXIMAGE_FORMAT_PNG = 4,
    CXIMAGE_FORMAT_TIF = 6,
    CXIMAGE_FORMAT_TGA = 7,
    CXIMAGE_FORMAT_PCX = 8,
    CXIMAGE_FORMAT_JP2 = 11,
    CXIMAGE_FORMAT_JPC = 12,
    CXIMAGE_FORMAT_RAS = 15,
};

// JPEG encoder options (SetCodecOption with CXIMAGE_FORMAT_JPG); may be or-ed.
enum {
    ENCODE_BASELINE = 0x1,
    ENCODE_OPTIMIZE = 0x8,
    ENCODE_PROGRESSIVE = 0x10,
};

// TIFF codec option: the TIFF compression tag value, or this code for JPEG
// compression with YCbCr conversion of colour images.
enum { TIFF_OPTION_JPEG_YCBCR = 19999 };

struct RGBQUAD {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
};

// Largest image the kit creates: a side and the pixel count.
constexpr long CXIMAGE_MAX_SIDE = 100000;
constexpr uint64_t CXIMAGE_MAX_PIXELS = uint64_t(1) << 28;

class CxImage {
public:
    explicit CxImage(uint32_t imagetype = 0);
    CxImage(const CxImage &) = default;
    CxImage &operator=(const CxImage &) = default;
    virtual ~CxImage();

    // A fresh image of the given size and depth (1, 4, 8 or 24); palette
    // images get the default palette (black/white, or a grey ramp). False
    // when the size or depth is refused.
    bool Create(long width, long height, uint32_t bpp);
    void Destroy();
    bool IsValid() const { return width_ > 0 && height_ > 0; }

    // Loads a file of the given type; only BMP is read. On failure the
    // image is empty and GetLastError() tells why.
    bool Load(const char *path, uint32_t imagetype = CXIMAGE_FORMAT_BMP);
    bool LoadBmpFromMemory(const uint8_t *data, size_t size);
    // Saves in the given type; false (and nothing kept) on failure.
    bool Save(const char *path, uint32_t imagetype);

    long GetWidth() const { return width_; }
    long GetHeight() const { return height_; }
    uint32_t GetBpp() const { return bpp_; }
    uint32_t GetNumColors() const { return bpp_ == 24 ? 0 : uint32_t(palette_.size()); }
    const std::vector<RGBQUAD> &GetPalette() const { return palette_; }
    bool SetPalette(const std::vector<RGBQUAD> &pal);
    // True for a palette image whose entries are all grey.
    bool IsGrayScale() const;

    // Pixel access (no range errors: outside pixels read as black / index 0
    // and are not written).
    RGBQUAD GetPixelColor(long x, long y) const;
    uint8_t GetPixelIndex(long x, long y) const;
    void SetPixelColor(long x, long y, RGBQUAD c);
    void SetPixelIndex(long x, long y, uint8_t index);
    // Row y (top-down) of the stored pixels.
    const uint8_t *GetRow(long y) const;
    uint8_t *GetRow(long y);
    size_t GetRowSize() const { return size_t(width_) * (bpp_ == 24 ? 3 : 1); }

    long GetXDPI() const { return xdpi_; }
    long GetYDPI() const { return ydpi_; }
    void SetXDPI(long dpi) { xdpi_ = dpi > 0 ? dpi : 96; }
    void SetYDPI(long dpi) { ydpi_ = dpi > 0 ? dpi : 96; }
    void SetJpegQuality(uint8_t q) { quality_ = q; }
    uint8_t GetJpegQuality() const { return quality_; }
    void SetCodecOption(uint32_t option, uint32_t imagetype);
    uint32_t GetCodecOption(uint32_t imagetype) const;

    // 8-bit grey with a grey palette: grey = (306 R + 601 G + 117 B) >> 10.
    bool GrayScale();
    // Reduces to 1, 4 or 8 bits: each pixel takes the nearest colour of
    // `ppal` (or of the default palette when null), with Floyd-Steinberg
    // error diffusion when asked. `clrimportant` only limits the palette
    // entries used when not 0.
    bool DecreaseBpp(uint32_t bpp, bool errordiffusion, const RGBQUAD *ppal = nullptr, uint32_t clrimportant = 0);
    // Expands a palette image to 24 bits.
    bool IncreaseBpp(uint32_t bpp);
    // Resamples to newx x newy; mode 1 = nearest source pixel, any other
    // mode averages the covered source area (24-bit) or takes the nearest.
    bool Resample(long newx, long newy, int mode = 1);
    bool RotateRight();  // 90 degrees clockwise
    bool RotateLeft();  // 90 degrees counter-clockwise
    // Free rotation, clockwise, by `angle` degrees; the result holds the
    // whole turned image on a white background (nearest source pixel).
    bool Rotate(float angle);

    const std::string &GetLastError() const { return last_error_; }

protected:
    bool SetError(const std::string &text);
    bool EncodeBmp(FILE *f);
    bool EncodePcx(FILE *f);
    bool EncodeTga(FILE *f);
    bool EncodeRas(FILE *f);
    bool EncodeJpg(FILE *f);
    bool EncodePng(FILE *f);
    bool EncodeGif(const char *path);
    bool EncodeJ2k(const char *path, bool jp2);
    // The image's pixels as rows of a bottom-up DIB of `bpp` bits with
    // 4-byte aligned rows (used by BMP and the metafiles).
    std::vector<uint8_t> PackDib(uint32_t bpp) const;
    friend class CxMetafile;
    friend class CxImageTIF;

    long width_ = 0;
    long height_ = 0;
    uint32_t bpp_ = 0;
    std::vector<RGBQUAD> palette_;
    std::vector<uint8_t> pixels_;
    long xdpi_ = 96;
    long ydpi_ = 96;
    uint8_t quality_ = 75;
    uint32_t jpeg_option_ = 0;
    uint32_t tiff_option_ = 0;
    uint32_t type_ = 0;
    std::string last_error_;
};

// TIFF image: Save writes one page; Encode with append adds the image as a
// page to a file kept open until Close (or destruction).
class CxImageTIF : public CxImage {
public:
    CxImageTIF() : CxImage(CXIMAGE_FORMAT_TIF) { }
    ~CxImageTIF() override;
    CxImageTIF(const CxImageTIF &) = delete;
    CxImageTIF &operator=(const CxImageTIF &) = delete;

    // Writes the image as a TIFF page into `f`. With append, the first call
    // starts a multi-page file at the current end of `f` and every call adds
    // a page; Close() finishes the file. Without append one single-page file
    // is written and finished.
    bool Encode(FILE *f, bool append);
    // Writes out what a multi-page file started by Encode still holds in
    // memory; false when that write failed (true when no file is open).
    bool Flush();
    // Finishes a multi-page file started by Encode; pages written so far.
    int Close();
    int PagesWritten() const { return pages_; }

    // Writes `img` into an open libtiff handle as the current directory.
    static bool WriteDirectory(void *tif, const CxImage &img, uint32_t option, int page, int pages);

private:
    void *tif_ = nullptr;  // TIFF* of the multi-page file
    int pages_ = 0;
};

// Octree colour quantizer.
class CQuantizer {
public:
    CQuantizer(uint32_t nMaxColors, uint32_t nColorBits);
    ~CQuantizer();
    CQuantizer(const CQuantizer &) = delete;
    CQuantizer &operator=(const CQuantizer &) = delete;

    // Adds every pixel of the image (24-bit or palette image).
    bool ProcessImage(const CxImage &image);
    uint32_t GetColorCount() const { return leaf_count_; }
    // Fills `prgb` with the palette (GetColorCount() entries, the rest
    // zeroed up to nMaxColors).
    void SetColorTable(RGBQUAD *prgb) const;

private:
    struct Node;
    void AddColor(Node **node, uint8_t r, uint8_t g, uint8_t b, uint32_t level);
    void ReduceTree();
    void DeleteTree(Node **node);
    void GetPaletteColors(const Node *node, RGBQUAD *prgb, uint32_t *index) const;

    Node *tree_ = nullptr;
    uint32_t leaf_count_ = 0;
    Node *reducible_[9] = {};
    uint32_t max_colors_;
    uint32_t color_bits_;
};

// Reference device of the metafiles: the screen whose size in millimetres
// and pixels sets an enhanced metafile's frame.
struct CxMetaDevice {
    int horzsize_mm = 508;  // 1920 pixels at 96 dpi
    int vertsize_mm = 286;  // 1080 pixels at 96 dpi
    int horzres_px = 1920;
    int vertres_px = 1080;
};

// Windows metafile writers: a white 1-pixel pen, a white solid brush, the
// rectangle (0, 0, w, h) and the image stretched to (0, 0, w, h) with
// SRCCOPY, as GDI records them.
class CxMetafile {
public:
    // Enhanced metafile with the frame right = HORZSIZE * w * 100 / HORZRES
    // and bottom = VERTSIZE * h * 100 / VERTRES (0.01 mm) and the
    // description "www".
    static bool WriteEmf(const char *path, const CxImage &image, long w, long h,
                         const CxMetaDevice &device = CxMetaDevice());
    // Windows metafile without a placeable header.
    static bool WriteWmf(const char *path, const CxImage &image, long w, long h);
};
