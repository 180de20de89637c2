// Final form of the PDF: the classic cross-reference table without object
// streams that the PDF library can append incremental updates to (cairo's
// file has it), and the standard security handler (revision 3, RC4) when
// asked for, written by the module rendak-encrypt.so beside the program
// (see pdf_encrypt.h), loaded only then.
#ifndef RENDAK_PDF_FINISH_H
#define RENDAK_PDF_FINISH_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace rendak {

struct PdfSecurity {
    bool enabled = false;
    int key_bits = 128;  // 40 or 128
    int32_t p = 0;  // the P entry (see permission_value)
    std::string owner_password;
    std::string user_password;
};

// Writes the PDF that cairo made, held in `pdf` (which may be changed), to
// `out` (not closed), encrypted when `security` asks for it.  Returns false
// with a message (never holding a password) on failure.
bool finish_pdf(std::string &pdf, const PdfSecurity &security, FILE *out, std::string &error);

}  // namespace rendak

#endif
