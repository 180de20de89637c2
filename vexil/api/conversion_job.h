// conversion_job.h - the PDF-to-PostScript and PDF-to-text conversion jobs.
//
// A ConversionJob is filled through numeric option codes (setPsOption,
// setTextOption); its runner turns it into an argument vector (first entry
// an empty program name) and calls the tool function, which converts the
// file through Poppler's PostScript or text output device.
//
// Result codes of the tools and runners: 0 done, 1 unusable arguments or the
// PDF could not be opened, 2 the output file could not be opened, 99 an
// unknown paper name, an EPS or form request over several pages, or no text
// encoding (for the text tool also unusable arguments).  Nothing here ever
// ends the process.
//
// A job must not run while a PdfDocument is open, nor on two threads at once.
#ifndef VEXIL_API_CONVERSION_JOB_H
#define VEXIL_API_CONVERSION_JOB_H

#include "api/secret_string.h"

#include <stdio.h>

#include <optional>
#include <string>

class PDFDoc;

namespace vexil {

class PdfReader;

// PostScript level codes (psLevel).
enum {
    PS_LEVEL1 = 1,
    PS_LEVEL1_SEP = 2,
    PS_LEVEL2 = 3,
    PS_LEVEL2_SEP = 4,
    PS_LEVEL3 = 5,
    PS_LEVEL3_SEP = 6,
    PS_EPS = 7,
    PS_FORM = 8
};

// PostScript job option codes.
enum {
    PS_OPT_INPUT_FILE = 3301,
    PS_OPT_OUTPUT_FILE = 3302,
    PS_OPT_LEVEL = 3303,
    PS_OPT_PAPER = 3304,
    PS_OPT_PAGE_RANGE = 3305,
    PS_OPT_OWNER_PASSWORD = 3306,
    PS_OPT_USER_PASSWORD = 3307,
    PS_OPT_EXPAND = 3308,
    PS_OPT_SHRINK = 3309,
    PS_OPT_CENTER = 3310,
    PS_OPT_DUPLEX = 3311,
    PS_OPT_PROGRESS = 3312,
    PS_OPT_PROGRESS_ALT = 3399
};

// Text job option codes.
enum {
    TEXT_OPT_INPUT_FILE = 3321,
    TEXT_OPT_OUTPUT_FILE = 3322,
    TEXT_OPT_OWNER_PASSWORD = 3323,
    TEXT_OPT_USER_PASSWORD = 3324,
    TEXT_OPT_PAGE_RANGE = 3325,
    TEXT_OPT_LAYOUT = 3326,
    TEXT_OPT_PAGE_BREAKS = 3327,
    TEXT_OPT_PROGRESS = 3328
};

// Text layout codes (TEXT_OPT_LAYOUT).
enum { TEXT_LAYOUT_PHYSICAL = 1, TEXT_LAYOUT_READING = 2, TEXT_LAYOUT_RAW = 3 };

// Capacity of a runner's argument vector.
#define PS_MAX_ARGS 1024

// The tool result codes.
enum { CONV_OK = 0, CONV_BAD_INPUT = 1, CONV_BAD_OUTPUT = 2, CONV_REFUSED = 99 };

// The job owns its texts: a file name is empty until one is given, a paper
// name or a password absent; passwords are wiped when replaced and when the
// job is freed.  The progress integers are the caller's.
struct ConversionJob {
    // PostScript job
    std::string psInput;
    std::string psOutput;
    int psLevel = PS_LEVEL2;
    std::optional<std::string> paperName;
    int paperWidth = 0;
    int paperHeight = 0;
    int psFirstPage = 0;
    int psLastPage = 0;
    SecretString psOwnerPassword;
    SecretString psUserPassword;
    int expand = 0;
    int shrink = 1;
    int center = 1;
    int duplex = 0;
    int *psCurrentPage = nullptr;
    // text job
    std::string textInput;
    std::string textOutput;
    SecretString textOwnerPassword;
    SecretString textUserPassword;
    int *textCurrentPage = nullptr;
    int textFirstPage = 0;
    int textLastPage = 0;
    int layout = 1;
    int raw = 0;
    int noPageBreaks = 0;
};

ConversionJob *newConversionJob();
int isConversionJob(const ConversionJob *job);
void freeConversionJob(ConversionJob *job);

// Option setters: (job, code, text, num1, num2) -> 1 accepted, 0 rejected.
// The progress codes take the address of the caller's int through `ptr`
// (an int cannot hold a pointer here); num1 is not used for them.
int setPsOption(ConversionJob *job, int code, const char *text, int num1, int num2);
int setTextOption(ConversionJob *job, int code, const char *text, int num1, int num2);
// The progress codes (PS_OPT_PROGRESS, PS_OPT_PROGRESS_ALT, TEXT_OPT_PROGRESS)
// with the caller's integer; null clears it.  1 accepted, 0 another code.
int setProgressOption(ConversionJob *job, int code, int *currentPage);

// A PDF the caller holds open already (read-only, opened without passwords)
// under the name `path`: the PostScript tool converts it instead of opening
// the file again when its PDF argument is exactly that name and it was given
// no passwords.  It stays the caller's.
struct OpenPdf {
    const char *path;
    PdfReader *reader;
};

int runPdfToPs(ConversionJob *job, const OpenPdf *openPdf = nullptr);
int runPdfToText(ConversionJob *job);

// Appends the blank-separated words of text to argv (each a fresh copy of at
// most 10239 characters; never beyond PS_MAX_ARGS entries) and returns the
// new count; a null text returns argc.
int splitArguments(char **argv, int argc, const char *text);

// The tools: argv[0] is the program name (may be empty); argv is reordered.
int pdfToPsMain(int argc, char **argv, int *currentPage);
// pdfToPsMain, given a PDF the caller holds open (see OpenPdf; null: none).
int pdfToPsMainOpen(int argc, char **argv, int *currentPage, const OpenPdf *openPdf);
int pdfToTextMain(int argc, char **argv, int *currentPage);

// Paper sizes of the PostScript tool's "-paper" option (names compared
// exactly): 1 with the size in points (-1 x -1 for "match"/"original"), 0
// for an unknown name.
int psPaperSize(const char *name, int *width, int *height);

// The job-running half of the PdfToPs export, given page 1's displayed
// size: paperType 0 first page's size, 1..12 the named papers, 13 paperWidth x paperHeight (both > 0, else the
// first page's size), other: the job's default paper.  Returns the job's
// result code (1 when no job could be made).  openPdf, when given, is the
// PDF already open (see OpenPdf).
int runPsExportJob(const char *pdfPath, const char *psPath, int psLevel, int paperType, int paperWidth, int paperHeight,
                   int expand, int shrink, int center, int duplex, int firstPageWidth, int firstPageHeight,
                   const OpenPdf *openPdf = nullptr);
// The PdfToText export in one open of the file: every page's text as the
// text job writes it, refused (0, no output) where the file is not a regular
// file, needs a password or has no pages; 1 when the text was written.
int pdfToTextExport(const char *pdfPath, const char *textPath, int layoutMode, int pageBreaks);

}  // namespace vexil

#endif
