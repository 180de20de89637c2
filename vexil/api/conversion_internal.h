// conversion_internal.h - pieces shared by the PostScript and text tools.
#ifndef VEXIL_API_CONVERSION_INTERNAL_H
#define VEXIL_API_CONVERSION_INTERNAL_H

#include <stdio.h>

#include <memory>
#include <string>

class PDFDoc;
class Dict;
class UnicodeMap;

namespace vexil {

class PdfReader;

// The HTML head writers of the text tool: an information string between
// prefix and suffix, mapped through the text encoding (FE FF strings read as
// UTF-16BE); an information date through format, without a leading "D:".
void printInfoString(FILE *file, Dict *infoDict, const char *key, const char *prefix, const char *suffix,
                     const UnicodeMap *encoding);
void printInfoDate(FILE *file, Dict *infoDict, const char *key, const char *format);

namespace conv {

// Holds Poppler's configuration object for one tool run, with the text
// encoding Latin1 and quiet errors.  With no document open the run gets a
// fresh object of its own, deleted at the end, so nothing carries over
// between runs.  Should a document be open after all, its object is shared
// (never deleted under it) and the settings the run changes are put back.
class ToolGlobals {
public:
    explicit ToolGlobals(bool setupFonts);
    ~ToolGlobals();
    ToolGlobals(const ToolGlobals &) = delete;
    ToolGlobals &operator=(const ToolGlobals &) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
    bool shared_ = false;
    std::string savedEncoding_;
    bool savedQuiet_ = true;
};

// Opens a PDF read-only with the passwords (null: none), through the reader
// (a regular file only, opened without blocking; sourceUnchanged tells
// whether it changed while read).  Null when it does not open.
std::unique_ptr<PdfReader> openToolDocument(const char *fileName, const char *ownerPassword, const char *userPassword);

// The limits of one tool run over a reader: the reading's time limit, which
// bounds all the run's work (PdfReader::withinLimits), and the output limit,
// VEXIL_OUTPUT_LIMIT_MB MiB (16 GiB unless set) for everything the run
// writes.  Output past the limit is not written, and the reading is cut:
// Poppler's work ends quickly and the run fails.
class RunLimits {
public:
    explicit RunLimits(PdfReader &reader);
    RunLimits(const RunLimits &) = delete;
    RunLimits &operator=(const RunLimits &) = delete;

    // True while the run is within both limits (checks the time, cheaply).
    bool within();
    // Processor seconds left before the time limit (0 once not within).
    double secondsLeft();
    // Ends the run: the work ahead would take it past its time limit.
    void stop();
    // Counts `bytes` more output; false when the run is not within its
    // limits (reading is cut when these bytes pass the output limit).
    bool spend(size_t bytes);
    // Poppler's abort check for drawing a page: true once `limits` (a
    // RunLimits) is not within.
    static bool abortCheck(void *limits) { return !static_cast<RunLimits *>(limits)->within(); }

private:
    PdfReader &reader_;
    unsigned long long left_;  // bytes the run may still write
    bool outputFull_ = false;
    bool stopped_ = false;
};

// The output name when none is given: the PDF name without a final ".pdf"
// or ".PDF", followed by suffix.
std::string defaultOutputName(const char *pdfName, const char *suffix);

}  // namespace conv

}  // namespace vexil

#endif
