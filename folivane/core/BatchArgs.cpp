// BatchArgs.cpp - the window-free pieces of a batch: the interpreter's argument
// vectors for each output road, the image format and TIFF compression codes, the
// output paths of a row and the status texts.
#include "BatchArgs.h"

#include <strings.h>

#include <cstdio>
#include <fstream>
#include <random>

namespace folivane {

const char *const kStatusReady = "Ready";
const char *const kStatusStep1 = "Converting.";
const char *const kStatusStep2 = "Converting..";
const char *const kStatusStep3 = "Converting...";
const char *const kStatusSucceed = "Succeed";
const char *const kStatusFailed = "Failed";
const char *const kStatusAborted = "Aborted";

namespace {

// Builds the arguments that every road starts with. The first element fills the argv[0] slot ahead
// of the switches, and the output switch carries whatever path or pattern the caller passes.
std::vector<std::string> CommonHead(const std::string &device, const std::string &outputPath)
{
    return {"rendak", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=" + device, "-sOutputFile=" + outputPath};
}

}  // namespace

// Copies each character and doubles every '%', so "50%/a%b" becomes "50%%/a%%b". Text without '%'
// comes back unchanged.
std::string EscapePercent(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out.push_back(c);
        if (c == '%')
            out.push_back('%');
    }
    return out;
}

std::string BitmapPattern(const std::string &folder, const std::string &baseName)
{
    // Only the folder and base name are escaped; the "%03d" appended after them stays live for the
    // page number. For example, folder "/t/" and base "q%1" give "/t/q%%1_%03d.bmp".
    return EscapePercent(folder + baseName) + "_%03d.bmp";
}

std::string SourceArgument(const std::string &sourcePath)
{
    // Absolute paths begin with '/' and pass through unchanged. An empty path also stays empty.
    // "-a.ps" becomes "./-a.ps".
    if (!sourcePath.empty() && sourcePath[0] == '-')
        return "./" + sourcePath;
    return sourcePath;
}

int PermissionValue(const PdfSettings &pdf)
{
    // Sums one value per flag that equals exactly 1. For example, noprint and nocopy set give 4 +
    // 16 = 20, and no flags give 0.
    int p = 0;
    if (pdf.noprint == 1)
        p += 4;
    if (pdf.nochange == 1)
        p += 8;
    if (pdf.nocopy == 1)
        p += 16;
    if (pdf.noadd == 1)
        p += 32;
    return p;
}

std::vector<std::string> BuildPdfWriteArgs(const std::string &sourcePath, const std::string &outputPath,
                                           const PdfSettings &pdf, const std::string &fallbackOwnerPassword)
{
    std::vector<std::string> args = CommonHead("pdfwrite", outputPath);
    if (pdf.encrypt == 1) {
        // An empty opass falls back to the caller's password. An empty upass adds no user switch
        // at all.
        args.push_back("-sOwnerPassword=" + (pdf.opass.empty() ? fallbackOwnerPassword : pdf.opass));
        if (!pdf.upass.empty())
            args.push_back("-sUserPassword=" + pdf.upass);
        args.push_back("-dEncryptionR=3");
        // Any nonzero level selects the 128 key length; only 0 gives 40.
        args.push_back(pdf.level != 0 ? "-dKeyLength=128" : "-dKeyLength=40");
        args.push_back("-dPermissions=" + std::to_string(PermissionValue(pdf)));
    }
    // The source must stay the last argument, after every switch.
    args.push_back(SourceArgument(sourcePath));
    return args;
}

std::vector<std::string> BuildPlainPdfWriteArgs(const std::string &sourcePath, const std::string &outputPath)
{
    std::vector<std::string> args = CommonHead("pdfwrite", outputPath);
    args.push_back(SourceArgument(sourcePath));
    return args;
}

std::vector<std::string> BuildBitmapArgs(const std::string &sourcePath, const std::string &pattern, int xdpi, int ydpi)
{
    std::vector<std::string> args = CommonHead("bmp16m", pattern);
    // The two resolutions are joined as one switch; for example, 300 and 150 give "-r300x150".
    args.push_back("-r" + std::to_string(xdpi) + "x" + std::to_string(ydpi));
    args.push_back(SourceArgument(sourcePath));
    return args;
}

ImageFormatChoice ImageFormatFromText(const std::string &text)
{
    static const struct {
        const char *ext;
        int code;
    } kOrder[] = {{".tif", 7}, {".jpg", 4}, {".bmp", 1}, {".gif", 6},  {".png", 5},  {".pcx", 8},
                  {".wmf", 3}, {".emf", 2}, {".tga", 9}, {".jp2", 10}, {".ras", 11}, {".jpc", 12}};
    ImageFormatChoice choice;
    // Every entry is tried and a later match overwrites an earlier one, so table order decides
    // ties. "x.tif.png" yields ".png". The pos > 0 test rejects an extension found at the very
    // start of the text.
    for (const auto &e : kOrder) {
        size_t pos = text.find(e.ext);
        if (pos != std::string::npos && pos > 0) {
            choice.code = e.code;
            choice.extension = e.ext;
        }
    }
    return choice;
}

int TiffCompressionCode(int index)
{
    static const int kCodes[] = {0, 1, 6, 2, 3, 5, 4};
    // Indexes outside 0..6 give 2, the same value the table holds at index 3.
    if (index < 0 || index > 6)
        return 2;
    return kCodes[index];
}

int DepthFromColourText(const std::string &text, bool *gray)
{
    if (gray)
        *gray = false;
    const char *t = text.c_str();
    // Comparisons ignore case, so "b&w" also gives 1. Unknown or empty text gives 24 with *gray
    // left false.
    if (strcasecmp(t, "B&W") == 0)
        return 1;
    if (strcasecmp(t, "16 Grays") == 0) {
        if (gray)
            *gray = true;
        return 4;
    }
    if (strcasecmp(t, "16 Color") == 0)
        return 4;
    if (strcasecmp(t, "256 Grays") == 0) {
        if (gray)
            *gray = true;
        return 8;
    }
    if (strcasecmp(t, "256 Color") == 0)
        return 8;
    return 24;
}

std::string RandomOwnerPassword()
{
    unsigned char bytes[16] = {};
    std::ifstream in("/dev/urandom", std::ios::binary);
    // A failed or short read falls back to std::random_device for all 16 bytes.
    if (!in.read(reinterpret_cast<char *>(bytes), sizeof bytes)) {
        std::random_device rd;
        for (unsigned char &b : bytes)
            b = static_cast<unsigned char>(rd());
    }
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    // Each byte becomes two hex digits, high nibble first, so 16 bytes give 32 characters.
    for (unsigned char b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

std::vector<char *> ArgvPointers(std::vector<std::string> &args)
{
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    // Takes each string's own buffer, which is writable, so any later change to `args` can
    // invalidate these pointers.
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

}  // namespace folivane
