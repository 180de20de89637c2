// RC4 (ARCFOUR) stream cipher.

#include "pdfw_crypto.h"

extern "C" {

void pdfw_rc4_init(pdfw_rc4_state *st, int keylen, const unsigned char *key)
{
    if (!st)
        return;
    st->x = 0;
    st->y = 0;
    int *S = st->S;
    // The identity permutation is written first, so a missing key still leaves a usable record.
    for (int i = 0; i < 256; ++i)
        S[i] = i;
    if (!key || keylen < 1)
        return;

    int j = 0;
    int k = 0;
    // Each of the 256 swaps takes the next key byte, wrapping k. A 5-byte key is read through 51
    // times, plus key[0] once more.
    for (int i = 0; i < 256; ++i) {
        const int t = S[i];
        j = (j + t + key[k]) & 0xff;
        S[i] = S[j];
        S[j] = t;
        if (++k >= keylen)
            k = 0;
    }
}

void pdfw_rc4_process(pdfw_rc4_state *st, unsigned length, const unsigned char *in, unsigned char *out)
{
    if (!st || !in || !out || length == 0)
        return;
    // Indices are masked on every use, so a damaged record cannot reach
    // outside S.
    unsigned x = static_cast<unsigned>(st->x) & 0xff;
    unsigned y = static_cast<unsigned>(st->y) & 0xff;
    int *S = st->S;
    for (unsigned n = 0; n < length; ++n) {
        // Each byte advances x, adds S[x] to y, swaps the two entries and XORs the input with
        // S[(S[x] + S[y]) mod 256].
        x = (x + 1) & 0xff;
        const int sx = S[x];
        y = (y + static_cast<unsigned>(sx)) & 0xff;
        const int sy = S[y];
        S[x] = sy;
        S[y] = sx;
        out[n] = static_cast<unsigned char>(in[n] ^ S[static_cast<unsigned>(sx + sy) & 0xff]);
    }
    // x and y are stored back so that the next call continues the same key stream.
    st->x = static_cast<int>(x);
    st->y = static_cast<int>(y);
}

}  // extern "C"
