// Tests of the data sources: file and memory sources, and the plain,
// compressed, encrypted-only and hexadecimal copies into stream bodies,
// decoded again by qpdf.

#include "pdfw.h"
#include "pdfw_datasource.h"
#include "pdfw_document.h"
#include "pdfw_internal.h"
#include "pdfw_security.h"
#include "pdfw_security_internal.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <stdio.h>
#include <string.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "report_log.h"
#include "test_util.h"

namespace {

using testutil::quote;

// The reports of the contexts under test.
testutil::ReportLog g_reports;

// True when any report of this kind has reached the shared log since it was last cleared, so a
// check sees only what one Context or test produced.
bool reported(int kind) { return g_reports.has(kind); }

// Bytes that are not text, with the stream keywords inside.
std::string pattern(size_t n, unsigned seed = 7)
{
    // Deterministic for a given seed, so each test can rebuild the exact bytes it expects to read
    // back.
    std::string s(n, '\0');
    unsigned x = seed;
    for (size_t i = 0; i < n; ++i) {
        // Linear congruential step; only bits 16 to 23 of x survive the cast to char, so the bytes
        // cover all 256 values and are not text.
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 16);
    }
    const char *words[] = {"stream\r\n", "endstream", "STREAM", "\nstream"};
    // Plants a keyword every 333 bytes from offset 10 (for n = 1500: at 10, 343, 676, 1009 and
    // 1342). The longest word, "endstream", is 9 bytes, so at + 12 < n keeps each copy inside the
    // string.
    for (size_t i = 0, at = 10; at + 12 < n; ++i, at += 333)
        memcpy(&s[at], words[i % 4], strlen(words[i % 4]));
    return s;
}

// Each Context clears the shared report log before attaching to its new context. Its document is
// opened with no file name, and output() reads what was written back through pdfw_output_data.
struct Context {
    pdfw_context *ctx;
    Context()
    {
        g_reports.clear();
        ctx = pdfw_create();
        g_reports.attach(ctx);
        pdfw_open_file(ctx, nullptr);
    }
    ~Context() { pdfw_delete(ctx); }
    std::string output() const
    {
        size_t n = 0;
        const unsigned char *p = pdfw_output_data(ctx, &n);
        // When no data is held, an empty string is returned rather than building one from a null
        // pointer.
        return p ? std::string(reinterpret_cast<const char *>(p), n) : std::string();
    }
};

// Pulls a source dry by hand: the chunk sizes and the bytes.
std::pair<std::vector<size_t>, std::string> drain(pdfw_context *ctx, pdfw_data_source *source)
{
    std::vector<size_t> chunks;
    std::string bytes;
    // Calls init, then fill until it returns 0, recording each chunk's count and bytes, and
    // finally term. The tests check members such as private_data and buffer only after term has
    // run.
    source->init(ctx, source);
    int guard = 0;
    // The guard is counted only after a successful fill, so a source that never reports its end
    // stops after 100000 chunks instead of hanging the test.
    while (source->fill(ctx, source) && ++guard < 100000) {
        chunks.push_back(source->count);
        bytes.append(reinterpret_cast<const char *>(source->data), source->count);
    }
    source->term(ctx, source);
    return {chunks, bytes};
}

// ---- file source -------------------------------------------------------------

TEST(DataSourceFile, ChunksWithStartAndLength)
{
    // Chunks are at most 1024 bytes, and a length of 0 means up to the end of the file. For
    // example, large from 2048 with length 0 gives 3000 - 2048 = 952 bytes in one chunk. A range
    // that asks for more than the file holds, or starts past its end with a length set, raises a
    // file report. Starting past the end with length 0 gives nothing and no report.
    testutil::TempDir dir;
    const std::string small = pattern(1500), large = pattern(3000, 11);
    testutil::write_file(dir.file("small"), small);
    testutil::write_file(dir.file("large"), large);
    struct Case {
        const char *file;
        int64_t start, length;
        std::vector<size_t> chunks;
        size_t from, count;
        bool short_report;
    } cases[] = {
        {"small", 0, 0, {1024, 476}, 0, 1500, false},
        {"small", 0, 1500, {1024, 476}, 0, 1500, false},
        {"large", 0, 1500, {1024, 476}, 0, 1500, false},  // whatever lies beyond
        {"large", 100, 1500, {1024, 476}, 100, 1500, false},  // from the start offset
        {"large", 0, 0, {1024, 1024, 952}, 0, 3000, false},
        {"large", 2048, 0, {952}, 2048, 952, false},
        {"small", 1000, 0, {500}, 1000, 500, false},
        {"small", 0, 1024, {1024}, 0, 1024, false},
        {"small", 0, 10, {10}, 0, 10, false},
        {"small", 0, 2000, {1024, 476}, 0, 1500, true},  // fewer bytes than asked for
        {"small", 5000, 0, {}, 0, 0, false},  // beyond the end: nothing
        {"small", 5000, 8, {}, 0, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.start) + " " + std::to_string(c.length));
        Context cx;
        std::string name = dir.file(c.file);
        pdfw_data_source source;
        pdfw_file_source_setup(&source, name.c_str(), c.start, c.length);
        auto got = drain(cx.ctx, &source);
        EXPECT_EQ(got.first, c.chunks);
        // The expected bytes are sliced from whichever of the two files the case reads.
        const std::string &whole = std::string(c.file) == "small" ? small : large;
        EXPECT_EQ(got.second, whole.substr(c.from, c.count));
        // bytes_read counts what was actually delivered, not the length asked for, e.g. 1500 for
        // small with length 2000.
        EXPECT_EQ(source.bytes_read, static_cast<int64_t>(c.count));
        EXPECT_EQ(reported(PDFW_REPORT_FILE), c.short_report);
        EXPECT_EQ(source.private_data, nullptr);  // the stream is closed
        EXPECT_EQ(source.buffer, nullptr);  // the chunk buffer is freed
    }
}

TEST(DataSourceFile, MissingFileReportsKind2)
{
    testutil::TempDir dir;
    Context cx;
    std::string name = dir.file("absent.bin");
    pdfw_data_source source;
    pdfw_file_source_setup(&source, name.c_str(), 0, 0);
    size_t before = cx.output().size();
    // The copy runs the source itself, so a file that cannot be opened must leave the output
    // unchanged and name the file in its report.
    pdfw_copy_source(cx.ctx, &source);
    EXPECT_EQ(cx.output().size(), before);  // the stream stays empty
    ASSERT_FALSE(g_reports.empty());
    EXPECT_EQ(g_reports.front().kind, PDFW_REPORT_FILE);
    EXPECT_NE(g_reports.front().text.find("absent.bin"), std::string::npos);
    EXPECT_EQ(source.private_data, nullptr);

    // No file name at all, and a negative range: reported, nothing delivered.
    g_reports.clear();
    // A null name is a file report; the negative start below is an argument report instead.
    pdfw_file_source_setup(&source, nullptr, 0, 0);
    EXPECT_TRUE(drain(cx.ctx, &source).first.empty());
    EXPECT_TRUE(reported(PDFW_REPORT_FILE));
    g_reports.clear();
    std::string real = dir.file("real");
    testutil::write_file(real, "abc");
    pdfw_file_source_setup(&source, real.c_str(), -5, 0);
    EXPECT_TRUE(drain(cx.ctx, &source).first.empty());
    EXPECT_TRUE(reported(PDFW_REPORT_ARGUMENT));
}

TEST(DataSourceFile, OffsetsBeyondFourGigabytes)
{
    testutil::TempDir dir;
    std::string name = dir.file("sparse");
    // The offset is 2^32 + 17 = 4294967313, whose low 32 bits are 17. A reader that cut offsets to
    // 32 bits would read from the zero-filled start of the file and miss the marker.
    const int64_t offset = (int64_t(1) << 32) + 17;
    const std::string marker = pattern(100, 3);
    {
        FILE *f = fopen(name.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        bool ok = fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0 &&
            fwrite(marker.data(), 1, marker.size(), f) == marker.size();
        // fclose is evaluated before ok, so the file is closed even when the seek or write failed.
        ok = fclose(f) == 0 && ok;
        if (!ok)
            GTEST_SKIP() << "cannot make a sparse file above 4 GiB here";
    }
    Context cx;
    pdfw_data_source source;
    pdfw_file_source_setup(&source, name.c_str(), offset, 100);
    auto got = drain(cx.ctx, &source);
    EXPECT_EQ(got.second, marker);
    // The test is skipped rather than failed when the file system cannot hold a file this large.
    EXPECT_TRUE(g_reports.empty());
}

// ---- memory source -----------------------------------------------------------

TEST(DataSourceMemory, DeliversItsBufferOnce)
{
    Context cx;
    const std::string bytes = pattern(5000);
    pdfw_data_source source;
    // A memory source delivers its whole buffer as a single chunk of any size, here 5000 bytes,
    // with no 1024-byte split.
    pdfw_memory_source_setup(&source, bytes.data(), bytes.size());
    auto got = drain(cx.ctx, &source);
    EXPECT_EQ(got.first, std::vector<size_t> {5000});
    EXPECT_EQ(got.second, bytes);
    // Filled again without resetting data: nothing more.
    EXPECT_EQ(source.fill(cx.ctx, &source), 0);

    // An empty buffer delivers nothing (and does not loop).
    pdfw_memory_source_setup(&source, nullptr, 0);
    // Both a null buffer and a zero size must end at the first fill.
    EXPECT_TRUE(drain(cx.ctx, &source).first.empty());
    pdfw_memory_source_setup(&source, bytes.data(), 0);
    EXPECT_TRUE(drain(cx.ctx, &source).first.empty());
}

// ---- hexadecimal copy --------------------------------------------------------

// A source that hands out its bytes in chunks of a fixed odd size.
struct Chunked {
    std::string bytes;
    size_t step;
    size_t at = 0;
    // Hands out step bytes per call from position at, and the last chunk may be shorter. For
    // example, 100 bytes in steps of 7 give 14 chunks of 7 and one of 2.
    static int fill(pdfw_context *, pdfw_data_source *s)
    {
        Chunked *c = static_cast<Chunked *>(s->private_data);
        if (c->at >= c->bytes.size())
            return 0;
        s->count = std::min(c->step, c->bytes.size() - c->at);
        s->data = reinterpret_cast<const unsigned char *>(c->bytes.data()) + c->at;
        c->at += s->count;
        return 1;
    }
};

// Steps of 1 and 7 split the 32-byte lines across chunks, so the hex copy must carry its line
// position from one chunk to the next.
TEST(DataSourceHex, LinesOf64DigitsAcrossChunks)
{
    for (size_t size : {0u, 1u, 31u, 32u, 33u, 100u, 1500u}) {
        for (size_t step : {1u, 7u, 1024u}) {
            SCOPED_TRACE(std::to_string(size) + " in chunks of " + std::to_string(step));
            Context cx;
            Chunked c {pattern(size), step};
            pdfw_data_source source;
            // Zeroes every member, including init and term; only fill and private_data are then
            // set.
            memset(&source, 0, sizeof source);
            source.fill = Chunked::fill;
            source.private_data = &c;
            size_t before = cx.output().size();
            pdfw_copy_source_hex(cx.ctx, &source);
            std::string expected;
            static const char digits[] = "0123456789ABCDEF";
            // Each byte becomes two uppercase digits, with '\r' after every 32 bytes (64 digits).
            // Size 32 gives 64 digits, '\r', then "> ". Size 0 gives only "> ".
            for (size_t i = 0; i < size; ++i) {
                unsigned char b = static_cast<unsigned char>(c.bytes[i]);
                expected += digits[b >> 4];
                expected += digits[b & 15];
                if ((i + 1) % 32 == 0)
                    expected += '\r';
            }
            expected += "> ";
            EXPECT_EQ(cx.output().substr(before), expected);
        }
    }
}

// ---- copies into documents, decoded by qpdf ----------------------------------

// Writes a stream object " <</Length L 0 R extra>> stream\r\n" + body; returns its number.
int write_stream(pdfw_context *ctx, const std::string &extra, const std::function<void(int)> &body)
{
    // Object number 0 asks for a new number, which is returned and passed to body for use as the
    // stream's key.
    int object = pdfw_begin_object(ctx, 0);
    // The length is known only after the body is written, so it goes in a separate object
    // referenced from the dictionary.
    int length_object = pdfw_alloc_object_number(ctx);
    pdfw_printf(ctx, " <</Length %d 0 R %s>>", length_object, extra.c_str());
    pdfw_puts(ctx, " stream\r\n");
    int64_t start = pdfw_tell(ctx);
    body(object);
    // Measured between the two tell calls, the length covers only the body; the "\r" written
    // before endstream is excluded.
    int64_t length = pdfw_tell(ctx) - start;
    pdfw_puts(ctx, "\rendstream endobj ");
    pdfw_begin_object(ctx, length_object);
    pdfw_printf(ctx, "%lld endobj ", static_cast<long long>(length));
    return object;
}

std::string deflated(const std::string &bytes)
{
    // compressBound gives the largest possible deflated size, and compress sets size to the actual
    // size before the resize.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef *>(&out[0]), &size, reinterpret_cast<const Bytef *>(bytes.data()),
             static_cast<uLong>(bytes.size()));
    out.resize(size);
    return out;
}

// How a stream is copied from a data source.
enum Mode { kPlain, kCompressed, kEncrypted, kEncryptedDeflated, kHex };

// A stream written, and the bytes it decodes to.
struct Written {
    int object;
    std::string expected;
    const char *what;
};

// A stream copied from `source` (set up over `bytes`) in mode `m`, at
// compression level `level`.
Written copy_stream(pdfw_context *ctx, Mode m, pdfw_data_source &source, const std::string &bytes, int level)
{
    // The expected bytes are always the original source bytes, since qpdf's filtered output undoes
    // FlateDecode and ASCIIHexDecode.
    switch (m) {
    case kPlain:
        return {write_stream(ctx, "", [&](int) { pdfw_copy_source(ctx, &source); }), bytes, "plain"};
    case kCompressed:
        // At level 0 no /Filter is written, so the decode matches only if the compressed copy
        // writes the bytes undeflated.
        return {write_stream(ctx, level ? "/Filter /FlateDecode " : "",
                             [&](int object) { pdfw_copy_source_compressed(ctx, &source, object, 0); }),
                bytes, "compressed"};
    case kEncrypted:
        return {write_stream(ctx, "", [&](int object) { pdfw_copy_source_encrypted(ctx, &source, object, 0); }), bytes,
                "encrypted"};
    case kEncryptedDeflated: {
        // Data compressed elsewhere, passed through as it is.
        std::string packed = deflated(bytes);
        // Replaces the caller's set-up with a memory source over packed. packed stays alive while
        // write_stream runs the lambda, the only place the source is read.
        pdfw_memory_source_setup(&source, packed.data(), packed.size());
        return {write_stream(ctx, "/Filter /FlateDecode ",
                             [&](int object) { pdfw_copy_source_encrypted(ctx, &source, object, 0); }),
                bytes, "encrypted deflated"};
    }
    case kHex:
        return {write_stream(ctx, "/Filter /ASCIIHexDecode ", [&](int) { pdfw_copy_source_hex(ctx, &source); }), bytes,
                "hex"};
    }
    // Reached only for a value outside the enumeration.
    return {0, std::string(), ""};
}

TEST(DataSourceCopy, EachModeDecodesToTheSourceBytes)
{
    if (!testutil::have_tool("qpdf"))
        GTEST_SKIP() << "qpdf not available";
    testutil::TempDir dir;
    const std::string file_bytes = pattern(1500), memory_bytes = pattern(777, 5);
    testutil::write_file(dir.file("source.bin"), file_bytes);
    const std::string source_name = dir.file("source.bin");

    struct Encryption {
        const char *name;
        int mode, key_length;
    } encryptions[] = {{"none", PDFW_ENCRYPT_NONE, 0},
                       {"rc4-40", PDFW_ENCRYPT_RC4, 5},
                       {"rc4-128", PDFW_ENCRYPT_RC4, 16},
                       {"aes", PDFW_ENCRYPT_AES, 16}};
    for (const Encryption &e : encryptions) {
        for (int level : {0, 6}) {
            SCOPED_TRACE(std::string(e.name) + " level " + std::to_string(level));
            std::string path = dir.file(std::string(e.name) + "-" + std::to_string(level) + ".pdf");
            g_reports.clear();
            // Each encryption and level combination writes its own file.
            pdfw_context *ctx = pdfw_create();
            g_reports.attach(ctx);
            // The compression level is set on the context directly; every copy in this document
            // uses it.
            ctx->compression = level;
            ASSERT_EQ(pdfw_open_file(ctx, path.c_str()), 1);
            if (e.mode != PDFW_ENCRYPT_NONE)
                pdfw_set_encryption(ctx, e.mode, 0, e.key_length, "owner", "user");

            std::vector<Written> streams;
            for (int from_file = 0; from_file < 2; ++from_file) {
                const std::string &bytes = from_file ? file_bytes : memory_bytes;
                pdfw_data_source source;
                auto setup = [&] {
                    if (from_file)
                        pdfw_file_source_setup(&source, source_name.c_str(), 0, 0);
                    else
                        pdfw_memory_source_setup(&source, bytes.data(), bytes.size());
                };
                std::vector<Mode> modes = {kCompressed, kEncrypted, kEncryptedDeflated};
                // Plain and hex copies do not encrypt.
                if (e.mode == PDFW_ENCRYPT_NONE) {
                    // The plain and hexadecimal copies do not encrypt.
                    modes.push_back(kPlain);
                    modes.push_back(kHex);
                }
                for (Mode m : modes) {
                    // Set up again before every copy, because each copy drains the source and
                    // kEncryptedDeflated rebinds it to its own buffer.
                    setup();
                    streams.push_back(copy_stream(ctx, m, source, bytes, level));
                }
            }
            pdfw_begin_page(ctx, 612, 792, 0);
            pdfw_puts(ctx, "0 0 1 rg 10 10 100 100 re f\n");
            pdfw_end_page(ctx);
            pdfw_close_document(ctx);
            pdfw_delete(ctx);
            EXPECT_TRUE(g_reports.empty()) << g_reports.describe();

            // Encrypted files are opened with the user password given to pdfw_set_encryption.
            std::string password = e.mode == PDFW_ENCRYPT_NONE ? "" : " --password=user";
            auto check = testutil::run("qpdf --check" + password + " " + quote(path));
            EXPECT_EQ(check.exit_code, 0) << check.output;
            std::string file = testutil::read_file(path);
            if (e.mode != PDFW_ENCRYPT_NONE) {
                // Encrypted in every copy mode: no run of the source is visible.
                EXPECT_EQ(file.find(file_bytes.substr(100, 40)), std::string::npos);
                EXPECT_EQ(file.find(memory_bytes.substr(100, 40)), std::string::npos);
            }
            for (const Written &w : streams) {
                SCOPED_TRACE(std::string(w.what) + " object " + std::to_string(w.object));
                std::string out = dir.file("decoded");
                // --filtered-stream-data writes the stream's decoded data, which is then compared
                // with the source bytes.
                auto r = testutil::run("qpdf" + password + " --show-object=" + std::to_string(w.object) +
                                       " --filtered-stream-data " + quote(path) + " > " + quote(out));
                ASSERT_EQ(r.exit_code, 0) << r.output;
                EXPECT_TRUE(testutil::read_file(out) == w.expected);
            }
        }
    }
}

// Encrypted-only copies: RC4 is applied chunk by chunk under the object's
// key; AES replaces the body by the vector and the padded cipher text.
TEST(DataSourceCopy, EncryptedCopySizes)
{
    const std::string bytes = pattern(1500);
    // The 1500-byte file arrives as chunks of 1024 and 476, so both ciphers must continue across a
    // chunk boundary.
    for (int mode : {PDFW_ENCRYPT_RC4, PDFW_ENCRYPT_AES}) {
        Context cx;
        pdfw_set_encryption(cx.ctx, mode, 0, 16, "o", "u");
        testutil::TempDir dir;
        testutil::write_file(dir.file("s"), bytes);
        std::string name = dir.file("s");
        pdfw_data_source source;
        pdfw_file_source_setup(&source, name.c_str(), 0, 0);
        pdfw_puts(cx.ctx, "stream\r\n");
        size_t before = cx.output().size();
        pdfw_copy_source_encrypted(cx.ctx, &source, 9, 0);
        std::string body = cx.output().substr(before);
        if (mode == PDFW_ENCRYPT_AES) {
            // Padding always adds 1 to 16 bytes, and a 16-byte vector comes first: 1500 / 16 = 93,
            // so (93 + 1) * 16 + 16 = 1520.
            EXPECT_EQ(body.size(), (bytes.size() / 16 + 1) * 16 + 16);
        } else {
            ASSERT_EQ(body.size(), bytes.size());
            // The same as one RC4 pass over the whole under object 9's key.
            std::string again = bytes;
            // Setting the output's object to 9 and generation to 0 makes pdfw_init_object_rc4
            // derive the same key the copy used. A single pass over all 1500 bytes then equals the
            // chunked output only if the cipher state runs on from one chunk to the next.
            cx.ctx->out->object = 9;
            cx.ctx->out->generation = 0;
            pdfw_init_object_rc4(cx.ctx);
            pdfw_rc4_crypt(cx.ctx, reinterpret_cast<const unsigned char *>(again.data()),
                           static_cast<int>(again.size()), reinterpret_cast<unsigned char *>(&again[0]));
            EXPECT_TRUE(body == again);
        }
        EXPECT_TRUE(g_reports.empty());
    }
}

}  // namespace
