// The PDF output: the document drawn by the direct PDF device, or, where
// that device does not draw it whole (or RENDAK_PDF=cairo asks for it), by
// the cairo device on cairo's PDF surface.
#ifndef RENDAK_RUN_PDF_OUTPUT_H
#define RENDAK_RUN_PDF_OUTPUT_H

#include <string>

namespace rendak {

struct Options;
class XpsInterpreter;

// Writes the document as the PDF file opt.output: 0, or a result with
// `error` (3 for what the document holds, 4 for the output, 5 for memory).
// With RENDAK_PDF_EXPLAIN set, why the direct device gave the document to
// cairo goes to the standard error.
int write_pdf(const Options &opt, XpsInterpreter &x, std::string &error);

}  // namespace rendak

#endif
