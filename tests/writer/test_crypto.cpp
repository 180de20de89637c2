// Tests of the digest and cipher primitives: MD5, RC4, AES/Rijndael and the
// random source. Expected values come from the published test vectors
// (RFC 1321, RFC 6229, FIPS-197, NIST SP 800-38A and the Rijndael
// known-answer table) rather than from this implementation.

#include "pdfw_crypto.h"

#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/system/hex_digit.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Builds bytes from pairs of hex digits. Any character for which HexDigitValue gives a negative
// value is skipped, so spaces or other separators may sit between digits. A lone digit left at the
// end is dropped, because hi is discarded on return.
Bytes fromHex(const std::string &hex)
{
    Bytes out;
    int hi = -1;
    for (char c : hex) {
        const int v = platform::system::HexDigitValue(c);
        if (v < 0)
            continue;  // separators
        if (hi < 0) {
            hi = v;
        } else {
            // The first digit of a pair is the high nibble: "b2" gives 11 * 16 + 2 = 178.
            out.push_back(static_cast<unsigned char>(hi * 16 + v));
            hi = -1;
        }
    }
    return out;
}

// Writes two lowercase digits per byte, high nibble first, so 0x5a becomes "5a". The expected
// strings in the tables are lowercase, so they can be compared with plain string equality.
std::string toHex(const unsigned char *p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

std::string toHex(const Bytes &b) { return toHex(b.data(), b.size()); }

// Takes the bytes before the terminating NUL, so "" gives an empty vector, which is how the empty
// RFC 1321 message is hashed.
Bytes bytesOf(const char *s) { return Bytes(s, s + strlen(s)); }

// A fixed, non-trivial test message.
Bytes patternBytes(size_t n)
{
    // Byte i is ((i * 131 + 17) >> 1) & 0xff. For i = 0, 1, 2 this gives 8, 74 and 139. The
    // message is fixed, so the stored digests for 1000 bytes stay valid across runs.
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>(((i * 131 + 17) >> 1) & 0xff);
    return b;
}

// Keeps only the low 8 bits of each generator output. std::mt19937 has a sequence fixed by the
// standard, so a given seed gives the same keys and blocks on every platform.
Bytes randomBytes(std::mt19937 &rng, size_t n)
{
    Bytes b(n);
    for (auto &c : b)
        c = static_cast<unsigned char>(rng() & 0xff);
    return b;
}

bool allZero(const void *p, size_t n)
{
    const unsigned char *c = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i)
        if (c[i] != 0)
            return false;
    return true;
}

// ===================================================================== MD5

std::string md5Hex(const Bytes &msg)
{
    // One-shot digest: init, a single update over the whole message, then final. The length is
    // cast to unsigned, which the update call takes.
    pdfw_md5_state st;
    pdfw_md5_init(&st);
    pdfw_md5_update(&st, msg.data(), static_cast<unsigned>(msg.size()));
    unsigned char d[16];
    pdfw_md5_final(d, &st);
    return toHex(d, 16);
}

// One row of the RFC table: a NUL-terminated message and its lowercase hex digest.
struct Md5Case {
    const char *message;
    const char *digest;
};

// RFC 1321, appendix A.5.
const Md5Case kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

// MD5 of patternBytes(1000), computed with an independent MD5.
const char kPattern1000Digest[] = "3b47ed835d21026b00f0b5933e0cc1dd";

// MD5 compression of the padded message "abc" starting from all-zero
// chaining words, computed with an independent MD5 implementation.
const char kAbcFromZeroDigest[] = "c974bc19183bcf1b909e7f07ea1e8fbb";

// SCOPED_TRACE adds the message text to any failure, so a wrong digest names its input.
TEST(Md5, Rfc1321Suite)
{
    for (const auto &c : kRfc1321) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(md5Hex(bytesOf(c.message)), c.digest);
    }
}

// 1000 bytes is 15 full 64-byte blocks plus 40 bytes, so the result depends on several
// compressions and on a partial last block.
TEST(Md5, LongMessage) { EXPECT_EQ(md5Hex(patternBytes(1000)), kPattern1000Digest); }

TEST(Md5, PiecewiseUpdatesMatchOneUpdate)
{
    struct Input {
        Bytes data;
        std::string digest;
    };
    std::vector<Input> inputs;
    for (const auto &c : kRfc1321)
        inputs.push_back({bytesOf(c.message), c.digest});
    inputs.push_back({patternBytes(1000), kPattern1000Digest});

    // The piece sizes surround the 64-byte block size and the 56-byte point where the length field
    // starts in the padded last block. For example, a piece of 63 leaves the buffer one byte short
    // of full after each call. On 1000 bytes that is 15 pieces of 63 and a final piece of 55.
    const unsigned pieces[] = {1, 55, 56, 63, 64, 65};
    for (const auto &in : inputs) {
        for (unsigned piece : pieces) {
            SCOPED_TRACE("length " + std::to_string(in.data.size()) + ", piece " + std::to_string(piece));
            pdfw_md5_state st;
            pdfw_md5_init(&st);
            for (size_t off = 0; off < in.data.size(); off += piece) {
                // The last piece can be shorter than piece. For 1000 bytes in pieces of 64 it is
                // 1000 - 960 = 40.
                const size_t n = std::min<size_t>(piece, in.data.size() - off);
                pdfw_md5_update(&st, in.data.data() + off, static_cast<unsigned>(n));
            }
            unsigned char d[16];
            pdfw_md5_final(d, &st);
            EXPECT_EQ(toHex(d, 16), in.digest);
        }
    }
}

// After 70 bytes, 6 bytes are buffered. Both zero-length calls, one with a null pointer, must
// leave every byte of the record unchanged, buffer included.
TEST(Md5, ZeroLengthUpdateChangesNothing)
{
    pdfw_md5_state st;
    pdfw_md5_init(&st);
    const Bytes msg = patternBytes(70);
    pdfw_md5_update(&st, msg.data(), 70);
    pdfw_md5_state before;
    // The record is snapshotted bytewise because the check compares the whole record, not just the
    // chaining words.
    memcpy(&before, &st, sizeof st);
    pdfw_md5_update(&st, msg.data(), 0);
    pdfw_md5_update(&st, nullptr, 0);
    EXPECT_EQ(memcmp(&before, &st, sizeof st), 0);
}

// Pins the C layout: four 32-bit chaining words take 16 bytes, the two count words take 8 bytes
// starting at 16, and the 64-byte buffer starts at 24, for 16 + 8 + 64 = 88 bytes in total.
TEST(Md5, RecordLayout)
{
    static_assert(std::is_standard_layout<pdfw_md5_state>::value, "C record");
    EXPECT_EQ(offsetof(pdfw_md5_state, state), 0u);
    EXPECT_EQ(offsetof(pdfw_md5_state, count), 16u);
    EXPECT_EQ(offsetof(pdfw_md5_state, buffer), 24u);
    EXPECT_EQ(sizeof(pdfw_md5_state), 88u);
}

// The record is first filled with 0x5a so that the test can tell each checked field was written by
// init rather than found already set.
TEST(Md5, InitSetsRfcChainingWords)
{
    pdfw_md5_state st;
    memset(&st, 0x5a, sizeof st);
    pdfw_md5_init(&st);
    EXPECT_EQ(st.state[0], 0x67452301u);
    EXPECT_EQ(st.state[1], 0xefcdab89u);
    EXPECT_EQ(st.state[2], 0x98badcfeu);
    EXPECT_EQ(st.state[3], 0x10325476u);
    EXPECT_EQ(st.count[0], 0u);
    EXPECT_EQ(st.count[1], 0u);
}

// The count holds bits, not bytes, with count[0] as the low word: 100 bytes gives 800 in count[0]
// and 0 in count[1].
TEST(Md5, BitCountIsLowWordFirstAndCarries)
{
    pdfw_md5_state st;
    pdfw_md5_init(&st);
    const Bytes msg = patternBytes(100);
    pdfw_md5_update(&st, msg.data(), 100);
    EXPECT_EQ(st.count[0], 800u);
    EXPECT_EQ(st.count[1], 0u);

    // A record that has seen 2^29 - 1 bytes (63 of them still buffered):
    // one more byte carries into the high word.
    pdfw_md5_init(&st);
    // 0xfffffff8 bits is 2^32 - 8 bits, or 2^29 - 1 bytes. Adding one byte adds 8 bits, which
    // wraps count[0] to 0 and must add 1 to count[1].
    st.count[0] = 0xfffffff8u;
    const unsigned char one = 'x';
    pdfw_md5_update(&st, &one, 1);
    EXPECT_EQ(st.count[0], 0u);
    EXPECT_EQ(st.count[1], 1u);
}

// Final must clear the whole record, including the chaining words, the count and the buffered
// bytes, so that no message material is left in the state.
TEST(Md5, FinalZeroesWholeRecord)
{
    pdfw_md5_state st;
    pdfw_md5_init(&st);
    const Bytes msg = patternBytes(130);
    pdfw_md5_update(&st, msg.data(), 130);
    unsigned char d[16];
    pdfw_md5_final(d, &st);
    EXPECT_TRUE(allZero(&st, sizeof st));
}

// The record is all zero after final, so a later update starts from zero chaining words and a zero
// count instead of the RFC starting words. The digest of "abc" then differs from the published
// one.
TEST(Md5, UpdateAfterFinalContinuesFromZeroChainingWords)
{
    pdfw_md5_state st;
    pdfw_md5_init(&st);
    const Bytes first = bytesOf("some earlier message");
    pdfw_md5_update(&st, first.data(), static_cast<unsigned>(first.size()));
    unsigned char d[16];
    pdfw_md5_final(d, &st);

    const Bytes abc = bytesOf("abc");
    pdfw_md5_update(&st, abc.data(), 3);
    unsigned char again[16];
    pdfw_md5_final(again, &st);

    // Rules out the case where the record was re-initialised behind the caller's back.
    EXPECT_NE(toHex(again, 16), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(toHex(again, 16), kAbcFromZeroDigest);

    // The same value built by hand: zero chaining words, one padded block
    // holding "abc", 0x80 and the bit count 24.
    uint32_t words[4] = {0, 0, 0, 0};
    // Byte 3 holds the 0x80 padding marker. All other bytes stay zero except the length field.
    unsigned char block[64] = {'a', 'b', 'c', 0x80};
    // The count restarted at zero, so 3 bytes give 24 bits. It is stored low byte first at offset
    // 56, the start of the last 8 bytes of the block.
    block[56] = 24;
    pdfw_md5_transform(words, block);
    unsigned char byHand[16];
    pdfw_md5_encode(byHand, words, 16);
    EXPECT_EQ(toHex(byHand, 16), kAbcFromZeroDigest);
}

// Each word is written low byte first, so 0x04030201 becomes 01 02 03 04. The length argument is
// in bytes (8 for two words), and decode reverses encode exactly.
TEST(Md5, EncodeDecodeAreLittleEndian)
{
    const uint32_t words[2] = {0x04030201u, 0xfdfeff00u};
    unsigned char bytes[8];
    pdfw_md5_encode(bytes, words, 8);
    EXPECT_EQ(toHex(bytes, 8), "0102030400fffefd");
    uint32_t back[2] = {0, 0};
    pdfw_md5_decode(back, bytes, 8);
    EXPECT_EQ(back[0], words[0]);
    EXPECT_EQ(back[1], words[1]);
}

// ===================================================================== RC4

struct Rc4Row {
    // Offset into the key stream and the expected 16 stream bytes from that offset, in hex.
    unsigned offset;
    const char *stream;
};
// One key in hex with its 18 table rows, from offset 0 up to offset 4096.
struct Rc4Set {
    const char *key;
    Rc4Row rows[18];
};

// RFC 6229, section 2: key stream for the keys 0x0102030405... of 40, 56,
// 64, 80 and 128 bits at the listed offsets.
const Rc4Set kRfc6229[] = {
    {"0102030405",
     {
         {0, "b2396305f03dc027ccc3524a0a1118a8"},
         {16, "6982944f18fc82d589c403a47a0d0919"},
         {240, "28cb1132c96ce286421dcaadb8b69eae"},
         {256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
         {496, "42b7d0cdd918a8a33dd51781c81f4041"},
         {512, "6459844432a7da923cfb3eb4980661f6"},
         {752, "ec10327bde2beefd18f9277680457e22"},
         {768, "eb62638d4f0ba1fe9fca20e05bf8ff2b"},
         {1008, "45129048e6a0ed0b56b490338f078da5"},
         {1024, "30abbcc7c20b01609f23ee2d5f6bb7df"},
         {1520, "3294f744d8f9790507e70f62e5bbceea"},
         {1536, "d8729db41882259bee4f825325f5a130"},
         {2032, "1eb14a0c13b3bf47fa2a0ba93ad45b8b"},
         {2048, "cc582f8ba9f265e2b1be9112e975d2d7"},
         {3056, "f2e30f9bd102ecbf75aaade9bc35c43c"},
         {3072, "ec0e11c479dc329dc8da7968fe965681"},
         {4080, "068326a2118416d21f9d04b2cd1ca050"},
         {4096, "ff25b58995996707e51fbdf08b34d875"},
     }},
    {"01020304050607",
     {
         {0, "293f02d47f37c9b633f2af5285feb46b"},
         {16, "e620f1390d19bd84e2e0fd752031afc1"},
         {240, "914f02531c9218810df60f67e338154c"},
         {256, "d0fdb583073ce85ab83917740ec011d5"},
         {496, "75f81411e871cffa70b90c74c592e454"},
         {512, "0bb87202938dad609e87a5a1b079e5e4"},
         {752, "c2911246b612e7e7b903dfeda1dad866"},
         {768, "32828f91502b6291368de8081de36fc2"},
         {1008, "f3b9a7e3b297bf9ad804512f9063eff1"},
         {1024, "8ecb67a9ba1f55a5a067e2b026a3676f"},
         {1520, "d2aa902bd42d0d7cfd340cd45810529f"},
         {1536, "78b272c96e42eab4c60bd914e39d06e3"},
         {2032, "f4332fd31a079396ee3cee3f2a4ff049"},
         {2048, "05459781d41fda7f30c1be7e1246c623"},
         {3056, "adfd3868b8e51485d5e610017e3dd609"},
         {3072, "ad26581c0c5be45f4cea01db2f3805d5"},
         {4080, "f3172ceffc3b3d997c85ccd5af1a950c"},
         {4096, "e74b0b9731227fd37c0ec08a47ddd8b8"},
     }},
    {"0102030405060708",
     {
         {0, "97ab8a1bf0afb96132f2f67258da15a8"},
         {16, "8263efdb45c4a18684ef87e6b19e5b09"},
         {240, "9636ebc9841926f4f7d1f362bddf6e18"},
         {256, "d0a990ff2c05fef5b90373c9ff4b870a"},
         {496, "73239f1db7f41d80b643c0c52518ec63"},
         {512, "163b319923a6bdb4527c626126703c0f"},
         {752, "49d6c8af0f97144a87df21d91472f966"},
         {768, "44173a103b6616c5d5ad1cee40c863d0"},
         {1008, "273c9c4b27f322e4e716ef53a47de7a4"},
         {1024, "c6d0e7b226259fa9023490b26167ad1d"},
         {1520, "1fe8986713f07c3d9ae1c163ff8cf9d3"},
         {1536, "8369e1a965610be887fbd0c79162aafb"},
         {2032, "0a0127abb44484b9fbef5abcae1b579f"},
         {2048, "c2cdadc6402e8ee866e1f37bdb47e42c"},
         {3056, "26b51ea37df8e1d6f76fc3b66a7429b3"},
         {3072, "bc7683205d4f443dc1f29dda3315c87b"},
         {4080, "d5fa5a3469d29aaaf83d23589db8c85b"},
         {4096, "3fb46e2c8f0f068edce8cdcd7dfc5862"},
     }},
    {"0102030405060708090a",
     {
         {0, "ede3b04643e586cc907dc21851709902"},
         {16, "03516ba78f413beb223aa5d4d2df6711"},
         {240, "3cfd6cb58ee0fdde640176ad0000044d"},
         {256, "48532b21fb6079c9114c0ffd9c04a1ad"},
         {496, "3e8cea98017109979084b1ef92f99d86"},
         {512, "e20fb49bdb337ee48b8d8dc0f4afeffe"},
         {752, "5c2521eacd7966f15e056544bea0d315"},
         {768, "e067a7031931a246a6c3875d2f678acb"},
         {1008, "a64f70af88ae56b6f87581c0e23e6b08"},
         {1024, "f449031de312814ec6f319291f4a0516"},
         {1520, "bdae85924b3cb1d0a2e33a30c6d79599"},
         {1536, "8a0feddbac865a09bcd127fb562ed60a"},
         {2032, "b55a0a5b51a12a8be34899c3e047511a"},
         {2048, "d9a09cea3ce75fe39698070317a71339"},
         {3056, "552225ed1177f44584ac8cfa6c4eb5fc"},
         {3072, "7e82cbabfc95381b080998442129c2f8"},
         {4080, "1f135ed14ce60a91369d2322bef25e3c"},
         {4096, "08b6be45124a43e2eb77953f84dc8553"},
     }},
    {"0102030405060708090a0b0c0d0e0f10",
     {
         {0, "9ac7cc9a609d1ef7b2932899cde41b97"},
         {16, "5248c4959014126a6e8a84f11d1a9e1c"},
         {240, "065902e4b620f6cc36c8589f66432f2b"},
         {256, "d39d566bc6bce3010768151549f3873f"},
         {496, "b6d1e6c4a5e4771cad79538df295fb11"},
         {512, "c68c1d5c559a974123df1dbc52a43b89"},
         {752, "c5ecf88de897fd57fed301701b82a259"},
         {768, "eccbe13de1fcc91c11a0b26c0bc8fa4d"},
         {1008, "e7a72574f8782ae26aabcf9ebcd66065"},
         {1024, "bdf0324e6083dcc6d3cedd3ca8c53c16"},
         {1520, "b40110c4190b5622a96116b0017ed297"},
         {1536, "ffa0b514647ec04f6306b892ae661181"},
         {2032, "d03d1bc03cd33d70dff9fa5d71963ebd"},
         {2048, "8a44126411eaa78bd51e8d87a8879bf5"},
         {3056, "fabeb76028ade2d0e48722e46c4615a3"},
         {3072, "c05d88abd50357f935a63c59ee537623"},
         {4080, "ff38265c1642c1abe8d3c2fe5e572bf8"},
         {4096, "a36a4c301ae8ac13610ccbc12256cacc"},
     }},
};

// 4112 = 4096 + 16 bytes, so the row at offset 4096 still has its full 16 bytes. The whole stream
// is produced in one call and then sliced per row.
TEST(Rc4, Rfc6229KeyStream)
{
    for (const auto &set : kRfc6229) {
        SCOPED_TRACE(set.key);
        const Bytes key = fromHex(set.key);
        pdfw_rc4_state st;
        pdfw_rc4_init(&st, static_cast<int>(key.size()), key.data());
        // Encrypting zeros yields the key stream.
        Bytes stream(4112, 0);
        pdfw_rc4_process(&st, static_cast<unsigned>(stream.size()), stream.data(), stream.data());
        for (const auto &row : set.rows) {
            SCOPED_TRACE(row.offset);
            EXPECT_EQ(toHex(stream.data() + row.offset, 16), row.stream);
        }
    }
}

// Both states come from the same key, so output written to a separate buffer must equal output
// written over the input. EXPECT_NE guards against a call that left the data unchanged.
TEST(Rc4, InPlaceEqualsSeparateBuffers)
{
    const Bytes key = fromHex("0102030405060708090a0b0c0d0e0f10");
    const Bytes plain = patternBytes(777);

    pdfw_rc4_state a, b;
    pdfw_rc4_init(&a, 16, key.data());
    pdfw_rc4_init(&b, 16, key.data());
    Bytes out(plain.size());
    pdfw_rc4_process(&a, static_cast<unsigned>(plain.size()), plain.data(), out.data());
    Bytes inPlace = plain;
    pdfw_rc4_process(&b, static_cast<unsigned>(inPlace.size()), inPlace.data(), inPlace.data());
    EXPECT_EQ(out, inPlace);
    EXPECT_NE(out, plain);
}

// RC4 is its own inverse: re-initialising with the same key restarts the same key stream, and
// XOR-ing it in twice restores the plain text. The key lengths run from one byte to 256, the size
// of the S table.
TEST(Rc4, TwiceWithSameKeyRestores)
{
    const unsigned keyLengths[] = {1, 5, 16, 256};
    std::mt19937 rng(6229);
    for (unsigned kl : keyLengths) {
        SCOPED_TRACE(kl);
        const Bytes key = randomBytes(rng, kl);
        const Bytes plain = patternBytes(1000);
        Bytes buf = plain;
        pdfw_rc4_state st;
        pdfw_rc4_init(&st, static_cast<int>(kl), key.data());
        pdfw_rc4_process(&st, 1000, buf.data(), buf.data());
        EXPECT_NE(buf, plain);
        pdfw_rc4_init(&st, static_cast<int>(kl), key.data());
        pdfw_rc4_process(&st, 1000, buf.data(), buf.data());
        EXPECT_EQ(buf, plain);
    }
}

// x, y and S carry from one call to the next, so any chunking must give the one-call result. 4100
// is not a multiple of any chunk here other than 1, so each loop ends with a short chunk. For
// example, 255 gives 16 full chunks and a final 20 bytes.
TEST(Rc4, ChunkedProcessingContinuesOneStream)
{
    const Bytes key = fromHex("0102030405");
    const Bytes plain = patternBytes(4100);
    pdfw_rc4_state st;
    pdfw_rc4_init(&st, 5, key.data());
    Bytes whole(plain.size());
    pdfw_rc4_process(&st, static_cast<unsigned>(plain.size()), plain.data(), whole.data());

    const unsigned chunks[] = {1, 7, 16, 255, 256, 1000};
    for (unsigned chunk : chunks) {
        SCOPED_TRACE(chunk);
        pdfw_rc4_init(&st, 5, key.data());
        Bytes out(plain.size());
        for (size_t off = 0; off < plain.size(); off += chunk) {
            const size_t n = std::min<size_t>(chunk, plain.size() - off);
            pdfw_rc4_process(&st, static_cast<unsigned>(n), plain.data() + off, out.data() + off);
        }
        EXPECT_EQ(out, whole);
    }
}

// The key schedule indexes the key modulo its length, so a 5-byte key and the same 5 bytes given
// twice make identical S tables. memcmp compares the whole state, x and y included.
TEST(Rc4, KeyBytesAreUsedCyclically)
{
    // A key and the same key repeated give the same schedule.
    const Bytes key = fromHex("0102030405");
    const Bytes twice = fromHex("01020304050102030405");
    pdfw_rc4_state a, b;
    pdfw_rc4_init(&a, 5, key.data());
    pdfw_rc4_init(&b, 10, twice.data());
    EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
}

TEST(Rc4, ZeroLengthAndNullKeyAreHarmless)
{
    pdfw_rc4_state st;
    // With length 0 and a null key, S is left as the identity permutation, entry i holding i.
    pdfw_rc4_init(&st, 0, nullptr);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(st.S[i], i);
    unsigned char buf[4] = {1, 2, 3, 4};
    // A zero-length call must leave both the buffer and the x and y counters unchanged.
    pdfw_rc4_process(&st, 0, buf, buf);
    EXPECT_EQ(toHex(buf, 4), "01020304");
    EXPECT_EQ(st.x, 0);
    EXPECT_EQ(st.y, 0);
}

// ===================================================================== AES

// Exposes the byte-oriented path so that it can be checked against the
// table-driven one on 16-byte blocks.
class GenericAes : public AesCipher {
public:
    // Forwards to encryptBlockGeneric, which is reachable from a derived class. Tests can then
    // compare the byte-oriented path with encryptBlock and encryptBlock128.
    void generic(const unsigned char *in, unsigned char *out) const { encryptBlockGeneric(in, out); }
};

// The build fails if AesCipher loses its virtual destructor, which deleting a derived object such
// as GenericAes through an AesCipher pointer needs.
static_assert(std::has_virtual_destructor<AesCipher>::value, "deleted through the base");

// FIPS-197 appendix C uses one plaintext with 128-, 192- and 256-bit keys, which need 10, 12 and
// 14 rounds. The four encryption paths (encryptBlock, encryptBlock128, the generic path and
// one-block ECB through encrypt) must all give the published block. The makeKey arguments are key,
// chain (null here), key length and block length, in bytes.
TEST(Aes, Fips197AppendixC)
{
    struct Case {
        const char *key;
        const char *cipher;
        int rounds;
    };
    const Case cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a", 10},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191", 12},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089", 14},
    };
    const Bytes plain = fromHex("00112233445566778899aabbccddeeff");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        const Bytes key = fromHex(c.key);
        GenericAes aes;
        ASSERT_TRUE(aes.makeKey(key.data(), nullptr, static_cast<int>(key.size()), 16));
        EXPECT_TRUE(aes.isReady());
        EXPECT_EQ(aes.rounds(), c.rounds);

        unsigned char out[16];
        aes.encryptBlock(plain.data(), out);
        EXPECT_EQ(toHex(out, 16), c.cipher);
        aes.encryptBlock128(plain.data(), out);
        EXPECT_EQ(toHex(out, 16), c.cipher);
        aes.generic(plain.data(), out);
        EXPECT_EQ(toHex(out, 16), c.cipher);
        Bytes ecb(16);
        aes.encrypt(plain.data(), ecb.data(), 16, AesCipher::MODE_ECB);
        EXPECT_EQ(toHex(ecb), c.cipher);
    }
}

// NIST SP 800-38A, appendix F: the four-block example plaintext.
const char kSp800Plain[] = "6bc1bee22e409f96e93d7e117393172a"
                           "ae2d8a571e03ac9c9eb76fac45af8e51"
                           "30c81c46a35ce411e5fbc1191a0a52ef"
                           "f69f2445df4f9b17ad2b417be66c3710";
const char kSp800Iv[] = "000102030405060708090a0b0c0d0e0f";
const char kSp800Key128[] = "2b7e151628aed2a6abf7158809cf4f3c";

struct ModeCase {
    const char *name;
    const char *key;
    int mode;
    const char *cipher;
};

// Four blocks each for ECB, CBC with all three key sizes, and full-block CFB. Each shares the
// appendix F plaintext, IV and, for the 128-bit cases, key.
const ModeCase kSp800Cases[] = {
    {"F.1.1 ECB-AES128", kSp800Key128, AesCipher::MODE_ECB,
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
    {"F.2.1 CBC-AES128", kSp800Key128, AesCipher::MODE_CBC,
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {"F.2.3 CBC-AES192", "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", AesCipher::MODE_CBC,
     "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
    {"F.2.5 CBC-AES256", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", AesCipher::MODE_CBC,
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
    {"F.3.13 CFB128-AES128", kSp800Key128, AesCipher::MODE_CFB,
     "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
     "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6"},
};

// A fresh object per case, with the IV as the starting chain. The whole 64 bytes go through one
// encrypt call.
TEST(Aes, Sp80038aModes)
{
    const Bytes plain = fromHex(kSp800Plain);
    const Bytes iv = fromHex(kSp800Iv);
    for (const auto &c : kSp800Cases) {
        SCOPED_TRACE(c.name);
        const Bytes key = fromHex(c.key);
        AesCipher aes;
        ASSERT_TRUE(aes.makeKey(key.data(), iv.data(), static_cast<int>(key.size()), 16));
        Bytes out(plain.size());
        aes.encrypt(plain.data(), out.data(), static_cast<unsigned>(plain.size()), c.mode);
        EXPECT_EQ(toHex(out), c.cipher);
    }
}

// Splitting after 16, 32 or 48 bytes must give the one-call result. In CBC and CFB this means the
// chain saved after the first call is the last cipher block it produced. ECB has no chain, so it
// only checks block alignment.
TEST(Aes, ChainCarriesAcrossCalls)
{
    const Bytes plain = fromHex(kSp800Plain);
    const Bytes iv = fromHex(kSp800Iv);
    for (const auto &c : kSp800Cases) {
        for (unsigned split = 16; split < 64; split += 16) {
            SCOPED_TRACE(std::string(c.name) + ", split " + std::to_string(split));
            const Bytes key = fromHex(c.key);
            AesCipher aes;
            ASSERT_TRUE(aes.makeKey(key.data(), iv.data(), static_cast<int>(key.size()), 16));
            Bytes out(plain.size());
            aes.encrypt(plain.data(), out.data(), split, c.mode);
            aes.encrypt(plain.data() + split, out.data() + split, static_cast<unsigned>(plain.size()) - split, c.mode);
            EXPECT_EQ(toHex(out), c.cipher);
        }
    }
}

// Encrypting over the input must match the published output. In CBC and CFB each cipher block must
// therefore be saved as the chain before the next block is read.
TEST(Aes, InPlaceEqualsSeparateBuffers)
{
    const Bytes plain = fromHex(kSp800Plain);
    const Bytes iv = fromHex(kSp800Iv);
    for (const auto &c : kSp800Cases) {
        SCOPED_TRACE(c.name);
        const Bytes key = fromHex(c.key);
        AesCipher aes;
        ASSERT_TRUE(aes.makeKey(key.data(), iv.data(), static_cast<int>(key.size()), 16));
        Bytes buf = plain;
        aes.encrypt(buf.data(), buf.data(), static_cast<unsigned>(buf.size()), c.mode);
        EXPECT_EQ(toHex(buf), c.cipher);
    }
}

// A null chain acts as zeros, and XOR with zero changes nothing. The first block is then E(P1 xor
// IV), the same value CBC with the IV would produce, and later blocks chain from it as usual.
TEST(Aes, CbcFromZeroChainThenContinues)
{
    // With an all-zero (null) chain, CBC of (P1 xor IV), P2, P3, P4 is the
    // published CBC-AES128 result for IV.
    Bytes plain = fromHex(kSp800Plain);
    const Bytes iv = fromHex(kSp800Iv);
    for (int i = 0; i < 16; ++i)
        plain[i] ^= iv[i];
    const Bytes key = fromHex(kSp800Key128);
    const std::string expected = kSp800Cases[1].cipher;

    AesCipher aes;
    ASSERT_TRUE(aes.makeKey(key.data(), nullptr, 16, 16));
    Bytes out(64);
    aes.encrypt(plain.data(), out.data(), 48, AesCipher::MODE_CBC);
    // 48 bytes are 96 hex digits, the first three published blocks.
    EXPECT_EQ(toHex(out.data(), 48), expected.substr(0, 96));
    aes.encrypt(plain.data() + 48, out.data() + 48, 16, AesCipher::MODE_CBC);
    EXPECT_EQ(toHex(out), expected);
}

// The two CBC calls move the chain forward. The second makeKey must put the IV back, so the next
// block equals the first published block (32 hex digits).
TEST(Aes, MakeKeyResetsRunningChain)
{
    const Bytes plain = fromHex(kSp800Plain);
    const Bytes iv = fromHex(kSp800Iv);
    const Bytes key = fromHex(kSp800Key128);
    AesCipher aes;
    ASSERT_TRUE(aes.makeKey(key.data(), iv.data(), 16, 16));
    Bytes out(16);
    aes.encrypt(plain.data(), out.data(), 16, AesCipher::MODE_CBC);
    aes.encrypt(plain.data(), out.data(), 16, AesCipher::MODE_CBC);
    ASSERT_TRUE(aes.makeKey(key.data(), iv.data(), 16, 16));
    aes.encrypt(plain.data(), out.data(), 16, AesCipher::MODE_CBC);
    EXPECT_EQ(toHex(out), std::string(kSp800Cases[1].cipher).substr(0, 32));
}

// Rijndael known-answer table for every block and key length: plaintext
// 3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8
// (truncated to the block length), key 2b7e151628aed2a6abf7158809cf4f3c
// 762e7160f38b4da56a784d9045190cfe (truncated to the key length).
TEST(Aes, RijndaelAllBlockAndKeyLengths)
{
    struct Case {
        int blockLength;
        int keyLength;
        const char *cipher;
    };
    const Case cases[] = {
        {16, 16, "3925841d02dc09fbdc118597196a0b32"},
        {16, 24, "f9fb29aefc384a250340d833b87ebc00"},
        {16, 32, "1a6e6c2c662e7da6501ffb62bc9e93f3"},
        {24, 16, "b24d275489e82bb8f7375e0d5fcdb1f481757c538b65148a"},
        {24, 24, "725ae43b5f3161de806a7c93e0bca93c967ec1ae1b71e1cf"},
        {24, 32, "0ebacf199e3315c2e34b24fcc7c46ef4388aa475d66c194c"},
        {32, 16, "7d15479076b69a46ffb3b3beae97ad8313f622f67fedb487de9f06b9ed9c8f19"},
        {32, 24, "5d7101727bb25781bf6715b0e6955282b9610e23a43c2eb062699f0ebf5887b2"},
        {32, 32, "a49406115dfb30a40418aafa4869b7c6a886ff31602a7dd19c889dc64f7e4e7a"},
    };
    const Bytes plainAll = fromHex("3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8");
    const Bytes keyAll = fromHex("2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfe");
    for (const auto &c : cases) {
        SCOPED_TRACE("block " + std::to_string(c.blockLength) + ", key " + std::to_string(c.keyLength));
        GenericAes aes;
        ASSERT_TRUE(aes.makeKey(keyAll.data(), nullptr, c.keyLength, c.blockLength));
        // The round count follows the larger of key and block length: block 24 with key 16 gives
        // 12 rounds, and any 32 gives 14.
        const int larger = std::max(c.keyLength, c.blockLength);
        EXPECT_EQ(aes.rounds(), larger == 16 ? 10 : larger == 24 ? 12 : 14);
        EXPECT_EQ(aes.blockLength(), c.blockLength);
        EXPECT_EQ(aes.keyLength(), c.keyLength);

        // 32 bytes holds the widest block. Only blockLength bytes are compared.
        unsigned char out[32];
        aes.encryptBlock(plainAll.data(), out);
        EXPECT_EQ(toHex(out, static_cast<size_t>(c.blockLength)), c.cipher);
        aes.generic(plainAll.data(), out);
        EXPECT_EQ(toHex(out, static_cast<size_t>(c.blockLength)), c.cipher);
        Bytes ecb(static_cast<size_t>(c.blockLength));
        // Mode value 0 on one block is expected to give the single-block result, matching the ECB
        // output of encryptBlock.
        aes.encrypt(plainAll.data(), ecb.data(), static_cast<unsigned>(c.blockLength), 0);
        EXPECT_EQ(toHex(ecb), c.cipher);
    }
}

TEST(Aes, WideBlockCbcAndCfbFollowTheirDefinitions)
{
    // For 24- and 32-byte blocks, check both chaining modes against their
    // definitions built from single-block ECB calls.
    std::mt19937 rng(197);
    // Both wide block lengths are checked with a 32-byte key, so each runs 14 rounds.
    const int lengths[] = {24, 32};
    for (int bl : lengths) {
        SCOPED_TRACE(bl);
        const Bytes key = randomBytes(rng, 32);
        const Bytes iv = randomBytes(rng, static_cast<size_t>(bl));
        const Bytes plain = randomBytes(rng, static_cast<size_t>(bl) * 3);
        const size_t n = static_cast<size_t>(bl);

        AesCipher ecb;
        ASSERT_TRUE(ecb.makeKey(key.data(), nullptr, 32, bl));
        Bytes cbcExpected(plain.size()), cfbExpected(plain.size());
        // Both chains start at the IV, one block long.
        Bytes chainCbc = iv, chainCfb = iv;
        for (size_t off = 0; off < plain.size(); off += n) {
            Bytes x(n);
            for (size_t i = 0; i < n; ++i)
                x[i] = chainCbc[i] ^ plain[off + i];
            ecb.encryptBlock(x.data(), &cbcExpected[off]);
            // The cipher block just produced becomes the next CBC chain.
            chainCbc.assign(cbcExpected.begin() + off, cbcExpected.begin() + off + n);

            Bytes k(n);
            // Full-block CFB: C_i = E(C_(i-1)) xor P_i. Only the encrypt direction of the block
            // cipher is used.
            ecb.encryptBlock(chainCfb.data(), k.data());
            for (size_t i = 0; i < n; ++i)
                cfbExpected[off + i] = k[i] ^ plain[off + i];
            // In CFB too the chain is the cipher text just produced, not the block-cipher output
            // k.
            chainCfb.assign(cfbExpected.begin() + off, cfbExpected.begin() + off + n);
        }

        AesCipher cbc, cfb;
        ASSERT_TRUE(cbc.makeKey(key.data(), iv.data(), 32, bl));
        ASSERT_TRUE(cfb.makeKey(key.data(), iv.data(), 32, bl));
        Bytes out(plain.size());
        // Mode 1 is compared with the CBC definition and mode 2 below with the CFB definition.
        // Each uses its own object, so the two chains do not mix.
        cbc.encrypt(plain.data(), out.data(), static_cast<unsigned>(plain.size()), 1);
        EXPECT_EQ(out, cbcExpected);
        cfb.encrypt(plain.data(), out.data(), static_cast<unsigned>(plain.size()), 2);
        EXPECT_EQ(out, cfbExpected);
    }
}

// 50 random keys for each key size with a random 16-byte block. ASSERT stops at the first mismatch
// and prints the key that caused it.
TEST(Aes, TablePathMatchesGenericPathOnRandomData)
{
    std::mt19937 rng(12345);
    const int keyLengths[] = {16, 24, 32};
    for (int kl : keyLengths) {
        for (int trial = 0; trial < 50; ++trial) {
            const Bytes key = randomBytes(rng, static_cast<size_t>(kl));
            const Bytes block = randomBytes(rng, 16);
            GenericAes aes;
            ASSERT_TRUE(aes.makeKey(key.data(), nullptr, kl, 16));
            unsigned char a[16], b[16];
            aes.encryptBlock128(block.data(), a);
            aes.generic(block.data(), b);
            ASSERT_EQ(toHex(a, 16), toHex(b, 16)) << "key " << toHex(key);
        }
    }
}

TEST(Aes, BadKeyOrBlockLengthLeavesObjectUnchanged)
{
    struct Case {
        int keyLength;
        int blockLength;
    };
    // Every length outside 16, 24 and 32 must be refused, including zero, negative, in-between
    // (20, 28, 33) and too large (64), whether on the key side or the block side.
    const Case cases[] = {{20, 16},  {16, 20}, {0, 16},  {8, 16},  {64, 16},
                          {-16, 16}, {16, 0},  {16, 64}, {28, 28}, {33, 32}};
    const Bytes key = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
                              "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f");
    const Bytes plain = patternBytes(64);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.keyLength) + "/" + std::to_string(c.blockLength));
        AesCipher fresh;
        EXPECT_FALSE(fresh.makeKey(key.data(), nullptr, c.keyLength, c.blockLength));
        // A refused object stays not ready. Every encrypt path is then expected to leave the 0xaa
        // fill untouched.
        EXPECT_FALSE(fresh.isReady());
        Bytes out(64, 0xaa);
        fresh.encrypt(plain.data(), out.data(), 64, AesCipher::MODE_CBC);
        fresh.encrypt(plain.data(), out.data(), 64, AesCipher::MODE_ECB);
        fresh.encryptBlock(plain.data(), out.data());
        fresh.encryptBlock128(plain.data(), out.data());
        EXPECT_EQ(out, Bytes(64, 0xaa));

        // A ready object keeps its key and its chain.
        AesCipher ready;
        ASSERT_TRUE(ready.makeKey(key.data(), nullptr, 16, 16));
        // The refused call passes a different key and a non-null chain. Neither may replace the
        // existing key, lengths or zero chain.
        EXPECT_FALSE(ready.makeKey(key.data() + 1, key.data(), c.keyLength, c.blockLength));
        EXPECT_TRUE(ready.isReady());
        EXPECT_EQ(ready.keyLength(), 16);
        EXPECT_EQ(ready.blockLength(), 16);
        const Bytes fips = fromHex("00112233445566778899aabbccddeeff");
        Bytes cbc(16);
        ready.encrypt(fips.data(), cbc.data(), 16, AesCipher::MODE_CBC);  // zero chain: plain AES
        EXPECT_EQ(toHex(cbc), "69c4e0d86a7b0430d8cdb78070b4c55a");
    }

    AesCipher nullKey;
    // A null key is refused even with valid lengths.
    EXPECT_FALSE(nullKey.makeKey(nullptr, nullptr, 16, 16));
    EXPECT_FALSE(nullKey.isReady());
}

TEST(Aes, EncryptIgnoresPartialOrEmptyInput)
{
    const Bytes key = fromHex(kSp800Key128);
    const Bytes iv = fromHex(kSp800Iv);
    const Bytes plain = patternBytes(64);
    // Zero, and lengths that are not a multiple of 16 bytes, must be refused without writing any
    // output.
    const unsigned lengths[] = {40, 0, 1, 15, 17, 63};
    const int modes[] = {AesCipher::MODE_ECB, AesCipher::MODE_CBC, AesCipher::MODE_CFB};
    for (int mode : modes) {
        AesCipher aes;
        ASSERT_TRUE(aes.makeKey(key.data(), iv.data(), 16, 16));
        for (unsigned len : lengths) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", length " + std::to_string(len));
            Bytes out(64, 0x55);
            aes.encrypt(plain.data(), out.data(), len, mode);
            EXPECT_EQ(out, Bytes(64, 0x55));
        }
        // The refused calls did not move the chain: the published result follows.
        if (mode != AesCipher::MODE_ECB) {
            const Bytes sp = fromHex(kSp800Plain);
            Bytes out(64);
            aes.encrypt(sp.data(), out.data(), 64, mode);
            // kSp800Cases[1] is CBC-AES128 and kSp800Cases[4] is CFB128-AES128, both with the IV
            // set by makeKey above.
            EXPECT_EQ(toHex(out), mode == AesCipher::MODE_CBC ? kSp800Cases[1].cipher : kSp800Cases[4].cipher);
        }
    }

    // 40 bytes is not a whole number of 24-byte blocks either; 48 is.
    AesCipher wide;
    ASSERT_TRUE(wide.makeKey(key.data(), nullptr, 16, 24));
    Bytes out(64, 0x55);
    wide.encrypt(plain.data(), out.data(), 40, AesCipher::MODE_ECB);
    EXPECT_EQ(out, Bytes(64, 0x55));
    // 48 bytes is exactly two 24-byte blocks, so this call is accepted, and only those 48 bytes
    // may be written.
    wide.encrypt(plain.data(), out.data(), 48, AesCipher::MODE_ECB);
    EXPECT_NE(Bytes(out.begin(), out.begin() + 48), Bytes(48, 0x55));
    EXPECT_EQ(Bytes(out.begin() + 48, out.end()), Bytes(16, 0x55));
}

TEST(Aes, DeletedThroughBasePointer)
{
    const Bytes key = fromHex(kSp800Key128);
    // unique_ptr deletes through an AesCipher pointer. A new object reports not ready until
    // makeKey succeeds.
    std::unique_ptr<AesCipher> aes(new AesCipher());
    EXPECT_FALSE(aes->isReady());
    ASSERT_TRUE(aes->makeKey(key.data(), nullptr, 16, 16));
    EXPECT_TRUE(aes->isReady());
}

// ================================================================== Random

struct FakeSource {
    // Counts callback calls, so tests can tell whether the injected source or the system source
    // was used.
    int calls = 0;
    // Next byte value to hand out. It wraps from 255 to 0 because it is an unsigned char.
    unsigned char next = 0;
    // Value the callback returns, so a failing source can be simulated.
    int result = 1;
};

// Fills the request with consecutive byte values starting at next, then returns result. opaque is
// the pointer given to pdfw_set_random_source.
int fakeSource(void *opaque, unsigned char *out, size_t n)
{
    FakeSource *f = static_cast<FakeSource *>(opaque);
    ++f->calls;
    for (size_t i = 0; i < n; ++i)
        out[i] = f->next++;
    return f->result;
}

// Restores the system source even when a test fails midway.
struct SourceGuard {
    // Passing null for both arguments selects the system source again, so a fake source cannot
    // leak into later tests.
    ~SourceGuard() { pdfw_set_random_source(nullptr, nullptr); }
};

TEST(Random, InjectedSourceIsUsedAndRestored)
{
    SourceGuard guard;
    FakeSource fake;
    fake.next = 0x10;
    pdfw_set_random_source(fakeSource, &fake);

    unsigned char iv[16];
    // One 16-byte request makes one callback call, filled with 0x10 up to 0x1f.
    ASSERT_EQ(pdfw_random_bytes(iv, sizeof iv), 1);
    EXPECT_EQ(fake.calls, 1);
    EXPECT_EQ(toHex(iv, 16), "101112131415161718191a1b1c1d1e1f");

    fake.result = 0;
    // The callback's 0 result must come back as 0 from pdfw_random_bytes, and the callback is
    // still called.
    EXPECT_EQ(pdfw_random_bytes(iv, sizeof iv), 0);
    EXPECT_EQ(fake.calls, 2);

    pdfw_set_random_source(nullptr, nullptr);
    unsigned char sys[32];
    EXPECT_EQ(pdfw_random_bytes(sys, sizeof sys), 1);
    // After the reset the fake must not be called again, so calls stays at 2.
    EXPECT_EQ(fake.calls, 2);
}

TEST(Random, SystemSourceFillsAndDiffers)
{
    pdfw_set_random_source(nullptr, nullptr);
    const size_t sizes[] = {1, 16, 64, 4096, 100000};
    for (size_t n : sizes) {
        SCOPED_TRACE(n);
        // Eight extra zero bytes past n show whether anything was written beyond the request.
        Bytes a(n + 8, 0), b(n + 8, 0);
        ASSERT_EQ(pdfw_random_bytes(a.data(), n), 1);
        ASSERT_EQ(pdfw_random_bytes(b.data(), n), 1);
        // Nothing past n is touched.
        EXPECT_TRUE(allZero(a.data() + n, 8));
        // Only requests of 16 bytes or more are compared. For one byte, two equal draws or a zero
        // draw each happen once in 256, so failures there would be expected by chance.
        if (n >= 16) {
            EXPECT_NE(a, b);
            EXPECT_FALSE(allZero(a.data(), n));
        }
    }
}

TEST(Random, EdgeArguments)
{
    // A zero-length request with a null buffer succeeds, while a null buffer for 16 bytes fails
    // with 0.
    EXPECT_EQ(pdfw_random_bytes(nullptr, 0), 1);
    EXPECT_EQ(pdfw_random_bytes(nullptr, 16), 0);
}

TEST(Random, SecureZeroClearsBuffer)
{
    Bytes buf = patternBytes(100);
    // Clears bytes 10 through 89. The checks on bytes 9 and 90 show that neither neighbour is
    // touched.
    pdfw_secure_zero(buf.data() + 10, 80);
    EXPECT_EQ(buf[9], patternBytes(100)[9]);
    EXPECT_TRUE(allZero(buf.data() + 10, 80));
    EXPECT_EQ(buf[90], patternBytes(100)[90]);
    // Zero-length calls, including one with a null pointer, must return without writing.
    pdfw_secure_zero(buf.data(), 0);
    pdfw_secure_zero(nullptr, 0);
}

}  // namespace
