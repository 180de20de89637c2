// Final form of the PDF: the classic cross-reference table without object
// streams that the PDF library can append incremental updates to (cairo's
// file has it), and the standard security handler (revision 3, RC4) when
// asked for, written by the module rendak-encrypt.so beside the program
// (see pdf_encrypt.h), loaded only then.
#ifndef RENDAK_DEVICE_PDF_FINISH_H
#define RENDAK_DEVICE_PDF_FINISH_H

#include <cstdio>
#include <string>

#include "pdf_security.h"

namespace rendak {

// Writes the PDF that cairo made, held in `pdf` (which may be changed), to
// `out` (not closed), encrypted when `security` asks for it.  Returns false
// with a message (never holding a password) on failure.
bool finish_pdf(std::string &pdf, const PdfSecurity &security, FILE *out, std::string &error);

}  // namespace rendak

#endif
