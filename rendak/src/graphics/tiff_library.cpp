// tiff_library.cpp - libtiff loaded the first time a TIFF image is decoded.
//
// libtiff and the libraries it brings (WebP, Zstandard, LZMA, LERC with the
// C++ runtime, JBIG, libdeflate) were a third of the symbols the dynamic
// loader bound at every start of the helper, for the few documents that
// hold TIFF images.  The helper links these functions instead of libtiff's:
// each loads libtiff on first use and calls its function of the same name.
// When libtiff cannot be loaded, opening an image fails (the image does
// not decode) and the other calls do nothing.
#include <dlfcn.h>
#include <tiffio.h>

#include <cstdarg>
#include <mutex>

namespace {

struct TiffFunctions {
    decltype(&TIFFClientOpen) client_open = nullptr;
    decltype(&TIFFClose) close = nullptr;
    decltype(&TIFFVGetField) vget_field = nullptr;
    decltype(&TIFFVGetFieldDefaulted) vget_field_defaulted = nullptr;
    decltype(&TIFFRGBAImageOK) rgba_image_ok = nullptr;
    decltype(&TIFFRGBAImageBegin) rgba_image_begin = nullptr;
    decltype(&TIFFRGBAImageGet) rgba_image_get = nullptr;
    decltype(&TIFFRGBAImageEnd) rgba_image_end = nullptr;
    decltype(&TIFFIsTiled) is_tiled = nullptr;
    decltype(&TIFFSetErrorHandler) set_error_handler = nullptr;
    decltype(&TIFFSetWarningHandler) set_warning_handler = nullptr;
    bool complete = false;
};

template <typename F> void find(void *library, const char *name, F &function)
{
    function = reinterpret_cast<F>(::dlsym(library, name));
}

const TiffFunctions &tiff_functions()
{
    static TiffFunctions functions;
    static std::once_flag once;
    std::call_once(once, [] {
        void *library = nullptr;
        for (const char *name : {"libtiff.so.6", "libtiff.so.5"}) {
            library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
            if (library != nullptr)
                break;
        }
        if (library == nullptr)
            return;
        TiffFunctions f;
        find(library, "TIFFClientOpen", f.client_open);
        find(library, "TIFFClose", f.close);
        find(library, "TIFFVGetField", f.vget_field);
        find(library, "TIFFVGetFieldDefaulted", f.vget_field_defaulted);
        find(library, "TIFFRGBAImageOK", f.rgba_image_ok);
        find(library, "TIFFRGBAImageBegin", f.rgba_image_begin);
        find(library, "TIFFRGBAImageGet", f.rgba_image_get);
        find(library, "TIFFRGBAImageEnd", f.rgba_image_end);
        find(library, "TIFFIsTiled", f.is_tiled);
        find(library, "TIFFSetErrorHandler", f.set_error_handler);
        find(library, "TIFFSetWarningHandler", f.set_warning_handler);
        f.complete = f.client_open && f.close && f.vget_field && f.vget_field_defaulted && f.rgba_image_ok &&
            f.rgba_image_begin && f.rgba_image_get && f.rgba_image_end && f.is_tiled && f.set_error_handler &&
            f.set_warning_handler;
        if (f.complete)
            functions = f;  // the library stays loaded until the process ends
    });
    return functions;
}

}  // namespace

extern "C" {

TIFF *TIFFClientOpen(const char *name, const char *mode, thandle_t handle, TIFFReadWriteProc read,
                     TIFFReadWriteProc write, TIFFSeekProc seek, TIFFCloseProc close, TIFFSizeProc size,
                     TIFFMapFileProc map, TIFFUnmapFileProc unmap)
{
    const TiffFunctions &f = tiff_functions();
    return f.complete ? f.client_open(name, mode, handle, read, write, seek, close, size, map, unmap) : nullptr;
}

void TIFFClose(TIFF *tif)
{
    const TiffFunctions &f = tiff_functions();
    if (f.complete)
        f.close(tif);
}

int TIFFGetField(TIFF *tif, uint32_t tag, ...)
{
    const TiffFunctions &f = tiff_functions();
    if (!f.complete)
        return 0;
    va_list ap;
    va_start(ap, tag);
    const int r = f.vget_field(tif, tag, ap);
    va_end(ap);
    return r;
}

int TIFFGetFieldDefaulted(TIFF *tif, uint32_t tag, ...)
{
    const TiffFunctions &f = tiff_functions();
    if (!f.complete)
        return 0;
    va_list ap;
    va_start(ap, tag);
    const int r = f.vget_field_defaulted(tif, tag, ap);
    va_end(ap);
    return r;
}

int TIFFRGBAImageOK(TIFF *tif, char message[1024])
{
    const TiffFunctions &f = tiff_functions();
    return f.complete ? f.rgba_image_ok(tif, message) : 0;
}

int TIFFRGBAImageBegin(TIFFRGBAImage *image, TIFF *tif, int stop_on_error, char message[1024])
{
    const TiffFunctions &f = tiff_functions();
    return f.complete ? f.rgba_image_begin(image, tif, stop_on_error, message) : 0;
}

int TIFFRGBAImageGet(TIFFRGBAImage *image, uint32_t *raster, uint32_t width, uint32_t height)
{
    const TiffFunctions &f = tiff_functions();
    return f.complete ? f.rgba_image_get(image, raster, width, height) : 0;
}

void TIFFRGBAImageEnd(TIFFRGBAImage *image)
{
    const TiffFunctions &f = tiff_functions();
    if (f.complete)
        f.rgba_image_end(image);
}

int TIFFIsTiled(TIFF *tif)
{
    const TiffFunctions &f = tiff_functions();
    return f.complete ? f.is_tiled(tif) : 0;
}

TIFFErrorHandler TIFFSetErrorHandler(TIFFErrorHandler handler)
{
    const TiffFunctions &f = tiff_functions();
    return f.complete ? f.set_error_handler(handler) : nullptr;
}

TIFFErrorHandler TIFFSetWarningHandler(TIFFErrorHandler handler)
{
    const TiffFunctions &f = tiff_functions();
    return f.complete ? f.set_warning_handler(handler) : nullptr;
}

}  // extern "C"
