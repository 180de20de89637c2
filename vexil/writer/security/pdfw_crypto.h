/* Digest and cipher primitives of the PDF writer: MD5 (RFC 1321), the RC4
 * stream cipher, the Rijndael/AES block cipher and the secure random source
 * used for initialisation vectors (their records and secure wiping:
 * core/pdfw_cipher_state.h).  Internal to the security module and the
 * document core. */
#ifndef PDFW_CRYPTO_H
#define PDFW_CRYPTO_H

#include <stddef.h>
#include <stdint.h>

#include "pdfw_cipher_state.h"

PDFW_EXTERN_C_BEGIN

/* ------------------------------------------------------------------ MD5 */

void pdfw_md5_init(pdfw_md5_state *state);
/* Appends length bytes; a length of 0 (or a null input) changes nothing. */
void pdfw_md5_update(pdfw_md5_state *state, const unsigned char *input, unsigned length);
/* Pads, writes the 16-byte digest and then zeroes the whole record. */
void pdfw_md5_final(unsigned char digest[16], pdfw_md5_state *state);
/* The block function: folds one 64-byte block into the chaining words. */
void pdfw_md5_transform(uint32_t state[4], const unsigned char block[64]);
/* Words to little-endian bytes; length counts bytes (a multiple of 4). */
void pdfw_md5_encode(unsigned char *output, const uint32_t *input, unsigned length);
/* Little-endian bytes to words; length counts bytes (a multiple of 4). */
void pdfw_md5_decode(uint32_t *output, const unsigned char *input, unsigned length);

/* ------------------------------------------------------------------ RC4 */

/* Key schedule; key bytes are used cyclically, so any length from 1 to 256
 * works. A null key or a length below 1 gives the unkeyed identity
 * permutation. */
void pdfw_rc4_init(pdfw_rc4_state *state, int keylen, const unsigned char *key);
/* XORs length bytes with the key stream; in may equal out. Successive calls
 * continue one stream. */
void pdfw_rc4_process(pdfw_rc4_state *state, unsigned length, const unsigned char *in, unsigned char *out);

/* ------------------------------------------------- wiping and randomness */

/* Fills n bytes from the secure random source; 1 on success, 0 on failure
 * (out is then not to be used). */
int pdfw_random_bytes(unsigned char *out, size_t n);

/* Source callback: fills n bytes at out, returns 1 on success, 0 on failure. */
typedef int (*pdfw_random_source_fn)(void *opaque, unsigned char *out, size_t n);

/* Replaces the random source (for tests: a fixed initialisation vector);
 * a null fn restores the system source. */
void pdfw_set_random_source(pdfw_random_source_fn fn, void *opaque);

PDFW_EXTERN_C_END

#ifdef __cplusplus

/* Rijndael block cipher, encryption direction only. AES is the case of a
 * 16-byte block; keys and blocks may each be 16, 24 or 32 bytes. Internal to
 * the writer: created with new, deleted through the virtual destructor. */
class AesCipher {
public:
    enum { MODE_ECB = 0, MODE_CBC = 1, MODE_CFB = 2 };
    enum { MAX_ROUNDS = 14, MAX_BLOCK_WORDS = 8, MAX_BLOCK = 32 };

    AesCipher();
    virtual ~AesCipher();

    AesCipher(const AesCipher &) = delete;
    AesCipher &operator=(const AesCipher &) = delete;

    /* keyLength and blockLength are 16, 24 or 32. A null key or any other
     * length leaves the object unchanged and returns false. A null chain
     * stands for an all-zero chaining block. */
    bool makeKey(const unsigned char *key, const unsigned char *chain, int keyLength, int blockLength);

    /* One block of blockLength bytes; in may equal out. Nothing happens
     * while the key is not ready. */
    void encryptBlock(const unsigned char *in, unsigned char *out);
    /* Table-driven path for 16-byte blocks; does nothing for other block
     * lengths or while the key is not ready. */
    void encryptBlock128(const unsigned char *in, unsigned char *out);

    /* Encrypts length bytes (a whole number of blocks) in mode MODE_CBC,
     * MODE_CFB (whole blocks) or, for any other value, ECB. The running
     * chaining block carries over from call to call; in may equal out.
     * Does nothing when not ready, or length is 0 or not a whole number of
     * blocks. */
    void encrypt(const unsigned char *in, unsigned char *out, unsigned length, int mode);

    bool isReady() const { return m_ready != 0; }
    int keyLength() const { return m_keyLength; }
    int blockLength() const { return m_blockLength; }
    int rounds() const { return m_rounds; }

protected:
    /* Byte-oriented path valid for every block length (used for 24- and
     * 32-byte blocks). */
    void encryptBlockGeneric(const unsigned char *in, unsigned char *out) const;

private:
    unsigned char m_ready;
    uint32_t m_roundKeys[MAX_ROUNDS + 1][MAX_BLOCK_WORDS];
    int m_keyLength;
    int m_blockLength;
    int m_rounds;
    unsigned char m_chain0[MAX_BLOCK];
    unsigned char m_chain[MAX_BLOCK];
};

#endif /* __cplusplus */

#endif /* PDFW_CRYPTO_H */
