// conversion_common.cpp - pieces shared by the PostScript and text tools.
#include "api/conversion_internal.h"

#include "reader/pdf_reader.h"
#include "reader/reader_globals.h"

#include <GlobalParams.h>
#include <goo/GooString.h>
#include <PDFDoc.h>

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <optional>

namespace vexil::conv {

ToolGlobals::ToolGlobals(bool setupFonts)
{
    // The count returned tells whether other users already hold the reader globals; without
    // globalParams the hold is given back and ok_ stays false, so the destructor does nothing.
    int refs = acquireReaderGlobals();
    if (!globalParams) {
        releaseReaderGlobals();
        return;
    }
    // Settings are saved before being switched to quiet errors and Latin1 text, so they can be put
    // back for the other users.
    shared_ = refs > 1;
    savedEncoding_ = globalParams->getTextEncodingName();
    savedQuiet_ = globalParams->getErrQuiet();
    globalParams->setErrQuiet(true);
    globalParams->setTextEncoding("Latin1");
    // Base fonts are set up only when no other user holds the globals.
    if (!shared_ && setupFonts)
        globalParams->setupBaseFonts(nullptr);
    ok_ = true;
}

ToolGlobals::~ToolGlobals()
{
    if (!ok_)
        return;
    // Only when other users share the globals are the saved settings restored; the release follows
    // in either case.
    if (shared_ && globalParams) {
        globalParams->setTextEncoding(savedEncoding_.c_str());
        globalParams->setErrQuiet(savedQuiet_);
    }
    releaseReaderGlobals();
}

std::unique_ptr<PdfReader> openToolDocument(const char *fileName, const char *ownerPassword, const char *userPassword)
{
    // A null or empty name and a reader that fails to open both give null.
    if (!fileName || !*fileName)
        return nullptr;
    auto reader = std::make_unique<PdfReader>(fileName, ownerPassword, userPassword, nullptr, 1, nullptr, false);
    if (!reader->isOk())
        return nullptr;
    return reader;
}

namespace {

// VEXIL_OUTPUT_LIMIT_MB MiB, 16 GiB when it is not set to a positive number.
unsigned long long outputLimitBytes()
{
    const unsigned long long fallback = 16ULL << 30;
    const char *text = getenv("VEXIL_OUTPUT_LIMIT_MB");
    if (!text || !*text)
        return fallback;
    char *end = nullptr;
    errno = 0;
    unsigned long long mib = strtoull(text, &end, 10);
    // strtoull accepts a leading minus and negates the value, so that text is refused; trailing
    // characters, zero and overflow also fall back.
    if (errno || *end || mib == 0 || text[0] == '-')
        return fallback;
    // Mebibytes become bytes by a shift of 20, so "100" gives 104857600; values that would
    // overflow saturate at ULLONG_MAX.
    return mib > (ULLONG_MAX >> 20) ? ULLONG_MAX : mib << 20;
}

}  // namespace

RunLimits::RunLimits(PdfReader &reader) : reader_(reader), left_(outputLimitBytes()) { }

bool RunLimits::within() { return !outputFull_ && !stopped_ && reader_.withinLimits(); }

double RunLimits::secondsLeft() { return within() ? reader_.secondsLeft() : 0; }

void RunLimits::stop()
{
    stopped_ = true;
    reader_.stopReading();
}

bool RunLimits::spend(size_t bytes)
{
    // The first request larger than what is left marks the output full and stops the reader; from
    // then on every call returns false and nothing is deducted. With 10 bytes left, spend(11)
    // returns false and leaves 10.
    if (!outputFull_ && bytes > left_) {
        outputFull_ = true;
        reader_.stopReading();
    }
    if (!within())
        return false;
    left_ -= bytes;
    return true;
}

std::string defaultOutputName(const char *pdfName, const char *suffix)
{
    std::string name = pdfName ? pdfName : "";
    size_t n = name.size();
    // Only ".pdf" or ".PDF" is cut, so "a.pdf" with ".txt" gives "a.txt", while "a.Pdf" gives
    // "a.Pdf.txt".
    if (n >= 4 && (name.compare(n - 4, 4, ".pdf") == 0 || name.compare(n - 4, 4, ".PDF") == 0))
        name.resize(n - 4);
    return name + suffix;
}

}  // namespace vexil::conv
