/*
 * vexil PDF writer: the Standard security handler (ISO 32000-1, 7.6.3,
 * revisions 2, 3 and 4): set-up of a document's encryption, the owner and
 * user entries, the file key and the Encrypt dictionary.
 *
 * The handler's own steps, the per-object keys and ciphers, and the
 * output's encryption stages are the writer's own.
 */
#ifndef PDFW_SECURITY_H
#define PDFW_SECURITY_H

#include "pdfw_export.h"

PDFW_EXTERN_C_BEGIN

struct pdfw_context;

/* Sets up encryption for the document being written (call it after the
 * output is open and the information texts are set, before the first page).
 *   mode         PDFW_ENCRYPT_NONE (switches encryption off),
 *                PDFW_ENCRYPT_AES, or any other value for RC4
 *   permissions  grant bits: 4 print, 8 modify, 16 copy, 32 annotate,
 *                256 fill forms, 512 extract for accessibility,
 *                1024 assemble, 2048 print in high quality
 *   key_length   5 (40-bit RC4) or 16 (128-bit RC4; AES always uses 16)
 *   owner, user  passwords taken as bytes, at most 32 are used; null is
 *                the empty password.  An empty owner password is replaced
 *                by the user password.
 * Encryption stays on for the rest of the document, also at compression
 * level 0 (bodies are then stored encrypted but not compressed).  Keys and
 * passwords are wiped when the document's tables are freed. */
PDFW_API void pdfw_set_encryption(struct pdfw_context *ctx, int mode, int permissions, int key_length,
                                  const char *owner, const char *user);

PDFW_EXTERN_C_END

#endif
