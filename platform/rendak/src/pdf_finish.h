// Final form of the PDF: the classic cross-reference table without object
// streams that the PDF library can append incremental updates to, and the
// standard security handler (revision 3, RC4) when asked for.
#ifndef RENDAK_PDF_FINISH_H
#define RENDAK_PDF_FINISH_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace rendak {

struct PdfSecurity {
    bool enabled = false;
    int key_bits = 128;  // 40 or 128
    int32_t p = 0;  // the P entry (see permission_value)
    std::string owner_password;
    std::string user_password;
};

// Joins the pages of the PDFs held in `parts`, in order, into one PDF written
// to `out` (not closed).  Returns false with a message (never holding a
// password) on failure.
bool finish_pdf(const std::vector<std::string> &parts, const PdfSecurity &security, FILE *out, std::string &error);

}  // namespace rendak

#endif
