// Rijndael block cipher (AES for 16-byte blocks), encryption direction.
//
// The S-box and the four round tables of the 16-byte path are computed by
// constexpr code when the library is compiled, so nothing is built at run
// time and the tables are shared read-only data.

#include "pdfw_crypto.h"

#include <string.h>

namespace {

constexpr uint8_t xtime(uint8_t x) { return static_cast<uint8_t>(((x << 1) & 0xff) ^ ((x & 0x80) ? 0x1b : 0x00)); }

constexpr uint8_t rotl8(uint8_t x, int n) { return static_cast<uint8_t>(((x << n) | (x >> (8 - n))) & 0xff); }

constexpr uint32_t rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

struct Tables {
    uint8_t sbox[256];
    uint32_t te[4][256];
};

constexpr Tables buildTables()
{
    Tables t {};
    // S-box: multiplicative inverse in GF(2^8) followed by the affine map.
    // p walks the powers of the generator 3 while q walks the powers of its
    // inverse, so q is always the inverse of p.
    uint8_t p = 1, q = 1;
    do {
        p = static_cast<uint8_t>(p ^ xtime(p));
        q = static_cast<uint8_t>(q ^ (q << 1));
        q = static_cast<uint8_t>(q ^ (q << 2));
        q = static_cast<uint8_t>(q ^ (q << 4));
        if (q & 0x80)
            q = static_cast<uint8_t>(q ^ 0x09);
        const uint8_t s = static_cast<uint8_t>(q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^ rotl8(q, 4));
        t.sbox[p] = static_cast<uint8_t>(s ^ 0x63);
    } while (p != 1);
    t.sbox[0] = 0x63;

    // Round tables: SubBytes, ShiftRows and MixColumns of one byte position
    // folded into a 32-bit column (most significant byte = row 0).
    for (int i = 0; i < 256; ++i) {
        const uint8_t s = t.sbox[i];
        const uint8_t s2 = xtime(s);
        const uint8_t s3 = static_cast<uint8_t>(s2 ^ s);
        const uint32_t w = (static_cast<uint32_t>(s2) << 24) | (static_cast<uint32_t>(s) << 16) |
            (static_cast<uint32_t>(s) << 8) | static_cast<uint32_t>(s3);
        t.te[0][i] = w;
        t.te[1][i] = rotr32(w, 8);
        t.te[2][i] = rotr32(w, 16);
        t.te[3][i] = rotr32(w, 24);
    }
    return t;
}

constexpr Tables kTables = buildTables();

// Sanity checks on the generated tables (values from the published S-box).
static_assert(kTables.sbox[0x00] == 0x63 && kTables.sbox[0x01] == 0x7c, "S-box");
static_assert(kTables.sbox[0x53] == 0xed && kTables.sbox[0xff] == 0x16, "S-box");
static_assert(kTables.te[0][0x00] == 0xc66363a5u, "round table");

inline uint32_t loadBE32(const unsigned char *p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
        (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline void storeBE32(unsigned char *p, uint32_t w)
{
    p[0] = static_cast<unsigned char>(w >> 24);
    p[1] = static_cast<unsigned char>(w >> 16);
    p[2] = static_cast<unsigned char>(w >> 8);
    p[3] = static_cast<unsigned char>(w);
}

inline uint32_t subWord(uint32_t w)
{
    const uint8_t *S = kTables.sbox;
    return (static_cast<uint32_t>(S[(w >> 24) & 0xff]) << 24) | (static_cast<uint32_t>(S[(w >> 16) & 0xff]) << 16) |
        (static_cast<uint32_t>(S[(w >> 8) & 0xff]) << 8) | static_cast<uint32_t>(S[w & 0xff]);
}

inline bool validLength(int n) { return n == 16 || n == 24 || n == 32; }

}  // namespace

AesCipher::AesCipher() : m_ready(0), m_roundKeys(), m_keyLength(0), m_blockLength(0), m_rounds(0), m_chain0(), m_chain()
{
}

AesCipher::~AesCipher()
{
    pdfw_secure_zero(m_roundKeys, sizeof m_roundKeys);
    pdfw_secure_zero(m_chain0, sizeof m_chain0);
    pdfw_secure_zero(m_chain, sizeof m_chain);
    m_ready = 0;
}

bool AesCipher::makeKey(const unsigned char *key, const unsigned char *chain, int keyLength, int blockLength)
{
    if (!key || !validLength(keyLength) || !validLength(blockLength))
        return false;

    const int nk = keyLength / 4;
    const int nb = blockLength / 4;
    const int larger = nk > nb ? nk : nb;
    const int rounds = larger + 6;  // 10, 12 or 14
    const int total = nb * (rounds + 1);

    // Key expansion over a flat word array, then laid out per round.
    uint32_t w[(MAX_ROUNDS + 1) * MAX_BLOCK_WORDS];
    for (int i = 0; i < nk; ++i)
        w[i] = loadBE32(key + 4 * i);
    uint8_t rcon = 0x01;
    for (int i = nk; i < total; ++i) {
        uint32_t temp = w[i - 1];
        if (i % nk == 0) {
            temp = subWord((temp << 8) | (temp >> 24)) ^ (static_cast<uint32_t>(rcon) << 24);
            rcon = xtime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            temp = subWord(temp);
        }
        w[i] = w[i - nk] ^ temp;
    }

    memset(m_roundKeys, 0, sizeof m_roundKeys);
    for (int r = 0; r <= rounds; ++r)
        for (int c = 0; c < nb; ++c)
            m_roundKeys[r][c] = w[r * nb + c];
    pdfw_secure_zero(w, sizeof w);

    m_keyLength = keyLength;
    m_blockLength = blockLength;
    m_rounds = rounds;
    memset(m_chain0, 0, sizeof m_chain0);
    if (chain)
        memcpy(m_chain0, chain, static_cast<size_t>(blockLength));
    memcpy(m_chain, m_chain0, sizeof m_chain);
    m_ready = 1;
    return true;
}

void AesCipher::encryptBlock128(const unsigned char *in, unsigned char *out)
{
    if (!m_ready || m_blockLength != 16 || !in || !out)
        return;
    const uint32_t(*Te)[256] = kTables.te;
    const uint8_t *S = kTables.sbox;
    const uint32_t(*rk)[MAX_BLOCK_WORDS] = m_roundKeys;

    uint32_t s0 = loadBE32(in) ^ rk[0][0];
    uint32_t s1 = loadBE32(in + 4) ^ rk[0][1];
    uint32_t s2 = loadBE32(in + 8) ^ rk[0][2];
    uint32_t s3 = loadBE32(in + 12) ^ rk[0][3];

    for (int r = 1; r < m_rounds; ++r) {
        const uint32_t t0 =
            Te[0][s0 >> 24] ^ Te[1][(s1 >> 16) & 0xff] ^ Te[2][(s2 >> 8) & 0xff] ^ Te[3][s3 & 0xff] ^ rk[r][0];
        const uint32_t t1 =
            Te[0][s1 >> 24] ^ Te[1][(s2 >> 16) & 0xff] ^ Te[2][(s3 >> 8) & 0xff] ^ Te[3][s0 & 0xff] ^ rk[r][1];
        const uint32_t t2 =
            Te[0][s2 >> 24] ^ Te[1][(s3 >> 16) & 0xff] ^ Te[2][(s0 >> 8) & 0xff] ^ Te[3][s1 & 0xff] ^ rk[r][2];
        const uint32_t t3 =
            Te[0][s3 >> 24] ^ Te[1][(s0 >> 16) & 0xff] ^ Te[2][(s1 >> 8) & 0xff] ^ Te[3][s2 & 0xff] ^ rk[r][3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }

    // Last round: no MixColumns.
    const uint32_t *last = rk[m_rounds];
    const uint32_t o0 =
        ((static_cast<uint32_t>(S[s0 >> 24]) << 24) | (static_cast<uint32_t>(S[(s1 >> 16) & 0xff]) << 16) |
         (static_cast<uint32_t>(S[(s2 >> 8) & 0xff]) << 8) | static_cast<uint32_t>(S[s3 & 0xff])) ^
        last[0];
    const uint32_t o1 =
        ((static_cast<uint32_t>(S[s1 >> 24]) << 24) | (static_cast<uint32_t>(S[(s2 >> 16) & 0xff]) << 16) |
         (static_cast<uint32_t>(S[(s3 >> 8) & 0xff]) << 8) | static_cast<uint32_t>(S[s0 & 0xff])) ^
        last[1];
    const uint32_t o2 =
        ((static_cast<uint32_t>(S[s2 >> 24]) << 24) | (static_cast<uint32_t>(S[(s3 >> 16) & 0xff]) << 16) |
         (static_cast<uint32_t>(S[(s0 >> 8) & 0xff]) << 8) | static_cast<uint32_t>(S[s1 & 0xff])) ^
        last[2];
    const uint32_t o3 =
        ((static_cast<uint32_t>(S[s3 >> 24]) << 24) | (static_cast<uint32_t>(S[(s0 >> 16) & 0xff]) << 16) |
         (static_cast<uint32_t>(S[(s1 >> 8) & 0xff]) << 8) | static_cast<uint32_t>(S[s2 & 0xff])) ^
        last[3];
    storeBE32(out, o0);
    storeBE32(out + 4, o1);
    storeBE32(out + 8, o2);
    storeBE32(out + 12, o3);
}

void AesCipher::encryptBlockGeneric(const unsigned char *in, unsigned char *out) const
{
    if (!m_ready || !in || !out)
        return;
    const int nb = m_blockLength / 4;
    // Row shifts: 1, 2, 3 for 4- and 6-column blocks; 1, 3, 4 for 8 columns.
    const int shift[4] = {0, 1, nb == 8 ? 3 : 2, nb == 8 ? 4 : 3};
    const uint8_t *S = kTables.sbox;

    // State byte of row r, column c is st[4 * c + r], as the input is laid out.
    // from[i] is the position that ShiftRows moves into position i.
    unsigned char st[MAX_BLOCK];
    unsigned char tmp[MAX_BLOCK];
    unsigned char from[MAX_BLOCK];
    for (int c = 0; c < nb; ++c)
        for (int r = 0; r < 4; ++r)
            from[4 * c + r] = static_cast<unsigned char>(4 * ((c + shift[r]) % nb) + r);
    memcpy(st, in, static_cast<size_t>(m_blockLength));

    auto addRoundKey = [&](int round) {
        for (int c = 0; c < nb; ++c) {
            const uint32_t k = m_roundKeys[round][c];
            st[4 * c] ^= static_cast<unsigned char>(k >> 24);
            st[4 * c + 1] ^= static_cast<unsigned char>(k >> 16);
            st[4 * c + 2] ^= static_cast<unsigned char>(k >> 8);
            st[4 * c + 3] ^= static_cast<unsigned char>(k);
        }
    };
    auto subShift = [&]() {
        for (int i = 0; i < 4 * nb; ++i)
            tmp[i] = S[st[from[i]]];
        memcpy(st, tmp, static_cast<size_t>(m_blockLength));
    };

    addRoundKey(0);
    for (int round = 1; round <= m_rounds; ++round) {
        subShift();
        if (round != m_rounds) {
            for (int c = 0; c < nb; ++c) {
                unsigned char *col = st + 4 * c;
                const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
                const uint8_t all = static_cast<uint8_t>(a0 ^ a1 ^ a2 ^ a3);
                // b_i = a_i ^ all ^ 2 * (a_i ^ a_{i+1})
                col[0] = static_cast<unsigned char>(a0 ^ all ^ xtime(static_cast<uint8_t>(a0 ^ a1)));
                col[1] = static_cast<unsigned char>(a1 ^ all ^ xtime(static_cast<uint8_t>(a1 ^ a2)));
                col[2] = static_cast<unsigned char>(a2 ^ all ^ xtime(static_cast<uint8_t>(a2 ^ a3)));
                col[3] = static_cast<unsigned char>(a3 ^ all ^ xtime(static_cast<uint8_t>(a3 ^ a0)));
            }
        }
        addRoundKey(round);
    }
    memcpy(out, st, static_cast<size_t>(m_blockLength));
    pdfw_secure_zero(st, sizeof st);
    pdfw_secure_zero(tmp, sizeof tmp);
}

void AesCipher::encryptBlock(const unsigned char *in, unsigned char *out)
{
    if (!m_ready)
        return;
    if (m_blockLength == 16)
        encryptBlock128(in, out);
    else
        encryptBlockGeneric(in, out);
}

void AesCipher::encrypt(const unsigned char *in, unsigned char *out, unsigned length, int mode)
{
    if (!m_ready || !in || !out || length == 0)
        return;
    const unsigned bl = static_cast<unsigned>(m_blockLength);
    if (length % bl != 0)
        return;

    for (unsigned off = 0; off < length; off += bl) {
        const unsigned char *src = in + off;
        unsigned char *dst = out + off;
        if (mode == MODE_CBC) {
            for (unsigned i = 0; i < bl; ++i)
                m_chain[i] ^= src[i];
            encryptBlock(m_chain, dst);
            memcpy(m_chain, dst, bl);
        } else if (mode == MODE_CFB) {
            unsigned char ks[MAX_BLOCK];
            encryptBlock(m_chain, ks);
            for (unsigned i = 0; i < bl; ++i)
                dst[i] = static_cast<unsigned char>(ks[i] ^ src[i]);
            memcpy(m_chain, dst, bl);
        } else {
            encryptBlock(src, dst);
        }
    }
}
