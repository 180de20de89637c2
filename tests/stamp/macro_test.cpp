// Stamp text macros: every macro, page arithmetic and counters, escapes,
// malformed and over-long templates, bounded output.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>
#include <time.h>

#include <string>

#include "api/pdf_page.h"
#include "pdfw_document_seam.h"
#include "api/document_state.h"

namespace {

using namespace vexil;

// Owns one pdfw context for a test. The constructor sets the stamp page number and an existing
// file's page count, which \p and \c expand to, for example "Page 3 of 10". The destructor frees
// adopted information texts and the output name before deleting the context.
struct MacroContext {
    pdfw_context *ctx = pdfw_create();
    MacroContext(int page, int count)
    {
        stampLayout(ctx).pageNumber = page;
        pdfw_existing_file existing = {};
        existing.page_count = count;
        pdfw_take_existing_file(ctx, &existing);
    }
    ~MacroContext()
    {
        pdfw_free_tables(ctx);  // the information texts adopted
        pdfw_set_output_name(ctx, nullptr);
        pdfw_delete(ctx);
    }
    // Hands a block from the context's allocator to an empty information slot.
    void adopt(int which, char *text)
    {
        // Each slot may be adopted once per context. This catches a test that would fill one slot
        // twice, which the tables could not then free cleanly.
        EXPECT_EQ(pdfw_info_text(ctx, which), nullptr) << "slot " << which << " already filled";
        pdfw_adopt_info_text(ctx, which, text);
    }
    // Stored as the writer stores a byte string: at least six bytes, zero-filled.
    void info(int which, const char *text)
    {
        // n includes the terminating zero. A shorter text is padded to 6 bytes, which pdfw_zalloc
        // zero-fills; for example, "" is stored as six zero bytes.
        size_t n = strlen(text) + 1;
        char *stored = static_cast<char *>(pdfw_zalloc(ctx, n < 6 ? 6 : n));
        memcpy(stored, text, n);
        adopt(which, stored);
    }
    void fileName(const char *name) { pdfw_set_output_name(ctx, name); }
    std::string expand(const std::string &templ, size_t size = 4096)
    {
        // Prefilled with 0x7F. The result is cut at the first zero byte, so text after the
        // expansion's terminator is dropped.
        std::string out(size, '\x7F');
        expandStampMacros(ctx, templ.c_str(), &out[0], size);
        return std::string(out.c_str());
    }
};

struct MacroCase {
    const char *templ;
    int page;
    int count;
    const char *expected;
};

// A name with a folder, written as the platform writes it.
#if defined(_WIN32)
const char kTableFileName[] = "C:\\docs\\a.pdf";
const char kTableFolder[] = "C:\\docs";
#else
const char kTableFileName[] = "/docs/a.pdf";
// \F expands to the folder part of the output name, without its final separator.
const char kTableFolder[] = "/docs";
#endif

class MacroTable : public ::testing::TestWithParam<MacroCase> { };

TEST_P(MacroTable, Expands)
{
    const MacroCase &c = GetParam();
    MacroContext m(c.page, c.count);
    m.info(PDFW_INFO_TITLE, "The Title");
    m.info(PDFW_INFO_AUTHOR, "Ann Author");
    m.info(PDFW_INFO_SUBJECT, "Subj");
    m.fileName(kTableFileName);
    EXPECT_EQ(m.expand(c.templ), c.expected) << "template " << c.templ;
}

// \P with a signed offset gives page plus offset, and digits before the sign set a zero-padded
// width: \P3-5 on page 2 gives -03. Digits with no sign are the offset, so \P12 gives 14. \b[n]
// counts from n on page 1 with n's width, so [0100] on page 3 gives 0102, and \B does the same
// from the page count. Unknown escapes and a lone trailing backslash stay as written.
const MacroCase kCases[] = {
    {"Page \\p of \\c", 3, 10, "Page 3 of 10"},
    {"plain text", 1, 1, "plain text"},
    {"\\P-1", 1, 5, "0"},
    {"\\P2-1", 1, 5, "00"},
    {"\\P2+1", 9, 5, "10"},
    {"\\P3+1", 9, 5, "010"},
    {"\\P+5", 2, 5, "7"},
    {"\\P5", 2, 5, "7"},
    {"\\P12", 2, 5, "14"},
    {"\\P0+1", 4, 5, "4+1"},
    {"\\P-5", 2, 5, "-3"},
    {"\\P3-5", 2, 5, "-03"},
    {"\\Px", 4, 5, "4x"},
    {"\\P", 4, 5, "4"},
    {"\\P+", 4, 5, "4"},
    {"\\P+ 5", 4, 5, "9 5"},
    {"\\P+3rd", 4, 5, "7rd"},
    {"\\b[007]", 1, 5, "007"},
    {"\\b[0001]", 42, 50, "0042"},
    {"\\b[0100]", 1, 5, "0100"},
    {"\\b[0100]", 3, 5, "0102"},
    {"\\b[]", 12, 20, "12"},
    {"\\b[12", 4, 5, "[12"},
    {"\\b[1 2]", 4, 5, "[1 2]"},
    {"\\B[1]", 4, 17, "17"},
    {"\\B[000]", 4, 17, "017"},
    {"\\B[-5]", 4, 17, "17"},
    {"x\\b", 4, 17, "x"},
    {"x\\B", 4, 17, "x"},
    {"\\b(3]!", 4, 17, "6!"},
    {"\\T", 1, 1, "The Title"},
    {"\\A", 1, 1, "Ann Author"},
    {"\\S", 1, 1, "Subj"},
    {"\\F", 1, 1, kTableFolder},
    {"\\f", 1, 1, "a.pdf"},
    {"\\H", 1, 1, "XXX"},
    {"\\h", 1, 1, "1"},
    {"a\\nb", 1, 1, "a\nb"},
    {"\\\\", 1, 1, "\\"},
    {"\\\\p", 7, 1, "\\p"},
    {"\\q", 1, 1, "\\q"},
    {"\\x\\y", 1, 1, "\\x\\y"},
    {"end\\", 1, 1, "end\\"},
    {"\\", 1, 1, "\\"},
    {"", 1, 1, ""},
    {"\\p\\p\\c", 2, 3, "223"},
};

INSTANTIATE_TEST_SUITE_P(MacroExpansion, MacroTable, ::testing::ValuesIn(kCases));

// A missing information string leaves the macro in the output verbatim, while a present but empty
// one expands to nothing.
TEST(MacroExpansion, AbsentInformationStringsStayAsText)
{
    MacroContext m(1, 1);
    EXPECT_EQ(m.expand("\\T|\\A|\\S"), "\\T|\\A|\\S");
    m.info(PDFW_INFO_TITLE, "");
    EXPECT_EQ(m.expand("[\\T]"), "[]");
}

TEST(MacroExpansion, Utf16InformationStringsBecomeBytes)
{
    MacroContext m(1, 1);
    // FE FF "Hé" and a character outside the code page, then the zero unit.
    const char title[] = {'\xFE', '\xFF', 0, 'H', 0, '\xE9', 0x4E, 0x2D, 0, 0};
    // pdfw_alloc is enough here because memcpy sets every byte, the closing zero unit included.
    char *stored = static_cast<char *>(pdfw_alloc(m.ctx, sizeof title));
    memcpy(stored, title, sizeof title);
    m.adopt(PDFW_INFO_TITLE, stored);
    EXPECT_EQ(m.expand("\\T"), "H\xE9?");
}

// The writer keeps UTF-16BE information in its counted form (a 32-bit byte
// count, then the bytes from FE FF on); the macros read that form and map the
// characters to the stamp's WinAnsiEncoding.
TEST(MacroExpansion, CountedUtf16InformationStringsAreMappedToWinAnsi)
{
    MacroContext m(1, 1);
    const unsigned char text[] = {0xFE, 0xFF, 0, 'H', 0, 0xE9, 0x20, 0xAC, 0x4E, 0x2D, 0x03, 0xA9};
    uint32_t count = sizeof text;
    // Four count bytes in host order, then the 12 text bytes, then two zero bytes left by
    // pdfw_zalloc.
    char *stored = static_cast<char *>(pdfw_zalloc(m.ctx, 4 + sizeof text + 2));
    memcpy(stored, &count, 4);
    memcpy(stored + 4, text, sizeof text);
    m.adopt(PDFW_INFO_SUBJECT, stored);
    // After FE FF, H and é map directly, the euro sign becomes 0x80, and the two characters with
    // no WinAnsi byte become '?'.
    EXPECT_EQ(m.expand("[\\S]"), "[H\xE9\x80??]");
    // PDFDocEncoding bytes: 0xA0 is the euro sign there, 0x80 in WinAnsi.
    m.info(PDFW_INFO_AUTHOR, "\xA0 \x84");
    EXPECT_EQ(m.expand("\\A"), "\x80 \x97");
}

// With no separator the folder is empty, and with no name at all both macros expand to nothing.
TEST(MacroExpansion, FileNameWithoutFolder)
{
    MacroContext m(1, 1);
    m.fileName("a.pdf");
    EXPECT_EQ(m.expand("[\\F][\\f]"), "[][a.pdf]");
    m.fileName("/tmp/out/b.pdf");
    EXPECT_EQ(m.expand("[\\F][\\f]"), "[/tmp/out][b.pdf]");
    m.fileName(nullptr);
    EXPECT_EQ(m.expand("[\\F][\\f]"), "[][]");
}

// Only the platform's own separator divides a name: here a backslash is an
// ordinary character of a file name.
TEST(MacroExpansion, BackslashInAFileNameIsOrdinaryHere)
{
    MacroContext m(1, 1);
    m.fileName("/tmp/t/x\\y.pdf");
#if defined(_WIN32)
    EXPECT_EQ(m.expand("[\\F][\\f]"), "[/tmp/t/x][y.pdf]");
#else
    EXPECT_EQ(m.expand("[\\F][\\f]"), "[/tmp/t][x\\y.pdf]");
#endif
}

// \t gives HH:MM:SS, \d the date month-first and \D day-first, each as two-digit fields and a
// four-digit year. The exact date is compared only when both time() reads agree. The time is
// checked only for range, with a leap second 60 allowed.
TEST(MacroExpansion, DatesAndTime)
{
    MacroContext m(1, 1);
    time_t before = time(nullptr);
    std::string t = m.expand("\\t|\\d|\\D");
    time_t after = time(nullptr);
    struct tm now;
    localtime_r(&before, &now);
    char expected[64];
    snprintf(expected, sizeof expected, "|%02d-%02d-%4d|%02d-%02d-%4d", now.tm_mon + 1, now.tm_mday, now.tm_year + 1900,
             now.tm_mday, now.tm_mon + 1, now.tm_year + 1900);
    // 8 characters for HH:MM:SS plus the expected date text, whose two '|' separators are included
    // in it.
    ASSERT_EQ(t.size(), 8u + strlen(expected)) << t;
    EXPECT_EQ(t[2], ':');
    EXPECT_EQ(t[5], ':');
    if (before == after) {  // no second boundary crossed
        EXPECT_EQ(t.substr(8), expected);
    }
    int hour = std::stoi(t.substr(0, 2)), minute = std::stoi(t.substr(3, 2)), second = std::stoi(t.substr(6, 2));
    EXPECT_TRUE(hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second <= 60);
}

// Every macro kind repeated 400 times, with a 5000-letter title, far exceeds each buffer. The
// output must fill exactly size - 1 bytes plus its terminator and leave the 16 guard bytes
// untouched; size 1 gives an empty string.
TEST(MacroExpansion, OutputNeverBeyondTheBuffer)
{
    MacroContext m(123456, 999999);
    m.info(PDFW_INFO_TITLE, std::string(5000, 'T').c_str());
    std::string templ;
    for (int i = 0; i < 400; ++i)
        templ += "\\T\\p\\B[00000000000000000000000000000000000000]\\P9+1";
    for (size_t size : {1u, 2u, 7u, 64u, 4096u}) {
        std::string buffer(size + 16, '#');
        expandStampMacros(m.ctx, templ.c_str(), &buffer[0], size);
        EXPECT_EQ(strlen(buffer.c_str()), size - 1) << size;
        for (size_t i = size; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], '#') << "written beyond " << size;
    }
}

// A counter 20001 digits wide is cut to the 99 characters that fit. Counting from 1 on page 5
// gives 5, which would come only at the far end, so nothing but zeros appears.
TEST(MacroExpansion, CounterWidthLongerThanTheRoom)
{
    MacroContext m(5, 5);
    std::string templ = "\\b[" + std::string(20000, '0') + "1]";
    std::string out = m.expand(templ, 100);
    EXPECT_EQ(out.size(), 99u);
    EXPECT_EQ(out.find_first_not_of('0'), std::string::npos);
}

// The offset lies past any integer range. The output must still be a non-empty number, possibly
// negative, rather than text.
TEST(MacroExpansion, HugeNumbersSaturate)
{
    MacroContext m(1, 1);
    std::string out = m.expand("\\P+99999999999999999999999999");
    EXPECT_FALSE(out.empty());
    EXPECT_EQ(out.find_first_not_of("0123456789-"), std::string::npos) << out;
}

// A null template yields an empty string, a null output buffer is tolerated, and a null context
// expands page and count as 0 while leaving \T as text.
TEST(MacroExpansion, NullArguments)
{
    MacroContext m(1, 1);
    char out[8] = "xxxxxxx";
    expandStampMacros(m.ctx, nullptr, out, sizeof out);
    EXPECT_STREQ(out, "");
    expandStampMacros(m.ctx, "\\p", nullptr, 8);
    expandStampMacros(nullptr, "\\p|\\c|\\T", out, sizeof out);
    EXPECT_STREQ(out, "0|0|\\T");
}

}  // namespace
