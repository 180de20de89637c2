// Reading and repacking ZIP packages.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "rendak_test_util.h"
#include "package/obfuscated_font.h"
#include "package/zip_package.h"

namespace {

using rendak::PackageLimits;
using rendak::PackagePart;

// A small ZIP writer for hand-made archives, streamed entries included.
struct ZipSpec {
    std::string name;
    std::string data;
    bool deflate = true;
    bool streamed = false;  // sizes in a data descriptor, zero in the local header
    // Applied by XOR in build_zip, so any nonzero value makes the checksum disagree with the data
    // in the local header, the data descriptor and the central record alike.
    uint32_t crc_xor = 0;  // damages the recorded checksum
    int64_t usize_delta = 0;  // damages the recorded uncompressed size
    // When nonzero, this is written as the method in both headers in place of 8 or 0. The body is
    // still made according to deflate, so the archive claims a method its bytes were not written
    // with.
    uint16_t method_override = 0;
    // ORed into the flag word beside the streamed bit 8; the bad-archive table sets 1 here for its
    // encrypted entry.
    uint16_t extra_flags = 0;
};

// Appends the low 16 bits of v in little-endian order, the byte order of every ZIP field. Higher
// bits are dropped, so a count over 65535 would wrap silently.
void put16(std::string &s, uint32_t v)
{
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// Low half first, so the four bytes come out little-endian; for example 0x04034b50 becomes 50 4B
// 03 04.
void put32(std::string &s, uint32_t v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// Compresses in as raw deflate at level 9: windowBits -15 leaves out the zlib header and trailer,
// which ZIP method 8 does not carry. The buffer is sized from deflateBound plus slack so one
// Z_FINISH call can finish, then cut to total_out.
std::string raw_deflate(const std::string &in)
{
    z_stream zs {};
    deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, in.size()) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef *>(&out[0]);
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Each spec becomes a local header, its name and body (plus a data descriptor when streamed),
// while the matching central record is collected in cd. cd is appended after all entries, followed
// by an end record pointing at it. Entries keep spec order, so tests match parts to specs by
// index.
std::string build_zip(const std::vector<ZipSpec> &specs)
{
    std::string zip, cd;
    for (const ZipSpec &s : specs) {
        std::string body = s.deflate ? raw_deflate(s.data) : s.data;
        // The CRC is taken over the uncompressed data, not over body, for stored and deflated
        // entries alike.
        uint32_t crc = static_cast<uint32_t>(
                           crc32(0, reinterpret_cast<const Bytef *>(s.data.data()), static_cast<uInt>(s.data.size()))) ^
            s.crc_xor;
        uint16_t method = s.method_override ? s.method_override : (s.deflate ? 8 : 0);
        // Bit value 8 marks sizes and checksum as carried in a data descriptor after the data; the
        // same flags go into both headers.
        uint16_t flags = static_cast<uint16_t>((s.streamed ? 8 : 0) | s.extra_flags);
        // The delta is added before the cut to 32 bits. For example, 10 bytes plus 3 GiB is
        // recorded as 3221225482.
        uint32_t usize = static_cast<uint32_t>(static_cast<int64_t>(s.data.size()) + s.usize_delta);
        // Offset of this local header within the archive, stored in the central record so a reader
        // can find the entry from the directory.
        uint32_t offset = static_cast<uint32_t>(zip.size());
        put32(zip, 0x04034b50);
        put16(zip, 20);
        put16(zip, flags);
        put16(zip, method);
        put16(zip, 0);
        put16(zip, 0x21);
        // A streamed entry leaves checksum and both sizes zero here; the real values appear only
        // in the descriptor and in the central record.
        put32(zip, s.streamed ? 0 : crc);
        put32(zip, s.streamed ? 0 : static_cast<uint32_t>(body.size()));
        put32(zip, s.streamed ? 0 : usize);
        put16(zip, static_cast<uint32_t>(s.name.size()));
        put16(zip, 0);
        zip += s.name;
        zip += body;
        if (s.streamed) {
            // The descriptor has its signature, then CRC, compressed size and uncompressed size,
            // the same values the central record repeats.
            put32(zip, 0x08074b50);
            put32(zip, crc);
            put32(zip, static_cast<uint32_t>(body.size()));
            put32(zip, usize);
        }
        // The central record repeats the local header's fields. It then holds zero extra, comment,
        // disk and attribute fields, and the local header offset.
        put32(cd, 0x02014b50);
        put16(cd, 20);
        put16(cd, 20);
        put16(cd, flags);
        put16(cd, method);
        put16(cd, 0);
        put16(cd, 0x21);
        put32(cd, crc);
        put32(cd, static_cast<uint32_t>(body.size()));
        put32(cd, usize);
        put16(cd, static_cast<uint32_t>(s.name.size()));
        put16(cd, 0);
        put16(cd, 0);
        put16(cd, 0);
        put16(cd, 0);
        put32(cd, 0);
        put32(cd, offset);
        cd += s.name;
    }
    // The directory starts where the last entry ends. The end record gives disk numbers 0, the
    // entry count for this disk and in total, the directory size and offset, and an empty comment.
    uint32_t cd_offset = static_cast<uint32_t>(zip.size());
    zip += cd;
    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, static_cast<uint32_t>(specs.size()));
    put16(zip, static_cast<uint32_t>(specs.size()));
    put32(zip, static_cast<uint32_t>(cd.size()));
    put32(zip, cd_offset);
    put16(zip, 0);
    return zip;
}

// Runs rendak::read_package over the whole buffer with a sink that moves each part into parts and
// returns true to keep reading. parts is cleared first, so it holds only what this call delivered.
bool read_all(const std::string &zip, std::vector<PackagePart> &parts, std::string &error,
              PackageLimits limits = PackageLimits())
{
    parts.clear();
    return rendak::read_package(
        reinterpret_cast<const unsigned char *>(zip.data()), zip.size(), limits,
        [&](PackagePart &&p) {
            parts.push_back(std::move(p));
            return true;
        },
        error);
}

// Gives n deterministic lowercase letters: a step of 7 plus an extra shift every 13 characters,
// offset by seed. For example, seed 1 starts with 'b', 'i', 'p' for i = 0, 1, 2.
std::string text(size_t n, char seed)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>('a' + (seed + i * 7 + i / 13) % 26));
    return s;
}

// Each mix of stored or deflated and plain or streamed must return names and bytes unchanged, in
// archive order, including a zero-length entry.
TEST(ZipPackage, PlainAndStreamedEntriesReadTheSame)
{
    for (bool streamed : {false, true}) {
        for (bool deflate : {false, true}) {
            std::vector<ZipSpec> specs = {{"[Content_Types].xml", text(300, 1), deflate, streamed},
                                          {"Documents/1/Pages/1.fpage", text(5000, 2), deflate, streamed},
                                          {"empty.bin", "", deflate, streamed}};
            std::vector<PackagePart> parts;
            std::string error;
            ASSERT_TRUE(read_all(build_zip(specs), parts, error)) << error;
            ASSERT_EQ(parts.size(), 3u);
            for (size_t i = 0; i < 3; ++i) {
                EXPECT_EQ(parts[i].name, specs[i].name);
                EXPECT_EQ(parts[i].data, specs[i].data);
            }
        }
    }
}

// Parts of several inflate windows (and entries of every kind) read and
// verify alike, and a sound part passes verification.
TEST(ZipPackage, VerificationPassesWhatReads)
{
    std::string big;
    // At least 3 MiB of varied text, so the first part is far larger than one inflate window.
    for (int i = 0; big.size() < (3u << 20); ++i)
        big += text(97 + i % 50, static_cast<char>(i));
    // The two p/ entries are pieces of one part, which is why six entries are expected to give
    // five parts.
    const std::vector<ZipSpec> specs = {{"big.bin", big},
                                        {"big-stored.bin", big.substr(0, 700000), false},
                                        {"streamed.bin", big.substr(1000, 400000), true, true},
                                        {"p/[0].piece", big.substr(0, 300000)},
                                        {"p/[1].last.piece", big.substr(300000, 300000), true, true},
                                        {"empty.bin", ""}};
    rendak::PackageReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(build_zip(specs), PackageLimits(), error)) << error;
    ASSERT_EQ(reader.size(), 5u);
    for (size_t i = 0; i < reader.size(); ++i) {
        std::string data, streamed;
        // verify must pass for each part, and inflate must give exactly the declared size.
        EXPECT_TRUE(reader.verify(i, error)) << reader.name(i) << ": " << error;
        EXPECT_TRUE(reader.inflate(i, data, error)) << reader.name(i) << ": " << error;
        EXPECT_EQ(data.size(), reader.declared_size(i)) << reader.name(i);
        // Handed over a window at a time, the same bytes.
        size_t calls = 0;
        // Joined in order, the windows must equal inflate's result; a part over 1 MiB must need
        // more than one call.
        EXPECT_TRUE(reader.inflate_to(
            i,
            [&](const char *p, size_t n) {
                ++calls;
                streamed.append(p, n);
                return true;
            },
            error))
            << reader.name(i) << ": " << error;
        EXPECT_EQ(streamed, data) << reader.name(i);
        if (data.size() > (1u << 20)) {
            EXPECT_GT(calls, 1u) << reader.name(i);
        }
        // A sink that stops is handed nothing more; the part, sound, gives
        // no message.  An empty part is handed nothing at all.
        calls = 0;
        // error is preset so the test can see that a sink stopping a sound part clears it. The
        // call returns false unless the part is empty, in which case the sink is never called and
        // the result is true.
        error = "stale";
        EXPECT_EQ(reader.inflate_to(
                      i,
                      [&](const char *, size_t) {
                          ++calls;
                          return false;
                      },
                      error),
                  data.empty())
            << reader.name(i);
        EXPECT_EQ(calls, data.empty() ? 0u : 1u) << reader.name(i);
        EXPECT_EQ(error, "") << reader.name(i);
    }
    std::string data;
    // Part 0 is compared byte for byte with big, not just by size.
    ASSERT_TRUE(reader.inflate(0, data, error));
    EXPECT_EQ(data, big);
}

// Pieces of two parts are interleaved and out of index order, some streamed, one with an
// upper-case LAST.PIECE suffix. Each part must come out whole, under its name without the piece
// suffix.
TEST(ZipPackage, InterleavedPiecesAreJoinedInOrder)
{
    std::string page = text(900, 3), types = text(200, 4);
    std::vector<ZipSpec> specs = {
        {"Documents/1/Pages/1.fpage/[1].piece", page.substr(300, 300)},
        {"[Content_Types].xml/[0].piece", types.substr(0, 50), false, true},
        {"Documents/1/Pages/1.fpage/[0].piece", page.substr(0, 300), true, true},
        {"[Content_Types].xml/[1].LAST.PIECE", types.substr(50)},
        {"Documents/1/Pages/1.fpage/[2].last.piece", page.substr(600)},
    };
    std::vector<PackagePart> parts;
    std::string error;
    ASSERT_TRUE(read_all(build_zip(specs), parts, error)) << error;
    // Keyed by name because the order of the two joined parts is not part of the check.
    std::map<std::string, std::string> by_name;
    for (auto &p : parts)
        by_name[p.name] = p.data;
    ASSERT_EQ(by_name.size(), 2u);
    EXPECT_EQ(by_name["Documents/1/Pages/1.fpage"], page);
    EXPECT_EQ(by_name["[Content_Types].xml"], types);
}

// An archive that must be refused; what labels the case in failure output.
struct BadZipCase {
    const char *what;
    std::vector<ZipSpec> specs;
};

class BadZips : public ::testing::TestWithParam<BadZipCase> { };

// Reading the whole package must fail with a non-empty message for every damaged archive.
TEST_P(BadZips, AreRefused)
{
    std::vector<PackagePart> parts;
    std::string error;
    EXPECT_FALSE(read_all(build_zip(GetParam().specs), parts, error)) << GetParam().what;
    EXPECT_FALSE(error.empty());
}

// The checks of a part no page uses find the same damage without keeping
// its bytes.
TEST_P(BadZips, FailVerification)
{
    rendak::PackageReader reader;
    std::string error;
    // open may refuse the archive as a whole; then only a non-empty message is required.
    if (!reader.open(build_zip(GetParam().specs), PackageLimits(), error)) {
        EXPECT_FALSE(error.empty());
        return;  // refused as a whole
    }
    bool all = true;
    for (size_t i = 0; i < reader.size(); ++i)
        all = reader.verify(i, error) && all;
    EXPECT_FALSE(all) << GetParam().what;
    EXPECT_FALSE(error.empty());
    // Read a window at a time, the damage is found too, whether the sink
    // takes all or stops at once.
    for (bool stop : {false, true}) {
        // A stopping sink makes inflate_to return false for any non-empty part anyway. The telling
        // check is the message: stopped on a sound part, the reader gives none. Only the first
        // non-empty message across parts is kept.
        std::string message;
        bool every = true;
        for (size_t i = 0; i < reader.size(); ++i) {
            std::string e;
            every = reader.inflate_to(
                        i, [&](const char *, size_t) { return !stop; }, e) &&
                every;
            if (message.empty())
                message = e;
        }
        EXPECT_FALSE(every) << GetParam().what;
        EXPECT_FALSE(message.empty()) << GetParam().what;
    }
}

// Spec fields in order: name, data, deflate, streamed, crc_xor, usize_delta, method_override,
// extra_flags. For example, usize_delta -10 declares 4990 bytes for 5000, and the stored case
// declares 55 bytes against a body of 50. The piece cases leave a gap, repeat an index, or follow
// the last piece.
INSTANTIATE_TEST_SUITE_P(
    Table, BadZips,
    ::testing::Values(BadZipCase {"checksum", {{"a.xml", text(100, 1), true, false, 0x1234}}},
                      BadZipCase {"checksum of a streamed entry", {{"a.xml", text(100, 1), true, true, 1}}},
                      BadZipCase {"inflates to more than declared", {{"a.xml", text(5000, 1), true, false, 0, -10}}},
                      BadZipCase {"inflates to less than declared", {{"a.xml", text(5000, 1), true, false, 0, 10}}},
                      BadZipCase {"stored sizes disagree", {{"a.xml", text(50, 1), false, false, 0, 5}}},
                      BadZipCase {"unknown method", {{"a.xml", text(50, 1), false, false, 0, 0, 12}}},
                      BadZipCase {"encrypted entry", {{"a.xml", text(50, 1), false, false, 0, 0, 0, 1}}},
                      BadZipCase {"missing piece", {{"p/[0].piece", "ab"}, {"p/[2].last.piece", "cd"}}},
                      BadZipCase {"repeated piece",
                                  {{"p/[0].piece", "ab"}, {"p/[0].piece", "ab"}, {"p/[1].last.piece", "c"}}},
                      BadZipCase {"piece after the last", {{"p/[0].last.piece", "ab"}, {"p/[1].piece", "cd"}}}));

// A file that is not a ZIP archive, and a phrase that open's error message must contain.
struct ForeignFile {
    const char *what;
    std::string data;
    const char *message;
};

class ForeignFiles : public ::testing::TestWithParam<ForeignFile> { };

// open must fail, and its message must name what kind of file was given.
TEST_P(ForeignFiles, AreNamed)
{
    rendak::PackageReader reader;
    std::string error;
    EXPECT_FALSE(reader.open(GetParam().data, PackageLimits(), error));
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

// A compound file cut to 600 bytes must still be named as one. The GIF header matches none of the
// other kinds and must get the generic message.
INSTANTIATE_TEST_SUITE_P(
    Table, ForeignFiles,
    ::testing::Values(ForeignFile {"empty", "", "the file is empty"},
                      ForeignFile {"rights-managed", rendak_test::compound_file("EncryptedPackage"),
                                   "an encrypted (rights-managed) XPS package, which rendak cannot read"},
                      ForeignFile {"compound file", rendak_test::compound_file("WordDocument"), "an OLE compound file"},
                      ForeignFile {"compound file cut short",
                                   rendak_test::compound_file("EncryptedPackage").substr(0, 600),
                                   "an OLE compound file"},
                      ForeignFile {"PDF", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n", "a PDF file"},
                      ForeignFile {"PostScript", "%!PS-Adobe-3.0\n", "a PostScript file"},
                      ForeignFile {"XML", "<?xml version=\"1.0\"?><FixedPage/>", "an XML file"},
                      ForeignFile {"other", "GIF89a....", "not a ZIP archive"}),
    [](const ::testing::TestParamInfo<ForeignFile> &info) {
        // Parameter names may hold only letters, digits and underscores, so each label keeps only
        // its alphanumeric characters; for example, "compound file cut short" becomes
        // "compoundfilecutshort".
        std::string name;
        for (const char *p = info.param.what; *p != 0; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p)))
                name += *p;
        return name;
    });

TEST(ZipPackage, EveryTruncationIsRefusedCleanly)
{
    std::string zip = build_zip({{"[Content_Types].xml", text(400, 1)}, {"b/c.fpage", text(700, 2), false}});
    // Every proper prefix, from empty up to one byte short of the full archive, must be refused.
    for (size_t n = 0; n < zip.size(); ++n) {
        std::vector<PackagePart> parts;
        std::string error;
        EXPECT_FALSE(read_all(zip.substr(0, n), parts, error)) << n;
    }
}

TEST(ZipPackage, EveryDamagedByteIsHandled)
{
    // Not every damaged byte is detectable (names, dates), but none may crash.
    std::string zip =
        build_zip({{"[Content_Types].xml", text(300, 1)}, {"b/[0].last.piece", text(200, 2), false, true}});
    for (size_t i = 0; i < zip.size(); ++i) {
        // Each byte is flipped in its lowest bit, its top bit, and all bits, giving three reads
        // per byte. The result is ignored; only that each read returns is tested.
        for (unsigned char x : {0x01, 0x80, 0xFF}) {
            std::string bad = zip;
            bad[i] = static_cast<char>(bad[i] ^ x);
            std::vector<PackagePart> parts;
            std::string error;
            read_all(bad, parts, error);
        }
    }
}

TEST(ZipPackage, SizeLimitStopsBeforeInflating)
{
    // 64 MiB of zeros deflate to a few tens of kilobytes.
    std::vector<ZipSpec> specs = {{"big.bin", std::string(64u << 20, '\0')}};
    std::string zip = build_zip(specs);
    PackageLimits limits;
    // The limit is a quarter of the entry's 64 MiB. The read must fail with no part delivered, so
    // the limit has to act on the declared size rather than after inflating.
    limits.max_total_bytes = 16u << 20;
    std::vector<PackagePart> parts;
    std::string error;
    EXPECT_FALSE(read_all(zip, parts, error, limits));
    EXPECT_TRUE(parts.empty());
}

TEST(ZipPackage, DuplicateNamesKeepTheFirst)
{
    std::vector<PackagePart> parts;
    std::string error;
    // The names differ only in case and are taken as the same part. Only the first entry's data is
    // kept.
    ASSERT_TRUE(read_all(build_zip({{"A.xml", "first"}, {"a.XML", "second"}}), parts, error)) << error;
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].data, "first");
}

// StoredZipWriter's output must read back in order and also satisfy python3's zipfile: testzip
// finds no bad entry, no entry sets flag bit 8, and all three names are listed.
TEST(ZipPackage, StoredWriterOutputReadsBackAndPassesPython)
{
    rendak_test::TempDir dir;
    std::string path = dir.file("out.zip");
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::vector<std::pair<std::string, std::string>> input = {
        {"[Content_Types].xml", text(123, 1)}, {"Documents/1/Pages/1.fpage", text(4567, 2)}, {"empty", ""}};
    rendak::StoredZipWriter w(fileno(f));
    for (auto &p : input)
        ASSERT_TRUE(w.add(p.first, p.second)) << w.error();
    ASSERT_TRUE(w.finish()) << w.error();
    // f is closed after finish and before the file is read back by either reader.
    std::fclose(f);

    std::vector<PackagePart> parts;
    std::string error;
    ASSERT_TRUE(read_all(rendak_test::read_file(path), parts, error)) << error;
    ASSERT_EQ(parts.size(), input.size());
    for (size_t i = 0; i < input.size(); ++i) {
        EXPECT_EQ(parts[i].name, input[i].first);
        EXPECT_EQ(parts[i].data, input[i].second);
    }
    auto r = rendak_test::run_command(
        {"/usr/bin/python3", "-c",
         "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1])\n"
         "assert z.testzip() is None\nassert all(i.flag_bits & 8 == 0 for i in z.infolist())\nprint(len(z.namelist()))",
         path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "3\n");
}

TEST(ZipPackage, ObfuscatedFontIsRestored)
{
    std::string font("\x00\x01\x00\x00", 4);
    font += text(200, 5);
    const std::string guid = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
    const unsigned char key[16] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x71,
                                   0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9};
    std::string obf = font;
    for (int i = 0; i < 16; ++i) {
        obf[i] = static_cast<char>(obf[i] ^ key[15 - i]);
        // i and i + 16 use the same key byte, so 16 key bytes cover the first 32 bytes of the
        // font.
        obf[i + 16] = static_cast<char>(obf[i + 16] ^ key[15 - i]);
    }
    std::string data = obf;
    EXPECT_TRUE(rendak::deobfuscate_font("Resources/" + guid + ".odttf", data));
    EXPECT_EQ(data, font);
    // The GUID may be braced, written without dashes, or followed by more.
    for (const std::string &name :
         {"{" + guid + "}.odttf", std::string("0A1B2C3D4E5F60718293A4B5C6D7E8F9.odttf"), guid + "_bold.odttf", guid}) {
        data = obf;
        EXPECT_TRUE(rendak::deobfuscate_font("Resources/" + name, data)) << name;
        EXPECT_EQ(data, font) << name;
    }
    // A plain font, or a name without a GUID, is left alone.
    data = font;
    EXPECT_FALSE(rendak::deobfuscate_font("Resources/" + guid + ".odttf", data));
    EXPECT_EQ(data, font);
    data = obf;
    EXPECT_FALSE(rendak::deobfuscate_font("Resources/font.odttf", data));
    EXPECT_EQ(data, obf);
    // Not a font even after the XOR: untouched.
    data = text(100, 9);
    std::string before = data;
    EXPECT_FALSE(rendak::deobfuscate_font("Resources/" + guid + ".jpg", data));
    EXPECT_EQ(data, before);
}

// The same archive with ZIP64 records: sizes and offsets moved into the
// extended information field and a ZIP64 end of central directory.
std::string build_zip64(const std::string &name, const std::string &data)
{
    // One stored entry whose 32-bit sizes are set to 0xFFFFFFFF in both headers, so the true
    // values must come from the extra field with ID 1.
    std::string zip, cd;
    const uint32_t crc =
        static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size())));
    put32(zip, 0x04034b50);
    put16(zip, 45);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, 0x21);
    put32(zip, crc);
    put32(zip, 0xFFFFFFFFu);
    put32(zip, 0xFFFFFFFFu);
    put16(zip, static_cast<uint32_t>(name.size()));
    // Extra length 20: a 4-byte field header (ID 1, size 16) and then two 64-bit sizes, each
    // written as two 32-bit halves.
    put16(zip, 20);
    zip += name;
    put16(zip, 1);
    put16(zip, 16);
    put32(zip, static_cast<uint32_t>(data.size()));
    put32(zip, 0);
    put32(zip, static_cast<uint32_t>(data.size()));
    put32(zip, 0);
    zip += data;
    put32(cd, 0x02014b50);
    put16(cd, 45);
    put16(cd, 45);
    put16(cd, 0);
    put16(cd, 0);
    put16(cd, 0);
    put16(cd, 0x21);
    put32(cd, crc);
    put32(cd, 0xFFFFFFFFu);
    put32(cd, 0xFFFFFFFFu);
    put16(cd, static_cast<uint32_t>(name.size()));
    // Extra length 28: the 4-byte header and 24 bytes for uncompressed size, compressed size and
    // local header offset. The offset in the fixed record also holds 0xFFFFFFFF.
    put16(cd, 28);
    put16(cd, 0);
    put16(cd, 0);
    put16(cd, 0);
    put32(cd, 0);
    put32(cd, 0xFFFFFFFFu);
    cd += name;
    put16(cd, 1);
    put16(cd, 24);
    // Order: uncompressed size, compressed size, then local header offset 0; the high halves are
    // all zero here.
    for (uint64_t v : {uint64_t(data.size()), uint64_t(data.size()), uint64_t(0)}) {
        put32(cd, static_cast<uint32_t>(v));
        put32(cd, static_cast<uint32_t>(v >> 32));
    }
    const uint64_t cd_offset = zip.size();
    zip += cd;
    // The start of the ZIP64 end record, which the locator below must point at.
    const uint64_t end64 = zip.size();
    put32(zip, 0x06064b50);
    // 44 is the size of the record after this field: versions, two disk numbers, entry counts on
    // this disk and in total, then directory size and offset.
    put32(zip, 44);
    put32(zip, 0);
    put16(zip, 45);
    put16(zip, 45);
    put32(zip, 0);
    put32(zip, 0);
    for (uint64_t v : {uint64_t(1), uint64_t(1), uint64_t(cd.size()), cd_offset}) {
        put32(zip, static_cast<uint32_t>(v));
        put32(zip, static_cast<uint32_t>(v >> 32));
    }
    // Locator: disk of the ZIP64 end record, its 64-bit offset, and a total disk count of 1.
    put32(zip, 0x07064b50);
    put32(zip, 0);
    put32(zip, static_cast<uint32_t>(end64));
    put32(zip, static_cast<uint32_t>(end64 >> 32));
    put32(zip, 1);
    // Classic end record with every count, size and offset at its marker value, leaving the ZIP64
    // records as the only source of the true figures.
    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, 0xFFFF);
    put16(zip, 0xFFFF);
    put32(zip, 0xFFFFFFFFu);
    put32(zip, 0xFFFFFFFFu);
    put16(zip, 0);
    return zip;
}

// A ZIP64-only archive must read back as one part. python3's zipfile reading 777 bytes from the
// same file confirms that build_zip64 writes a valid archive.
TEST(ZipPackage, Zip64RecordsAreRead)
{
    const std::string data = text(777, 6);
    std::string zip = build_zip64("Documents/1/Pages/1.fpage", data);
    std::vector<PackagePart> parts;
    std::string error;
    ASSERT_TRUE(read_all(zip, parts, error)) << error;
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].name, "Documents/1/Pages/1.fpage");
    EXPECT_EQ(parts[0].data, data);
    // Python's reader agrees that the archive is well formed.
    rendak_test::TempDir dir;
    rendak_test::write_file(dir.file("z64.zip"), zip);
    auto r = rendak_test::run_command({"/usr/bin/python3", "-c",
                                       "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1])\n"
                                       "print(len(z.read(z.namelist()[0])))",
                                       dir.file("z64.zip")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "777\n");
}

TEST(ZipPackage, DeclaredSizesOverTheLimitAreRefusedUnread)
{
    // The central directory claims 3 GiB for a tiny entry.
    std::vector<ZipSpec> specs = {{"a.xml", text(10, 1), false, false, 0, int64_t(3) << 30}};
    std::vector<PackagePart> parts;
    std::string error;
    // The entry is stored, so its recorded sizes also disagree. The message must still cite the
    // size, which means the declared-size check has to fire first.
    EXPECT_FALSE(read_all(build_zip(specs), parts, error));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

}  // namespace
