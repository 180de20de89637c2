// The PDF output: the document drawn by the direct PDF device.
#ifndef RENDAK_RUN_PDF_OUTPUT_H
#define RENDAK_RUN_PDF_OUTPUT_H

#include <string>

namespace rendak {

struct Options;
class XpsInterpreter;

// Writes the document as the PDF file opt.output: 0, or a result with
// `error` (3 for what the document holds, a construct or font the device
// cannot draw among it; 4 for the output; 5 for memory).
int write_pdf(const Options &opt, XpsInterpreter &x, std::string &error);

}  // namespace rendak

#endif
