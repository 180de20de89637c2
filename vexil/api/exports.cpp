// exports.cpp - the five functions vexil offers to other programs.
//
// Everything else in the library is internal (hidden visibility, namespace
// vexil); these five and vexil_export_name alone are extern "C", outside it.  On
// Windows the five are exported by ordinal only (vexil/vexil.def) with the
// system libraries' calling convention; elsewhere they are exported by name,
// and vexil_export_name maps an ordinal to that name for loaders that bind
// by ordinal.  vexil.h declares them; vexil.map keeps every other name inside.
//
// Every argument is a 32-bit integer or the address of a caller-owned,
// zero-terminated string; nothing here writes into or keeps the caller's
// strings (the document and job objects copy what they keep).
//
// Strings are in the platform's multibyte encoding: UTF-8 on this platform
// (as the ANSI code page is on Windows), paths and texts alike.  Document
// information is written as PDFDocEncoding where every character has a code
// there, else as UTF-16BE with its byte-order mark; the stamp, drawn with a
// standard font in WinAnsiEncoding, shows '?' for a character that encoding
// lacks.
// No C++ exception leaves an export: each one catches everything and
// returns its failure value, and a document being worked on when one was
// thrown is abandoned (an update cut back, a new file removed).
#include "api/conversion_internal.h"
#include "api/conversion_job.h"
#include "api/output_file.h"
#include "api/page_range.h"
#include "api/pdf_document.h"
#include "api/pdf_page.h"
#include "api/text_encoding.h"
#include "reader/pdf_reader.h"
#include "vexil.h"

#include "pdfw_document_seam.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <memory>

namespace vexil {

namespace {

// Owns a document; one not closed on purpose is abandoned with it.
class DocumentHolder {
public:
    DocumentHolder() : document_(std::make_unique<PdfDocument>()) { }
    ~DocumentHolder() { document_->abandon(); }
    DocumentHolder(const DocumentHolder &) = delete;
    DocumentHolder &operator=(const DocumentHolder &) = delete;
    PdfDocument *operator->() const { return document_.get(); }
    PdfDocument &operator*() const { return *document_; }
    PdfDocument *get() const { return document_.get(); }

private:
    std::unique_ptr<PdfDocument> document_;
};

// Opens for update: no passwords, then (owner, user), then (user, owner).
int openWithRetries(PdfDocument &document, const char *pdfPath, const char *ownerPassword, const char *userPassword)
{
    int result = document.open(pdfPath, nullptr, nullptr, nullptr, 0);
    if (result == -2)
        result = document.open(pdfPath, ownerPassword, userPassword, nullptr, 0);
    if (result == -2)
        result = document.open(pdfPath, userPassword, ownerPassword, nullptr, 0);
    return result;
}

struct StampInfo {
    bool withInfo;
    const char *title, *author, *subject, *keywords, *creator, *producer;
};

int stampDocument(const char *pdfPath, const char *ownerPassword, const char *userPassword, int stampEnabled,
                  const char *stampText, int stampColor, int fontSize, int stampPosition, int stampRotation,
                  int stampOffsetX, int stampOffsetY, int stampBackground, const StampInfo &info)
{
    char fontName[] = "Times-Roman";
    char emptyText[] = "";
    StampDescriptor stamp;
    stamp.fontName = fontName;
    // addTextStamp copies the text; a missing one stamps nothing visible.
    stamp.text = stampText ? const_cast<char *>(stampText) : emptyText;
    stamp.x = stampPosition;
    stamp.y = stampPosition;
    stamp.color = stampColor;
    stamp.fontSize = fontSize;
    stamp.rotation = stampRotation;
    stamp.background = stampBackground;
    stamp.offsetX = stampOffsetX;
    stamp.offsetY = stampOffsetY;
    stamp.boxWidth = 0;
    stamp.boxHeight = 0;
    stamp.align = 1;
    stamp.outline = 0;
    stamp.wrap = 1;
    stamp.linkKind = 0;
    stamp.linkText = nullptr;
    stamp.linkPage = 0;

    if (!pdfPath)
        return 0;
    DocumentHolder document;
    if (openWithRetries(*document, pdfPath, ownerPassword, userPassword) <= 0)
        return 0;
    // The stamp is drawn with a standard font in WinAnsiEncoding: the caller's
    // text is mapped to it, a character it lacks shown as '?' and reported.
    std::vector<char32_t> missing;
    std::string stampBytes = encodeWinAnsi(decodeCallerText(stamp.text), &missing);
    for (char32_t c : missing)
        pdfw_report(document->getWriter(), PDFW_REPORT_WARNING, "stamp character U+%04X not in WinAnsiEncoding",
                    static_cast<int>(c));
    stamp.text = &stampBytes[0];
    int count = document->getPageCount();
    if (info.withInfo)
        document->setInfo(info.title, info.author, info.subject, info.keywords, info.creator, info.producer);
    for (int i = 1; i <= count; ++i) {
        auto page = std::make_unique<PdfPage>();
        if (stampEnabled == 1)
            page->addTextStamp(&stamp);
        document->applyPage(page.get(), 1, i);
    }
    // Pages read from a file whose reading was cut short (it ended early, or
    // ran past its time) are not the document's: nothing is written.
    if (document->getReader()->readCut())
        return 0;
    // A write that failed leaves the file as it was, and the caller learns it.
    return document->close();
}

int textExport(const char *pdfPath, const char *textPath, int layoutMode, int pageBreaks)
{
    if (!pdfPath || !textPath)
        return 0;
    // Writing the text over the PDF itself would destroy it.
    if (isSameFile(pdfPath, textPath))
        return 0;
    return pdfToTextExport(pdfPath, textPath, layoutMode, pageBreaks);
}

int psExport(const char *pdfPath, const char *psPath, int psLevel, int paperType, int paperWidth, int paperHeight,
             int expand, int shrink, int center, int duplex)
{
    // One Poppler configuration object (with the base fonts, as the
    // conversion sets it up) serves the first page's size and the conversion;
    // each used to build its own, as much work as the conversion of a small
    // file. The conversion checks that it was made.  It is made before the
    // file is opened, so that it is the run's own object.
    conv::ToolGlobals globals(true);
    if (!pdfPath || !psPath)
        return 1;
    // One open of the file (read-only, no passwords, catalog only) serves
    // the first page's size and the conversion: a file that is not a
    // regular one, needs a password or has no page is refused before any
    // output file is made.
    PdfReader reader(pdfPath, nullptr, nullptr, nullptr, 1, nullptr, false);
    int width = 0, height = 0;
    if (!displayedPageSize(reader, 1, &width, &height))
        return 1;
    OpenPdf open = {pdfPath, &reader};
    return runPsExportJob(pdfPath, psPath, psLevel, paperType, paperWidth, paperHeight, expand, shrink, center, duplex,
                          width, height, &open);
}

int extractPages(const char *sourcePath, const char *outputPath, const char *pageRange, int encrypt,
                 const char *ownerPassword, const char *userPassword, int keyKind, int permissions)
{
    // The parser splits its text in place: a private copy of at most 255
    // characters; a longer text is refused rather than cut.
    char range[256];
    bool rangeFits = pageRange && strlen(pageRange) < sizeof(range);
    if (rangeFits)
        memcpy(range, pageRange, strlen(pageRange) + 1);
    if (!sourcePath || !outputPath || !rangeFits)
        return 0;
    // The new file replaces the output only when complete; written over the
    // source itself it would replace the pages it is made from.
    if (isSameFile(sourcePath, outputPath))
        return 0;

    DocumentHolder source;
    int result = 0;
    if (source->openForReading(sourcePath, ownerPassword, userPassword, 0) > 0) {
        int count = source->getPageCount();
        PageRangeParser parser;
        int selected = 0;
        if (count > 0 && parser.parse(range, count, 0))
            selected = parser.getPageCount();
        if (selected > 0 && selected <= count) {
            DocumentHolder output;
            if (output->create(outputPath, 14)) {
                if (encrypt > 0)
                    output->setOption(313, keyKind, permissions, ownerPassword, userPassword);
                // Every selected page must arrive; a new file missing pages is not a result.
                int imported = 0;
                for (int k = 0; k < selected && !source->getReader()->readCut(); ++k) {
                    int pageNumber = parser.nextPage();
                    PdfPage *view = source->pageView(pageNumber);
                    if (view && output->applyPage(view, -1, -1) > 0)
                        ++imported;
                }
                output->copyDocumentParts(source.get());
                // Not closed, the holder drops the unfinished file: one missing
                // pages, or (closeCopyOf) copied from a source that changed
                // while it was read.
                if (imported == selected)
                    result = output->closeCopyOf(*source);
            }
        }
    }
    source->close();
    return result;
}

}  // namespace

}  // namespace vexil

extern "C" {

int VEXIL_CALL PdfStampAndInfo(const char *pdfPath, const char *ownerPassword, const char *userPassword,
                               int stampEnabled, const char *stampText, int stampColor, int fontSize, int stampPosition,
                               int stampRotation, int stampOffsetX, int stampOffsetY, int stampBackground,
                               const char *title, const char *author, const char *subject, const char *keywords,
                               const char *creator, const char *producer)
{
    try {
        vexil::StampInfo info = {true, title, author, subject, keywords, creator, producer};
        return vexil::stampDocument(pdfPath, ownerPassword, userPassword, stampEnabled, stampText, stampColor, fontSize,
                                    stampPosition, stampRotation, stampOffsetX, stampOffsetY, stampBackground, info);
    } catch (...) {
        return 0;
    }
}

int VEXIL_CALL PdfStamp(const char *pdfPath, const char *ownerPassword, const char *userPassword, int stampEnabled,
                        const char *stampText, int stampColor, int fontSize, int stampPosition, int stampRotation,
                        int stampOffsetX, int stampOffsetY, int stampBackground)
{
    try {
        vexil::StampInfo info = {false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        return vexil::stampDocument(pdfPath, ownerPassword, userPassword, stampEnabled, stampText, stampColor, fontSize,
                                    stampPosition, stampRotation, stampOffsetX, stampOffsetY, stampBackground, info);
    } catch (...) {
        return 0;
    }
}

int VEXIL_CALL PdfToText(const char *pdfPath, const char *textPath, int layoutMode, int pageBreaks)
{
    try {
        return vexil::textExport(pdfPath, textPath, layoutMode, pageBreaks);
    } catch (...) {
        return 0;
    }
}

int VEXIL_CALL PdfToPs(const char *pdfPath, const char *psPath, int psLevel, int paperType, int paperWidth,
                       int paperHeight, int expand, int shrink, int center, int duplex)
{
    try {
        return vexil::psExport(pdfPath, psPath, psLevel, paperType, paperWidth, paperHeight, expand, shrink, center,
                               duplex);
    } catch (...) {
        return 1;
    }
}

int VEXIL_CALL PdfExtractPages(const char *sourcePath, const char *outputPath, const char *pageRange, int encrypt,
                               const char *ownerPassword, const char *userPassword, int keyKind, int permissions)
{
    try {
        return vexil::extractPages(sourcePath, outputPath, pageRange, encrypt, ownerPassword, userPassword, keyKind,
                                   permissions);
    } catch (...) {
        return 0;
    }
}

const char *vexil_export_name(int ordinal)
{
    static const char *const names[] = {"PdfStampAndInfo", "PdfStamp", "PdfToText", "PdfToPs", "PdfExtractPages"};
    if (ordinal < 1 || ordinal > 5)
        return nullptr;
    return names[ordinal - 1];
}

}  // extern "C"
