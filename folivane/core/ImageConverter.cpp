// The image engine over the image kit: depth decision, grey scale, palette
// reduction, resolution, rotation, resampling and the format writers.
#include "ImageConverter.h"

#include <strings.h>

#include <filesystem>
#include <mutex>
#include <new>
#include <set>

#include "Settings.h"

namespace {

// Objects alive, so that a handle is checked before it is used.
std::mutex g_handlesLock;
// Create inserts each converter, Free erases it, and every handle function looks its handle up
// here under g_handlesLock.
std::set<CImageConverter *> g_handles;

bool HandleAlive(CImageConverter *handle)
{
    // Null is refused before the lock is taken.
    if (!handle)
        return false;
    std::lock_guard<std::mutex> lock(g_handlesLock);
    return g_handles.count(handle) != 0;
}

std::string MakeAbsolute(const char *text)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(text), ec);
    // Resolves a relative path against the current directory; on error the text is returned
    // unchanged.
    return ec ? std::string(text) : p.string();
}

// Keeps a resolution within 72..600, so 50 becomes 72 and 1200 becomes 600.
int ClampDpi(int v) { return v < 72 ? 72 : (v > 600 ? 600 : v); }

}  // namespace

// The one TIFF object is shared by every page this converter writes and is owned until the
// destructor deletes it.
CImageConverter::CImageConverter() : m_tiff(new CxImageTIF) { }

CImageConverter::~CImageConverter()
{
    // Closing the merged file completes the multi-page TIFF.
    int pages = m_tiff->Close();
    // The merged file is still open here only when FinishMergedTiff has not closed it, since that
    // function nulls the pointer after closing.
    if (m_mergedFile) {
        fclose(m_mergedFile);
        // A merged file that received no page would be an empty, unreadable
        // TIFF: it is removed instead of being left behind.
        if (pages == 0 && !m_mergedPath.empty())
            remove(m_mergedPath.c_str());
    }
    delete m_tiff;
}

void CImageConverter::AddFile(const char *path, int loadType)
{
    // Null or empty paths are ignored. The load type of the last call applies to every input,
    // because Convert reads m_nLoadType for each load.
    if (!path || !*path)
        return;
    m_inputs.push_back(MakeAbsolute(path));
    m_nLoadType = loadType;
}

// Unknown ids are ignored. Empty texts leave the earlier path in place.
void CImageConverter::SetParam(int id, const char *text, int value)
{
    switch (id) {
    case IMGCONV_OUTPUT_PATH:
        if (text && *text)
            m_outputPath = MakeAbsolute(text);
        break;
    case IMGCONV_MERGED_TIFF_PATH:
        if (text && *text)
            m_mergedPath = MakeAbsolute(text);
        break;
    case IMGCONV_FORMAT:
        // Out-of-range codes, such as 0 or 13, select JPEG.
        m_nFormat = (value >= 1 && value <= 12) ? value : IMGFMT_JPEG;
        break;
    case IMGCONV_DEPTH:
        m_nDepth = value;
        break;
    case IMGCONV_XDPI:
        m_nXDpi = ClampDpi(value);
        break;
    case IMGCONV_YDPI:
        m_nYDpi = ClampDpi(value);
        break;
    case IMGCONV_QUALITY:
        m_nQuality = value;
        break;
    case IMGCONV_TIFF_COMPRESSION:
        m_nCompression = value;
        break;
    case IMGCONV_MULTIPAGE:
        // Any nonzero value is stored as 1, because Convert and SaveTiffPage test for exactly 1.
        m_nMultipage = value != 0 ? 1 : 0;
        break;
    case IMGCONV_GRAY:
        m_nGray = value != 0 ? 1 : 0;
        break;
    case IMGCONV_WIDTH:
        if (value > 0)
            m_nWidth = value;
        break;
    case IMGCONV_HEIGHT:
        if (value > 0)
            m_nHeight = value;
        break;
    case IMGCONV_ANGLE:
        // Only positive angles are stored, so once an angle is set it cannot be reset to 0 through
        // this call.
        if (value > 0)
            m_nAngle = value;
        break;
    case IMGCONV_JPEG_MODE:
        if (value > 0)
            m_nJpegMode = value;
        break;
    default:
        break;
    }
}

bool CImageConverter::Convert()
{
    // Cleared first so that a run which stops early, including one with no inputs, reports itself
    // as incomplete.
    m_complete = false;
    // Depth decision.
    int d = (m_nDepth == 1 || m_nDepth == 4 || m_nDepth == 8) ? m_nDepth : (m_nFormat == IMGFMT_GIF ? 8 : 24);
    if (m_nFormat == IMGFMT_JPEG) {
        // JPEG has no palette depth: 8 forces grey, and the result is 8 for grey or 24 otherwise.
        // Depth 4 without grey therefore becomes 24.
        if (d == 8)
            m_nGray = 1;
        d = m_nGray ? 8 : 24;
    } else if (m_nFormat == IMGFMT_TGA) {
        d = d == 8 ? 8 : 24;
    } else if (m_nFormat == IMGFMT_JP2 || m_nFormat == IMGFMT_RAS || m_nFormat == IMGFMT_JPC) {
        d = m_nGray ? 8 : 24;
    }
    // Low depths become the reduction target while the image is worked on at 24. For example, PNG
    // at depth 4 gives reduction 4 and working depth 24, and GIF at 24 gives reduction 8.
    if (d == 1 || d == 4 || d == 8) {
        m_nReduction = d;
        d = 24;
    } else {
        m_nReduction = 0;
    }
    m_nWorkingDepth = d;

    // The depth read-outs are updated even when there is nothing to convert.
    if (m_inputs.empty())
        return false;
    bool ok = false;
    switch (m_nFormat) {
    case IMGFMT_BMP:
        ok = SaveBmp();
        break;
    case IMGFMT_EMF:
        ok = SaveEmf();
        break;
    case IMGFMT_WMF:
        ok = SaveWmf();
        break;
    case IMGFMT_JPEG:
        ok = SaveJpg();
        break;
    case IMGFMT_PNG:
        ok = SavePng();
        break;
    case IMGFMT_GIF:
        ok = SaveGif();
        break;
    case IMGFMT_TIFF:
        if (m_nMultipage == 1) {
            ok = true;
            // SaveTiffPage is evaluated before `&& ok`, so a failed page does not stop the
            // remaining pages from being tried. FinishMergedTiff runs in the same way.
            for (const std::string &in : m_inputs)
                ok = SaveTiffPage(in) && ok;
            ok = FinishMergedTiff() && ok;
        } else {
            // A single-file TIFF takes only the first input.
            ok = SaveTiffPage(m_inputs.front());
        }
        break;
    case IMGFMT_PCX:
        ok = SavePcx();
        break;
    case IMGFMT_TGA:
        ok = SaveTga();
        break;
    case IMGFMT_JP2:
        ok = SaveJp2();
        break;
    case IMGFMT_RAS:
        ok = SaveRas();
        break;
    case IMGFMT_JPC:
        ok = SaveJpc();
        break;
    default:
        break;
    }
    m_complete = ok;
    return ok;
}

bool CImageConverter::FinishMergedTiff()
{
    // Closing the merged file completes the multi-page TIFF.
    bool flushed = m_tiff->Flush();
    int pages = m_tiff->Close();
    // No file exists when no page reached the fopen in SaveTiffPage, for example because
    // m_mergedPath was empty; that gives false.
    if (!m_mergedFile)
        return false;
    bool closed = fclose(m_mergedFile) == 0;
    // Nulled so the destructor does not close the file a second time.
    m_mergedFile = nullptr;
    // A merged file that received no page would be an empty, unreadable
    // TIFF: it is removed instead of being left behind.
    if (pages == 0 && !m_mergedPath.empty())
        remove(m_mergedPath.c_str());
    return flushed && closed && pages > 0;
}

void CImageConverter::ReducePalette(CxImage &image) const
{
    if (!image.IsValid())
        return;
    // Reduction 1 goes to two colours without a palette. Reduction 4 or 8 quantizes to a 16- or
    // 256-entry table, which is then handed to DecreaseBpp. Reduction 0 leaves the image as it is.
    if (m_nReduction == 1) {
        image.DecreaseBpp(1, false, nullptr, 2);
    } else if (m_nReduction == 4 || m_nReduction == 8) {
        uint32_t colors = m_nReduction == 4 ? 16 : 256;
        CQuantizer q(colors, m_nReduction == 4 ? 8 : 7);
        q.ProcessImage(image);
        std::vector<RGBQUAD> pal(colors);
        q.SetColorTable(pal.data());
        image.DecreaseBpp(uint32_t(m_nReduction), false, pal.data(), colors);
    }
}

void CImageConverter::ApplyRotation(CxImage &image) const
{
    // Right angles use quarter turns, so 180 is two right turns. Any other value, such as 45, goes
    // through Rotate.
    switch (m_nAngle) {
    case 0:
        break;
    case 90:
        image.RotateRight();
        break;
    case 180:
        image.RotateRight();
        image.RotateRight();
        break;
    case 270:
        image.RotateLeft();
        break;
    default:
        image.Rotate(float(m_nAngle));
        break;
    }
}

void CImageConverter::ApplyResize(CxImage &image) const
{
    // Resampling happens only when both width and height have been set.
    if (m_nWidth > 0 && m_nHeight > 0)
        image.Resample(m_nWidth, m_nHeight, 1);
}

bool CImageConverter::SaveRaster(uint32_t kitType)
{
    CxImage image(0);
    if (kitType == CXIMAGE_FORMAT_JPG) {
        // Mode 2 gives baseline, mode 3 gives baseline with optimisation, and any other mode,
        // including the default 0, gives progressive.
        uint32_t option = m_nJpegMode == 2 ? ENCODE_BASELINE
            : m_nJpegMode == 3             ? (ENCODE_BASELINE | ENCODE_OPTIMIZE)
                                           : ENCODE_PROGRESSIVE;
        image.SetCodecOption(option, CXIMAGE_FORMAT_JPG);
    }
    image.Load(m_inputs.front().c_str(), uint32_t(m_nLoadType));
    bool reduction = m_nReduction == 1 || m_nReduction == 4 || m_nReduction == 8;
    switch (kitType) {
    case CXIMAGE_FORMAT_BMP:
    case CXIMAGE_FORMAT_PNG:
    case CXIMAGE_FORMAT_GIF:
    case CXIMAGE_FORMAT_PCX:
        // The image is greyed before it is quantized, so a grey palette comes out. Convert only
        // lets TGA reach reduction 8 or 0, which is why the TGA case tests for 8 alone.
        if ((m_nReduction == 4 || m_nReduction == 8) && m_nGray)
            image.GrayScale();
        if (reduction)
            ReducePalette(image);
        break;
    case CXIMAGE_FORMAT_TGA:
        if (m_nReduction == 8) {
            if (m_nGray)
                image.GrayScale();
            else
                ReducePalette(image);
        }
        break;
    default:  // JPEG, JPEG 2000 and Sun Raster: grey, no palette
        if (m_nGray)
            image.GrayScale();
        break;
    }
    image.SetXDPI(m_nXDpi);
    image.SetYDPI(m_nYDpi);
    ApplyRotation(image);
    if (kitType == CXIMAGE_FORMAT_JPG || kitType == CXIMAGE_FORMAT_JP2 || kitType == CXIMAGE_FORMAT_JPC)
        image.SetJpegQuality(uint8_t(m_nQuality & 0xFF));
    ApplyResize(image);
    // A failed Load is not checked here and is left for Save to fail. An empty output path skips
    // saving and returns false.
    return !m_outputPath.empty() && image.Save(m_outputPath.c_str(), kitType);
}

int CImageConverter::TiffCodecOption(int compression, int d, int grey)
{
    // Pure and static. Depths other than 1, 4, 8 or 24, and unknown compression codes, give 1. For
    // JPEG at d 8, grey gives TIFF_OPTION_JPEG_YCBCR and colour gives 5.
    if (d != 1 && d != 4 && d != 8 && d != 24)
        return 1;
    switch (compression) {
    case IMGCONV_TIFF_NONE:
        return 1;
    case IMGCONV_TIFF_LZW:
        return 5;
    case IMGCONV_TIFF_JPEG:
        if (d == 1)
            return 4;
        if (d == 4)
            return 5;
        if (d == 8)
            return grey ? TIFF_OPTION_JPEG_YCBCR : 5;
        return TIFF_OPTION_JPEG_YCBCR;
    case IMGCONV_TIFF_PACKBITS:
        return d == 1 ? 4 : 32773;
    case IMGCONV_TIFF_FAX4:
        return d == 1 ? 4 : (d == 24 ? TIFF_OPTION_JPEG_YCBCR : 5);
    case IMGCONV_TIFF_FAX3:
        return d == 1 ? 3 : (d == 24 ? TIFF_OPTION_JPEG_YCBCR : 5);
    case IMGCONV_TIFF_RLE:
        return d == 1 ? 2 : (d == 24 ? TIFF_OPTION_JPEG_YCBCR : 5);
    default:
        return 1;
    }
}

bool CImageConverter::SaveTiffPage(const std::string &path)
{
    // The first page of a merged run creates or truncates the merged file, and later pages reuse
    // the open stream.
    if (m_nMultipage == 1 && !m_mergedFile) {
        if (m_mergedPath.empty())
            return false;
        m_mergedFile = fopen(m_mergedPath.c_str(), "w+b");
        if (!m_mergedFile)
            return false;
    }
    CxImageTIF &image = *m_tiff;
    image.Load(path.c_str(), uint32_t(m_nLoadType));
    if ((m_nReduction == 4 || m_nReduction == 8) && m_nGray)
        image.GrayScale();
    if (m_nReduction == 1 || m_nReduction == 4 || m_nReduction == 8)
        ReducePalette(image);
    image.SetXDPI(m_nXDpi);
    image.SetYDPI(m_nYDpi);
    // The codec sees the reduced depth when there is one. For example, reduction 4 with working
    // depth 24 is coded at d 4.
    int d = m_nReduction ? m_nReduction : m_nWorkingDepth;
    image.SetCodecOption(uint32_t(TiffCodecOption(m_nCompression, d, m_nGray)), CXIMAGE_FORMAT_TIF);
    image.SetJpegQuality(uint8_t(m_nQuality & 0xFF));
    ApplyRotation(image);
    ApplyResize(image);
    if (!image.IsValid())
        return false;  // an input that cannot be read adds no page
    // In a merged run the page is written into the open stream instead of to m_outputPath.
    if (m_nMultipage == 1)
        return image.Encode(m_mergedFile, true);
    return !m_outputPath.empty() && image.Save(m_outputPath.c_str(), CXIMAGE_FORMAT_TIF);
}

bool CImageConverter::LoadForMetafile(CxImage &image, long &w, long &h) const
{
    if (!image.Load(m_inputs.front().c_str(), uint32_t(m_nLoadType)))
        return false;
    // Any nonzero angle goes through Rotate here, with no quarter-turn shortcut.
    if (m_nAngle != 0)
        image.Rotate(float(m_nAngle));
    // The metafile frame uses the resize dimensions when both are set, otherwise the loaded
    // image's own size.
    if (m_nWidth > 0 && m_nHeight > 0) {
        w = m_nWidth;
        h = m_nHeight;
    } else {
        w = image.GetWidth();
        h = image.GetHeight();
    }
    return !m_outputPath.empty();
}

bool CImageConverter::SaveEmf()
{
    CxImage image(0);
    long w = 0, h = 0;
    // Only the EMF writer receives the reference device set through SetMetaDevice.
    return LoadForMetafile(image, w, h) && CxMetafile::WriteEmf(m_outputPath.c_str(), image, w, h, m_metaDevice);
}

bool CImageConverter::SaveWmf()
{
    CxImage image(0);
    long w = 0, h = 0;
    if (!LoadForMetafile(image, w, h))
        return false;
    // Only the WMF road stamps the resolution onto the image before writing.
    image.SetXDPI(m_nXDpi);
    image.SetYDPI(m_nYDpi);
    return CxMetafile::WriteWmf(m_outputPath.c_str(), image, w, h);
}

// --- handle interface ----------------------------------------------------------

CImageConverter *ImageConverterCreate()
{
    CImageConverter *c = new (std::nothrow) CImageConverter;
    if (!c)
        return nullptr;
    try {
        std::lock_guard<std::mutex> lock(g_handlesLock);
        // Inserting can throw on allocation. The converter is then deleted and null is returned,
        // so no unregistered handle escapes.
        g_handles.insert(c);
    } catch (...) {
        delete c;
        return nullptr;
    }
    return c;
}

int ImageConverterAddFile(CImageConverter *handle, const char *path, int loadType)
{
    if (!HandleAlive(handle))
        return 0;
    handle->AddFile(path, loadType);
    return 1;
}

int ImageConverterSetParam(CImageConverter *handle, int id, const char *text, int value, int)
{
    if (!HandleAlive(handle))
        return 0;
    handle->SetParam(id, text, value);
    return 1;
}

int ImageConverterRun(CImageConverter *handle)
{
    if (!HandleAlive(handle))
        return 0;
    // Returns 1 even when Convert fails. Callers learn the outcome through
    // ImageConverterLastRunComplete.
    handle->Convert();
    return 1;
}

int ImageConverterLastRunComplete(CImageConverter *handle)
{
    return HandleAlive(handle) && handle->LastRunComplete() ? 1 : 0;
}

int ImageConverterFree(CImageConverter *handle)
{
    {
        std::lock_guard<std::mutex> lock(g_handlesLock);
        // The handle is erased under the lock before deletion, so any later call refuses it and a
        // second Free returns 0. The destructor runs outside the lock.
        if (!handle || g_handles.erase(handle) == 0)
            return 0;
    }
    delete handle;
    return 1;
}

// --- the worker's parameter pass ------------------------------------------------

int ImageColorTextDepth(const std::string &text, int *grey)
{
    // Gives the same mapping as DepthFromColourText, with an int flag instead of a bool.
    int g = 0, depth = 24;
    const char *t = text.c_str();
    if (strcasecmp(t, "B&W") == 0)
        depth = 1;
    else if (strcasecmp(t, "16 Grays") == 0)
        depth = 4, g = 1;
    else if (strcasecmp(t, "16 Color") == 0)
        depth = 4;
    else if (strcasecmp(t, "256 Grays") == 0)
        depth = 8, g = 1;
    else if (strcasecmp(t, "256 Color") == 0)
        depth = 8;
    if (grey)
        *grey = g;
    return depth;
}

int ImageTiffCompressionCode(int listIndex)
{
    static const int codes[7] = {IMGCONV_TIFF_NONE,     IMGCONV_TIFF_LZW,  IMGCONV_TIFF_RLE, IMGCONV_TIFF_JPEG,
                                 IMGCONV_TIFF_PACKBITS, IMGCONV_TIFF_FAX3, IMGCONV_TIFF_FAX4};
    // For example, list index 3 gives IMGCONV_TIFF_JPEG; an index outside 0..6 also gives JPEG.
    return (listIndex >= 0 && listIndex <= 6) ? codes[listIndex] : IMGCONV_TIFF_JPEG;
}

void ImageConverterApplySettings(CImageConverter *handle, const ImageSettings &s, int formatCode)
{
    // Width and height are sent only when resize is 1. A zero or negative value is then ignored by
    // SetParam.
    if (s.resize == 1) {
        ImageConverterSetParam(handle, IMGCONV_WIDTH, nullptr, s.width, 0);
        ImageConverterSetParam(handle, IMGCONV_HEIGHT, nullptr, s.height, 0);
    }
    if (s.angle > 0)
        ImageConverterSetParam(handle, IMGCONV_ANGLE, nullptr, s.angle, 0);
    ImageConverterSetParam(handle, IMGCONV_XDPI, nullptr, s.xdpi, 0);
    ImageConverterSetParam(handle, IMGCONV_YDPI, nullptr, s.ydpi, 0);
    ImageConverterSetParam(handle, IMGCONV_FORMAT, nullptr, formatCode, 0);
    std::string text;
    switch (formatCode) {
    case IMGFMT_BMP:
        text = s.bmpc;
        break;
    case IMGFMT_JPEG:
        text = s.jpgc;
        ImageConverterSetParam(handle, IMGCONV_QUALITY, nullptr, s.JQu, 0);
        break;
    case IMGFMT_PNG:
        text = s.pngc;
        break;
    case IMGFMT_GIF:
        text = s.gifc;
        break;
    case IMGFMT_TIFF:
        text = s.tifc;
        ImageConverterSetParam(handle, IMGCONV_TIFF_COMPRESSION, nullptr, ImageTiffCompressionCode(s.compress), 0);
        ImageConverterSetParam(handle, IMGCONV_QUALITY, nullptr, s.TJQu, 0);
        break;
    case IMGFMT_PCX:
        text = s.pcxc;
        break;
    case IMGFMT_TGA:
        text = s.tgac;
        break;
    case IMGFMT_JP2:
        text = s.jp2c;
        break;
    case IMGFMT_RAS:
        text = s.rasc;
        break;
    case IMGFMT_JPC:
        text = s.jpcc;
        break;
    default:
        break;  // EMF and WMF have no colour text
    }
    // EMF and WMF leave `text` empty, which gives depth 24 and no grey.
    int grey = 0;
    int depth = ImageColorTextDepth(text, &grey);
    // Grey is only ever switched on here; a non-grey text leaves the handle's earlier grey value
    // as it was.
    if (grey)
        ImageConverterSetParam(handle, IMGCONV_GRAY, nullptr, 1, 0);
    ImageConverterSetParam(handle, IMGCONV_DEPTH, nullptr, depth, 0);
}
