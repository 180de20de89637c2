// MD5 message digest (RFC 1321).

#include "pdfw_crypto.h"

#include <string.h>

namespace {

// Per-round shift amounts.
constexpr int S11 = 7, S12 = 12, S13 = 17, S14 = 22;
// Each round cycles through its four shifts, one per step position, so the same four values repeat
// every four steps.
constexpr int S21 = 5, S22 = 9, S23 = 14, S24 = 20;
constexpr int S31 = 4, S32 = 11, S33 = 16, S34 = 23;
constexpr int S41 = 6, S42 = 10, S43 = 15, S44 = 21;

// n is always one of the shift constants, from 4 to 23, so neither shift reaches 32.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Each step adds the round function, one message word and a step constant to a, rotates the sum
// left by s and adds b. All of this wraps modulo 2^32, as uint32_t arithmetic does.
inline void FF(uint32_t &a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac)
{
    a += F(b, c, d) + x + ac;
    a = rotl(a, s) + b;
}
inline void GG(uint32_t &a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac)
{
    a += G(b, c, d) + x + ac;
    a = rotl(a, s) + b;
}
inline void HH(uint32_t &a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac)
{
    a += H(b, c, d) + x + ac;
    a = rotl(a, s) + b;
}
inline void II(uint32_t &a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac)
{
    a += I(b, c, d) + x + ac;
    a = rotl(a, s) + b;
}

// Padding is one 0x80 byte followed by zeros. The other 63 entries are zero-initialised.
const unsigned char kPadding[64] = {0x80};

// Reads four bytes as a little-endian word whatever the host byte order, so digests match across
// platforms.
inline uint32_t loadLE32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
        (static_cast<uint32_t>(p[3]) << 24);
}

// Declared ahead so that the exported wrapper above its definition can call it.
void transformBlock(uint32_t state[4], const unsigned char block[64]);

}  // namespace

extern "C" {

void pdfw_md5_init(pdfw_md5_state *ctx)
{
    if (!ctx)
        return;
    ctx->count[0] = 0;
    ctx->count[1] = 0;
    ctx->state[0] = 0x67452301u;
    ctx->state[1] = 0xefcdab89u;
    ctx->state[2] = 0x98badcfeu;
    ctx->state[3] = 0x10325476u;
    memset(ctx->buffer, 0, sizeof ctx->buffer);
}

void pdfw_md5_encode(unsigned char *output, const uint32_t *input, unsigned length)
{
    if (!output || !input)
        return;
    // Only whole words are written. With length 10, j takes 0 and 4, so 8 bytes are written and
    // the last two are left untouched.
    for (unsigned i = 0, j = 0; j + 4 <= length; ++i, j += 4) {
        const uint32_t w = input[i];
        output[j] = static_cast<unsigned char>(w & 0xff);
        output[j + 1] = static_cast<unsigned char>((w >> 8) & 0xff);
        output[j + 2] = static_cast<unsigned char>((w >> 16) & 0xff);
        output[j + 3] = static_cast<unsigned char>((w >> 24) & 0xff);
    }
}

void pdfw_md5_decode(uint32_t *output, const unsigned char *input, unsigned length)
{
    if (!output || !input)
        return;
    // As in encode, a trailing remainder of fewer than 4 bytes is not read.
    for (unsigned i = 0, j = 0; j + 4 <= length; ++i, j += 4) {
        output[i] = loadLE32(&input[j]);
    }
}

void pdfw_md5_transform(uint32_t state[4], const unsigned char block[64])
{
    if (!state || !block)
        return;
    transformBlock(state, block);
}

}  // extern "C"

namespace {

// The block function proper; kept internal so that the update loop calls it
// directly rather than through the exported symbol.
void transformBlock(uint32_t state[4], const unsigned char block[64])
{
    // Works on copies so that the final additions feed the block's incoming chaining value forward
    // into the result.
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = loadLE32(block + 4 * i);

    // Round 1
    FF(a, b, c, d, x[0], S11, 0xd76aa478u);
    // The four variables rotate roles from step to step. The first argument is the one updated, in
    // the order a, d, c, b, repeating every four steps.
    FF(d, a, b, c, x[1], S12, 0xe8c7b756u);
    FF(c, d, a, b, x[2], S13, 0x242070dbu);
    FF(b, c, d, a, x[3], S14, 0xc1bdceeeu);
    FF(a, b, c, d, x[4], S11, 0xf57c0fafu);
    FF(d, a, b, c, x[5], S12, 0x4787c62au);
    FF(c, d, a, b, x[6], S13, 0xa8304613u);
    FF(b, c, d, a, x[7], S14, 0xfd469501u);
    FF(a, b, c, d, x[8], S11, 0x698098d8u);
    FF(d, a, b, c, x[9], S12, 0x8b44f7afu);
    FF(c, d, a, b, x[10], S13, 0xffff5bb1u);
    FF(b, c, d, a, x[11], S14, 0x895cd7beu);
    FF(a, b, c, d, x[12], S11, 0x6b901122u);
    FF(d, a, b, c, x[13], S12, 0xfd987193u);
    FF(c, d, a, b, x[14], S13, 0xa679438eu);
    FF(b, c, d, a, x[15], S14, 0x49b40821u);

    // Round 2
    GG(a, b, c, d, x[1], S21, 0xf61e2562u);
    // Round 2 reads the words in the order (1 + 5i) mod 16, round 3 in (5 + 3i) mod 16 and round 4
    // in 7i mod 16.
    GG(d, a, b, c, x[6], S22, 0xc040b340u);
    GG(c, d, a, b, x[11], S23, 0x265e5a51u);
    GG(b, c, d, a, x[0], S24, 0xe9b6c7aau);
    GG(a, b, c, d, x[5], S21, 0xd62f105du);
    GG(d, a, b, c, x[10], S22, 0x02441453u);
    GG(c, d, a, b, x[15], S23, 0xd8a1e681u);
    GG(b, c, d, a, x[4], S24, 0xe7d3fbc8u);
    GG(a, b, c, d, x[9], S21, 0x21e1cde6u);
    GG(d, a, b, c, x[14], S22, 0xc33707d6u);
    GG(c, d, a, b, x[3], S23, 0xf4d50d87u);
    GG(b, c, d, a, x[8], S24, 0x455a14edu);
    GG(a, b, c, d, x[13], S21, 0xa9e3e905u);
    GG(d, a, b, c, x[2], S22, 0xfcefa3f8u);
    GG(c, d, a, b, x[7], S23, 0x676f02d9u);
    GG(b, c, d, a, x[12], S24, 0x8d2a4c8au);

    // Round 3
    HH(a, b, c, d, x[5], S31, 0xfffa3942u);
    HH(d, a, b, c, x[8], S32, 0x8771f681u);
    HH(c, d, a, b, x[11], S33, 0x6d9d6122u);
    HH(b, c, d, a, x[14], S34, 0xfde5380cu);
    HH(a, b, c, d, x[1], S31, 0xa4beea44u);
    HH(d, a, b, c, x[4], S32, 0x4bdecfa9u);
    HH(c, d, a, b, x[7], S33, 0xf6bb4b60u);
    HH(b, c, d, a, x[10], S34, 0xbebfbc70u);
    HH(a, b, c, d, x[13], S31, 0x289b7ec6u);
    HH(d, a, b, c, x[0], S32, 0xeaa127fau);
    HH(c, d, a, b, x[3], S33, 0xd4ef3085u);
    HH(b, c, d, a, x[6], S34, 0x04881d05u);
    HH(a, b, c, d, x[9], S31, 0xd9d4d039u);
    HH(d, a, b, c, x[12], S32, 0xe6db99e5u);
    HH(c, d, a, b, x[15], S33, 0x1fa27cf8u);
    HH(b, c, d, a, x[2], S34, 0xc4ac5665u);

    // Round 4
    II(a, b, c, d, x[0], S41, 0xf4292244u);
    II(d, a, b, c, x[7], S42, 0x432aff97u);
    II(c, d, a, b, x[14], S43, 0xab9423a7u);
    II(b, c, d, a, x[5], S44, 0xfc93a039u);
    II(a, b, c, d, x[12], S41, 0x655b59c3u);
    II(d, a, b, c, x[3], S42, 0x8f0ccc92u);
    II(c, d, a, b, x[10], S43, 0xffeff47du);
    II(b, c, d, a, x[1], S44, 0x85845dd1u);
    II(a, b, c, d, x[8], S41, 0x6fa87e4fu);
    II(d, a, b, c, x[15], S42, 0xfe2ce6e0u);
    II(c, d, a, b, x[6], S43, 0xa3014314u);
    II(b, c, d, a, x[13], S44, 0x4e0811a1u);
    II(a, b, c, d, x[4], S41, 0xf7537e82u);
    II(d, a, b, c, x[11], S42, 0xbd3af235u);
    II(c, d, a, b, x[2], S43, 0x2ad7d2bbu);
    II(b, c, d, a, x[9], S44, 0xeb86d391u);

    // The sums wrap modulo 2^32 and become the chaining value for the next block.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

extern "C" {

void pdfw_md5_update(pdfw_md5_state *ctx, const unsigned char *input, unsigned length)
{
    // A null record, null input or zero length returns before the bit count is touched.
    if (!ctx || !input || length == 0)
        return;

    // Bytes already waiting in the buffer.
    unsigned index = static_cast<unsigned>((ctx->count[0] >> 3) & 0x3f);

    // Bit count: 64 bits across two words, the low word first.
    const uint32_t bitsLow = static_cast<uint32_t>(length) << 3;
    // Shifting left by 3 loses the top three bits of length. Those bits are added to the high word
    // by the >> 29 below, together with a carry taken when the low word wraps.
    ctx->count[0] += bitsLow;
    // An unsigned wrap shows as a sum smaller than the value just added.
    if (ctx->count[0] < bitsLow)
        ctx->count[1]++;
    ctx->count[1] += static_cast<uint32_t>(length) >> 29;

    // Example: with 60 bytes buffered and length 10, partLen is 4. Four bytes complete the buffer,
    // which is transformed. The loop does not run because only 6 bytes remain, and those 6 go to
    // the start of the buffer.
    const unsigned partLen = 64 - index;
    unsigned i = 0;
    if (length >= partLen) {
        memcpy(&ctx->buffer[index], input, partLen);
        transformBlock(ctx->state, ctx->buffer);
        // Whole 64-byte blocks are hashed straight from the input without being copied.
        for (i = partLen; length - i >= 64; i += 64)
            transformBlock(ctx->state, &input[i]);
        index = 0;
    }
    // Leftovers of fewer than 64 bytes wait in the buffer for the next update or for final.
    if (length > i)
        memcpy(&ctx->buffer[index], &input[i], length - i);
}

void pdfw_md5_final(unsigned char digest[16], pdfw_md5_state *ctx)
{
    if (!ctx)
        return;
    unsigned char bits[8];
    // The length is captured before padding, because the padding updates also advance count.
    pdfw_md5_encode(bits, ctx->count, 8);

    // Pad to 56 mod 64, then append the original length.
    const unsigned index = static_cast<unsigned>((ctx->count[0] >> 3) & 0x3f);
    // Pads so that exactly 8 bytes remain before a block edge. Index 55 takes 1 byte and index 56
    // a full 64. Index 60 takes 60, reaching 120, which is 56 mod 64.
    const unsigned padLen = (index < 56) ? (56 - index) : (120 - index);
    pdfw_md5_update(ctx, kPadding, padLen);
    // After the 8 length bytes the buffer is empty and the last block has been transformed.
    pdfw_md5_update(ctx, bits, 8);

    // A null digest skips the output, but the record is still zeroed below.
    if (digest)
        pdfw_md5_encode(digest, ctx->state, 16);

    // Callers rely on the record being all zero afterwards.
    pdfw_secure_zero(ctx, sizeof *ctx);
}

}  // extern "C"
