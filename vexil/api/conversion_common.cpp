// conversion_common.cpp - pieces shared by the PostScript and text tools.
#include "api/conversion_internal.h"

#include "reader/pdf_reader.h"
#include "reader/reader_globals.h"

#include <GlobalParams.h>
#include <goo/GooString.h>
#include <PDFDoc.h>

#include <optional>
#include <string.h>

namespace vexil::conv {

ToolGlobals::ToolGlobals(bool setupFonts)
{
    int refs = acquireReaderGlobals();
    if (!globalParams) {
        releaseReaderGlobals();
        return;
    }
    shared_ = refs > 1;
    savedEncoding_ = globalParams->getTextEncodingName();
    savedQuiet_ = globalParams->getErrQuiet();
    globalParams->setErrQuiet(true);
    globalParams->setTextEncoding("Latin1");
    if (!shared_ && setupFonts)
        globalParams->setupBaseFonts(nullptr);
    ok_ = true;
}

ToolGlobals::~ToolGlobals()
{
    if (!ok_)
        return;
    if (shared_ && globalParams) {
        globalParams->setTextEncoding(savedEncoding_.c_str());
        globalParams->setErrQuiet(savedQuiet_);
    }
    releaseReaderGlobals();
}

std::unique_ptr<PdfReader> openToolDocument(const char *fileName, const char *ownerPassword, const char *userPassword)
{
    if (!fileName || !*fileName)
        return nullptr;
    auto reader = std::make_unique<PdfReader>(fileName, ownerPassword, userPassword, nullptr, 1, nullptr, false);
    if (!reader->isOk())
        return nullptr;
    return reader;
}

bool readingCut(void *reader) { return static_cast<PdfReader *>(reader)->readCut(); }

std::string defaultOutputName(const char *pdfName, const char *suffix)
{
    std::string name = pdfName ? pdfName : "";
    size_t n = name.size();
    if (n >= 4 && (name.compare(n - 4, 4, ".pdf") == 0 || name.compare(n - 4, 4, ".PDF") == 0))
        name.resize(n - 4);
    return name + suffix;
}

}  // namespace vexil::conv
