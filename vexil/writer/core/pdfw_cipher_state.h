/*
 * vexil PDF writer: the records of the digest and cipher primitives that the
 * context and its output hold (the primitives themselves are the security
 * module's, security/pdfw_crypto.h), and the wiping of secrets.  Internal.
 */
#ifndef PDFW_CIPHER_STATE_H
#define PDFW_CIPHER_STATE_H

#include <stddef.h>
#include <stdint.h>

#include "pdfw_export.h"

PDFW_EXTERN_C_BEGIN

/* MD5 context. Valid between pdfw_md5_init and pdfw_md5_final; final zeroes
 * the whole record, so a record updated again without init carries on from
 * all-zero chaining words and count (the document digest relies on that). */
typedef struct pdfw_md5_state {
    uint32_t state[4]; /* chaining words A, B, C, D */
    uint32_t count[2]; /* message length in bits, low word first */
    unsigned char buffer[64]; /* partial input block */
} pdfw_md5_state;

/* RC4 state: the key stream's two indexes and its permutation. */
typedef struct pdfw_rc4_state {
    int x;
    int y;
    int S[256];
} pdfw_rc4_state;

/* Overwrites n bytes with zeros in a way the compiler may not drop. */
PDFW_API void pdfw_secure_zero(void *p, size_t n);

PDFW_EXTERN_C_END

#endif
