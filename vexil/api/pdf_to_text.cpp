// pdf_to_text.cpp - the PDF-to-text tool over Poppler's text output device,
// writing plain text or a minimal HTML file with the document information in
// its head.
#include "api/conversion_internal.h"
#include "api/conversion_job.h"
#include "api/output_file.h"
#include "api/tool_args.h"
#include "reader/pdf_reader.h"

#include "pdfw_document_seam.h"

#include <GlobalParams.h>
#include <PDFDoc.h>
#include <TextOutputDev.h>
#include <UnicodeMap.h>

#include <stdio.h>
#include <string.h>

#include <string>

namespace vexil {

namespace {

// Option table indexes (buildTextArgTable).
enum {
    OPT_F = 0,
    OPT_L,
    OPT_LAYOUT,
    OPT_FIXED,
    OPT_RAW,
    OPT_HTMLMETA,
    OPT_ENC,
    OPT_EOL,
    OPT_NOPGBRK,
    OPT_OPW,
    OPT_UPW,
    OPT_Q,
    OPT_CFG,
    OPT_V,
    OPT_HELP
};

const char kVersionText[] = "1.00";

// Writes text bytes, HTML-escaped when asked, within the run's limits
// (when given), and remembers a write that fell short or that the limits
// refused: nothing more is written after it.
struct TextSink {
    FILE *file;
    bool escape;
    bool failed;
    conv::RunLimits *limits;
};

void sinkPut(TextSink *sink, const char *data, size_t len)
{
    if (sink->failed || !len)
        return;
    if ((sink->limits && !sink->limits->spend(len)) || pdfw_fwrite(data, len, sink->file) != len)
        sink->failed = true;
}

void sinkWrite(TextSink *sink, const char *data, size_t len)
{
    if (!sink->escape) {
        sinkPut(sink, data, len);
        return;
    }
    size_t start = 0;
    for (size_t i = 0; i < len; ++i) {
        const char *entity = nullptr;
        switch (data[i]) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            entity = "&quot;";
            break;
        default:
            break;
        }
        if (!entity)
            continue;
        sinkPut(sink, data + start, i - start);
        sinkPut(sink, entity, strlen(entity));
        start = i + 1;
    }
    sinkPut(sink, data + start, len - start);
}

void textOutput(void *stream, const char *text, int len)
{
    if (len > 0)
        sinkWrite(static_cast<TextSink *>(stream), text, (size_t)len);
}

// The text device with the current-page pointer, within the run's limits.
class ProgressTextOutputDev : public TextOutputDev {
public:
    ProgressTextOutputDev(TextSink *sink, bool physLayout, double fixedPitch, bool rawOrder, int *currentPage,
                          conv::RunLimits &limits)
        : TextOutputDev(&textOutput, sink, physLayout, fixedPitch, rawOrder), currentPage_(currentPage), limits_(limits)
    {
    }

    void startPage(int pageNum, GfxState *state, XRef *xref) override
    {
        if (currentPage_)
            *currentPage_ = pageNum;
        TextOutputDev::startPage(pageNum, state, xref);
    }

    // The text of a page is laid out and written at its end: not once the
    // run is past its limits.
    void endPage() override
    {
        if (limits_.within())
            TextOutputDev::endPage();
    }

    // Shadings hold no text: they are taken as drawn (Poppler would draw a
    // mesh piece by piece into a device that keeps nothing of it).
    bool useShadedFills(int) override { return true; }
    bool functionShadedFill(GfxState *, GfxFunctionShading *) override { return true; }
    bool axialShadedFill(GfxState *, GfxAxialShading *, double, double) override { return true; }
    bool radialShadedFill(GfxState *, GfxRadialShading *, double, double) override { return true; }
    bool gouraudTriangleShadedFill(GfxState *, GfxGouraudTriangleShading *) override { return true; }
    bool patchMeshShadedFill(GfxState *, GfxPatchMeshShading *) override { return true; }

private:
    int *currentPage_;
    conv::RunLimits &limits_;
};

void printBanner(bool withUsage, const ArgDesc *table, int count)
{
    fprintf(stderr, "pdftotext version %s\n", kVersionText);
    fprintf(stderr, "%s\n", "               ");
    if (withUsage)
        printToolUsage("pdftotext", "<PDF-file> [<text-file>]", table, count);
}

}  // namespace

// Writes prefix, the information entry `key` mapped through the text
// encoding, and suffix; nothing when the entry is missing or not a string.
// Values are HTML-escaped so that a title cannot inject markup.
void printInfoString(FILE *file, Dict *infoDict, const char *key, const char *prefix, const char *suffix,
                     const UnicodeMap *encoding)
{
    if (!file || !infoDict || !encoding)
        return;
    Object obj = infoDict->lookup(key);
    if (!obj.isString())
        return;
    const GooString *s = obj.getString();
    const unsigned char *bytes = (const unsigned char *)s->c_str();
    int len = s->getLength();
    fputs(prefix, file);
    TextSink sink = {file, true, false, nullptr};
    bool utf16 = len >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    int i = utf16 ? 2 : 0;
    while (i < len) {
        Unicode u;
        if (utf16) {
            if (i + 1 >= len)
                break;
            u = (Unicode)((bytes[i] << 8) | bytes[i + 1]);
            i += 2;
        } else {
            u = bytes[i];
            ++i;
        }
        char buf[8];
        int n = encoding->mapUnicode(u, buf, (int)sizeof buf);
        if (n > 0)
            sinkWrite(&sink, buf, (size_t)n);
    }
    fputs(suffix, file);
}

// Writes the information entry `key` through format (one %s), without a
// leading "D:".
void printInfoDate(FILE *file, Dict *infoDict, const char *key, const char *format)
{
    if (!file || !infoDict)
        return;
    Object obj = infoDict->lookup(key);
    if (!obj.isString())
        return;
    const GooString *s = obj.getString();
    std::string value(s->c_str(), (size_t)s->getLength());
    if (value.size() >= 2 && value[0] == 'D' && value[1] == ':')
        value.erase(0, 2);
    // Only the text up to an embedded zero byte; markup characters escaped.
    value = value.c_str();
    std::string escaped;
    for (char c : value) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
        }
    }
    fprintf(file, format, escaped.c_str());
}

namespace {

void writeHtmlHead(FILE *file, PDFDoc *doc, const UnicodeMap *encoding)
{
    fputs("<html>\n", file);
    fputs("<head>\n", file);
    Object info = doc->getDocInfo();
    if (info.isDict()) {
        Dict *dict = info.getDict();
        printInfoString(file, dict, "Title", "<title>", "</title>\n", encoding);
        printInfoString(file, dict, "Subject", "<meta name=\"Subject\" content=\"", "\">\n", encoding);
        printInfoString(file, dict, "Keywords", "<meta name=\"Keywords\" content=\"", "\">\n", encoding);
        printInfoString(file, dict, "Author", "<meta name=\"Author\" content=\"", "\">\n", encoding);
        printInfoString(file, dict, "Creator", "<meta name=\"Creator\" content=\"", "\">\n", encoding);
        printInfoString(file, dict, "Producer", "<meta name=\"Producer\" content=\"", "\">\n", encoding);
        printInfoDate(file, dict, "CreationDate", "<meta name=\"CreationDate\" content=\"%s\">\n");
        // The information dictionary's modification date is /ModDate;
        // /LastModifiedDate is read where a file has no /ModDate.
        Object mod = dict->lookup("ModDate");
        printInfoDate(file, dict, mod.isString() ? "ModDate" : "LastModifiedDate",
                      "<meta name=\"ModDate\" content=\"%s\">\n");
    }
    fputs("</head>\n", file);
    fputs("<body>\n", file);
    fputs("<pre>\n", file);
}

// What one run writes, from the options or the export's arguments.
struct TextSettings {
    bool physLayout = false;
    double fixedPitch = 0;
    bool rawOrder = false;
    bool htmlMeta = false;
#ifdef _WIN32
    EndOfLineKind eol = eolDOS;
#else
    EndOfLineKind eol = eolUnix;
#endif
    bool pageBreaks = true;
    int firstPage = 1;
    int lastPage = 0;  // below 1: the last page
};

// Writes the text of doc's pages to textName (the run's globals are set up);
// a tool result code.
int writeDocumentText(PdfReader &reader, const char *inputName, const std::string &textName,
                      const TextSettings &settings, const UnicodeMap *encoding, int *currentPage)
{
    PDFDoc *doc = reader.getDoc();
    int pageCount = reader.getNumPages();
    int firstPage = settings.firstPage;
    if (firstPage < 1)
        firstPage = 1;
    int lastPage = settings.lastPage;
    if (lastPage < 1 || lastPage > pageCount)
        lastPage = pageCount;

    // Written under a temporary name, the file takes its own only when
    // complete ("-" is the standard output); the PDF itself is never its output.
    if (isSameFile(inputName, textName.c_str()))
        return CONV_BAD_OUTPUT;
    OutputFile output;
    if (!output.open(textName.c_str()))
        return CONV_BAD_OUTPUT;
    FILE *file = output.stream();
    if (settings.htmlMeta)
        writeHtmlHead(file, doc, encoding);

    conv::RunLimits limits(reader);
    reader.skipShadingData();
    TextSink sink = {file, settings.htmlMeta, false, &limits};
    {
        ProgressTextOutputDev device(&sink, settings.physLayout, settings.fixedPitch, settings.rawOrder, currentPage,
                                     limits);
        if (!device.isOk())
            return CONV_BAD_OUTPUT;  // the output is dropped
        device.setTextEOL(settings.eol);
        device.setTextPageBreaks(settings.pageBreaks);
        // Page by page, as displayPages draws them, stopping once the run is past its limits.
        for (int page = firstPage; page <= lastPage && limits.within(); ++page)
            doc->displayPage(&device, page, 72, 72, 0, false, true, false, &conv::RunLimits::abortCheck, &limits);
    }
    if (settings.htmlMeta) {
        fputs("</pre>\n", file);
        fputs("</body>\n", file);
        fputs("</html>\n", file);
    }
    // Text of a PDF that changed while it was read is not its text.
    if (sink.failed || ferror(file) || !reader.sourceUnchanged()) {
        output.abandon();
        return CONV_BAD_OUTPUT;
    }
    return output.commit() ? CONV_OK : CONV_BAD_OUTPUT;
}

int convertToText(const ArgDesc *table, int argc, char **argv, int *currentPage)
{
    TextSettings settings;
    settings.physLayout = getArgFlag(table, OPT_LAYOUT);
    settings.fixedPitch = getArgReal(table, OPT_FIXED);
    if (settings.fixedPitch != 0)
        settings.physLayout = true;
    settings.rawOrder = getArgFlag(table, OPT_RAW);
    settings.htmlMeta = getArgFlag(table, OPT_HTMLMETA);

    conv::ToolGlobals globals(false);
    if (!globals.ok())
        return CONV_REFUSED;
    const char *encName = getArgString(table, OPT_ENC);
    if (encName[0])
        globalParams->setTextEncoding(encName);
    const char *eolName = getArgString(table, OPT_EOL);
    if (eolName[0]) {
        if (strcmp(eolName, "unix") == 0)
            settings.eol = eolUnix;
        else if (strcmp(eolName, "dos") == 0)
            settings.eol = eolDOS;
        else if (strcmp(eolName, "mac") == 0)
            settings.eol = eolMac;
        else
            fprintf(stderr, "Bad '-eol' value on command line\n");
    }
    settings.pageBreaks = !getArgFlag(table, OPT_NOPGBRK);

    const UnicodeMap *encoding = globalParams->getTextEncoding();
    if (!encoding)
        return CONV_REFUSED;

    const char *opw = getArgString(table, OPT_OPW);
    const char *upw = getArgString(table, OPT_UPW);
    std::unique_ptr<PdfReader> reader =
        conv::openToolDocument(argv[1], opw[0] != '\001' ? opw : nullptr, upw[0] != '\001' ? upw : nullptr);
    if (!reader)
        return CONV_BAD_INPUT;

    std::string textName =
        argc == 3 ? std::string(argv[2]) : conv::defaultOutputName(argv[1], settings.htmlMeta ? ".html" : ".txt");
    settings.firstPage = getArgInt(table, OPT_F);
    settings.lastPage = getArgInt(table, OPT_L);
    return writeDocumentText(*reader, argv[1], textName, settings, encoding, currentPage);
}

}  // namespace

int pdfToTextMain(int argc, char **argv, int *currentPage)
{
    if (argc < 1 || !argv)
        return CONV_REFUSED;
    int count = 0;
    ArgDesc *table = buildTextArgTable(&count);
    if (!table)
        return CONV_REFUSED;
    bool ok = parseToolArgs(table, count, &argc, argv);
    int result;
    if (!ok || argc < 2 || argc > 3 || !argv[1] || (argc == 3 && !argv[2]) || getArgFlag(table, OPT_V) ||
        getArgFlag(table, OPT_HELP)) {
        printBanner(!getArgFlag(table, OPT_V), table, count);
        result = CONV_REFUSED;
    } else {
        result = convertToText(table, argc, argv, currentPage);
    }
    freeArgTable(table, count);
    return result;
}

int pdfToTextExport(const char *pdfPath, const char *textPath, int layoutMode, int pageBreaks)
{
    if (!pdfPath || !textPath)
        return 0;
    // One open serves the whole export: a regular file that opens without a
    // password and has pages (anything else is refused before an output file
    // is made), written as the text job writes it by default.
    PdfReader reader(pdfPath, "", "", nullptr, 1, nullptr, false);
    if (!reader.isOk() || reader.getNumPages() <= 0)
        return 0;
    conv::ToolGlobals globals(false);
    if (!globals.ok())
        return 0;
    const UnicodeMap *encoding = globalParams->getTextEncoding();
    if (!encoding)
        return 0;
    TextSettings settings;
    // The job's layout codes; any other value keeps its default, the physical layout.
    settings.physLayout = layoutMode != TEXT_LAYOUT_READING && layoutMode != TEXT_LAYOUT_RAW;
    settings.rawOrder = layoutMode == TEXT_LAYOUT_RAW;
    settings.pageBreaks = pageBreaks != 0;
    return writeDocumentText(reader, pdfPath, textPath, settings, encoding, nullptr) == CONV_OK ? 1 : 0;
}

}  // namespace vexil
