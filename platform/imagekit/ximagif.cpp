// GIF encoder over giflib: palette images of 1, 4 or 8 bits as one GIF89a
// image with a global colour map of 2, 16 or 256 entries; a 24-bit image is
// first reduced to 256 colours with the octree quantizer. GIF has no
// resolution field.
#include <gif_lib.h>

#include "platform/imagekit/ximage.h"

bool CxImage::EncodeGif(const char *path)
{
    // The GIF screen and image descriptors hold 16-bit sizes, so larger sides are refused before
    // any file is created.
    if (width_ > 65535 || height_ > 65535)
        return SetError("image too large for GIF");
    const CxImage *src = this;
    CxImage reduced;
    // The quantizer and DecreaseBpp work on a copy, so this image keeps its 24-bit pixels; src is
    // pointed at the reduced copy.
    if (bpp_ == 24) {
        reduced = *this;
        CQuantizer q(256, 8);
        q.ProcessImage(reduced);
        std::vector<RGBQUAD> pal(256);
        q.SetColorTable(pal.data());
        if (!reduced.DecreaseBpp(8, false, pal.data(), q.GetColorCount()))
            return SetError("GIF: colour reduction failed");
        src = &reduced;
    }
    int bits = int(src->bpp_);
    int entries = 1 << bits;
    ColorMapObject *map = GifMakeMapObject(entries, nullptr);
    if (!map)
        return SetError("GIF: out of memory");
    for (int i = 0; i < entries; i++) {
        // Slots past the palette's size are filled black; for example, a 4-bit image with a
        // 10-entry palette gets entries 10 to 15 black.
        RGBQUAD c = size_t(i) < src->palette_.size() ? src->palette_[i] : RGBQUAD {0, 0, 0, 0};
        map->Colors[i].Red = c.rgbRed;
        map->Colors[i].Green = c.rgbGreen;
        map->Colors[i].Blue = c.rgbBlue;
    }
    int error = 0;
    GifFileType *gif = EGifOpenFileName(path, false, &error);
    if (!gif) {
        GifFreeMapObject(map);
        return SetError("cannot create file");
    }
    // Passing true selects the GIF89a signature.
    EGifSetGifVersion(gif, true);
    // The && chain skips each later step once one has failed.
    bool ok = EGifPutScreenDesc(gif, int(width_), int(height_), bits, 0, map) == GIF_OK &&
        EGifPutImageDesc(gif, 0, 0, int(width_), int(height_), false, nullptr) == GIF_OK;
    std::vector<GifPixelType> line(static_cast<size_t>(width_));
    for (long y = 0; ok && y < height_; y++) {
        const uint8_t *row = src->GetRow(y);
        for (long x = 0; x < width_; x++)
            line[x] = row[x];
        ok = EGifPutLine(gif, line.data(), int(width_)) == GIF_OK;
    }
    // The file is closed even after a failure so the handle is released, and a failed close also
    // counts as a failure.
    if (EGifCloseFile(gif, &error) != GIF_OK)
        ok = false;
    GifFreeMapObject(map);
    if (!ok) {
        // On any failure the partial file is deleted.
        remove(path);
        return SetError("GIF: write failed");
    }
    return true;
}
