// The existing-file scanner and the existing-object registry: key and text
// searches, bracket matching, the refilling scan buffer, value extraction
// through references, registry growth and bounds, the modified list and the
// providers of object texts.

#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <utility>
#include <vector>

#include "pdfw_document.h"
#include "pdfw_scanner.h"
#include "pdfw_update.h"
#include "report_log.h"

namespace {

// An existing file in memory behind the context's callbacks, and the reports.
struct Fixture {
    // The whole existing file. The read, write and seek callbacks share position, and seek keeps
    // it no greater than the file size.
    std::string file;
    size_t position = 0;
    testutil::ReportLog reports;
};

// open_context stores the Fixture as the context's opaque pointer, and this reads it back.
Fixture *fixture(pdfw_context *ctx) { return static_cast<Fixture *>(pdfw_get_opaque(ctx)); }

size_t mem_read(pdfw_context *ctx, void *buffer, size_t count)
{
    Fixture *f = fixture(ctx);
    // Counts the bytes left from position, or 0 at or past the end, capped at count. The return
    // value is the number of bytes copied, so 0 means end of file.
    size_t n = f->position < f->file.size() ? f->file.size() - f->position : 0;
    if (n > count)
        n = count;
    memcpy(buffer, f->file.data() + f->position, n);
    f->position += n;
    return n;
}

size_t mem_write(pdfw_context *ctx, const void *bytes, size_t count)
{
    Fixture *f = fixture(ctx);
    // Overwrites at most the bytes left after position and lets the file grow past its end. For
    // example, with size 10, position 8 and count 5, two bytes are replaced by five and the size
    // becomes 13.
    f->file.replace(f->position, std::min(count, f->file.size() - f->position), static_cast<const char *>(bytes),
                    count);
    f->position += count;
    return count;
}

int mem_seek(pdfw_context *ctx, int64_t offset, int whence)
{
    Fixture *f = fixture(ctx);
    // whence 2 counts from the end, 1 from the current position and any other value from the
    // start.
    int64_t base = whence == 2 ? static_cast<int64_t>(f->file.size())
        : whence == 1          ? static_cast<int64_t>(f->position)
                               : 0;
    int64_t target = base + offset;
    // A target before the start or past the end returns 0 and leaves position unchanged. Success
    // returns 1.
    if (target < 0 || target > static_cast<int64_t>(f->file.size()))
        return 0;
    f->position = static_cast<size_t>(target);
    return 1;
}

int64_t mem_tell(pdfw_context *ctx) { return static_cast<int64_t>(fixture(ctx)->position); }

// A context with document tables reading (and writing) the fixture's file.
pdfw_context *open_context(Fixture &f)
{
    // Order of set-up: create the context with the fixture as opaque data, attach the report log,
    // reset the document so its tables exist, then install the in-memory I/O callbacks.
    pdfw_context *ctx = pdfw_create_with_callbacks(nullptr, nullptr, nullptr, nullptr, &f);
    f.reports.attach(ctx);
    pdfw_reset_document(ctx);
    pdfw_set_io_callbacks(ctx, mem_write, mem_read, mem_seek, mem_tell);
    return ctx;
}

struct Context {
    // f is declared before ctx, so it is constructed first and its address is valid when
    // open_context stores it. In the destructor, ctx is deleted before f goes away.
    Fixture f;
    pdfw_context *ctx;
    Context() : ctx(open_context(f)) { }
    ~Context() { pdfw_delete(ctx); }
};

// ---- searches --------------------------------------------------------------

struct SearchCase {
    const char *what;
    const char *text;
    const char *needle;
    bool key;  // pdfw_find_key (else pdfw_find_text)
    const char *expect;  // the match begins at an occurrence of this text; null: no match
    int occurrence;  // which occurrence (1 = the first)
};

// Key searches pass over strings, comments, hex strings, array contents and names in value
// position. They stop at endobj and at a stream body, yet still find keys of nested dictionaries.
// Text searches need a word boundary, do not match inside a name or string, and do not stop at
// endobj.
const SearchCase kSearchCases[] = {
    {"stops at endobj", "<</Type/Page>> endobj 5 0 obj <</Font", "/Font", true, nullptr, 0},
    {"case-insensitive", "<</Font 5 0 R>>", "/font", true, "/Font", 1},
    {"prefix of a longer key", "<</FontDescriptor 5 0 R /Font 6 0 R>>", "/Font", true, "/Font 6", 1},
    {"prefix at the end of the text", "<</FontX 1", "/Font", true, nullptr, 0},
    {"followed by a delimiter", "<</Font<</F1 2 0 R>>>>", "/Font", true, "/Font<<", 1},
    {"key in a literal string", "<</T (a /Font b) /Font 1>>", "/Font", true, "/Font", 2},
    {"escaped parenthesis", "<</T (a \\) /Font) /Font 3>>", "/Font", true, "/Font", 2},
    {"nested parentheses", "<</T (a (b) /Font) /Font 4>>", "/Font", true, "/Font", 2},
    {"escaped backslash", "<</T (a\\\\) /Font 5>>", "/Font", true, "/Font", 1},
    {"key in a comment", "<</A 1 % /Font here\n/Font 2>>", "/Font", true, "/Font 2", 1},
    {"name in value position", "<</Type /Font /Font 5>>", "/Font", true, "/Font", 2},
    {"name in an array", "<</A [/Font] /Font 6>>", "/Font", true, "/Font 6", 1},
    {"key of a nested dictionary", "<</Resources <</Font <</F1 5 0 R>> >> >>", "/F1", true, "/F1", 1},
    {"value after a nested dictionary", "<</CS <</A /Pattern>> /Pattern 7 0 R>>", "/Pattern", true, "/Pattern 7", 1},
    {"endobj inside a string", "<</T (endobj) /Font 1>>", "/Font", true, "/Font", 1},
    {"key after a hex string", "<</T <2F466F6E74> /Font 1>>", "/Font", true, "/Font", 1},
    {"key inside a stream body", "1 0 obj <</Length 9>> stream\n/Font (((\nendstream endobj", "/Font", true, nullptr,
     0},
    {"unterminated string", "<</T (abc /Font 1>>", "/Font", true, nullptr, 0},
    {"dictionary body without its opener", "/ProcSet 5 0 R /Font 6 0 R", "/Font", true, "/Font", 1},
    {"text: word boundary", "/Type/Pages", "/Type/Page", false, nullptr, 0},
    {"text: exact", "/Type /Page >>", "/Type /Page", false, "/Type /Page", 1},
    {"text: keyword after a string", "(1 0 obj) 1 0 obj", "obj", false, "obj", 2},
    {"text: inside a name", "/Hobj obj", "obj", false, "obj", 2},
    {"text: dictionary opener", "<</A 1>>", "<<", false, "<<", 1},
    {"text: no stop at endobj", "endobj 5 0 obj /Font", "/Font", false, "/Font", 1},
};

TEST(Scanner, SearchCases)
{
    for (const SearchCase &c : kSearchCases) {
        SCOPED_TRACE(c.what);
        const char *cursor = c.text;
        // The search moves the cursor to the match only when it finds one.
        int found = c.key ? pdfw_find_key(&cursor, c.needle) : pdfw_find_text(&cursor, c.needle);
        if (!c.expect) {
            EXPECT_EQ(found, 0);
            EXPECT_EQ(cursor, c.text);  // unchanged
            continue;
        }
        ASSERT_EQ(found, 1);
        std::string text(c.text);
        size_t at = text.find(c.expect);
        // Finds the occurrence-th copy of expect. For "key in a literal string", the second
        // "/Font" is the key after the string.
        for (int i = 1; i < c.occurrence; ++i)
            at = text.find(c.expect, at + 1);
        EXPECT_EQ(static_cast<size_t>(cursor - c.text), at) << text;
    }
}

TEST(Scanner, SearchWalksOnFromTheCursor)
{
    const char *text = "<</Font 1 0 R>> <</Font 2 0 R>>";
    const char *cursor = text;
    // The first "/Font" is at offset 2, after "<<".
    ASSERT_EQ(pdfw_find_key(&cursor, "/Font"), 1);
    EXPECT_EQ(cursor - text, 2);
    // Moving the cursor past "/Font" leaves it in the middle of the first dictionary. The next
    // search still finds the second key, at offset 18.
    cursor += 5;
    ASSERT_EQ(pdfw_find_key(&cursor, "/Font"), 1);
    EXPECT_EQ(cursor - text, 18);
}

TEST(Scanner, WhitespaceAndDelimiters)
{
    const char *text = " \t\r\n\f/Name(x)";
    const char *c = text;
    // Space, tab, CR, LF and form feed are all skipped, which is five characters.
    pdfw_skip_whitespace(&c);
    EXPECT_EQ(c - text, 5);
    pdfw_skip_to_delimiter(&c);
    EXPECT_EQ(c - text, 5);  // stays on "/"
    ++c;
    // Once the cursor is past "/", the skip goes over "Name" and stops at "(".
    pdfw_skip_to_delimiter(&c);
    EXPECT_EQ(std::string(c), "(x)");
    const char *end = "abc";
    const char *e = end;
    pdfw_skip_to_delimiter(&e);
    // With no delimiter, the skip stops at the terminating NUL.
    EXPECT_EQ(*e, 0);
}

struct BracketCase {
    const char *text;
    const char *opener;
    const char *closer;
    const char *rest;  // null: unbalanced
};

// Brackets inside strings, escaped parentheses, hex strings, comments and nested arrays or
// dictionaries do not count toward the match. rest is whatever follows the matching closer.
const BracketCase kBracketCases[] = {
    {"<</A<</B 1>>>> rest", "<<", ">>", " rest"},
    {"<</A (a>>b)>>X", "<<", ">>", "X"},
    {"<</A (a\\)>>b)>>X", "<<", ">>", "X"},
    {"<</A (a(>>)b)>>X", "<<", ">>", "X"},
    {"<</A <41>>>X", "<<", ">>", "X"},
    {"<</A % >> in a comment\n/B 1>>X", "<<", ">>", "X"},
    {"<</A [1 2]/B<<>>>>X", "<<", ">>", "X"},
    {"[1 [2 3] (]) 4]X", "[", "]", "X"},
    {"[<</A [1]>> <5D>]X", "[", "]", "X"},
    {"[/A%]\n]X", "[", "]", "X"},
    {"<</A 1", "<<", ">>", nullptr},
    {"<</A (unterminated>>", "<<", ">>", nullptr},
    {"[1 2", "[", "]", nullptr},
};

TEST(Scanner, BracketCases)
{
    for (const BracketCase &c : kBracketCases) {
        SCOPED_TRACE(c.text);
        const char *end = nullptr;
        // On success, end points just past the matching closer.
        int found = pdfw_find_closing_bracket(c.text, c.opener, c.closer, &end);
        if (!c.rest) {
            EXPECT_EQ(found, 0);
            continue;
        }
        ASSERT_EQ(found, 1);
        EXPECT_EQ(std::string(end), c.rest);
    }
}

// The two-letter and three-letter compares ignore case. pdfw_strnicmp compares only the first n
// bytes, so "/FontX" and "/font" agree over 5.
TEST(Scanner, RuntimeHelpers)
{
    EXPECT_EQ(pdfw_stricmp("ProcSet", "PROCSET"), 0);
    EXPECT_LT(pdfw_stricmp("abc", "abd"), 0);
    EXPECT_GT(pdfw_stricmp("abcd", "abc"), 0);
    EXPECT_EQ(pdfw_strnicmp("/FontX", "/font", 5), 0);
    EXPECT_NE(pdfw_strnicmp("/FontX", "/fonty", 6), 0);
    // 66 bytes hold 64 binary digits of a 64-bit long, a sign and the terminator.
    char area[66];
    EXPECT_STREQ(pdfw_ltoa(0, area, 10), "0");
    EXPECT_STREQ(pdfw_ltoa(-1234567, area, 10), "-1234567");
    EXPECT_STREQ(pdfw_ltoa(255, area, 16), "ff");
    EXPECT_STREQ(pdfw_ltoa(5, area, 2), "101");
    // The expected result writes -1 in base 16 as all its bits set: two f's per byte of long, for
    // example 16 with an 8-byte long.
    EXPECT_STREQ(pdfw_ltoa(-1, area, 16), std::string(sizeof(long) * 2, 'f').c_str());
}

TEST(Scanner, GarbageAndTruncatedTextsStayInBounds)
{
    // Pieces of PDF syntax in random order, each text also cut at every
    // length: every search stays inside the text (checked by the sanitizers).
    static const char *const pieces[] = {"<<",        ">>",  "[",  "]", "(",     ")",        "\\",     "<",
                                         ">",         "%",   "\n", " ", "/Font", "/ProcSet", "endobj", "stream",
                                         "endstream", "obj", "5",  "0", "R",     "/"};
    Context c;
    uint32_t seed = 12345;
    // 300 rounds of 24 pieces each. Every prefix is searched, so a text cut mid-token is also
    // covered.
    for (int round = 0; round < 300; ++round) {
        std::string text;
        for (int i = 0; i < 24; ++i) {
            // A linear congruential step. Its upper bits choose one of the 22 pieces.
            seed = seed * 1103515245u + 12345u;
            text += pieces[(seed >> 16) % (sizeof pieces / sizeof pieces[0])];
        }
        for (size_t cut = 0; cut <= text.size(); ++cut) {
            std::string t = text.substr(0, cut);
            const char *cursor = t.c_str();
            if (pdfw_find_key(&cursor, "/Font")) {
                // A key match must point at "/Font" itself.
                EXPECT_EQ(strncmp(cursor, "/Font", 5), 0);
            }
            cursor = t.c_str();
            pdfw_find_text(&cursor, "endobj");
            const char *end = nullptr;
            if (pdfw_find_closing_bracket(t.c_str(), "<<", ">>", &end)) {
                // The closer may end at most at the terminating NUL.
                EXPECT_LE(end, t.c_str() + t.size());
            }
            pdfw_find_closing_bracket(t.c_str(), "[", "]", &end);
            char *value = nullptr;
            // The fixture's file is empty, so any reference in the garbage cannot be read. value
            // is reset to null each round before being freed.
            if (pdfw_extract_dict_value(c.ctx, t.c_str(), &value, "/ProcSet")) {
                EXPECT_NE(value, nullptr);
            }
            pdfw_free(c.ctx, value);
        }
    }
    // Deep nesting is walked without recursion.
    std::string deep = std::string(100000, '[') + "/Font" + std::string(100000, ']');
    const char *end = nullptr;
    EXPECT_EQ(pdfw_find_closing_bracket(deep.c_str(), "[", "]", &end), 1);
    EXPECT_EQ(end, deep.c_str() + deep.size());
    // The single '<' characters pair up into 1500 nested dictionary openers.
    std::string dicts = std::string(3000, '<') + "/Font 1" + std::string(3000, '>');
    const char *cursor = dicts.c_str();
    EXPECT_EQ(pdfw_find_key(&cursor, "/Font"), 0);  // nesting beyond what is tracked: never taken for a key
}

// ---- scan buffer -----------------------------------------------------------

TEST(Scanner, IntegersSurviveEveryRefillBoundary)
{
    // Every fill size from 1 to past the text puts a refill somewhere inside
    // each number at least once.
    const std::string text = "  12345 0 obj\r\n-678 3.75 9007199254740993 x";
    // The fill sizes run from 1 to one past the text length, so a refill lands inside each number
    // for at least one size.
    for (size_t fill = 1; fill <= text.size() + 1; ++fill) {
        SCOPED_TRACE(fill);
        Context c;
        c.f.file = text;
        pdfw_scan_buffer b;
        // The second argument is the number of bytes read per refill.
        pdfw_scan_init(&b, fill);
        ASSERT_GT(pdfw_scan_seek(c.ctx, &b, 0), 0u);
        EXPECT_EQ(pdfw_scan_integer(c.ctx, &b), 12345);
        // After "0", the scan passes over "obj" and the CRLF to reach the next number.
        EXPECT_EQ(pdfw_scan_integer(c.ctx, &b), 0);
        EXPECT_EQ(pdfw_scan_integer(c.ctx, &b), 678);  // the sign is not part of it
        EXPECT_EQ(pdfw_scan_integer(c.ctx, &b), 3);  // the fraction is skipped
        // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly. The scan must build it
        // as an integer to return it.
        EXPECT_EQ(pdfw_scan_integer(c.ctx, &b), 9007199254740993LL);
        // Only "x" is left, and it yields -1, the value for end of file.
        EXPECT_EQ(pdfw_scan_integer(c.ctx, &b), -1);  // end of file
        EXPECT_EQ(pdfw_scan_skip_whitespace(c.ctx, &b), 0);
        EXPECT_TRUE(c.f.reports.empty());
        pdfw_scan_free(c.ctx, &b);
    }
}

TEST(Scanner, IntegerBeyondSixtyThreeBitsIsReported)
{
    Context c;
    // The 23-digit number is read through a 4-byte fill.
    c.f.file = "99999999999999999999999 7";
    pdfw_scan_buffer b;
    pdfw_scan_init(&b, 4);
    pdfw_scan_seek(c.ctx, &b, 0);
    // The oversized number gives -1 and one argument report. The following integer is still read,
    // so scanning carries on past the long digit run.
    EXPECT_EQ(pdfw_scan_integer(c.ctx, &b), -1);
    EXPECT_EQ(c.f.reports.kinds(), std::vector<int>({PDFW_REPORT_ARGUMENT}));
    EXPECT_EQ(pdfw_scan_integer(c.ctx, &b), 7);
    pdfw_scan_free(c.ctx, &b);
}

TEST(Scanner, SkipWhitespaceRefillsAndStopsAtTheEnd)
{
    Context c;
    // Ten spaces, three NUL bytes and a CRLF come before "X". The expectation below treats the NUL
    // bytes as whitespace, and a 3-byte fill crosses each group.
    c.f.file = std::string(10, ' ') + std::string(3, '\0') + "\r\nX";
    pdfw_scan_buffer b;
    pdfw_scan_init(&b, 3);
    pdfw_scan_seek(c.ctx, &b, 0);
    ASSERT_EQ(pdfw_scan_skip_whitespace(c.ctx, &b), 1);
    EXPECT_EQ(b.data[b.cursor], 'X');
    b.cursor++;
    // Past "X" nothing is left, so the skip returns 0.
    EXPECT_EQ(pdfw_scan_skip_whitespace(c.ctx, &b), 0);
    pdfw_scan_free(c.ctx, &b);
}

struct CopyCase {
    const char *what;
    const char *file;
    size_t fill;
    size_t limit;  // 0: the default
    const char *expect;  // null: refused with a report of kind 2
};

// The copy ends at the first endobj outside strings and stream bodies. A text with no such endobj,
// an empty file, or a text longer than the limit is refused.
const CopyCase kCopyCases[] = {
    {"within one fill", "7 0 obj <</A 1>> endobj 8 0 obj", 0, 0, "7 0 obj <</A 1>> endobj"},
    {"across fills", "7 0 obj <</A (endobj) /B 2>> endobj 8 0 obj", 5, 0, "7 0 obj <</A (endobj) /B 2>> endobj"},
    {"stream body with endobj", "7 0 obj <</Length 6>> stream\nendobj\nendstream endobj", 4, 0,
     "7 0 obj <</Length 6>> stream\nendobj\nendstream endobj"},
    {"at the end of the file", "7 0 obj 12 endobj", 3, 0, "7 0 obj 12 endobj"},
    {"unterminated object", "7 0 obj <</A 1>>", 4, 0, nullptr},
    {"unterminated string", "7 0 obj (abc endobj", 4, 0, nullptr},
    {"empty file", "", 4, 0, nullptr},
    {"longer than the limit", "7 0 obj <</A 1 /B 2 /C 3>> endobj", 4, 16, nullptr},
};

TEST(Scanner, CopyObjectTextCases)
{
    for (const CopyCase &k : kCopyCases) {
        SCOPED_TRACE(k.what);
        Context c;
        c.f.file = k.file;
        pdfw_scan_buffer b;
        pdfw_scan_init(&b, k.fill);
        // A limit of 0 keeps the default that pdfw_scan_init set.
        if (k.limit)
            b.limit = k.limit;
        pdfw_scan_seek(c.ctx, &b, 0);
        char *previous = static_cast<char *>(pdfw_alloc(c.ctx, 8));  // released by the copy
        size_t length = 0;
        char *text = pdfw_copy_object_text(c.ctx, &b, previous, &length);
        if (k.expect) {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::string(text, length), k.expect);
            // The copied text is NUL-terminated, and length does not count the terminator.
            EXPECT_EQ(strlen(text), length);
            EXPECT_TRUE(c.f.reports.empty());
        } else {
            EXPECT_EQ(text, nullptr);
            EXPECT_EQ(c.f.reports.kinds(), std::vector<int>({PDFW_REPORT_FILE}));
        }
        pdfw_free(c.ctx, text);
        pdfw_scan_free(c.ctx, &b);
    }
}

TEST(Scanner, ReadsDoNotMoveTheSharedFilePosition)
{
    Context c;
    c.f.file = "%PDF-1.4\n3 0 obj <</A 1>> endobj\n";
    // "%PDF-1.4\n" is 9 bytes, so offset 9 is where "3 0 obj" begins.
    pdfw_register_existing_object(c.ctx, 3, 9, 0, PDFW_REGISTER_KEEP);
    c.f.position = 5;
    size_t length = 0;
    char *text = pdfw_read_existing_object(c.ctx, 3, &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "3 0 obj <</A 1>> endobj");
    // The read seeks away to offset 9 but leaves the fixture's position where it found it.
    EXPECT_EQ(c.f.position, 5u);
    pdfw_free(c.ctx, text);
}

// ---- value extraction ------------------------------------------------------

struct ExtractCase {
    const char *dict;
    const char *key;
    const char *expect;  // null: not found, target unchanged
};

// A reference is replaced by the referenced object's whole text. Other values are copied as
// written, up to their end: the matching bracket, the end of the string, or the next delimiter.
// "/Fonts" does not match "/Font".
const ExtractCase kExtractCases[] = {
    {"<</ProcSet 12 0 R>>", "/ProcSet", "12 0 obj\n[/PDF /Text]\nendobj"},
    {"<</Font<</F1 5 0 R>> /X 1>>", "/Font", "<</F1 5 0 R>>"},
    {"<</ProcSet [/PDF (]) /Text] /X 1>>", "/ProcSet", "[/PDF (]) /Text]"},
    {"<</Name /Value/X 1>>", "/Name", "/Value"},
    {"<</N 42 /X 1>>", "/N", "42"},
    {"<</S (a>>b) /X 1>>", "/S", "(a>>b)"},
    {"<</Fonts 1 0 R>>", "/Font", nullptr},
    {"<</A <</B 1", "/A", nullptr},  // unbalanced
};

TEST(Scanner, ExtractDictValueCases)
{
    Context c;
    c.f.file = "%PDF-1.4\n12 0 obj\n[/PDF /Text]\nendobj\n";
    ASSERT_EQ(pdfw_register_existing_object(c.ctx, 12, 9, 0, PDFW_REGISTER_KEEP), 1);
    for (const ExtractCase &k : kExtractCases) {
        SCOPED_TRACE(k.dict);
        // target starts as "unchanged", which shows it is kept when the key is missing and
        // replaced when the key is found.
        char *target = pdfw_strdup(c.ctx, "unchanged");
        int found = pdfw_extract_dict_value(c.ctx, k.dict, &target, k.key);
        EXPECT_EQ(found, k.expect ? 1 : 0);
        EXPECT_EQ(std::string(target), k.expect ? k.expect : "unchanged");
        pdfw_free(c.ctx, target);
    }
    EXPECT_TRUE(c.f.reports.empty());
}

TEST(Scanner, ExtractThroughAnUnreadableReferenceFails)
{
    Context c;
    // Object 12 is cut off before endobj, so reading it gives a file report.
    c.f.file = "%PDF-1.4\n12 0 obj\n[/PDF\n";
    pdfw_register_existing_object(c.ctx, 12, 9, 0, PDFW_REGISTER_KEEP);
    char *target = nullptr;
    EXPECT_EQ(pdfw_extract_dict_value(c.ctx, "<</ProcSet 12 0 R>>", &target, "/ProcSet"), 0);
    EXPECT_EQ(target, nullptr);
    // Object 13 was never registered, and 99999999999 is beyond any object number. Each gives an
    // argument report, and target stays null.
    EXPECT_EQ(pdfw_extract_dict_value(c.ctx, "<</ProcSet 13 0 R>>", &target, "/ProcSet"), 0);
    EXPECT_EQ(pdfw_extract_dict_value(c.ctx, "<</ProcSet 99999999999 0 R>>", &target, "/ProcSet"), 0);
    EXPECT_EQ(c.f.reports.kinds(), std::vector<int>({PDFW_REPORT_FILE, PDFW_REPORT_ARGUMENT, PDFW_REPORT_ARGUMENT}));
}

// ---- registry ----------------------------------------------------------------

TEST(Registry, StartsEmptyAtEveryReset)
{
    Context c;
    EXPECT_EQ(c.ctx->existing_capacity, PDFW_REGISTRY_CAPACITY);
    EXPECT_EQ(c.ctx->modified_capacity, PDFW_MODIFIED_CAPACITY);
    int64_t value = 0;
    int generation = 7;
    // An unknown number sets value to -1 and generation to 0, overwriting the 7.
    EXPECT_EQ(pdfw_existing_entry(c.ctx, 5, &value, &generation), PDFW_ENTRY_UNKNOWN);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(generation, 0);
    pdfw_register_existing_object(c.ctx, 5, 100, 2, PDFW_REGISTER_REWRITE);
    // The reset empties both the registry and the modified list that the REWRITE registration had
    // filled.
    pdfw_reset_document(c.ctx);
    EXPECT_EQ(pdfw_existing_entry(c.ctx, 5, &value, &generation), PDFW_ENTRY_UNKNOWN);
    EXPECT_EQ(pdfw_modified_count(c.ctx), 0);
}

TEST(Registry, GrowsPastTenThousandAndTwentyThousandEntries)
{
    Context c;
    // According to the expectations, number 10239 needs 10240 slots, more than twice 256, so the
    // tables grow to exactly that. 20000 then fits in twice 10240 (20480), and 30000 fits in twice
    // 20480 (40960).
    ASSERT_EQ(pdfw_register_existing_object(c.ctx, 10239, 500, 0, PDFW_REGISTER_KEEP), 1);
    EXPECT_EQ(c.ctx->existing_capacity, 10240);
    ASSERT_EQ(pdfw_register_existing_object(c.ctx, 20000, 600, 1, PDFW_REGISTER_KEEP), 1);
    EXPECT_EQ(c.ctx->existing_capacity, 20480);
    ASSERT_EQ(pdfw_register_existing_object(c.ctx, 30000, 700, 0, PDFW_REGISTER_KEEP), 1);
    EXPECT_EQ(c.ctx->existing_capacity, 40960);
    int64_t value = 0;
    int generation = 0;
    EXPECT_EQ(pdfw_existing_entry(c.ctx, 10239, &value, &generation), PDFW_ENTRY_OFFSET);
    EXPECT_EQ(value, 500);
    EXPECT_EQ(pdfw_existing_entry(c.ctx, 20000, &value, &generation), PDFW_ENTRY_OFFSET);
    EXPECT_EQ(value, 600);
    EXPECT_EQ(generation, 1);
    EXPECT_EQ(pdfw_existing_entry(c.ctx, 25000, &value, &generation), PDFW_ENTRY_UNKNOWN);
    EXPECT_EQ(value, -1);
    // Slots that were never registered hold generation -1.
    EXPECT_EQ(c.ctx->existing_generations[25000], -1);
    EXPECT_TRUE(c.f.reports.empty());
}

TEST(Registry, AbsurdNumbersAreRefused)
{
    Context c;
    // Negative numbers, numbers above PDFW_MAX_OBJECT_NUMBER and the int extremes are refused by
    // both registration calls. Each refusal gives one argument report and leaves the capacity as
    // it was.
    const int refused[] = {-1, INT32_MAX, PDFW_MAX_OBJECT_NUMBER + 1, INT32_MIN};
    for (int number : refused) {
        SCOPED_TRACE(number);
        c.f.reports.clear();
        EXPECT_EQ(pdfw_register_existing_object(c.ctx, number, 10, 0, PDFW_REGISTER_KEEP), 0);
        EXPECT_EQ(pdfw_register_existing_entry(c.ctx, number, PDFW_ENTRY_OFFSET, 10, 0), 0);
        EXPECT_EQ(c.f.reports.kinds(), std::vector<int>({PDFW_REPORT_ARGUMENT, PDFW_REPORT_ARGUMENT}));
        EXPECT_EQ(c.ctx->existing_capacity, PDFW_REGISTRY_CAPACITY);
    }
    // A file of 1000 bytes cannot use object number 5000.
    c.ctx->existing_length = 1000;
    EXPECT_EQ(pdfw_register_existing_object(c.ctx, 5000, 10, 0, PDFW_REGISTER_KEEP), 0);
    EXPECT_EQ(pdfw_register_existing_object(c.ctx, 1000, 10, 0, PDFW_REGISTER_KEEP), 1);
    EXPECT_EQ(c.ctx->existing_capacity, 1001);  // grown to what the accepted number needs, no further
}

// Numbers registered one after another (as a scanned cross-reference table
// lists them) grow the tables by doubling: few copies, every entry kept.
TEST(Registry, GrowsByDoublingFromASmallStart)
{
    Context c;
    EXPECT_EQ(c.ctx->existing_capacity, 256);
    for (int number = 0; number < 5000; ++number)
        ASSERT_EQ(pdfw_register_existing_object(c.ctx, number, 1000 + number, 0, PDFW_REGISTER_KEEP), 1);
    EXPECT_EQ(c.ctx->existing_capacity, 8192);
    for (int number : {0, 255, 256, 4999}) {
        int64_t value = 0;
        int generation = 0;
        EXPECT_EQ(pdfw_existing_entry(c.ctx, number, &value, &generation), PDFW_ENTRY_OFFSET) << number;
        EXPECT_EQ(value, 1000 + number) << number;
    }
    EXPECT_EQ(c.ctx->existing_generations[5000], -1);
    // Kind 0 marks a slot that was never registered, here the last slot.
    EXPECT_EQ(c.ctx->existing_kinds[8191], 0);
}

TEST(Registry, RegistrationModes)
{
    Context c;
    // Mode 0 fills an unknown entry only; generation 0 leaves it unknown.
    pdfw_register_existing_object(c.ctx, 4, 100, 3, PDFW_REGISTER_KEEP);
    // The second KEEP call finds the entry already known and changes nothing.
    pdfw_register_existing_object(c.ctx, 4, 200, 5, PDFW_REGISTER_KEEP);
    int64_t value = 0;
    int generation = 0;
    EXPECT_EQ(pdfw_existing_entry(c.ctx, 4, &value, &generation), PDFW_ENTRY_OFFSET);
    EXPECT_EQ(value, 100);
    EXPECT_EQ(generation, 3);
    EXPECT_EQ(pdfw_modified_count(c.ctx), 0);
    // Mode 1 stores the new offset, keeps the generation, and marks.
    pdfw_register_existing_object(c.ctx, 4, 900, 0, PDFW_REGISTER_REWRITE);
    pdfw_existing_entry(c.ctx, 4, &value, &generation);
    EXPECT_EQ(value, 900);
    EXPECT_EQ(generation, 3);
    EXPECT_EQ(pdfw_modified_count(c.ctx), 1);
    // Mode 2 only marks.
    pdfw_register_existing_object(c.ctx, 6, 300, 0, PDFW_REGISTER_KEEP);
    // MARK leaves offset 300 in place and only adds 6 to the modified list.
    pdfw_register_existing_object(c.ctx, 6, 999, 0, PDFW_REGISTER_MARK);
    pdfw_existing_entry(c.ctx, 6, &value, &generation);
    EXPECT_EQ(value, 300);
    EXPECT_EQ(pdfw_modified_count(c.ctx), 2);
    // Entry kinds: the first registration of a number stands.
    pdfw_register_existing_entry(c.ctx, 8, PDFW_ENTRY_COMPRESSED, 2, 0);
    // Object 8 stays compressed, with value 2 (the number given at its first registration), even
    // after an offset is registered for it.
    pdfw_register_existing_entry(c.ctx, 8, PDFW_ENTRY_OFFSET, 50, 0);
    pdfw_register_existing_entry(c.ctx, 9, PDFW_ENTRY_FREE, 0, 1);
    EXPECT_EQ(pdfw_existing_entry(c.ctx, 8, &value, &generation), PDFW_ENTRY_COMPRESSED);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(pdfw_existing_entry(c.ctx, 9, &value, &generation), PDFW_ENTRY_FREE);
    // Kind 7 is refused with 0.
    EXPECT_EQ(pdfw_register_existing_entry(c.ctx, 10, 7, 0, 0), 0);
}

TEST(Registry, ModifiedListHoldsEachNumberOnceAndDoubles)
{
    Context c;
    pdfw_mark_object_modified(c.ctx, 7);
    // The second mark finds 7 already listed and does not add it again.
    pdfw_mark_object_modified(c.ctx, 7);
    EXPECT_EQ(pdfw_modified_count(c.ctx), 1);
    EXPECT_EQ(pdfw_modified_object(c.ctx, 0), 7);
    // The slot after the last listed number holds -1.
    EXPECT_EQ(c.ctx->modified_objects[1], -1);
    for (int n = 100; n < 228; ++n)
        pdfw_mark_object_modified(c.ctx, n);
    // Adding 128 more numbers brings the count to 129, which needs the capacity of 256. The unused
    // slots through 255 hold -1.
    EXPECT_EQ(pdfw_modified_count(c.ctx), 129);
    EXPECT_EQ(c.ctx->modified_capacity, 256);
    EXPECT_EQ(c.ctx->modified_objects[129], -1);
    EXPECT_EQ(c.ctx->modified_objects[255], -1);
    // Numbers beyond the tables are found in the list itself.
    pdfw_mark_object_modified(c.ctx, 50000);
    // 50000 is past the tables, so the duplicate is found by searching the list.
    pdfw_mark_object_modified(c.ctx, 50000);
    EXPECT_EQ(pdfw_modified_count(c.ctx), 130);
    EXPECT_EQ(pdfw_modified_object(c.ctx, 129), 50000);
    // An index past the count returns -1.
    EXPECT_EQ(pdfw_modified_object(c.ctx, 130), -1);
    // ... and stay listed once when the tables grow to hold them.
    ASSERT_EQ(pdfw_register_existing_object(c.ctx, 50000, 10, 0, PDFW_REGISTER_REWRITE), 1);
    EXPECT_GT(c.ctx->existing_capacity, 50000);
    pdfw_mark_object_modified(c.ctx, 50000);
    EXPECT_EQ(pdfw_modified_count(c.ctx), 130);
}

// A provider that serves object texts from a table.
struct ProviderTable {
    // The object texts the provider serves. asked records each number requested, in order.
    std::vector<std::pair<int, std::string>> texts;
    std::vector<int> asked;
};

// Returns a copy and sets its length only when the number is in the table. Otherwise it returns
// null without touching length, which the reader takes as a decline.
char *table_provider(pdfw_context *ctx, void *data, int number, int /*generation*/, size_t *length)
{
    ProviderTable *t = static_cast<ProviderTable *>(data);
    t->asked.push_back(number);
    for (const auto &e : t->texts)
        if (e.first == number) {
            char *copy = pdfw_strdup(ctx, e.second.c_str());
            *length = e.second.size();
            return copy;
        }
    return nullptr;
}

TEST(Registry, CompressedObjectsNeedAProvider)
{
    Context c;
    c.f.file = "%PDF-1.5\n3 0 obj <</Type/ObjStm>> endobj\n";
    pdfw_register_existing_entry(c.ctx, 3, PDFW_ENTRY_OFFSET, 9, 0);
    // Object 5 is registered as compressed, and its value 3 is the number of the stream holding
    // it.
    pdfw_register_existing_entry(c.ctx, 5, PDFW_ENTRY_COMPRESSED, 3, 0);
    // Without a provider: refused, the stream number is never taken for an offset.
    EXPECT_EQ(pdfw_read_existing_object(c.ctx, 5, nullptr), nullptr);
    EXPECT_EQ(c.f.reports.kinds(), std::vector<int>({PDFW_REPORT_ARGUMENT}));
    // Position still 0 shows that the stream number 3 was not used as a file offset.
    EXPECT_EQ(c.f.position, 0u);

    ProviderTable table;
    table.texts.push_back({5, "5 0 obj <</Type/Catalog>> endobj"});
    pdfw_set_object_provider(c.ctx, table_provider, &table);
    size_t length = 0;
    char *text = pdfw_read_existing_object(c.ctx, 5, &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, length), "5 0 obj <</Type/Catalog>> endobj");
    pdfw_free(c.ctx, text);
    // A provider that declines leaves plain objects to the raw reader.
    text = pdfw_read_existing_object(c.ctx, 3, &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "3 0 obj <</Type/ObjStm>> endobj");
    pdfw_free(c.ctx, text);
    EXPECT_EQ(table.asked, std::vector<int>({5, 3}));
    // Free and unknown numbers are not asked for.
    pdfw_register_existing_entry(c.ctx, 6, PDFW_ENTRY_FREE, 0, 0);
    EXPECT_EQ(pdfw_read_existing_object(c.ctx, 6, nullptr), nullptr);
    EXPECT_EQ(pdfw_read_existing_object(c.ctx, 7, nullptr), nullptr);
    // The free number 6 and the unknown number 7 never reach the provider, so asked still holds
    // only 5 and 3.
    EXPECT_EQ(table.asked.size(), 2u);
    // The provider ends with the document.
    pdfw_reset_document(c.ctx);
    EXPECT_EQ(c.ctx->object_provider, nullptr);
}

TEST(Registry, RawReaderChecksTheObjectHeader)
{
    Context c;
    // "4 0 obj 1 endobj\n" is 17 bytes, so object 5 starts at 9 + 17 = 26.
    c.f.file = "%PDF-1.4\n4 0 obj 1 endobj\n5 2 obj 2 endobj\n";
    pdfw_register_existing_object(c.ctx, 4, 9, 0, PDFW_REGISTER_KEEP);
    pdfw_register_existing_object(c.ctx, 6, 9, 0, PDFW_REGISTER_KEEP);  // points at object 4
    pdfw_register_existing_object(c.ctx, 5, 26, 1, PDFW_REGISTER_KEEP);  // wrong generation
    pdfw_register_existing_object(c.ctx, 7, 2, 0, PDFW_REGISTER_KEEP);  // inside the header
    pdfw_register_existing_object(c.ctx, 8, 5000, 0, PDFW_REGISTER_KEEP);  // past the end
    char *text = pdfw_read_existing_object(c.ctx, 4, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "4 0 obj 1 endobj");
    pdfw_free(c.ctx, text);
    // Each read fails the header check: 6 finds object 4's header, 5 finds generation 2 instead of
    // 1, 7 lands inside "%PDF", and 8 is past the end of the file. Each gives one file report.
    for (int number : {6, 5, 7, 8}) {
        SCOPED_TRACE(number);
        c.f.reports.clear();
        EXPECT_EQ(pdfw_read_existing_object(c.ctx, number, nullptr), nullptr);
        EXPECT_EQ(c.f.reports.kinds(), std::vector<int>({PDFW_REPORT_FILE}));
    }
}

TEST(Registry, RewrittenObjectsAreReadBackFromTheUpdate)
{
    Context c;
    c.f.file = "%PDF-1.4\n5 0 obj [/PDF] endobj\n";
    size_t prior = c.f.file.size();
    // begin_append returns the offset where the update starts, which is the prior file size.
    ASSERT_EQ(pdfw_begin_append(c.ctx), static_cast<int64_t>(prior));
    pdfw_register_existing_object(c.ctx, 5, 9, 0, PDFW_REGISTER_KEEP);
    ProviderTable table;  // knows the file as it was
    table.texts.push_back({5, "5 0 obj [/PDF] endobj"});
    pdfw_set_object_provider(c.ctx, table_provider, &table);

    // Begins writing a new body for object 5. The header is written here, and the body comes from
    // the following pdfw_puts.
    ASSERT_EQ(pdfw_begin_existing_object(c.ctx, 5), 1);
    pdfw_puts(c.ctx, "[/PDF /Text] endobj ");
    // Still in the output buffer.
    char *text = pdfw_read_existing_object(c.ctx, 5, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "5 0 obj [/PDF /Text] endobj");
    pdfw_free(c.ctx, text);
    // Handed to the file.
    mem_seek(c.ctx, 0, 2);
    pdfw_flush(c.ctx);
    EXPECT_EQ(c.f.file.substr(prior), "5 0 obj [/PDF /Text] endobj ");
    text = pdfw_read_existing_object(c.ctx, 5, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "5 0 obj [/PDF /Text] endobj");
    pdfw_free(c.ctx, text);
    // Both reads were served from the update, so the provider was never asked.
    EXPECT_TRUE(table.asked.empty());
    EXPECT_TRUE(c.f.reports.empty());
}

TEST(Registry, BeginExistingObjectKeepsTheGeneration)
{
    Context c;
    pdfw_register_existing_object(c.ctx, 4, 100, 1, PDFW_REGISTER_KEEP);
    ASSERT_EQ(pdfw_begin_existing_object(c.ctx, 4), 1);
    pdfw_flush(c.ctx);
    // The header keeps generation 1 from the registration.
    EXPECT_EQ(c.f.file, "4 1 obj ");
    int64_t value = 0;
    int generation = 0;
    pdfw_existing_entry(c.ctx, 4, &value, &generation);
    // The entry's offset becomes 0, where the header now starts in the empty file.
    EXPECT_EQ(value, 0);
    EXPECT_EQ(generation, 1);
    // Beginning an existing object also puts it on the modified list.
    EXPECT_EQ(pdfw_modified_object(c.ctx, 0), 4);
    // A negative number is refused with 0.
    EXPECT_EQ(pdfw_begin_existing_object(c.ctx, -3), 0);
}

TEST(Registry, ExistingIdIsCopiedByteForByte)
{
    Context c;
    const unsigned char first[3] = {0x00, 0xFF, 0x10};
    const unsigned char second[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    ASSERT_EQ(pdfw_set_existing_id(c.ctx, first, 3, second, 20), 1);
    EXPECT_EQ(c.ctx->existing_id_length[0], 3u);
    EXPECT_EQ(c.ctx->existing_id_length[1], 20u);
    EXPECT_EQ(memcmp(c.ctx->existing_id[0], first, 3), 0);
    EXPECT_EQ(memcmp(c.ctx->existing_id[1], second, 20), 0);
    // Passing null for both halves empties the stored ID.
    ASSERT_EQ(pdfw_set_existing_id(c.ctx, nullptr, 0, nullptr, 0), 1);
    EXPECT_EQ(c.ctx->existing_id[0], nullptr);
    EXPECT_EQ(c.ctx->existing_id[1], nullptr);
    // Without a document there is nothing to hold it.
    pdfw_context *bare = pdfw_create();
    EXPECT_EQ(pdfw_set_existing_id(bare, first, 3, first, 3), 0);
    pdfw_delete(bare);
}

}  // namespace
