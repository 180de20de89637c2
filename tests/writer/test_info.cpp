// Document information, bookmarks and page transitions: the Info dictionary
// with its texts, custom keys and dates, the outline tree, and what of them
// feeds the document digest; checked in written files with qpdf, pikepdf
// and pdfinfo.

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pdfw_crypto.h"
#include "pdfw_document.h"
#include "pdfw_images.h"
#include "pdfw_info_internal.h"
#include "pdfw_security.h"
#include "report_log.h"
#include "test_util.h"

namespace {

using Reports = std::vector<testutil::Report>;
// The reports of the contexts under test.
testutil::ReportLog g_reports;

// Formats each report as {kind, "text"} plus a space. Tests compare describe(actual) with
// describe(expected), so kind, text and order must all match. The same string serves as the
// failure message.
std::string describe(const Reports &reports)
{
    std::string s;
    for (const auto &r : reports)
        s += "{" + std::to_string(r.kind) + ", \"" + r.text + "\"} ";
    return s;
}

// True only when qpdf is found and Python can import pikepdf. Tests that check written files skip
// when it is false, because they need both tools to read the result.
bool have_checkers() { return testutil::have_tool("qpdf") && testutil::run_python("import pikepdf").exit_code == 0; }

// Passes only on exit code 0. Whatever qpdf printed goes back through `output`, so the calling
// EXPECT can show it.
bool qpdf_ok(const std::string &path, std::string *output)
{
    auto r = testutil::run("qpdf --check " + testutil::quote(path));
    *output = r.output;
    return r.exit_code == 0;
}

// Writes a document of `pages` pages; `fill` runs on each page (1-based)
// right after it begins, and `before_close` just before closing.
std::string write_document(const testutil::TempDir &dir, const std::string &name, int pages,
                           const std::function<void(pdfw_context *, int)> &fill,
                           const std::function<void(pdfw_context *)> &before_close = nullptr)
{
    std::string path = dir.file(name);
    pdfw_context *ctx = pdfw_new_document(path.c_str(), 14);
    EXPECT_NE(ctx, nullptr);
    // Without a context nothing is written, but the path is still returned; the EXPECT above has
    // already recorded the failure.
    if (!ctx)
        return path;
    // Attaching and then clearing means that after this call g_reports holds only what this
    // document reported, including reports from closing it.
    g_reports.attach(ctx);
    g_reports.clear();
    for (int p = 1; p <= pages; ++p) {
        // Each page is 612 by 792 and gets one stroked line before `fill` runs, so no page has
        // empty content.
        pdfw_begin_page(ctx, 612, 792, 0);
        pdfw_puts(ctx, "0 0 m 10 10 l S ");
        if (fill)
            fill(ctx, p);
        pdfw_end_page(ctx);
    }
    // before_close runs after the last page has ended and before closing. That is the one point
    // where a test can inspect the finished state, such as the bookmark count.
    if (before_close)
        before_close(ctx);
    pdfw_close_document(ctx);
    pdfw_delete(ctx);
    return path;
}

// Lower-case digits, high nibble first: "\xFE\xFF" gives "feff". This matches Python's
// bytes.hex(), so expected lines built with it compare directly with script output.
std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bytes) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// Reads two digits at a time in either case (stoi, base 16). A final odd digit is ignored because
// a pair needs i + 1 < size. Example: "4A0b" gives the bytes 0x4A and 0x0B.
std::string unhex(const std::string &text)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return bytes;
}

// The Info dictionary through pikepdf: "key hex(utf-8 of value)" lines, sorted.
std::string docinfo(const std::string &path)
{
    // Each value is printed as the hex of its UTF-8, so values holding spaces, CR or LF stay on
    // one line. Sorting the keys makes the output independent of dictionary order.
    auto r = testutil::run_python(R"(
import pikepdf, sys
pdf = pikepdf.open(sys.argv[1])
for k in sorted(pdf.docinfo.keys()):
    print(k, str(pdf.docinfo[k]).encode('utf-8').hex())
)",
                                  testutil::quote(path));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return r.output;
}

// Builds one expected docinfo line. Its trailing newline stops a value from matching as the prefix
// of a longer one, e.g. "one" inside "one, two".
std::string info_line(const std::string &key, const std::string &utf8) { return key + " " + hex(utf8) + "\n"; }

// A document kept in memory, outside pages (objects are then written
// plainly, not into a content stream) or inside its first page.
struct MemoryDoc {
    pdfw_context *ctx;
    explicit MemoryDoc(bool in_page = false)
    {
        // An empty file name keeps the output in memory, which since() and mark() read through
        // pdfw_output_data.
        ctx = pdfw_new_document("", 14);
        EXPECT_NE(ctx, nullptr);
        g_reports.attach(ctx);
        // The page is begun before the reports are cleared, so anything begin_page reports does
        // not count against the test.
        if (in_page)
            pdfw_begin_page(ctx, 612, 792, 0);
        g_reports.clear();
    }
    ~MemoryDoc()
    {
        // Detaching first means the log no longer refers to the context when it is freed.
        g_reports.detach(ctx);
        pdfw_delete(ctx);
    }
    // Output written from `mark` on.
    std::string since(size_t mark) const
    {
        // A mark past the current end gives an empty string instead of an out-of-range substring.
        // Usage: take mark(), call one writer, then since(mark) yields exactly that call's bytes.
        size_t count = 0;
        const unsigned char *data = pdfw_output_data(ctx, &count);
        return mark <= count ? std::string(reinterpret_cast<const char *>(data) + mark, count - mark) : std::string();
    }
    size_t mark() const
    {
        size_t count = 0;
        // Only the length is wanted; the data pointer is discarded.
        pdfw_output_data(ctx, &count);
        return count;
    }
};

// "<HEX>" after key in text.
std::string hex_value(const std::string &text, const std::string &key)
{
    // The key must be followed directly by "<". Example: key "/Title " in "/Title <AB12> /Subject"
    // gives "AB12". A missing key or a missing ">" gives an empty string.
    size_t at = text.find(key + "<");
    if (at == std::string::npos)
        return {};
    size_t start = at + key.size() + 1;
    size_t end = text.find('>', start);
    return end == std::string::npos ? std::string() : text.substr(start, end - start);
}

// RC4 of bytes under the key of object `object`, generation 0 (40-bit file key).
std::string rc4_object(const unsigned char *file_key, int key_length, int object, const std::string &bytes)
{
    // 21 bytes hold at most 16 key bytes, three object-number bytes and two generation bytes.
    unsigned char material[21];
    memcpy(material, file_key, static_cast<size_t>(key_length));
    // The object number goes in low byte first: object 6 appends 06 00 00, then the two zero
    // generation bytes.
    material[key_length] = static_cast<unsigned char>(object & 0xFF);
    material[key_length + 1] = static_cast<unsigned char>((object >> 8) & 0xFF);
    material[key_length + 2] = static_cast<unsigned char>((object >> 16) & 0xFF);
    material[key_length + 3] = 0;
    material[key_length + 4] = 0;
    pdfw_md5_state md5;
    pdfw_md5_init(&md5);
    pdfw_md5_update(&md5, material, static_cast<unsigned>(key_length + 5));
    unsigned char digest[16];
    pdfw_md5_final(digest, &md5);
    pdfw_rc4_state rc4;
    // The RC4 key is the first key_length + 5 digest bytes, capped at 16. A 5-byte file key gives
    // 10 bytes; a 16-byte one gives 16. RC4 is symmetric, so the same call turns cipher text back
    // into plain text.
    pdfw_rc4_init(&rc4, key_length + 5 > 16 ? 16 : key_length + 5, digest);
    std::string out(bytes);
    pdfw_rc4_process(&rc4, static_cast<unsigned>(out.size()), reinterpret_cast<const unsigned char *>(bytes.data()),
                     reinterpret_cast<unsigned char *>(&out[0]));
    return out;
}

// Bytes of a literal string "(...)" starting at text[at], unescaped.
std::string literal_at(const std::string &text, size_t at)
{
    std::string bytes;
    // Anything other than "(" at `at` yields an empty string.
    if (at >= text.size() || text[at] != '(')
        return bytes;
    for (size_t i = at + 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == ')')
            return bytes;
        // A backslash takes the next character. \n and \r become LF and CR; any other, such as \(,
        // \) or \\, stands for itself. If no ")" closes the text, what was read so far is
        // returned.
        if (c == '\\' && i + 1 < text.size()) {
            char e = text[++i];
            bytes += e == 'n' ? '\n' : e == 'r' ? '\r' : e;
        } else {
            bytes += c;
        }
    }
    return bytes;
}

// A UTF-16BE text that starts with FE FF. Without the C terminator it is 21 bytes, an odd count.
// Tests set it with sizeof - 1 bytes and expect sizeof - 2 (20) bytes to be stored.
const char kUtf16Title[] = "\xFE\xFF\x04\x1F\x04\x40\x04\x38\x04\x32\x04\x35\x04\x42\x00\x20\xD8\x3D\xDE\x00\x00";
// The UTF-8 that readers give back for kUtf16Title.
const char kUtf16TitleUtf8[] = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xF0\x9F\x98\x80";

// Sets an information text: UTF-16BE (FE FF first) with its length, any
// other text as a zero-terminated string.
void set_text(pdfw_context *ctx, int which, const std::string &text)
{
    // Only the first two bytes decide, so "abcd\xFE\xFF" goes through the zero-terminated setter.
    // UTF-16BE needs the length form because its zero bytes would end a c_str() text early.
    if (text.size() >= 2 && text.compare(0, 2, "\xFE\xFF") == 0)
        pdfw_set_info_len(ctx, which, text.data(), text.size());
    else
        pdfw_set_info(ctx, which, text.c_str());
}

// Sets TZ for the lifetime of the object and restores it afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char *zone)
    {
        // The old value is copied into old_ at once, because setenv may replace the storage that
        // getenv's pointer refers to.
        const char *old = getenv("TZ");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv("TZ", zone, 1);
        // tzset makes the new zone take effect for later local-time conversions in this process.
        tzset();
    }
    ~ScopedTimeZone()
    {
        // Restores the earlier TZ, or removes it if there was none, then calls tzset again so
        // later code sees the old zone.
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

}  // namespace

// ---- information ----------------------------------------------------------------

TEST(Info, NoInformationSetStillGivesProducerAndDates)
{
    if (!have_checkers())
        GTEST_SKIP() << "qpdf or pikepdf not available";
    testutil::TempDir dir;
    // A null `fill` writes only the line on each page, so no information is set.
    std::string path = write_document(dir, "plain.pdf", 1, nullptr);
    EXPECT_TRUE(g_reports.empty()) << describe(g_reports.reports);
    std::string out;
    EXPECT_TRUE(qpdf_ok(path, &out)) << out;
    std::string info = docinfo(path);
    // Even with nothing set, the default producer and both dates are present.
    EXPECT_NE(info.find(info_line("/Producer", PDFW_DEFAULT_PRODUCER)), std::string::npos) << info;
    EXPECT_NE(info.find("/CreationDate "), std::string::npos) << info;
    EXPECT_NE(info.find("/ModDate "), std::string::npos) << info;
    EXPECT_EQ(info.find("/Title"), std::string::npos) << info;
    // The Info dictionary is the first object written at close, right after the page's objects.
    std::string bytes = testutil::read_file(path);
    // After "obj" and two spaces, the dictionary opens with the producer as a literal string,
    // followed by the creation date with its "D:" prefix.
    EXPECT_NE(bytes.find("6 0 obj  <</Producer (" PDFW_DEFAULT_PRODUCER ") /CreationDate (D:"), std::string::npos);
    EXPECT_NE(bytes.find("/Info 6 0 R "), std::string::npos);
}

TEST(Info, TextsRoundTripThroughPikepdfAndPdfinfo)
{
    if (!have_checkers() || !testutil::have_tool("pdfinfo"))
        GTEST_SKIP() << "qpdf, pikepdf or pdfinfo not available";
    struct Case {
        int which;
        const char *key;
        std::string text;  // as set
        std::string utf8;  // as read back
        const char *pdfinfo_label;
    };
    // Each case sets one text. Author has no pdfinfo label, so its CR and LF, which would break
    // pdfinfo's one-field-per-line listing, are checked only through pikepdf.
    const std::vector<Case> cases = {
        {PDFW_INFO_TITLE, "/Title", std::string(kUtf16Title, sizeof kUtf16Title - 1), kUtf16TitleUtf8, "Title:"},
        {PDFW_INFO_TITLE, "/Title", "a (b) c\\d ) (", "a (b) c\\d ) (", "Title:"},
        {PDFW_INFO_AUTHOR, "/Author", "Line\rbreak and\nnew", "Line\rbreak and\nnew", nullptr},
        {PDFW_INFO_SUBJECT, "/Subject", "Subject text", "Subject text", "Subject:"},
        {PDFW_INFO_KEYWORDS, "/Keywords", "one, two", "one, two", "Keywords:"},
        {PDFW_INFO_CREATOR, "/Creator", "Folivane test", "Folivane test", "Creator:"},
        {PDFW_INFO_PRODUCER, "/Producer", "Other producer", "Other producer", "Producer:"},
    };
    testutil::TempDir dir;
    int n = 0;
    for (const auto &c : cases) {
        // Each case gets its own numbered file. The text is set on page 1, and set_text picks the
        // length setter for the UTF-16 case.
        std::string path = write_document(dir, "info" + std::to_string(n++) + ".pdf", 1,
                                          [&](pdfw_context *ctx, int) { set_text(ctx, c.which, c.text); });
        EXPECT_TRUE(g_reports.empty()) << describe(g_reports.reports);
        std::string out;
        EXPECT_TRUE(qpdf_ok(path, &out)) << out;
        std::string info = docinfo(path);
        EXPECT_NE(info.find(info_line(c.key, c.utf8)), std::string::npos) << c.key << "\n" << info;
        // Setting any other key leaves the default producer in place.
        if (c.which != PDFW_INFO_PRODUCER) {
            EXPECT_NE(info.find(info_line("/Producer", PDFW_DEFAULT_PRODUCER)), std::string::npos) << info;
        }
        if (c.pdfinfo_label) {
            auto r = testutil::run("pdfinfo -enc UTF-8 " + testutil::quote(path));
            ASSERT_EQ(r.exit_code, 0) << r.output;
            // The leading newline lets the first line match "\n" + label like every other line.
            std::string listing = "\n" + r.output;
            size_t at = listing.find(std::string("\n") + c.pdfinfo_label);
            ASSERT_NE(at, std::string::npos) << r.output;
            size_t end = listing.find('\n', at + 1);
            std::string line = listing.substr(at + 1, end - at - 1);
            // The value starts at the first non-space after the label.
            EXPECT_EQ(line.substr(line.find_first_not_of(' ', strlen(c.pdfinfo_label))), c.utf8) << r.output;
        }
    }
}

TEST(Info, EmptyTitleAndUtf16AreWrittenAsSpecified)
{
    MemoryDoc doc;
    // An empty title is still stored, and it is written as "()".
    pdfw_set_info(doc.ctx, PDFW_INFO_TITLE, "");
    // Six bytes: FE FF, one code unit, then a zero code unit. The expected "<feff0041>" shows that
    // the zero unit is not written and that UTF-16 goes out as lower-case hex.
    pdfw_set_info_len(doc.ctx, PDFW_INFO_SUBJECT, "\xFE\xFF\x00\x41\x00\x00", 6);
    size_t mark = doc.mark();
    pdfw_write_info(doc.ctx);
    std::string text = doc.since(mark);
    EXPECT_NE(text.find(" <</Title () "), std::string::npos) << text;
    EXPECT_NE(text.find("/Subject <feff0041> "), std::string::npos) << text;
    EXPECT_TRUE(g_reports.empty()) << describe(g_reports.reports);
}

TEST(Info, SettersReplaceClearAndRefuse)
{
    MemoryDoc doc;
    pdfw_set_info(doc.ctx, PDFW_INFO_TITLE, "first");
    pdfw_set_info(doc.ctx, PDFW_INFO_TITLE, "second");
    pdfw_set_info(doc.ctx, PDFW_INFO_AUTHOR, "gone");
    pdfw_set_info(doc.ctx, PDFW_INFO_AUTHOR, nullptr);
    // Indexes 6 and -1 are out of range; each is refused and reported with its value.
    pdfw_set_info(doc.ctx, 6, "x");
    pdfw_set_info(doc.ctx, -1, "x");
    // A custom key that names a standard key is refused, and so is an empty key. Setting "Key"
    // twice replaces the value instead of adding a second entry.
    pdfw_set_info_custom(doc.ctx, "Title", "duplicate");
    pdfw_set_info_custom(doc.ctx, "", "x");
    pdfw_set_info_custom(doc.ctx, "Key", "one");
    pdfw_set_info_custom(doc.ctx, "Key", "two");
    // Index 0 is the creation date. Index 2 is refused and reported as "2 date".
    pdfw_set_info_date(doc.ctx, 0, "D:20200101000000Z");
    pdfw_set_info_date(doc.ctx, 1, "D:19990101000000Z");  // kept, not written
    pdfw_set_info_date(doc.ctx, 2, "x");
    pdfw_set_info_trapped(doc.ctx, "True");
    EXPECT_EQ(describe(g_reports.reports),
              describe({{9, "6 information text"},
                        {9, "-1 information text"},
                        {9, "Title"},
                        {9, "information key"},
                        {9, "2 date"}}));
    // In the written dictionary the last title wins and the cleared author is absent. CreationDate
    // is followed by a ModDate that does not use the 1999 value. Trapped, set through its own
    // setter, is not written by pdfw_write_info.
    size_t mark = doc.mark();
    pdfw_write_info(doc.ctx);
    std::string text = doc.since(mark);
    EXPECT_NE(text.find("/Title (second) "), std::string::npos) << text;
    EXPECT_EQ(text.find("/Author"), std::string::npos) << text;
    EXPECT_NE(text.find("/Key (two)\r"), std::string::npos) << text;
    EXPECT_EQ(text.find("(one)"), std::string::npos) << text;
    EXPECT_NE(text.find("/CreationDate (D:20200101000000Z) /ModDate (D:"), std::string::npos) << text;
    EXPECT_EQ(text.find("1999"), std::string::npos) << text;
    EXPECT_EQ(text.find("Trapped"), std::string::npos) << text;
}

TEST(Info, StoredValuesGiveTheirBytes)
{
    MemoryDoc doc;
    // Each pair is the text set and the bytes expected back. Only a leading FE FF makes a text
    // UTF-16. Then a trailing zero code unit is dropped (6 bytes become 4), and so is an odd last
    // byte (21 become 20).
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"a", "a"},
        {"abc", "abc"},
        {"abcd\xFE\xFF", "abcd\xFE\xFF"},  // FE FF after four bytes: still a byte string
        {std::string("\xFE\xFF\x00\x41\x00\x00", 6), std::string("\xFE\xFF\x00\x41", 4)},
        {std::string(kUtf16Title, sizeof kUtf16Title - 1), std::string(kUtf16Title, sizeof kUtf16Title - 2)},
    };
    for (const auto &c : cases) {
        set_text(doc.ctx, PDFW_INFO_TITLE, c.first);
        const unsigned char *bytes = nullptr;
        size_t count = 0;
        // Reads the stored value directly from the context's title slot.
        pdfw_info_value_bytes(doc.ctx->info[PDFW_INFO_TITLE], &bytes, &count);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes), count), c.second) << hex(c.second);
    }
    // The outputs are preset to non-null and 7, so the test shows that a null value overwrites
    // both with null and 0.
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>("x");
    size_t count = 7;
    pdfw_info_value_bytes(nullptr, &bytes, &count);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(count, 0u);
}

TEST(Info, SettersOutsideADocumentStoreNothing)
{
    // pdfw_create opens no document, so every setter below is refused.
    pdfw_context *ctx = pdfw_create();
    ASSERT_NE(ctx, nullptr);
    g_reports.attach(ctx);
    g_reports.clear();
    pdfw_set_info(ctx, PDFW_INFO_TITLE, "t");
    pdfw_set_info_custom(ctx, "K", "v");
    pdfw_set_info_date(ctx, 0, "D:2020");
    pdfw_set_info_trapped(ctx, "True");
    EXPECT_EQ(ctx->info[PDFW_INFO_TITLE], nullptr);
    EXPECT_EQ(ctx->custom_info, nullptr);
    EXPECT_EQ(ctx->creation_date, nullptr);
    EXPECT_EQ(ctx->trapped, nullptr);
    // Each refusal is reported under the function's name with kind 0, in call order.
    EXPECT_EQ(describe(g_reports.reports),
              describe({{0, "pdfw_set_info"},
                        {0, "pdfw_set_info_custom"},
                        {0, "pdfw_set_info_date"},
                        {0, "pdfw_set_info_trapped"}}));
    pdfw_delete(ctx);
    // Null contexts: the test passes only if each of these calls returns.
    pdfw_set_info(nullptr, 0, "x");
    pdfw_write_info(nullptr);
    pdfw_write_info_entry(nullptr, "/Title ", "x");
    pdfw_write_info_date(nullptr, nullptr, 0);
    pdfw_set_duration(nullptr, 1);
    pdfw_reset_transition(nullptr);
}

TEST(Info, CustomKeysAndTrapped)
{
    if (!have_checkers())
        GTEST_SKIP() << "qpdf or pikepdf not available";
    testutil::TempDir dir;
    std::string path = write_document(dir, "custom.pdf", 1, [](pdfw_context *ctx, int) {
        // The parens and the backslash in this value must come out escaped in the written literal.
        pdfw_set_info_custom(ctx, "Company", "ACME (x) \\ y");
        // Trapped set as a custom key is written as the name /True, not as a string.
        pdfw_set_info_custom(ctx, "Trapped", "True");
        // The space and the slash in the key are written as #20 and #2F, keeping the name one
        // token; pikepdf reads it back as "/My Key/2".
        pdfw_set_info_custom(ctx, "My Key/2", "spaced");
        pdfw_set_info_custom_len(ctx, "Wide", kUtf16Title, sizeof kUtf16Title - 1);
    });
    EXPECT_TRUE(g_reports.empty()) << describe(g_reports.reports);
    std::string out;
    EXPECT_TRUE(qpdf_ok(path, &out)) << out;
    std::string info = docinfo(path);
    EXPECT_NE(info.find(info_line("/Company", "ACME (x) \\ y")), std::string::npos) << info;
    EXPECT_NE(info.find(info_line("/Trapped", "/True")), std::string::npos) << info;
    EXPECT_NE(info.find(info_line("/My Key/2", "spaced")), std::string::npos) << info;
    EXPECT_NE(info.find(info_line("/Wide", kUtf16TitleUtf8)), std::string::npos) << info;
    std::string bytes = testutil::read_file(path);
    // Each custom entry ends with CR, in the order the entries were set.
    EXPECT_NE(bytes.find("/Company (ACME \\(x\\) \\\\ y)\r/Trapped /True\r/My#20Key#2F2 (spaced)\r"),
              std::string::npos);
}

TEST(Info, DatesCarryTheLocalOffsetFromUtc)
{
    if (!have_checkers() || !testutil::have_tool("pdfinfo"))
        GTEST_SKIP() << "qpdf, pikepdf or pdfinfo not available";
    struct Case {
        const char *zone;
        const char *file;  // zone data needed, or null
        int offset;  // seconds east of UTC
        const char *suffix;
        const char *iso;  // pdfinfo -isodates ending
    };
    // Offsets are seconds east of UTC. "<-0330>3:30" is a POSIX zone three and a half hours west,
    // giving -(3*3600 + 1800) = -12600 seconds and the suffix -03'30'.
    const Case cases[] = {
        {"UTC", nullptr, 0, "Z", "Z"},
        {"Asia/Tokyo", "/usr/share/zoneinfo/Asia/Tokyo", 9 * 3600, "+09'00'", "+09"},
        {"Asia/Kolkata", "/usr/share/zoneinfo/Asia/Kolkata", 5 * 3600 + 1800, "+05'30'", "+05:30"},
        {"<-0330>3:30", nullptr, -(3 * 3600 + 1800), "-03'30'", "-03:30"},
    };
    testutil::TempDir dir;
    for (const auto &c : cases) {
        // Missing zone data counts as a failure, not a skip, and only that case is left out.
        if (c.file && access(c.file, R_OK) != 0) {
            ADD_FAILURE() << "zone data missing: " << c.file;
            continue;
        }
        std::string path;
        // before and after bracket the write. The decoded timestamps must fall between them, with
        // one second of slack on either side.
        time_t before = time(nullptr);
        {
            // The inner scope restores TZ before the checkers run, so they run under the test's
            // own zone.
            ScopedTimeZone tz(c.zone);
            path = write_document(dir, std::string("date-") + std::to_string(c.offset) + ".pdf", 1, nullptr);
        }
        time_t after = time(nullptr);
        std::string out;
        EXPECT_TRUE(qpdf_ok(path, &out)) << out;
        std::string bytes = testutil::read_file(path);
        for (const char *key : {"/CreationDate (D:", "/ModDate (D:"}) {
            size_t at = bytes.find(key);
            ASSERT_NE(at, std::string::npos) << c.zone;
            // The value starts two characters back to include "D:" and stops before ")". "D:" plus
            // 14 digits is 16 characters, then the zone suffix, such as +09'00' for Tokyo.
            std::string value = bytes.substr(at + strlen(key) - 2, bytes.find(')', at) - at - strlen(key) + 2);
            EXPECT_EQ(value.size(), 16 + strlen(c.suffix)) << value;
            EXPECT_EQ(value.substr(16), c.suffix) << c.zone << " " << value;
        }
        auto r = testutil::run_python(R"(
import pikepdf, sys
from pikepdf.models.metadata import decode_pdf_date
pdf = pikepdf.open(sys.argv[1])
for k in ('/CreationDate', '/ModDate'):
    d = decode_pdf_date(str(pdf.docinfo[k]))
    print(int(d.utcoffset().total_seconds()), int(d.timestamp()))
)",
                                      testutil::quote(path));
        ASSERT_EQ(r.exit_code, 0) << r.output;
        std::istringstream lines(r.output);
        for (int i = 0; i < 2; ++i) {
            long offset = 0, stamp = 0;
            // Each script line holds the UTC offset in seconds, then the Unix time.
            lines >> offset >> stamp;
            EXPECT_EQ(offset, c.offset) << c.zone << "\n" << r.output;
            EXPECT_GE(stamp, static_cast<long>(before) - 1) << c.zone;
            EXPECT_LE(stamp, static_cast<long>(after) + 1) << c.zone;
        }
        auto p = testutil::run("pdfinfo -isodates " + testutil::quote(path));
        ASSERT_EQ(p.exit_code, 0) << p.output;
        size_t at = p.output.find("ModDate:");
        ASSERT_NE(at, std::string::npos) << p.output;
        std::string line = p.output.substr(at, p.output.find('\n', at) - at);
        // pdfinfo -isodates ends the time with "Z" for UTC, "+09" when the minutes are zero, and
        // "+05:30" otherwise.
        EXPECT_EQ(line.substr(line.size() - strlen(c.iso)), c.iso) << line;
    }
}

TEST(Info, FormattedDateHasFixedShape)
{
    // A zone 5 h 45 min east shows that the minutes are written as given and not rounded away.
    ScopedTimeZone tz("<+0545>-5:45");
    char date[32];
    // Filling with 'x' makes the length check fail unless the function writes its own terminator
    // after 23 characters: "D:", 14 digits, then +05'45'.
    memset(date, 'x', sizeof date);
    pdfw_format_info_date(date);
    std::string text(date);
    ASSERT_EQ(text.size(), 23u) << text;
    EXPECT_EQ(text.substr(0, 2), "D:");
    EXPECT_EQ(text.substr(16), "+05'45'");
    for (size_t i = 2; i < 16; ++i)
        EXPECT_TRUE(text[i] >= '0' && text[i] <= '9') << text;
}

TEST(Info, ValuesFeedTheDocumentDigestAsSpecified)
{
    MemoryDoc doc;
    pdfw_set_info(doc.ctx, PDFW_INFO_TITLE, "abc");
    pdfw_set_info_len(doc.ctx, PDFW_INFO_AUTHOR, "\xFE\xFF\x00\x41", 4);
    pdfw_set_info(doc.ctx, PDFW_INFO_KEYWORDS, "k");
    pdfw_set_info_custom(doc.ctx, "K", "v");
    pdfw_set_info_custom(doc.ctx, "Trapped", "False");
    pdfw_set_info_date(doc.ctx, 0, "D:20200101000000Z");
    ASSERT_NE(doc.ctx->digest, nullptr);
    // The expected state starts as a copy of the digest before writing and then takes the bytes
    // the writer should add. Comparing whole states checks both content and order.
    pdfw_md5_state expected = *doc.ctx->digest;
    // Title, Author, Subject, Keywords, Creator, Producer; then the custom
    // values with their terminators; never the dates.
    const std::string fed[] = {
        std::string("abc\0", 4), std::string("\xFE\xFF\x00\x41", 4),
        std::string("k\0", 2),   std::string(PDFW_DEFAULT_PRODUCER "\0", sizeof PDFW_DEFAULT_PRODUCER),
        std::string("v\0", 2),   std::string("False\0", 6)};
    // Zero-terminated texts go in with their zero, and the UTF-16 author as its 4 stored bytes.
    // The unset Subject and Creator add nothing. "False" for Trapped counts as a custom value.
    for (const auto &bytes : fed)
        pdfw_md5_update(&expected, reinterpret_cast<const unsigned char *>(bytes.data()),
                        static_cast<unsigned>(bytes.size()));
    size_t mark = doc.mark();
    pdfw_write_info(doc.ctx);
    EXPECT_EQ(memcmp(&expected, doc.ctx->digest, sizeof expected), 0);
    std::string text = doc.since(mark);
    // The UTF-16 author is written as hex and the rest as literals, in the fixed order Title,
    // Author, Keywords, Producer.
    EXPECT_NE(text.find("/Title (abc) /Author <feff0041> /Keywords (k) /Producer"), std::string::npos) << text;
}

TEST(Info, EncryptedValuesAreHexAndNotDigested)
{
    const unsigned char key[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
    MemoryDoc doc;
    pdfw_set_info(doc.ctx, PDFW_INFO_TITLE, "Secret (1)");
    pdfw_set_info_len(doc.ctx, PDFW_INFO_SUBJECT, "\xFE\xFF\x00\x41\x00\x42", 6);
    pdfw_set_info_custom(doc.ctx, "Dept", "R&D");
    pdfw_set_info_date(doc.ctx, 0, "D:20200101000000Z");
    // Encryption is switched on by setting the context fields directly with a 5-byte file key,
    // without pdfw_set_encryption.
    doc.ctx->security.mode = PDFW_ENCRYPT_RC4;
    doc.ctx->security.key_length = 5;
    memcpy(doc.ctx->security.file_key, key, 5);
    pdfw_md5_state before = *doc.ctx->digest;
    size_t mark = doc.mark();
    pdfw_write_info(doc.ctx);
    EXPECT_EQ(memcmp(&before, doc.ctx->digest, sizeof before), 0) << "nothing enters the digest";
    std::string text = doc.since(mark);
    // Every value, dates included, is encrypted under the Info dictionary's own object number.
    int object = doc.ctx->info_object;
    ASSERT_GT(object, 0);

    std::string title = hex_value(text, "/Title ");
    // The 10 bytes of "Secret (1)" give 20 hex digits. Zero-terminated texts come out in
    // upper-case hex, UTF-16 ones in lower case.
    ASSERT_EQ(title.size(), 20u) << text;
    EXPECT_EQ(title.find_first_of("abcdef"), std::string::npos) << "upper-case digits: " << title;
    EXPECT_EQ(rc4_object(key, 5, object, unhex(title)), "Secret (1)");

    std::string subject = hex_value(text, "/Subject ");
    ASSERT_EQ(subject.size(), 12u) << text;
    EXPECT_EQ(subject.find_first_of("ABCDEF"), std::string::npos) << "lower-case digits: " << subject;
    EXPECT_EQ(rc4_object(key, 5, object, unhex(subject)), std::string("\xFE\xFF\x00\x41\x00\x42", 6));

    std::string producer = hex_value(text, "/Producer ");
    EXPECT_EQ(rc4_object(key, 5, object, unhex(producer)), PDFW_DEFAULT_PRODUCER);
    std::string dept = hex_value(text, "/Dept ");
    EXPECT_EQ(rc4_object(key, 5, object, unhex(dept)), "R&D");
    // The creation date is encrypted like the texts, although dates never enter the digest.
    EXPECT_EQ(rc4_object(key, 5, object, unhex(hex_value(text, "/CreationDate "))), "D:20200101000000Z");
    std::string mod = rc4_object(key, 5, object, unhex(hex_value(text, "/ModDate ")));
    EXPECT_EQ(mod.substr(0, 2), "D:") << mod;
    EXPECT_EQ(text.find("(Secret"), std::string::npos);
    // Encryption is switched off again before the document is deleted.
    doc.ctx->security.mode = PDFW_ENCRYPT_NONE;
}

TEST(Info, AesEncryptedValuesDecryptWithTheObjectKey)
{
    if (testutil::run_python("import cryptography").exit_code != 0)
        GTEST_SKIP() << "python cryptography not available";
    unsigned char key[16];
    for (int i = 0; i < 16; ++i)
        key[i] = static_cast<unsigned char>(0xA0 + i);
    MemoryDoc doc;
    pdfw_set_info(doc.ctx, PDFW_INFO_TITLE, "Sixteen bytes!!!");
    doc.ctx->security.mode = PDFW_ENCRYPT_AES;
    doc.ctx->security.key_length = 16;
    memcpy(doc.ctx->security.file_key, key, 16);
    size_t mark = doc.mark();
    pdfw_write_info(doc.ctx);
    std::string text = doc.since(mark);
    std::string title = hex_value(text, "/Title ");
    // The CBC output is a 16-byte vector, the 16-byte text, and a whole 16-byte block of padding
    // because the text length is a multiple of 16. That is 48 bytes, or 96 hex digits.
    EXPECT_EQ(title.size(), 2u * 48) << "vector, 16 bytes of text, 16 of padding";
    // The script derives the object key as the MD5 of the file key, three object bytes (low
    // first), two zero generation bytes and the bytes "sAlT". It decrypts with the first 16 bytes
    // as vector and strips as many padding bytes as the last byte says.
    auto r = testutil::run_python(R"(
import sys, hashlib
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
key, obj, data = bytes.fromhex(sys.argv[1]), int(sys.argv[2]), bytes.fromhex(sys.argv[3])
k = hashlib.md5(key + obj.to_bytes(3, 'little') + b'\0\0' + b'sAlT').digest()
d = Cipher(algorithms.AES(k), modes.CBC(data[:16])).decryptor()
plain = d.update(data[16:]) + d.finalize()
print(plain[:-plain[-1]].decode())
)",
                                  hex(std::string(reinterpret_cast<char *>(key), 16)) + " " +
                                      std::to_string(doc.ctx->info_object) + " " + title);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output, "Sixteen bytes!!!\n");
    doc.ctx->security.mode = PDFW_ENCRYPT_NONE;
}

TEST(Info, UpdateDictionaryReusesOrAllocatesTheNumber)
{
    {
        MemoryDoc doc;
        // With existing_info set, the update dictionary reuses that number, 2, as the expected
        // start of the text shows.
        doc.ctx->existing_count = 40;
        doc.ctx->existing_info = 2;
        pdfw_set_info(doc.ctx, PDFW_INFO_TITLE, "T");
        size_t mark = doc.mark();
        pdfw_write_info_update(doc.ctx);
        std::string text = doc.since(mark);
        EXPECT_EQ(text.substr(0, 22), "2 0 obj  <</Title (T) ") << text;
        EXPECT_NE(text.find(">> endobj "), std::string::npos);
        // existing_count is reset before the document is deleted.
        doc.ctx->existing_count = 0;
    }
    {
        MemoryDoc doc;
        // With no existing Info object, the number is the next free one shifted by existing_count:
        // highest_object + 1 + 40. It is stored in both info_object and existing_info.
        int next = doc.ctx->highest_object + 1;
        doc.ctx->existing_count = 40;
        size_t mark = doc.mark();
        pdfw_write_info_update(doc.ctx);
        std::string text = doc.since(mark);
        EXPECT_EQ(text.substr(0, text.find(' ')), std::to_string(next + 40)) << text;
        EXPECT_EQ(doc.ctx->info_object, next + 40);
        EXPECT_EQ(doc.ctx->existing_info, next + 40);
        doc.ctx->existing_count = 0;
    }
}

// ---- transitions --------------------------------------------------------------------

TEST(Transition, ResetClearsCodeAndDuration)
{
    MemoryDoc doc(true);
    // The code is set directly; the duration is stored as a float.
    doc.ctx->transition = 3;
    pdfw_set_duration(doc.ctx, 4);
    EXPECT_EQ(doc.ctx->duration, 4.0f);
    // Reset zeroes both the transition code and the duration.
    pdfw_reset_transition(doc.ctx);
    EXPECT_EQ(doc.ctx->transition, 0);
    EXPECT_EQ(doc.ctx->duration, 0.0f);
}

TEST(Transition, EveryCodeIsWrittenAndReadBack)
{
    if (!have_checkers())
        GTEST_SKIP() << "qpdf or pikepdf not available";
    testutil::TempDir dir;
    // Page p gets code p - 1 and duration 0.5 * p, except page 8, which gets 0. Code 0 writes no
    // /Trans, yet its 0.5 s duration is still written. Codes 1 to 7 read back as /Split through
    // /R, in that order.
    std::string path = write_document(dir, "trans.pdf", 8, [](pdfw_context *ctx, int page) {
        ctx->transition = page - 1;  // 0 (none) .. 7
        pdfw_set_duration(ctx, page == 8 ? 0 : 0.5f * page);
    });
    EXPECT_TRUE(g_reports.empty()) << describe(g_reports.reports);
    std::string out;
    EXPECT_TRUE(qpdf_ok(path, &out)) << out;
    auto r = testutil::run_python(R"(
import pikepdf, sys
pdf = pikepdf.open(sys.argv[1])
for p in pdf.pages:
    o = p.obj
    print(str(o.Trans.S) if '/Trans' in o else '-', float(o.get('/Dur', 0)))
)",
                                  testutil::quote(path));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output, "- 0.5\n/Split 1.0\n/Blinds 1.5\n/Box 2.0\n/Wipe 2.5\n/Dissolve 3.0\n/Glitter 3.5\n/R 0.0\n");
}

// ---- bookmarks ----------------------------------------------------------------------

namespace {

// The outline through pikepdf: "depth|title|closed|page|kind" per item, then
// the root's /Count and the page mode.
std::string outline(const std::string &path)
{
    // For each item the script prints depth, title, closed flag, page (0 without a destination, -1
    // if its page is unknown) and destination kind ("-" without one), then recurses into the
    // children. The last line is the root's /Count and /PageMode.
    auto r = testutil::run_python(R"(
import pikepdf, sys
pdf = pikepdf.open(sys.argv[1])
pages = {p.objgen: i + 1 for i, p in enumerate(pdf.pages)}
def walk(items, depth):
    for it in items:
        d = it.destination
        page = pages.get(d[0].objgen, -1) if d is not None else 0
        kind = str(d[1]) if d is not None else '-'
        print(depth, it.title, int(it.is_closed), page, kind, sep='|')
        walk(it.children, depth + 1)
with pdf.open_outline() as o:
    walk(o.root, 0)
print('count', int(pdf.Root.Outlines.get('/Count', 0)), str(pdf.Root.get('/PageMode', '-')))
)",
                                  testutil::quote(path));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return r.output;
}

// The text of object `number` in a written file.
std::string object_text(const std::string &bytes, int number)
{
    std::string head = std::to_string(number) + " 0 obj ";
    size_t at = 0;
    // A match counts only at the start or after a space, CR or LF, so number 6 does not match
    // inside "16 0 obj ". The text runs up to "endobj"; if no header is found the result is empty.
    while ((at = bytes.find(head, at)) != std::string::npos) {
        if (at == 0 || bytes[at - 1] == ' ' || bytes[at - 1] == '\r' || bytes[at - 1] == '\n')
            break;
        ++at;
    }
    if (at == std::string::npos)
        return {};
    size_t end = bytes.find("endobj", at);
    return bytes.substr(at, end - at);
}

}  // namespace

TEST(Bookmark, CountsOfOpenAndClosedItems)
{
    if (!have_checkers())
        GTEST_SKIP() << "qpdf or pikepdf not available";
    struct Case {
        int open;
        const char *root_count;
        const char *first_count;
        const char *listing;
    };
    // A is either open (open 1) or closed (open 0). Open: the root counts all 5 visible items and
    // A counts its 3 children. Closed: the root sees only A and B, so 2, and A's count is -3, its
    // child count negated.
    const Case cases[] = {
        {1, "/Count 5 ", "/Count 3  ",
         "0|A|0|1|/XYZ\n1|A1|0|1|/XYZ\n1|A2|0|2|/XYZ\n1|A3|0|2|/XYZ\n0|B|0|3|/XYZ\ncount 5 /UseOutlines\n"},
        {0, "/Count 2 ", "/Count -3  ",
         "0|A|1|1|/XYZ\n1|A1|0|1|/XYZ\n1|A2|0|2|/XYZ\n1|A3|0|2|/XYZ\n0|B|0|3|/XYZ\ncount 2 /UseOutlines\n"},
    };
    testutil::TempDir dir;
    for (const auto &c : cases) {
        int a = 0, b = 0;
        std::string path = write_document(
            dir, std::string("outline") + std::to_string(c.open) + ".pdf", 3,
            [&](pdfw_context *ctx, int page) {
                if (page == 1) {
                    // Items are numbered from 1 in the order added, whatever their parent: A 1, A1
                    // 2, A2 3, A3 4, B 5. A and A1 sit on page 1, A2 and A3 on page 2, B on page
                    // 3.
                    a = pdfw_add_bookmark(ctx, "A", 0, c.open);
                    EXPECT_EQ(pdfw_add_bookmark(ctx, "A1", a, 1), 2);
                } else if (page == 2) {
                    pdfw_add_bookmark(ctx, "A2", a, 1);
                    pdfw_add_bookmark(ctx, "A3", a, 0);
                } else {
                    b = pdfw_add_bookmark(ctx, "B", 0, 1);
                }
            },
            [&](pdfw_context *ctx) { EXPECT_EQ(ctx->bookmark_count, 5); });
        EXPECT_EQ(a, 1);
        EXPECT_EQ(b, 5);
        EXPECT_TRUE(g_reports.empty()) << describe(g_reports.reports);
        std::string out;
        EXPECT_TRUE(qpdf_ok(path, &out)) << out;
        EXPECT_EQ(outline(path), c.listing);

        std::string bytes = testutil::read_file(path);
        size_t at = bytes.find("/Outlines ");
        ASSERT_NE(at, std::string::npos);
        // The root's object number follows "/Outlines ", which is 10 characters.
        int root_number = atoi(bytes.c_str() + at + 10);
        std::string root_text = object_text(bytes, root_number);
        EXPECT_NE(root_text.find(c.root_count), std::string::npos) << root_text;
        size_t first = root_text.find("/First ");
        size_t last = root_text.find("/Last ");
        ASSERT_NE(first, std::string::npos);
        ASSERT_NE(last, std::string::npos);
        // The root's /First is A and its /Last is B; +7 and +6 skip the key names.
        std::string a_text = object_text(bytes, atoi(root_text.c_str() + first + 7));
        std::string b_text = object_text(bytes, atoi(root_text.c_str() + last + 6));
        EXPECT_NE(a_text.find("/Title(A) "), std::string::npos) << a_text;
        EXPECT_NE(a_text.find(c.first_count), std::string::npos) << a_text;
        EXPECT_NE(b_text.find("/Title(B) "), std::string::npos) << b_text;
        // B has no children, so it carries no /Count.
        EXPECT_EQ(b_text.find("/Count"), std::string::npos) << b_text;
    }
}

TEST(Bookmark, PointsAtThePageItWasAddedOn)
{
    if (!have_checkers())
        GTEST_SKIP() << "qpdf or pikepdf not available";
    testutil::TempDir dir;
    int third_page = 0;
    std::string path = write_document(dir, "page3.pdf", 4, [&](pdfw_context *ctx, int page) {
        if (page == 3) {
            // pages[3] holds page 3's object number, which the /Dest check below needs.
            third_page = ctx->pages[3];
            EXPECT_EQ(pdfw_add_bookmark(ctx, "Third", 0, 1), 1);
        }
    });
    EXPECT_TRUE(g_reports.empty()) << describe(g_reports.reports);
    std::string out;
    EXPECT_TRUE(qpdf_ok(path, &out)) << out;
    EXPECT_EQ(outline(path), "0|Third|0|3|/XYZ\ncount 1 /UseOutlines\n");
    std::string bytes = testutil::read_file(path);
    // With top 0 the /XYZ destination writes null for the top.
    EXPECT_NE(bytes.find("/Dest[" + std::to_string(third_page) + " 0 R /XYZ null null 0] "), std::string::npos);
}

TEST(Bookmark, DestinationKinds)
{
    if (!have_checkers())
        GTEST_SKIP() << "qpdf or pikepdf not available";
    struct Case {
        int kind;
        int top;
        const char *dest;  // after "/Dest[P 0 R"
        const char *listed;  // destination kind read back
        Reports reports;
    };
    // For /XYZ, top 0 and top 100000 both give null, while 500 is written. With top 0, /FitH
    // writes 2000 and /FitV 0. The unknown kind 9 is reported and the item gets no /Dest, so the
    // listing shows page 0 and "-".
    const std::vector<Case> cases = {
        {PDFW_DEST_XYZ, 0, " /XYZ null null 0] ", "/XYZ", {}},
        {PDFW_DEST_XYZ, 500, " /XYZ null 500 0] ", "/XYZ", {}},
        {PDFW_DEST_XYZ, 100000, " /XYZ null null 0] ", "/XYZ", {}},
        {PDFW_DEST_FIT, 0, " /Fit] ", "/Fit", {}},
        {PDFW_DEST_FITH, 0, " /FitH 2000] ", "/FitH", {}},
        {PDFW_DEST_FITV, 0, " /FitV 0] ", "/FitV", {}},
        {PDFW_DEST_FITB, 0, " /FitB]  ", "/FitB", {}},
        {9, 0, nullptr, "-", {{10, "9 destination kind"}}},
    };
    testutil::TempDir dir;
    int n = 0;
    for (const auto &c : cases) {
        int page = 0;
        std::string path = write_document(dir, "dest" + std::to_string(n++) + ".pdf", 1, [&](pdfw_context *ctx, int) {
            // bookmark_dest is read when the item is added. top is changed afterwards and still
            // shows in the output, so its value is read when the outline is written.
            ctx->bookmark_dest = c.kind;
            pdfw_add_bookmark(ctx, "Item", 0, 1);
            ctx->bookmarks[1].top = c.top;
            page = ctx->pages[1];
        });
        EXPECT_EQ(describe(g_reports.reports), describe(c.reports)) << c.kind;
        std::string out;
        EXPECT_TRUE(qpdf_ok(path, &out)) << out;
        std::string bytes = testutil::read_file(path);
        if (c.dest) {
            EXPECT_NE(bytes.find("/Dest[" + std::to_string(page) + " 0 R" + c.dest), std::string::npos) << c.kind;
        } else {
            EXPECT_EQ(bytes.find("/Dest"), std::string::npos);
        }
        EXPECT_EQ(outline(path),
                  std::string("0|Item|0|") + (c.dest ? "1" : "0") + "|" + c.listed + "\ncount 1 /UseOutlines\n");
    }
}

TEST(Bookmark, RefusesBadParentsAndReportsEmptyTitles)
{
    MemoryDoc doc(true);
    // Parent -1, and parent 1 before any item exists, are refused with 0 and reported. Both leave
    // the count and the page mode at 0.
    EXPECT_EQ(pdfw_add_bookmark(doc.ctx, "x", -1, 1), 0);
    EXPECT_EQ(pdfw_add_bookmark(doc.ctx, "x", 1, 1), 0);
    EXPECT_EQ(doc.ctx->bookmark_count, 0);
    EXPECT_EQ(doc.ctx->page_mode, 0) << "nothing was added";
    // An empty or null title is accepted but reported as empty. The second item goes under item 1.
    EXPECT_EQ(pdfw_add_bookmark(doc.ctx, "", 0, 1), 1);
    EXPECT_EQ(pdfw_add_bookmark(doc.ctx, nullptr, 1, 1), 2);
    // Parent 3 is refused while only 2 items exist. A null context returns 0 with no report.
    EXPECT_EQ(pdfw_add_bookmark(doc.ctx, "y", 3, 1), 0);
    EXPECT_EQ(pdfw_add_bookmark(nullptr, "y", 0, 1), 0);
    EXPECT_EQ(describe(g_reports.reports),
              describe({{9, "-1 bookmark parent"},
                        {9, "1 bookmark parent"},
                        {9, "empty bookmark title"},
                        {9, "empty bookmark title"},
                        {9, "3 bookmark parent"}}));
    EXPECT_EQ(doc.ctx->bookmark_count, 2);
    // The root (index 0) counts both items, since item 2 sits under the open item 1. Adding items
    // set page_mode to 2.
    EXPECT_EQ(doc.ctx->bookmarks[0].count, 2);
    EXPECT_EQ(doc.ctx->page_mode, 2);
}

TEST(Bookmark, AddedOutsideAPageIsReportedAndKept)
{
    pdfw_context *ctx = pdfw_new_document("", 14);
    ASSERT_NE(ctx, nullptr);
    g_reports.attach(ctx);
    g_reports.clear();
    pdfw_begin_page(ctx, 612, 792, 0);
    pdfw_end_page(ctx);
    // After end_page the item is still added, with page 1, the last page ended, and the call is
    // reported under its function name.
    EXPECT_EQ(pdfw_add_bookmark(ctx, "after", 0, 1), 1);
    EXPECT_EQ(ctx->bookmarks[1].page, 1);
    EXPECT_EQ(describe(g_reports.reports), describe({{0, "pdfw_add_bookmark"}}));
    g_reports.detach(ctx);
    pdfw_delete(ctx);

    pdfw_context *idle = pdfw_create();
    ASSERT_NE(idle, nullptr);
    // Without a document nothing is added and the table stays unallocated.
    EXPECT_EQ(pdfw_add_bookmark(idle, "no document", 0, 1), 0);
    EXPECT_EQ(idle->bookmarks, nullptr);
    pdfw_delete(idle);
}

TEST(Bookmark, ManyItemsGrowTheTable)
{
    if (!have_checkers())
        GTEST_SKIP() << "qpdf or pikepdf not available";
    testutil::TempDir dir;
    std::string path = write_document(dir, "many.pdf", 3, [](pdfw_context *ctx, int page) {
        // Per page, the 150 even values of i go to the top level and the 150 odd ones under the
        // item just added. i % 4 == 0 opens 75 of the top-level items; the odd items have no
        // children.
        for (int i = 0; i < 300; ++i) {
            std::string title = "P" + std::to_string(page) + "-" + std::to_string(i);
            int parent = i % 2 == 0 ? 0 : ctx->bookmark_count;  // every odd item under the previous one
            pdfw_add_bookmark(ctx, title.c_str(), parent, i % 4 == 0);
        }
    });
    EXPECT_TRUE(g_reports.empty()) << describe(g_reports.reports);
    std::string out;
    EXPECT_TRUE(qpdf_ok(path, &out)) << out;
    // `wrong` lists top-level items whose destination page differs from the digit after "P" in
    // their title.
    auto r = testutil::run_python(R"(
import pikepdf, sys
pdf = pikepdf.open(sys.argv[1])
pages = {p.objgen: i + 1 for i, p in enumerate(pdf.pages)}
with pdf.open_outline() as o:
    top = list(o.root)
    kids = sum(len(t.children) for t in top)
    wrong = [t.title for t in top if pages[t.destination[0].objgen] != int(t.title[1])]
    print(len(top), kids, int(pdf.Root.Outlines.Count), len(wrong))
)",
                                  testutil::quote(path));
    // 3 pages × 75 open items × one child each = 225 visible children; adding the 450 top-level
    // items gives 675.
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // 450 top-level items, 450 children; the root counts the top level and
    // the children of the open items (every other top-level item is open).
    EXPECT_EQ(r.output, "450 450 675 0\n");
}

TEST(Bookmark, Utf16AndSpecialTitlesRoundTrip)
{
    if (!have_checkers())
        GTEST_SKIP() << "qpdf or pikepdf not available";
    testutil::TempDir dir;
    std::string path = write_document(dir, "titles.pdf", 1, [](pdfw_context *ctx, int) {
        // The UTF-16 title is given with its length; the second title has an unbalanced ")" and a
        // backslash.
        pdfw_add_bookmark_len(ctx, kUtf16Title, sizeof kUtf16Title - 1, 0, 1);
        pdfw_add_bookmark(ctx, "a (b) \\ c)", 0, 1);
    });
    std::string out;
    EXPECT_TRUE(qpdf_ok(path, &out)) << out;
    EXPECT_EQ(outline(path),
              std::string("0|") + kUtf16TitleUtf8 + "|0|1|/XYZ\n0|a (b) \\ c)|0|1|/XYZ\ncount 2 /UseOutlines\n");
}

TEST(Bookmark, EncryptedTitleIsALiteralOfTheCipherText)
{
    const unsigned char key[5] = {1, 2, 3, 4, 5};
    MemoryDoc doc(true);
    const std::string title = "Chapter (1)\r\n\\";
    // The title holds parens, CR, LF and a backslash, which the written literal must escape.
    ASSERT_EQ(pdfw_add_bookmark(doc.ctx, title.c_str(), 0, 1), 1);
    ASSERT_EQ(pdfw_add_bookmark_len(doc.ctx, kUtf16Title, sizeof kUtf16Title - 1, 0, 1), 2);
    // The page is ended first, then RC4 with a 5-byte file key is switched on directly in the
    // context.
    pdfw_end_page(doc.ctx);
    doc.ctx->security.mode = PDFW_ENCRYPT_RC4;
    doc.ctx->security.key_length = 5;
    memcpy(doc.ctx->security.file_key, key, 5);
    for (int index = 1; index <= 2; ++index) {
        size_t mark = doc.mark();
        // Each item is written alone. Its title is a literal of RC4 cipher bytes keyed by the
        // item's own object number, and literal_at undoes the escaping before decryption.
        pdfw_write_outline_item(doc.ctx, index);
        std::string text = doc.since(mark);
        size_t at = text.find("/Title(");
        ASSERT_NE(at, std::string::npos) << text;
        std::string cipher = literal_at(text, at + 6);
        std::string plain = rc4_object(key, 5, doc.ctx->bookmarks[index].object, cipher);
        if (index == 1) {
            EXPECT_EQ(plain, title);
        } else {
            // The UTF-16 title decrypts to its 20 stored bytes, the odd last byte already dropped.
            EXPECT_EQ(plain, std::string(kUtf16Title, sizeof kUtf16Title - 2)) << "the whole UTF-16 text";
        }
    }
    doc.ctx->security.mode = PDFW_ENCRYPT_NONE;
}

// ---- with the security handler ----------------------------------------------------

TEST(Info, EncryptedDocumentsReadBackThroughPikepdf)
{
    if (!have_checkers())
        GTEST_SKIP() << "qpdf or pikepdf not available";
    struct Case {
        int mode;
        int key_length;
    };
    // The cases are 5-byte and 16-byte RC4, and 16-byte AES.
    const Case cases[] = {{PDFW_ENCRYPT_RC4, 5}, {PDFW_ENCRYPT_RC4, 16}, {PDFW_ENCRYPT_AES, 16}};
    testutil::TempDir dir;
    for (const auto &c : cases) {
        std::string path = dir.file("enc-" + std::to_string(c.mode) + "-" + std::to_string(c.key_length) + ".pdf");
        pdfw_context *ctx = pdfw_new_document(path.c_str(), 14);
        ASSERT_NE(ctx, nullptr);
        g_reports.attach(ctx);
        g_reports.clear();
        pdfw_set_info(ctx, PDFW_INFO_TITLE, "Secret (title) \\");
        pdfw_set_info_len(ctx, PDFW_INFO_SUBJECT, kUtf16Title, sizeof kUtf16Title - 1);
        pdfw_set_info_custom(ctx, "Dept", "R&D (x)");
        pdfw_set_info_custom(ctx, "Trapped", "False");
        // Encryption is set before the first page, with owner password "owner" and an empty user
        // password; the script then opens the file without a password.
        pdfw_set_encryption(ctx, c.mode, 4, c.key_length, "owner", "");
        for (int p = 1; p <= 2; ++p) {
            pdfw_begin_page(ctx, 612, 792, 0);
            pdfw_puts(ctx, "0 0 m 10 10 l S ");
            // Page 1's top item is a literal with CR and LF, page 2's is UTF-16; each gets a
            // "Section" child.
            int top = p == 1 ? pdfw_add_bookmark(ctx, "Chapter (1)\r\n", 0, 1)
                             : pdfw_add_bookmark_len(ctx, kUtf16Title, sizeof kUtf16Title - 1, 0, 1);
            pdfw_add_bookmark(ctx, "Section \\ 1", top, 1);
            pdfw_end_page(ctx);
        }
        pdfw_close_document(ctx);
        EXPECT_TRUE(g_reports.empty()) << describe(g_reports.reports);
        pdfw_delete(ctx);

        std::string out;
        EXPECT_TRUE(qpdf_ok(path, &out)) << out;
        std::string bytes = testutil::read_file(path);
        // Searching the raw bytes for plain words shows that neither texts nor titles are readable
        // in the file.
        EXPECT_EQ(bytes.find("Secret"), std::string::npos) << "information texts are encrypted";
        EXPECT_EQ(bytes.find("Chapter"), std::string::npos) << "outline titles are encrypted";
        // decode_pdf_date raises on a malformed date, which makes the script exit nonzero.
        auto r = testutil::run_python(R"(
import pikepdf, sys
from pikepdf.models.metadata import decode_pdf_date
pdf = pikepdf.open(sys.argv[1])
assert pdf.is_encrypted
i = pdf.docinfo
for k in ('/Title', '/Subject', '/Dept', '/Producer', '/Trapped'):
    print(k, str(i[k]).encode('utf-8').hex())
for k in ('/CreationDate', '/ModDate'):
    decode_pdf_date(str(i[k]))
pages = {p.objgen: n + 1 for n, p in enumerate(pdf.pages)}
def walk(items, depth):
    for it in items:
        print(depth, it.title.encode('utf-8').hex(), pages[it.destination[0].objgen])
        walk(it.children, depth + 1)
with pdf.open_outline() as o:
    walk(o.root, 0)
)",
                                      testutil::quote(path));
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(r.output,
                  info_line("/Title", "Secret (title) \\") + info_line("/Subject", kUtf16TitleUtf8) +
                      info_line("/Dept", "R&D (x)") + info_line("/Producer", PDFW_DEFAULT_PRODUCER) +
                      info_line("/Trapped", "/False") + "0 " + hex("Chapter (1)\r\n") + " 1\n" + "1 " +
                      hex("Section \\ 1") + " 1\n" + "0 " + hex(kUtf16TitleUtf8) + " 2\n" + "1 " + hex("Section \\ 1") +
                      " 2\n")
            << "mode " << c.mode << " key " << c.key_length;
    }
}

// ---- texts without their length ------------------------------------------------

namespace {

// A zero-terminated text in a heap block of exactly its size: a read past
// its terminator is a heap-buffer overflow under AddressSanitizer.
struct ExactText {
    std::unique_ptr<char[]> block;
    // The block holds the text and its zero and nothing beyond.
    explicit ExactText(const std::string &text) : block(new char[text.size() + 1])
    {
        memcpy(block.get(), text.c_str(), text.size() + 1);
    }
    const char *get() const { return block.get(); }
};

// A 1 x 1 gray PNG file.
void write_tiny_png(const std::string &path)
{
    // Each chunk is a 4-byte big-endian data length, then the type and data, then a big-endian
    // CRC-32 over type and data.
    auto chunk = [](std::string &out, const char *type, const std::string &data) {
        std::string body = std::string(type, 4) + data;
        uint32_t n = static_cast<uint32_t>(data.size());
        uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(body.size()));
        for (int s = 24; s >= 0; s -= 8)
            out += static_cast<char>((n >> s) & 0xFF);
        out += body;
        for (int s = 24; s >= 0; s -= 8)
            out += static_cast<char>((crc >> s) & 0xFF);
    };
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR", std::string("\0\0\0\1\0\0\0\1\x08\0\0\0\0", 13));
    // One row: filter byte 0, then a single gray sample.
    const Bytef row[2] = {0, 0x80};
    Bytef packed[64];
    uLongf size = sizeof packed;
    // zlib-compresses the two-byte row; the 64-byte buffer is far larger than that output needs.
    compress(packed, &size, row, sizeof row);
    chunk(png, "IDAT", std::string(reinterpret_cast<const char *>(packed), size));
    chunk(png, "IEND", "");
    testutil::write_file(path, png);
}

}  // namespace

// A text given without its length is read up to its first zero byte and no
// further, also when it begins FE FF: such a text is the characters it names
// ("þÿ" first) wherever the writer takes a text: information texts, custom
// values, bookmark titles, link targets, image and output file names.  UTF-16BE
// comes with its length.
TEST(Info, TextsWithoutTheirLengthEndAtTheirFirstZero)
{
    if (!have_checkers())
        GTEST_SKIP() << "qpdf or pikepdf not available";
    testutil::TempDir dir;
    const std::string thorn = "\xFE\xFF";  // þÿ in PDFDocEncoding and Windows-1252
    const std::string thorn_utf8 = "\xC3\xBE\xC3\xBF";
    // Each text sits in an exact heap block and starts with FE FF. Author is those two bytes
    // alone, and each text must come back as its characters with þÿ first.
    ExactText title(thorn + "AB"), author(thorn), subject(thorn + "A"), custom(thorn + "xyz"), mark(thorn + "Ch"),
        url(thorn + "http://a"), image(thorn + "card.png"), output(thorn + "out.pdf");

    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Changing into the temporary directory makes the relative image and output names land there.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);  // the file names are relative ones
    write_tiny_png(image.get());
    pdfw_context *ctx = pdfw_create();
    g_reports.attach(ctx);
    g_reports.clear();
    // The output file is opened by the FE FF-prefixed name; 1 is expected back.
    EXPECT_EQ(pdfw_open_file(ctx, output.get()), 1);
    pdfw_set_info(ctx, PDFW_INFO_TITLE, title.get());
    pdfw_set_info(ctx, PDFW_INFO_AUTHOR, author.get());
    pdfw_set_info(ctx, PDFW_INFO_SUBJECT, subject.get());
    pdfw_set_info_len(ctx, PDFW_INFO_KEYWORDS, "\xFE\xFF\x00\x41\x4E\x2D\x00", 7);  // odd last byte dropped
    pdfw_set_info_custom(ctx, "Note", custom.get());
    pdfw_set_info_custom_len(ctx, "Wide", "\xFE\xFF\x00\x00\x4E\x2D", 6);  // zero code unit dropped
    pdfw_begin_page(ctx, 200, 200, 0);
    EXPECT_EQ(pdfw_add_bookmark(ctx, mark.get(), 0, 1), 1);
    // Given with its length, these 4 bytes are UTF-16: FE FF and one code unit.
    EXPECT_EQ(pdfw_add_bookmark_len(ctx, "\xFE\xFF\x4E\x2D", 4, 0, 1), 2);
    pdfw_add_weblink(ctx, 10, 10, 50, 50, url.get());
    int h = pdfw_open_image_file(ctx, "png", image.get(), "", 0);
    EXPECT_GE(h, 0);
    pdfw_place_image(ctx, h, 60, 60, 20);
    pdfw_end_page(ctx);
    pdfw_close_document(ctx);
    g_reports.detach(ctx);
    pdfw_delete(ctx);
    // The working directory is restored before the checks below, so a failing ASSERT does not
    // leave the process in the temporary directory.
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_TRUE(g_reports.empty()) << describe(g_reports.reports);

    // The output went to the file of that name; the checkers read it under
    // a UTF-8 name.
    std::string path = dir.file("out.pdf");
    // The file exists under the byte name FE FF + "out.pdf", which shows the name was used as
    // given. Renaming it gives the checkers a plain name.
    ASSERT_EQ(rename(dir.file(thorn + "out.pdf").c_str(), path.c_str()), 0);
    std::string out;
    ASSERT_TRUE(qpdf_ok(path, &out)) << out;
    std::string info = docinfo(path);
    EXPECT_NE(info.find(info_line("/Title", thorn_utf8 + "AB")), std::string::npos) << info;
    EXPECT_NE(info.find(info_line("/Author", thorn_utf8)), std::string::npos) << info;
    EXPECT_NE(info.find(info_line("/Subject", thorn_utf8 + "A")), std::string::npos) << info;
    EXPECT_NE(info.find(info_line("/Keywords", "A\xE4\xB8\xAD")), std::string::npos) << info;
    EXPECT_NE(info.find(info_line("/Note", thorn_utf8 + "xyz")), std::string::npos) << info;
    EXPECT_NE(info.find(info_line("/Wide", "\xE4\xB8\xAD")), std::string::npos) << info;
    auto r = testutil::run_python(R"(
import pikepdf, sys
pdf = pikepdf.open(sys.argv[1])
with pdf.open_outline() as outline:
    print(' '.join(str(item.title).encode('utf-8').hex() for item in outline.root))
print(bytes(pdf.pages[0].Annots[0].A.URI).hex())
print(len(pdf.pages[0].images))
)",
                                  testutil::quote(path));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output, hex(thorn_utf8 + "Ch") + " " + hex("\xE4\xB8\xAD") + "\n" + hex(thorn + "http://a") + "\n1\n");
}
