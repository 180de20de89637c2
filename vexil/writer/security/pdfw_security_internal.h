/*
 * vexil PDF writer: the standard security handler's own steps (the owner
 * and user entries, the file key, the Encrypt dictionary), the per-object
 * keys and ciphers the output's encryption stages use, the handler's
 * revision and its document-level module.  Internal.
 */
#ifndef PDFW_SECURITY_INTERNAL_H
#define PDFW_SECURITY_INTERNAL_H

#include "pdfw.h"
#include "pdfw_security.h"

PDFW_EXTERN_C_BEGIN

/* The steps of the set-up, over the context's security state. */
/* O from the owner (or, when empty, the user) password and the user password. */
void pdfw_compute_owner_key(struct pdfw_context *ctx);
/* The file key from a user password (null: the stored one), O, P and the
 * first identifier element. */
void pdfw_compute_file_key(struct pdfw_context *ctx, const char *user);
/* The file key and U for revision 2 (40-bit keys). */
void pdfw_compute_user_key_r2(struct pdfw_context *ctx);
/* The file key and U for revisions 3 and 4 (U's last 16 bytes are zero). */
void pdfw_compute_user_key_r3(struct pdfw_context *ctx);
/* Writes the Encrypt dictionary as a new object (its number is kept for
 * the trailer); in AES mode through pdfw_write_aes_encrypt_dict. */
void pdfw_write_encrypt_dict(struct pdfw_context *ctx);
void pdfw_write_aes_encrypt_dict(struct pdfw_context *ctx);

/* RC4 under the key of the output's current object. */
void pdfw_init_object_rc4(pdfw_context *ctx);
void pdfw_rc4_crypt(pdfw_context *ctx, const unsigned char *in, int length, unsigned char *out);
/* AES-128 (CBC, a fresh initialisation vector first) of length bytes of
   buffer for the object; *growth grows by the bytes added.  scratch and
   buffer hold length + 32 bytes. */
void pdfw_aes_encrypt(pdfw_context *ctx, int length, unsigned char *scratch, unsigned char *buffer, int object,
                      int generation, int *growth);
/* 16 random bytes. */
int pdfw_make_aes_iv(unsigned char iv[16]);
/* The first file-identifier element (MD5 of the information texts and the
   context's state). */
void pdfw_make_document_id(pdfw_context *ctx);

PDFW_EXTERN_C_END

#ifdef __cplusplus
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
