// The output layer: buffering and flushing, Flate, failures, the formatter
// and its real numbers, and literal strings.

#include <gtest/gtest.h>

#include <clocale>
#include <math.h>
#include <unistd.h>
#include <locale.h>
#include <string.h>
#include <string>
#include <vector>
#include <zlib.h>

#include "pdfw_document.h"
#include "report_log.h"
#include "test_util.h"

namespace {

// Sink that a test context writes into: `bytes` gathers what the write callback accepted, `limit`
// caps the total so a short write can be simulated, and `calls` counts callback invocations, which
// shows whether output was still buffered.
struct Collector {
    std::string bytes;
    size_t limit = SIZE_MAX;  // accepts at most this many bytes in all
    int calls = 0;
};

// Write callback: finds its Collector through the context's opaque pointer and keeps as much of
// `data` as room allows. It returns the count kept, so a return below `count` is a short write.
// With limit 3 and "hello", room is 3, "hel" is kept and 3 is returned.
size_t collect(pdfw_context *ctx, const void *data, size_t count)
{
    Collector *c = static_cast<Collector *>(pdfw_get_opaque(ctx));
    c->calls++;
    // `bytes.size()` never exceeds `limit`, because each call appends at most `room`, so this
    // subtraction cannot wrap; with the default SIZE_MAX it stays huge.
    size_t room = c->limit - c->bytes.size();
    size_t n = count < room ? count : room;
    c->bytes.append(static_cast<const char *>(data), n);
    return n;
}

// Builds a context whose opaque pointer is the Collector, resets its output, then installs
// `collect` as the only I/O callback, so everything written lands in `c.bytes`.
pdfw_context *context_into(Collector &c)
{
    pdfw_context *ctx = pdfw_create_with_callbacks(nullptr, nullptr, nullptr, nullptr, &c);
    pdfw_reset_output(ctx);
    pdfw_set_io_callbacks(ctx, collect, nullptr, nullptr, nullptr);
    return ctx;
}

// Formats through the library's own formatter into a 256-byte area; a longer result comes back
// cut, as FormatterReportsUnknownConversionsAndStaysInBounds shows for a small target.
std::string format(pdfw_context *ctx, const char *fmt, ...)
{
    char area[256];
    va_list ap;
    va_start(ap, fmt);
    pdfw_vsprintf(ctx, area, sizeof area, fmt, ap);
    va_end(ap);
    return area;
}

std::string real(pdfw_context *ctx, double x)
{
    char area[64];
    pdfw_format_real(ctx, area, x);
    return area;
}

// Decompresses a whole zlib stream in 64 KiB output steps, looping while inflate reports progress.
// The loop must end at Z_STREAM_END, so a truncated or malformed stream fails the calling test
// rather than returning part of its data.
std::string inflate_all(const std::string &in)
{
    std::string out;
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    inflateInit(&zs);
    // zlib's `next_in` is declared non-const, but inflate only reads from it, so casting away
    // const here does not change `in`.
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    char buffer[65536];
    int rc;
    do {
        zs.next_out = reinterpret_cast<Bytef *>(buffer);
        zs.avail_out = sizeof buffer;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - zs.avail_out);
    } while (rc == Z_OK);
    inflateEnd(&zs);
    EXPECT_EQ(rc, Z_STREAM_END);
    return out;
}

}  // namespace

// `pdfw_tell` counts every byte written, whether still buffered or already handed to the callback.
// The callback runs only on flush: after "hello" it has not been called, yet tell already reports
// 5.
TEST(Output, TellCountsFlushedAndPendingBytes)
{
    Collector c;
    pdfw_context *ctx = context_into(c);
    pdfw_puts(ctx, "hello");
    EXPECT_EQ(pdfw_tell(ctx), 5);
    EXPECT_EQ(c.calls, 0);
    pdfw_flush(ctx);
    EXPECT_EQ(c.bytes, "hello");
    EXPECT_EQ(pdfw_tell(ctx), 5);
    pdfw_putc(ctx, '!');
    EXPECT_EQ(pdfw_tell(ctx), 6);
    pdfw_flush(ctx);
    EXPECT_EQ(c.bytes, "hello!");
    pdfw_delete(ctx);
}

// One 200000-byte write is kept whole in memory rather than passed to the callback. The buffer
// ends at 262144 bytes, four times the 65536 it keeps in FlushFlagsFlushInsteadOfGrowing.
TEST(Output, LargeWriteGrowsTheBufferWithoutFlushing)
{
    Collector c;
    pdfw_context *ctx = context_into(c);
    std::string big(200000, 'x');
    pdfw_write(ctx, big.data(), big.size());
    EXPECT_EQ(c.calls, 0);
    size_t pending = 0;
    pdfw_output_data(ctx, &pending);
    EXPECT_EQ(pending, big.size());
    EXPECT_EQ(ctx->out->buffer.end - ctx->out->buffer.start, 262144);
    pdfw_flush(ctx);
    EXPECT_EQ(c.bytes, big);
    pdfw_delete(ctx);
}

// With PDFW_FLUSH_WHEN_FULL the buffer keeps its size and writes that do not fit go to the
// callback. Four 50000-byte writes give 200000 bytes, which cannot fit in 65536, so the callback
// runs before the final flush.
TEST(Output, FlushFlagsFlushInsteadOfGrowing)
{
    Collector c;
    pdfw_context *ctx = context_into(c);
    ctx->flush_flags = PDFW_FLUSH_WHEN_FULL;
    std::string chunk(50000, 'y');
    for (int i = 0; i < 4; ++i)
        pdfw_write(ctx, chunk.data(), chunk.size());
    EXPECT_EQ(ctx->out->buffer.end - ctx->out->buffer.start, 65536);
    EXPECT_GE(c.calls, 2);
    pdfw_flush(ctx);
    EXPECT_EQ(c.bytes.size(), 200000u);
    pdfw_delete(ctx);
}

// While a compression stream is open, flush does not call the callback. Only after
// `pdfw_end_compression` do the bytes go out, and they form one whole zlib stream that inflates
// back to "abc".
TEST(Output, NothingIsFlushedWhileAStreamIsOpen)
{
    Collector c;
    pdfw_context *ctx = context_into(c);
    pdfw_begin_compression(ctx, 1, 0);
    pdfw_puts(ctx, "abc");
    pdfw_flush(ctx);
    EXPECT_EQ(c.calls, 0);
    pdfw_end_compression(ctx);
    pdfw_flush(ctx);
    EXPECT_EQ(inflate_all(c.bytes), "abc");
    pdfw_delete(ctx);
}

TEST(Output, FlateRoundTripsAtEveryLevel)
{
    std::string input;
    // The input uses a 19-character alphabet, and every seventh position is shifted by i % 3 so
    // the data is not purely periodic. For i = 7, '7' plus 1 gives '8'.
    for (int i = 0; i < 100000; ++i)
        input += static_cast<char>("0123456789 re f q Q"[i % 19] + (i % 7 == 0 ? i % 3 : 0));
    for (int level = 0; level <= 9; ++level) {
        Collector c;
        pdfw_context *ctx = context_into(c);
        ctx->compression = level;
        pdfw_begin_compression(ctx, 1, 0);
        // Many small writes, as content operators arrive.
        for (size_t i = 0; i < input.size(); i += 37)
            pdfw_write(ctx, input.data() + i, std::min<size_t>(37, input.size() - i));
        pdfw_end_compression(ctx);
        pdfw_flush(ctx);
        // Level 0 writes no Flate wrapper at all, so its output is compared with the input
        // directly instead of being inflated.
        if (level == 0)
            EXPECT_EQ(c.bytes, input) << "level 0 is written plainly";
        else
            EXPECT_EQ(inflate_all(c.bytes), input) << "level " << level;
        pdfw_delete(ctx);
    }
}

// A body is compressed to the very bytes zlib's one call makes of it,
// whatever its size (held whole, or outgrowing the hold), and a body that
// repeats the one before (the same bytes at the same level) too; an empty
// body is still a whole Flate stream.
TEST(Output, FlateBodiesAreWhatOneDeflateCallMakes)
{
    std::string big;
    for (int i = 0; i < 9000; ++i)
        big += static_cast<char>("0123456789 re f q Q BT ET"[(i * 7) % 25]);
    const std::string stamp = "BT /F1 24 Tf 1 0 0 rg 10 700 Td (CONFIDENTIAL) Tj ET ";
    struct Body {
        std::string bytes;
        int level;
    } bodies[] = {
        {stamp, 6},
        {stamp, 6},
        {stamp + "x", 6},
        {stamp, 6},
        {stamp, 9},
        {"", 6},
        {"", 6},
        {big.substr(0, 4096), 6},
        {big.substr(0, 4096), 6},
        {big.substr(0, 4097), 6},
        {big, 6},
        {big, 6},
        {stamp, 6},
    };
    // All bodies share one context, so each body's output is the part of `c.bytes` after the
    // offset taken before it. This also checks that no state from one stream changes the next.
    Collector c;
    pdfw_context *ctx = context_into(c);
    for (const Body &body : bodies) {
        size_t before = c.bytes.size();
        ctx->compression = body.level;
        pdfw_begin_compression(ctx, 1, 0);
        for (size_t i = 0; i < body.bytes.size(); i += 13)
            pdfw_write(ctx, body.bytes.data() + i, std::min<size_t>(13, body.bytes.size() - i));
        pdfw_end_compression(ctx);
        pdfw_flush(ctx);
        // The expected bytes come from zlib's single-call compress2 at the same level, into a
        // compressBound-sized buffer, which is large enough for any input size.
        std::vector<Bytef> expected(compressBound(static_cast<uLong>(body.bytes.size())));
        uLongf length = static_cast<uLongf>(expected.size());
        ASSERT_EQ(compress2(expected.data(), &length, reinterpret_cast<const Bytef *>(body.bytes.data()),
                            static_cast<uLong>(body.bytes.size()), body.level),
                  Z_OK);
        EXPECT_EQ(c.bytes.substr(before), std::string(reinterpret_cast<char *>(expected.data()), length))
            << body.bytes.size() << " bytes at level " << body.level;
    }
    EXPECT_EQ(pdfw_output_failed(ctx), 0);
    pdfw_delete(ctx);
}

// The callback accepts only 3 of 5 bytes. That sets a failure flag and gives one report of kind 2.
// The flag stays set after later writes, and tell still counts every byte given to the library: 5
// + 4 = 9.
TEST(Output, ShortWriteSetsAStickyError)
{
    Collector c;
    c.limit = 3;
    pdfw_context *ctx = context_into(c);
    testutil::ReportLog log(ctx);
    EXPECT_FALSE(pdfw_output_failed(ctx));
    pdfw_puts(ctx, "hello");
    pdfw_flush(ctx);
    EXPECT_TRUE(pdfw_output_failed(ctx));
    EXPECT_EQ(log.kinds(), std::vector<int> {2});
    pdfw_puts(ctx, "more");
    pdfw_flush(ctx);
    EXPECT_TRUE(pdfw_output_failed(ctx)) << "the error stays";
    EXPECT_EQ(pdfw_tell(ctx), 9);
    pdfw_delete(ctx);
}

TEST(Output, WritingToAFullDiskIsAFailure)
{
    // Writes to /dev/full fail with ENOSPC, so the failure comes from a real file descriptor
    // rather than from a callback.
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "/dev/full is not available";
    pdfw_context *ctx = pdfw_create();
    ASSERT_EQ(pdfw_open_file(ctx, "/dev/full"), 1);
    pdfw_begin_page(ctx, 100, 100, 0);
    pdfw_end_page(ctx);  // flushes
    pdfw_close_document(ctx);
    EXPECT_TRUE(pdfw_output_failed(ctx));
    pdfw_delete(ctx);
}

// The formatter follows printf for integers, but `%f` prints the shortest form ("612", not
// "612.000000"), and the width in "%10s" is ignored. "%X" of -1 gives eight digits, the 32-bit
// unsigned value.
TEST(Output, FormatterConversions)
{
    pdfw_context *ctx = pdfw_create();
    struct Case {
        std::string got, want;
    } cases[] = {
        {format(ctx, "%05d", -3), "-00003"},
        {format(ctx, "%d", 0), "0"},
        {format(ctx, "%010ld", 0L), "0000000000"},
        {format(ctx, "%X", 255), "FF"},
        {format(ctx, "%02X", 10), "0A"},
        {format(ctx, "%X", -1), "FFFFFFFF"},
        {format(ctx, "%ld", 9876543210L), "9876543210"},
        {format(ctx, "%lld", -9876543210LL), "-9876543210"},
        {format(ctx, "%5d|", 42), "   42|"},
        {format(ctx, "%s and %s", "this", "that"), "this and that"},
        {format(ctx, "%c%c", 'o', 'k'), "ok"},
        {format(ctx, "100%%"), "100%"},
        {format(ctx, "%f %f", 612.0, 0.5), "612 0.5"},
        {format(ctx, "%10s|", "w"), "w|"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want);
    pdfw_delete(ctx);
}

TEST(Output, FormatterReportsUnknownConversionsAndStaysInBounds)
{
    pdfw_context *ctx = pdfw_create();
    testutil::ReportLog log(ctx);
    char area[8];
    // The unknown conversion "%q" is dropped from the output and produces one report of kind 10.
    EXPECT_EQ(format(ctx, "a%qb"), "ab");
    EXPECT_EQ(log.kinds(), std::vector<int> {10});
    // A result longer than the target is cut, terminated, and its full length returned.
    auto fill = [&](const char *fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        int n = pdfw_vsprintf(ctx, area, sizeof area, fmt, ap);
        va_end(ap);
        return n;
    };
    // The 10-character result is cut to 7 characters plus the terminator in the 8-byte area, and
    // its full length of 10 is still returned.
    EXPECT_EQ(fill("%s", "0123456789"), 10);
    EXPECT_STREQ(area, "0123456");
    pdfw_delete(ctx);
}

TEST(Output, PrintfLongerThanOneAreaIsWrittenWhole)
{
    Collector c;
    pdfw_context *ctx = context_into(c);
    std::string text(5000, 'z');
    // The 5002-byte result is written out whole, unlike `pdfw_vsprintf`, which cuts its result to
    // the target's size.
    pdfw_printf(ctx, "<%s>", text.c_str());
    pdfw_flush(ctx);
    EXPECT_EQ(c.bytes, "<" + text + ">");
    pdfw_delete(ctx);
}

// With the default settings, values are rounded to four decimals and trailing zeros are dropped.
// 12.34567 becomes 12.3457, 1.00004 becomes "1", 0.99999 becomes "1", and 32767.99999 carries to
// 32768. A value that rounds to zero loses its sign.
TEST(Output, RealsWithFourDigits)
{
    pdfw_context *ctx = pdfw_create();
    testutil::ReportLog log(ctx);
    struct Case {
        double x;
        const char *want;
    } cases[] = {
        {0.5, "0.5"},
        {612, "612"},
        {1.00004, "1"},
        {-0.00003, "0"},
        {0.05, "0.05"},
        {40000.4, "40000"},
        {12.34567, "12.3457"},
        {-12.5, "-12.5"},
        {-0.00004, "0"},
        {0.99999, "1"},
        {32767.99999, "32768"},
        {-40000.6, "-40001"},
        {2147483647.0, "2147483647"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(real(ctx, c.x), c.want) << c.x;
    EXPECT_TRUE(log.empty());

    // Beyond the integer range, and values that are not numbers: reported, never undefined.
    EXPECT_EQ(real(ctx, 3e9), "2147483647");
    EXPECT_EQ(real(ctx, -3e9), "-2147483647");
    EXPECT_EQ(real(ctx, HUGE_VAL), "2147483647");
    EXPECT_EQ(real(ctx, NAN), "0");
    EXPECT_EQ(log.kinds(), (std::vector<int> {9, 9, 9, 9}));
    pdfw_delete(ctx);
}

TEST(Output, RealsFollowTheFloatDigits)
{
    pdfw_context *ctx = pdfw_create();
    // At three digits, 0.0005 rounds up to "0.001" while 0.0004 falls to "0". At six digits,
    // 0.123456 is kept whole and 1.0000004 still rounds to "1".
    ctx->float_digits = 3;
    EXPECT_EQ(real(ctx, 0.0005), "0.001");
    EXPECT_EQ(real(ctx, 0.0004), "0");
    ctx->float_digits = 6;
    EXPECT_EQ(real(ctx, 0.123456), "0.123456");
    EXPECT_EQ(real(ctx, 1.0000004), "1");
    pdfw_delete(ctx);
}

// Zero, however it arrives (negative zero, a tiny value of either sign), is
// written without a sign by both real formatters: "-0.000000" and the like
// are not what a reader expects of a box or an operand.
TEST(Output, ZeroHasNoSign)
{
    pdfw_context *ctx = pdfw_create();
    // -1e-9 and 1e-9 round to zero at both four and six digits, so they must be printed like 0.0
    // and -0.0 by both `pdfw_format_real` and `pdfw_format_fixed`.
    for (double zero : {0.0, -0.0, -1e-9, 1e-9}) {
        EXPECT_EQ(real(ctx, zero), "0") << zero;
        char fixed[48];
        pdfw_format_fixed(fixed, zero, 6);
        EXPECT_STREQ(fixed, "0.000000") << zero;
    }
    char fixed[48];
    pdfw_format_fixed(fixed, -0.5, 6);
    EXPECT_STREQ(fixed, "-0.500000");
    pdfw_delete(ctx);
}

TEST(Output, NumbersIgnoreACommaDecimalLocale)
{
    // A comma-decimal locale, compiled for this test where none is installed.
    testutil::TempDir dir;
    // The old locale name is copied into a std::string because a later setlocale call may
    // overwrite the buffer it returns.
    std::string old = setlocale(LC_ALL, nullptr);
    const char *chosen = setlocale(LC_ALL, "de_DE.UTF-8");
    std::string old_locpath = getenv("LOCPATH") ? getenv("LOCPATH") : "";
    bool set_locpath = false;
    if (!chosen && testutil::have_tool("localedef")) {
        // localedef builds the locale into the temporary directory, and LOCPATH points the C
        // library there, so the second setlocale can find it.
        testutil::run("localedef -i de_DE -f UTF-8 " + testutil::quote(dir.file("de_DE.UTF-8")));
        setenv("LOCPATH", dir.path().c_str(), 1);
        set_locpath = true;
        chosen = setlocale(LC_ALL, "de_DE.UTF-8");
    }
    // A failed setlocale leaves the locale unchanged, so before skipping only LOCPATH needs
    // undoing.
    if (!chosen) {
        if (set_locpath)
            unsetenv("LOCPATH");
        GTEST_SKIP() << "no comma-decimal locale can be made here (needs the locales package)";
    }
    char probe[32];
    // This probe confirms the C library itself now writes a comma. Without that check, the
    // assertions below would pass even if the locale had not changed.
    snprintf(probe, sizeof probe, "%.1f", 0.5);
    EXPECT_STREQ(probe, "0,5") << "the locale is not comma-decimal";

    pdfw_context *ctx = pdfw_create();
    char fixed[48];
    pdfw_format_fixed(fixed, 612, 6);
    EXPECT_STREQ(fixed, "612.000000");
    pdfw_format_fixed(fixed, 0.5, 6);
    EXPECT_STREQ(fixed, "0.500000");
    EXPECT_EQ(real(ctx, 0.5), "0.5");
    EXPECT_EQ(format(ctx, "%f", 12.25), "12.25");
    pdfw_delete(ctx);

    // Restores the locale and LOCPATH so that later tests in the same process format numbers as
    // before.
    setlocale(LC_ALL, old.c_str());
    if (set_locpath) {
        if (old_locpath.empty())
            unsetenv("LOCPATH");
        else
            setenv("LOCPATH", old_locpath.c_str(), 1);
    }
}

TEST(Output, LiteralAndTextStrings)
{
    Collector c;
    pdfw_context *ctx = context_into(c);
    // In literal strings, parentheses and backslashes are escaped, and newline and carriage return
    // are written as \n and \r.
    pdfw_write_literal_string(ctx, "a(b)c\\", 6);
    pdfw_write_literal_string(ctx, "x\ny\rz", 5);
    // This array holds a zero byte at index 3. `pdfw_write_text_string`, `pdfw_text_size` and
    // `pdfw_strdup` measure it only up to that byte, while `pdfw_utf16_size` counts 6 bytes of
    // 16-bit units before the 0000 unit.
    const char utf16[] = "\xFE\xFF\x4E\x00\x00\x31\x00\x00";
    pdfw_write_text_string(ctx, utf16);
    pdfw_write_text_string(ctx, "");
    pdfw_flush(ctx);
    // A text without its length ends at its first zero byte, whatever its
    // first bytes: nothing past it is the caller's.
    EXPECT_EQ(c.bytes, std::string("(a\\(b\\)c\\\\)(x\\ny\\rz)(\xFE\xFF\x4E)()", 27));
    EXPECT_EQ(pdfw_utf16_size(utf16), 6u);
    EXPECT_EQ(pdfw_text_size(utf16), 4u);
    // `pdfw_text_size` counts the terminator, so "abc" gives 4 and "" gives 1.
    EXPECT_EQ(pdfw_text_size("abc"), 4u);
    EXPECT_EQ(pdfw_text_size(""), 1u);
    char *copy = pdfw_strdup(ctx, utf16);
    EXPECT_EQ(memcmp(copy, utf16, 4), 0);
    EXPECT_EQ(copy[4], 0);
    pdfw_free(ctx, copy);
    pdfw_delete(ctx);
}
