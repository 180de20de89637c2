// The pieces of a conversion batch that need no window: the interpreter's
// argument vectors for each output road, the image format chosen from the
// format list's text, the TIFF compression code, output paths of a row.
#ifndef FOLIVANE_CORE_BATCHARGS_H
#define FOLIVANE_CORE_BATCHARGS_H

#include <string>
#include <vector>

#include "Settings.h"

namespace folivane {

// PDF output: the interpreter writes `outputPath`, encrypted when
// pdf.encrypt is 1. `fallbackOwnerPassword` is used when pdf.opass is empty;
// it must not be empty.
std::vector<std::string> BuildPdfWriteArgs(const std::string &sourcePath, const std::string &outputPath,
                                           const PdfSettings &pdf, const std::string &fallbackOwnerPassword);

// The intermediate PDF of the PostScript road (never encrypted).
std::vector<std::string> BuildPlainPdfWriteArgs(const std::string &sourcePath, const std::string &outputPath);

// Page bitmaps: `pattern` holds "%03d" where the page number goes (see
// BitmapPattern).
std::vector<std::string> BuildBitmapArgs(const std::string &sourcePath, const std::string &pattern, int xdpi, int ydpi);

// The interpreter reads '%' in an output pattern as the start of a
// conversion: every '%' of a name becomes "%%".
std::string EscapePercent(const std::string &text);

// The page-bitmap pattern of a row: `folder` and `baseName` taken as they
// stand (escaped), then "_%03d.bmp".
std::string BitmapPattern(const std::string &folder, const std::string &baseName);

// A source path as the interpreter's last argument: a relative name that
// begins with '-' gets "./" in front, so it is never read as a switch.
std::string SourceArgument(const std::string &sourcePath);

// The permission value: 4 print, 8 modify, 16 copy, 32 annotations.
int PermissionValue(const PdfSettings &pdf);

// Format code and extension (with the dot) from an entry of the format list;
// code 4 and an empty extension when no extension is recognised.
struct ImageFormatChoice {
    int code = 4;
    std::string extension;
};
ImageFormatChoice ImageFormatFromText(const std::string &text);

// Engine code of the TIFF page's "Compress" index.
int TiffCompressionCode(int index);

// Depth from a colour text ("B&W", "16 Grays", ...); *gray set for grays.
int DepthFromColourText(const std::string &text, bool *gray);

// A fresh random owner password (hex, 32 characters) from the system's
// random source; used for a batch when the settings hold no owner password.
std::string RandomOwnerPassword();

// Argument vector as the interpreter takes it: pointers into `args`, with a
// null after the last. Lives as long as `args` is not changed.
std::vector<char *> ArgvPointers(std::vector<std::string> &args);

// Status texts of a row.
extern const char *const kStatusReady;
extern const char *const kStatusStep1;
extern const char *const kStatusStep2;
extern const char *const kStatusStep3;
extern const char *const kStatusSucceed;
extern const char *const kStatusFailed;
extern const char *const kStatusAborted;

}  // namespace folivane

#endif
