// The image engine: turns the page bitmaps written by the interpreter into
// image files of twelve formats through the image kit (platform/imagekit).
//
// One CImageConverter per output file (one for a whole merged TIFF): create
// it, set its parameters by id, add the input bitmap(s), run it once, free
// it. Failures below these calls are silent: an input that cannot be read
// or an output that cannot be written simply gives no file.
//
// Handles are the objects' addresses; every function checks the handle
// against the objects alive, so a null, stale or foreign handle is refused
// with the result 0 instead of being dereferenced.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "platform/imagekit/ximage.h"

struct ImageSettings;

// Output format codes, shared with the worker.
enum ImageFormat {
    IMGFMT_BMP = 1,
    IMGFMT_EMF = 2,
    IMGFMT_WMF = 3,
    IMGFMT_JPEG = 4,
    IMGFMT_PNG = 5,
    IMGFMT_GIF = 6,
    IMGFMT_TIFF = 7,
    IMGFMT_PCX = 8,
    IMGFMT_TGA = 9,
    IMGFMT_JP2 = 10,
    IMGFMT_RAS = 11,
    IMGFMT_JPC = 12,
};

// Parameter ids of ImageConverterSetParam.
enum {
    IMGCONV_OUTPUT_PATH = 1,  // text
    IMGCONV_MERGED_TIFF_PATH = 2,  // text
    IMGCONV_FORMAT = 5,  // 1..12, anything else gives JPEG
    IMGCONV_DEPTH = 6,  // 1, 4, 8 or 24
    IMGCONV_XDPI = 7,  // clamped to 72..600
    IMGCONV_YDPI = 8,
    IMGCONV_QUALITY = 9,
    IMGCONV_TIFF_COMPRESSION = 10,  // engine code 0..6
    IMGCONV_MULTIPAGE = 11,
    IMGCONV_GRAY = 12,
    IMGCONV_WIDTH = 13,  // taken only when > 0
    IMGCONV_HEIGHT = 14,
    IMGCONV_ANGLE = 15,  // taken only when > 0
    IMGCONV_JPEG_MODE = 30,  // taken only when > 0
};

// TIFF compression codes of the engine.
enum {
    IMGCONV_TIFF_NONE = 0,
    IMGCONV_TIFF_LZW = 1,
    IMGCONV_TIFF_JPEG = 2,
    IMGCONV_TIFF_PACKBITS = 3,
    IMGCONV_TIFF_FAX4 = 4,
    IMGCONV_TIFF_FAX3 = 5,
    IMGCONV_TIFF_RLE = 6,
};

class CImageConverter {
public:
    CImageConverter();
    ~CImageConverter();
    CImageConverter(const CImageConverter &) = delete;
    CImageConverter &operator=(const CImageConverter &) = delete;

    void AddFile(const char *path, int loadType);
    void SetParam(int id, const char *text, int value);
    // Decides the depth and writes the output; true when the whole output
    // was written (every input read and encoded, the file closed without
    // error).
    bool Convert();
    bool LastRunComplete() const { return m_complete; }

    // Read-outs (for the tests and the worker's diagnostics).
    int Format() const { return m_nFormat; }
    int Depth() const { return m_nDepth; }
    int WorkingDepth() const { return m_nWorkingDepth; }
    int ReductionTarget() const { return m_nReduction; }
    int Gray() const { return m_nGray; }
    int XDpi() const { return m_nXDpi; }
    int YDpi() const { return m_nYDpi; }
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    int Angle() const { return m_nAngle; }
    int Quality() const { return m_nQuality; }
    int Compression() const { return m_nCompression; }
    int Multipage() const { return m_nMultipage; }
    int JpegMode() const { return m_nJpegMode; }
    const std::string &OutputPath() const { return m_outputPath; }
    const std::string &MergedPath() const { return m_mergedPath; }
    const std::vector<std::string> &Inputs() const { return m_inputs; }
    // TIFF compression tag value (or the kit's JPEG code) for an engine
    // compression code at depth d.
    static int TiffCodecOption(int compression, int d, int grey);
    // The reference screen whose millimetre and pixel counts set the frame
    // of an enhanced metafile.
    void SetMetaDevice(const CxMetaDevice &device) { m_metaDevice = device; }

private:
    void ReducePalette(CxImage &image) const;
    void ApplyRotation(CxImage &image) const;
    void ApplyResize(CxImage &image) const;
    bool SaveRaster(uint32_t kitType);
    bool SaveBmp() { return SaveRaster(CXIMAGE_FORMAT_BMP); }
    bool SavePng() { return SaveRaster(CXIMAGE_FORMAT_PNG); }
    bool SaveGif() { return SaveRaster(CXIMAGE_FORMAT_GIF); }
    bool SavePcx() { return SaveRaster(CXIMAGE_FORMAT_PCX); }
    bool SaveJpg() { return SaveRaster(CXIMAGE_FORMAT_JPG); }
    bool SaveTga() { return SaveRaster(CXIMAGE_FORMAT_TGA); }
    bool SaveJp2() { return SaveRaster(CXIMAGE_FORMAT_JP2); }
    bool SaveJpc() { return SaveRaster(CXIMAGE_FORMAT_JPC); }
    bool SaveRas() { return SaveRaster(CXIMAGE_FORMAT_RAS); }
    bool SaveTiffPage(const std::string &path);
    bool FinishMergedTiff();
    bool SaveEmf();
    bool SaveWmf();
    bool LoadForMetafile(CxImage &image, long &w, long &h) const;

    std::vector<std::string> m_inputs;
    std::string m_outputPath;
    std::string m_mergedPath;
    int m_nFormat = IMGFMT_JPEG;
    int m_nDepth = 24;
    int m_nMultipage = 0;
    int m_nWorkingDepth = 24;
    int m_nCompression = IMGCONV_TIFF_JPEG;
    int m_nGray = 0;
    int m_nQuality = 75;
    int m_nAngle = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nXDpi = 150;
    int m_nYDpi = 150;
    int m_nReduction = 0;
    FILE *m_mergedFile = nullptr;
    CxImageTIF *m_tiff;
    int m_nLoadType = CXIMAGE_FORMAT_BMP;
    int m_nJpegMode = 0;
    bool m_complete = false;
    CxMetaDevice m_metaDevice;
};

// The plain handle interface. Every function returns 0 for a refused
// handle and 1 otherwise (Create: the handle, or null).
CImageConverter *ImageConverterCreate();
int ImageConverterAddFile(CImageConverter *handle, const char *path, int loadType);
int ImageConverterSetParam(CImageConverter *handle, int id, const char *text, int value, int reserved);
int ImageConverterRun(CImageConverter *handle);
int ImageConverterFree(CImageConverter *handle);
// 1 when the last ImageConverterRun of `handle` wrote its whole output (a
// merged TIFF: every added page, the file finished); 0 otherwise.
int ImageConverterLastRunComplete(CImageConverter *handle);

// The worker's parameter pass for one output: resize, angle, resolution,
// format, the format's colour text (depth and grey), JPEG and TIFF quality
// and the TIFF compression, in this order, depth last.
void ImageConverterApplySettings(CImageConverter *handle, const ImageSettings &settings, int formatCode);
// Depth of a colour text ("B&W" 1, "16 Grays"/"16 Color" 4, "256 Grays"/
// "256 Color" 8, anything else 24), compared without regard to case;
// `grey` is set to 1 for the two grey texts, else 0.
int ImageColorTextDepth(const std::string &text, int *grey);
// Engine compression code of an index of the TIFF "Compress" list.
int ImageTiffCompressionCode(int listIndex);
