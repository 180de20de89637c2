// pdf_to_ps.cpp - the PDF-to-PostScript tool over Poppler's PostScript
// output device.
//
// The device's output passes through a line filter (ps_line_filter.h) that
// gives the file this library's own header line and prolog names (procset
// "w593", version text "1.00"); the device subclass stores the number of
// each page into the caller's integer as the page begins.
#include "api/conversion_internal.h"
#include "api/conversion_job.h"
#include "api/mesh_fill.h"
#include "api/output_file.h"
#include "api/ps_line_filter.h"
#include "api/tool_args.h"
#include "api/transparency_scan.h"
#include "reader/pdf_reader.h"

#include <GlobalParams.h>
#include <PDFDoc.h>
#include <PSOutputDev.h>
#include <Page.h>

#include <stdio.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

namespace vexil {

namespace {

// Option table indexes (buildPsArgTable).
enum {
    OPT_F = 0,
    OPT_L,
    OPT_LEVEL1,
    OPT_LEVEL1SEP,
    OPT_LEVEL2,
    OPT_LEVEL2SEP,
    OPT_LEVEL3,
    OPT_LEVEL3SEP,
    OPT_EPS,
    OPT_FORM,
    OPT_NOEMBT1,
    OPT_NOEMBTT,
    OPT_NOEMBCIDPS,
    OPT_NOEMBCIDTT,
    OPT_PRELOAD,
    OPT_PAPER,
    OPT_PAPERW,
    OPT_PAPERH,
    OPT_NOCROP,
    OPT_EXPAND,
    OPT_NOSHRINK,
    OPT_NOCENTER,
    OPT_PAGECROP,
    OPT_DUPLEX,
    OPT_OPW,
    OPT_UPW,
    OPT_Q,
    OPT_CFG,
    OPT_V,
    OPT_H,
    OPT_HELP1,
    OPT_HELP2,
    OPT_HELP3
};

// Letter, the paper of a run that names none.
const int kDefaultPaperWidth = 612;
const int kDefaultPaperHeight = 792;

// The PostScript device with the current-page pointer, drawing within the
// run's limits.
class ProgressPSOutputDev : public PSOutputDev {
public:
    ProgressPSOutputDev(PsLineFilter *filter, PDFDoc *doc, const std::vector<int> &pages, PSOutMode mode,
                        int paperWidth, int paperHeight, bool noCrop, bool duplex, PSLevel level, int *currentPage,
                        conv::RunLimits &limits)
        : PSOutputDev(&PsLineFilter::output, filter, nullptr, doc, pages, mode, paperWidth, paperHeight, noCrop, duplex,
                      0, 0, 0, 0, psRasterizeWhenNeeded, false, nullptr, nullptr, level)
        , currentPage_(currentPage)
        , level_(level)
        , limits_(limits)
    {
    }

    void startPage(int pageNum, GfxState *state, XRef *xref) override
    {
        if (currentPage_)
            *currentPage_ = pageNum;
        PSOutputDev::startPage(pageNum, state, xref);
    }

    // Whether a page is drawn as an image is decided by a scan of its own
    // (transparency_scan.h); the page is then drawn as decided.  The image
    // of a page with meshes is drawn only when its time, known beforehand,
    // is within the run's limit; otherwise the run ends here.
    bool checkPageSlice(Page *page, double hDPI, double vDPI, int rotate, bool useMediaBox, bool crop, int sliceX,
                        int sliceY, int sliceW, int sliceH, bool printing, bool (*abortCheck)(void *),
                        void *abortCheckData, bool (*annotDisplayDecide)(Annot *, void *),
                        void *annotDisplayDecideData) override
    {
        TransparencyScan scan(level_);
        page->displaySlice(&scan, 72, 72, rotate, useMediaBox, crop, sliceX, sliceY, sliceW, sliceH, printing,
                           abortCheck, abortCheckData, annotDisplayDecide, annotDisplayDecideData);
        if (scan.needsImage() && scan.hasMeshes()) {
            MeshImageCost cost(limits_, kImageDpi, limits_.secondsLeft());
            page->displaySlice(&cost, 72, 72, rotate, useMediaBox, crop, sliceX, sliceY, sliceW, sliceH, printing,
                               abortCheck, abortCheckData, annotDisplayDecide, annotDisplayDecideData);
            if (cost.overBudget()) {
                limits_.stop();
                return false;
            }
        }
        setForceRasterize(scan.needsImage() ? psAlwaysRasterize : psNeverRasterize);
        const bool draw = PSOutputDev::checkPageSlice(page, hDPI, vDPI, rotate, useMediaBox, crop, sliceX, sliceY,
                                                      sliceW, sliceH, printing, abortCheck, abortCheckData,
                                                      annotDisplayDecide, annotDisplayDecideData);
        setForceRasterize(psRasterizeWhenNeeded);
        return draw;
    }

    // Meshes are split into pieces here, as Poppler's drawing would split
    // them, within the run's limits (mesh_fill.h); PostScript's own
    // shadings of level 3 still draw tensor-product meshes.
    bool useShadedFills(int type) override { return (type >= 4 && type <= 7) || PSOutputDev::useShadedFills(type); }
    bool gouraudTriangleShadedFill(GfxState *state, GfxGouraudTriangleShading *shading) override
    {
        fillGouraudMesh(this, state, shading, within_);
        return true;
    }
    bool patchMeshShadedFill(GfxState *state, GfxPatchMeshShading *shading) override
    {
        if (!PSOutputDev::useShadedFills(shading->getType()) || !PSOutputDev::patchMeshShadedFill(state, shading))
            fillPatchMesh(this, state, shading, within_);
        return true;
    }

private:
    // The resolution of the device's images of pages (its default).
    static constexpr double kImageDpi = 300;

    int *currentPage_;
    PSLevel level_;
    conv::RunLimits &limits_;
    const std::function<bool()> within_ = [this] { return limits_.within(); };
};

struct PaperEntry {
    const char *name;
    int width;
    int height;
};

const PaperEntry kPapers[] = {
    {"match", -1, -1}, {"original", -1, -1}, {"letter", 612, 792},  {"legal", 612, 1008},  {"A4", 595, 842},
    {"A3", 842, 1190}, {"A0", 2380, 3368},   {"A1", 1684, 2380},    {"A2", 1190, 1684},    {"A5", 420, 595},
    {"A6", 298, 420},  {"B5", 500, 709},     {"ledger", 1224, 792}, {"P11x17", 792, 1224},
};

}  // namespace

int psPaperSize(const char *name, int *width, int *height)
{
    if (!name)
        return 0;
    for (const PaperEntry &paper : kPapers) {
        if (strcmp(paper.name, name) == 0) {
            if (width)
                *width = paper.width;
            if (height)
                *height = paper.height;
            return 1;
        }
    }
    return 0;
}

namespace {

// The PostScript level the options ask for (level 2 by default).
PSLevel psLevelOf(const ArgDesc *table)
{
    PSLevel level = psLevel2;
    if (getArgFlag(table, OPT_LEVEL1))
        level = psLevel1;
    else if (getArgFlag(table, OPT_LEVEL1SEP))
        level = psLevel1Sep;
    else if (getArgFlag(table, OPT_LEVEL2SEP))
        level = psLevel2Sep;
    else if (getArgFlag(table, OPT_LEVEL3))
        level = psLevel3;
    else if (getArgFlag(table, OPT_LEVEL3SEP))
        level = psLevel3Sep;
    return level;
}

// The paper: a named size, or a width and a height (each defaulting to the
// size given), one the device cannot use giving each page's own (-1).
// False for a paper name not known.
bool paperOf(const ArgDesc *table, int *width, int *height)
{
    const char *paper = getArgString(table, OPT_PAPER);
    if (paper[0])
        return psPaperSize(paper, width, height) != 0;
    if (getArgInt(table, OPT_PAPERW) != 0)
        *width = getArgInt(table, OPT_PAPERW);
    if (getArgInt(table, OPT_PAPERH) != 0)
        *height = getArgInt(table, OPT_PAPERH);
    // A size the device cannot use falls back to each page's own.
    if (*width <= 0 || *height <= 0)
        *width = *height = -1;
    return true;
}

// The device's switches the options set.
void applyDeviceOptions(ProgressPSOutputDev &device, const ArgDesc *table)
{
    if (getArgFlag(table, OPT_EXPAND))
        device.setPSExpandSmaller(true);
    if (getArgFlag(table, OPT_NOSHRINK))
        device.setPSShrinkLarger(false);
    if (getArgFlag(table, OPT_NOCENTER))
        device.setPSCenter(false);
    if (getArgFlag(table, OPT_NOEMBT1))
        device.setEmbedType1(false);
    if (getArgFlag(table, OPT_NOEMBTT))
        device.setEmbedTrueType(false);
    if (getArgFlag(table, OPT_NOEMBCIDPS))
        device.setEmbedCIDPostScript(false);
    if (getArgFlag(table, OPT_NOEMBCIDTT))
        device.setEmbedCIDTrueType(false);
    if (getArgFlag(table, OPT_PRELOAD))
        device.setPreloadImagesForms(true);
}

int convertToPs(const ArgDesc *table, int argc, char **argv, int *currentPage, const OpenPdf *openPdf)
{
    PSLevel level = psLevelOf(table);
    PSOutMode mode = getArgFlag(table, OPT_EPS) ? psModeEPS : getArgFlag(table, OPT_FORM) ? psModeForm : psModePS;

    conv::ToolGlobals globals(true);
    if (!globals.ok())
        return CONV_BAD_INPUT;

    int paperWidth = kDefaultPaperWidth;
    int paperHeight = kDefaultPaperHeight;
    if (!paperOf(table, &paperWidth, &paperHeight))
        return CONV_REFUSED;
    bool noCrop = getArgFlag(table, OPT_NOCROP);

    // Passwords: the one-byte string of code 1 means none.
    const char *opw = getArgString(table, OPT_OPW);
    const char *upw = getArgString(table, OPT_UPW);
    const char *owner = opw[0] != '\001' ? opw : nullptr, *user = upw[0] != '\001' ? upw : nullptr;
    // The export hands over the PDF it opened for the first page's size.
    std::unique_ptr<PdfReader> ownReader;
    PdfReader *reader = nullptr;
    if (openPdf && openPdf->reader && openPdf->reader->isOk() && openPdf->path && !owner && !user &&
        strcmp(argv[1], openPdf->path) == 0) {
        reader = openPdf->reader;
    } else {
        ownReader = conv::openToolDocument(argv[1], owner, user);
        reader = ownReader.get();
    }
    if (!reader)
        return CONV_BAD_INPUT;
    PDFDoc *doc = reader->getDoc();

    std::string psName =
        argc == 3 ? std::string(argv[2]) : conv::defaultOutputName(argv[1], mode == psModeEPS ? ".eps" : ".ps");

    int pageCount = reader->getNumPages();
    int firstPage = getArgInt(table, OPT_F);
    if (firstPage < 1)
        firstPage = 1;
    int lastPage = getArgInt(table, OPT_L);
    if (lastPage < 1 || lastPage > pageCount)
        lastPage = pageCount;
    if (pageCount < 1 || firstPage > lastPage)
        return CONV_BAD_INPUT;
    if ((mode == psModeEPS || mode == psModeForm) && firstPage != lastPage)
        return CONV_REFUSED;

    // The file is opened here (never a pipe); "-" is the standard output.
    // It is written under a temporary name and takes its own only when
    // complete; the PDF itself is never its output.
    if (isSameFile(argv[1], psName.c_str()))
        return CONV_BAD_OUTPUT;
    OutputFile output;
    if (!output.open(psName.c_str()))
        return CONV_BAD_OUTPUT;
    FILE *file = output.stream();

    std::vector<int> pages;
    pages.reserve((size_t)(lastPage - firstPage + 1));
    for (int p = firstPage; p <= lastPage; ++p)
        pages.push_back(p);

    conv::RunLimits limits(*reader);
    reader->countShadingData();
    PsLineFilter filter(file, &limits);
    bool deviceOk;
    {
        ProgressPSOutputDev device(&filter, doc, pages, mode, paperWidth, paperHeight, noCrop,
                                   getArgFlag(table, OPT_DUPLEX), level, currentPage, limits);
        deviceOk = device.isOk();
        if (deviceOk) {
            applyDeviceOptions(device, table);
            bool useMediaBox = !getArgFlag(table, OPT_PAGECROP);
            // Page by page, as displayPages draws them, stopping once the run is past its limits.
            for (int page = firstPage; page <= lastPage && limits.within(); ++page)
                doc->displayPage(&device, page, 72, 72, 0, useMediaBox, !noCrop, true, &conv::RunLimits::abortCheck,
                                 &limits);
        }
        // The device writes its trailer as it goes.
    }
    filter.finish();
    // A file that could not be written completely is a failed output, and
    // no part of it is left behind; so is one drawn from a PDF that changed
    // while it was read, and one past the run's limits.
    if (!deviceOk || filter.failed() || !reader->sourceUnchanged()) {
        output.abandon();
        return CONV_BAD_OUTPUT;
    }
    return output.commit() ? CONV_OK : CONV_BAD_OUTPUT;
}

}  // namespace

int pdfToPsMain(int argc, char **argv, int *currentPage) { return pdfToPsMainOpen(argc, argv, currentPage, nullptr); }

int pdfToPsMainOpen(int argc, char **argv, int *currentPage, const OpenPdf *openPdf)
{
    if (argc < 1 || !argv)
        return CONV_BAD_INPUT;
    int count = 0;
    ArgDesc *table = buildPsArgTable(&count);
    if (!table)
        return CONV_BAD_INPUT;
    bool ok = parseToolArgs(table, count, &argc, argv);
    int levels = getArgFlag(table, OPT_LEVEL1) + getArgFlag(table, OPT_LEVEL1SEP) + getArgFlag(table, OPT_LEVEL2) +
        getArgFlag(table, OPT_LEVEL2SEP) + getArgFlag(table, OPT_LEVEL3) + getArgFlag(table, OPT_LEVEL3SEP);
    int result;
    if (!ok || argc < 2 || argc > 3 || !argv[1] || (argc == 3 && !argv[2]) || getArgFlag(table, OPT_V) ||
        getArgFlag(table, OPT_H) || levels > 1 || (getArgFlag(table, OPT_EPS) && getArgFlag(table, OPT_FORM)) ||
        (getArgFlag(table, OPT_FORM) && (getArgFlag(table, OPT_LEVEL1) || getArgFlag(table, OPT_LEVEL1SEP)))) {
        result = CONV_BAD_INPUT;
    } else {
        result = convertToPs(table, argc, argv, currentPage, openPdf);
    }
    freePsArgTable(table, count);
    return result;
}

}  // namespace vexil
