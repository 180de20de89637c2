/*
 * vexil PDF writer: the Standard security handler (ISO 32000-1, 7.6.3,
 * revisions 2, 3 and 4): set-up of a document's encryption, the owner and
 * user entries, the file key and the Encrypt dictionary.
 *
 * The ciphers under the per-object keys (pdfw_init_object_rc4,
 * pdfw_rc4_crypt, pdfw_aes_encrypt, pdfw_make_aes_iv, pdfw_make_document_id)
 * are declared in pdfw.h; the output's encryption stages that use them
 * (installed in the context when a document is reset, asked through
 * pdfw_crypt_stage_of) in pdfw_internal.h.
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

/* The steps of the set-up, over the context's security state. */
/* O from the owner (or, when empty, the user) password and the user password. */
PDFW_API void pdfw_compute_owner_key(struct pdfw_context *ctx);
/* The file key from a user password (null: the stored one), O, P and the
 * first identifier element. */
PDFW_API void pdfw_compute_file_key(struct pdfw_context *ctx, const char *user);
/* The file key and U for revision 2 (40-bit keys). */
PDFW_API void pdfw_compute_user_key_r2(struct pdfw_context *ctx);
/* The file key and U for revisions 3 and 4 (U's last 16 bytes are zero). */
PDFW_API void pdfw_compute_user_key_r3(struct pdfw_context *ctx);

/* Writes the Encrypt dictionary as a new object (its number is kept for
 * the trailer); in AES mode through pdfw_write_aes_encrypt_dict. */
PDFW_API void pdfw_write_encrypt_dict(struct pdfw_context *ctx);
void pdfw_write_aes_encrypt_dict(struct pdfw_context *ctx);

PDFW_EXTERN_C_END

#ifdef __cplusplus
/* Internal to the library. */

/* The handler revision in effect: the explicit one when set, else 4 for
 * AES, 3 for 16-byte RC4 keys and 2 for 5-byte keys. */
int pdfw_security_revision(const struct pdfw_context *ctx);

/* Recomputes O, the file key and U under another revision (3 with a 5-byte
 * key gives a 40-bit revision-3 file); 0 returns to the default. */
void pdfw_set_security_revision(struct pdfw_context *ctx, int revision);

/* Wipes the keys and passwords and switches encryption off. */
void pdfw_clear_security(struct pdfw_context *ctx);

/* The document-level module: writes the Encrypt dictionary as the last
 * object of a new file and wipes the keys when the tables are freed. */
extern const struct pdfw_module pdfw_security_module;
#endif

#endif
