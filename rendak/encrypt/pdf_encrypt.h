// The entry point of the module rendak-encrypt.so, which the helper loads
// (dlopen) only when a PDF is to be encrypted: the module brings libqpdf
// and the libraries below it, which a conversion without encryption does
// not need to load.
#ifndef RENDAK_PDF_ENCRYPT_H
#define RENDAK_PDF_ENCRYPT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#define RENDAK_ENCRYPT_EXPORT __attribute__((visibility("default")))

// File name of the module, beside the helper program.
#define RENDAK_ENCRYPT_MODULE "rendak-encrypt.so"
#define RENDAK_ENCRYPT_SYMBOL "rendak_encrypt_pdf"

extern "C" {

// Writes the PDF in [pdf, pdf + size) to `out` (not closed) with the
// standard security handler, revision 3 (RC4, `key_bits` 40 or 128, P entry
// `p`, metadata encrypted), a classic cross-reference table and no object
// streams.  An empty owner password means the user password serves as both.
// Returns 1, or 0 with a message (never holding a password) in `error`.
typedef int RendakEncryptPdf(const char *pdf, size_t size, int key_bits, int32_t p, const char *owner_password,
                             const char *user_password, FILE *out, char *error, size_t error_size);

RENDAK_ENCRYPT_EXPORT RendakEncryptPdf rendak_encrypt_pdf;
}

#endif
