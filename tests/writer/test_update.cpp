// The tail of an incremental update: the update's cross-reference section
// and trailer, the catalog with a new /Pages value, appending after a file
// that does not end with an end-of-line, the ProcSet merge, and whole
// updates appended to real files checked by qpdf and pikepdf.

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pdfw_document.h"
#include "pdfw_scanner.h"
#include "pdfw_update.h"
#include "report_log.h"
#include "test_util.h"

namespace {

// A context with document tables whose output is kept in memory.
struct Memory {
    // Collects the reports the context makes, so each test can check their kinds or that none
    // came.
    testutil::ReportLog log;
    pdfw_context *ctx;
    // Creates the context, hooks the report log to it before anything can report, and resets the
    // document tables; no stream is set, so output stays in the context's memory.
    Memory()
    {
        ctx = pdfw_create();
        log.attach(ctx);
        pdfw_reset_document(ctx);
    }
    ~Memory()
    {
        // The output is reset before the context is deleted.
        pdfw_reset_output(ctx);
        pdfw_delete(ctx);
    }
    std::string output()
    {
        // Copies exactly n bytes, so zero bytes in the output survive in the returned string.
        size_t n = 0;
        const unsigned char *data = pdfw_output_data(ctx, &n);
        return std::string(reinterpret_cast<const char *>(data), n);
    }
    void clear() { pdfw_reset_output(ctx); }
};

// Builds one 20-byte cross-reference row: ten-digit offset, space, five-digit generation, space,
// kind, then two carriage returns; entry(800, 0, 'n') gives "0000000800 00000 n\r\r".
std::string entry(long long offset, int generation, char kind)
{
    char text[32];
    snprintf(text, sizeof text, "%010lld %05d %c\r\r", offset, generation, kind);
    return text;
}

// Sixteen identifier bytes whose expected hex form appears in upper case in the trailers below.
const unsigned char kId16[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                 0x08, 0x09, 0x0A, 0x0B, 0xAC, 0xBD, 0xCE, 0xFF};

// ---- cross-reference section -------------------------------------------------

TEST(Update, XrefExampleByteForByte)
{
    // Existing highest number 40, five new objects, the catalog (1) and Info
    // (2) written again and page 7 rewritten.
    Memory m;
    pdfw_context *ctx = m.ctx;
    // Object numbers above 40 are new; allocated numbers are counted from 1 and shifted by this
    // count when written.
    ctx->existing_count = 40;
    ctx->existing_root = 1;
    ctx->info_object = 2;
    // A nonzero previous section offset is what puts /Prev into the trailer.
    ctx->previous_xref = 12345;
    // The allocator returns 1 to 5 here; offsets are kept by those local numbers, so offsets[1] =
    // 1100 becomes the row of object 41.
    for (int i = 0; i < 5; ++i) {
        int n = pdfw_alloc_object_number(ctx);
        ctx->offsets[n] = 1000 + 100 * n;
    }
    ASSERT_EQ(pdfw_register_existing_object(ctx, 7, 700, 0, PDFW_REGISTER_REWRITE), 1);
    ASSERT_EQ(pdfw_set_existing_id(ctx, kId16, 16, kId16, 16), 1);
    // The two offsets are those of Info and the catalog; the section lists Info first, then the
    // catalog, then rewritten existing objects, then one subsection for the new objects.
    pdfw_write_update_xref(ctx, 800, 900);

    std::string expected = "xref\r0 1\r0000000000 65535 f\r\r";
    expected += "2 1\r" + entry(800, 0, 'n');
    expected += "1 1\r" + entry(900, 0, 'n');
    expected += "7 1\r" + entry(700, 0, 'n');
    // Five new objects after 40 give the subsection "41 5", and /Size 46 is 40 + 5 + 1 for object
    // 0.
    expected += "41 5\r";
    for (int n = 1; n <= 5; ++n)
        expected += entry(1000 + 100 * n, 0, 'n');
    expected += "trailer <</Size 46 /Info 2 0 R /Root 1 0 R /Prev 12345 "
                "/ID [<000102030405060708090A0BACBDCEFF><000102030405060708090A0BACBDCEFF>] >> ";
    EXPECT_EQ(m.output(), expected);
    EXPECT_TRUE(m.log.kinds().empty());
}

TEST(Update, XrefKeepsGenerationsAndFreesUnwrittenNumbers)
{
    Memory m;
    pdfw_context *ctx = m.ctx;
    ctx->existing_count = 10;
    ctx->existing_root = 3;
    ctx->info_object = 4;
    ctx->security.encrypt_object = 9;
    pdfw_register_existing_object(ctx, 3, 50, 2, PDFW_REGISTER_KEEP);  // catalog, generation 2
    pdfw_register_existing_object(ctx, 4, 60, 1, PDFW_REGISTER_KEEP);  // Info, generation 1
    pdfw_register_existing_object(ctx, 6, 70, 5, PDFW_REGISTER_KEEP);  // a page, generation 5
    pdfw_register_existing_object(ctx, 9, 80, 7, PDFW_REGISTER_KEEP);  // Encrypt, generation 7
    // Registering a rewrite with generation 0 does not replace the kept generation: the row of
    // object 6 below still shows 5.
    pdfw_register_existing_object(ctx, 6, 900, 0, PDFW_REGISTER_REWRITE);
    pdfw_register_existing_object(ctx, 3, 950, 0, PDFW_REGISTER_REWRITE);  // also the catalog: listed once
    // Of the two new numbers, 11 and 12, only the first gets an offset; the other must appear as a
    // free row with generation 0.
    int written = pdfw_alloc_object_number(ctx);
    pdfw_alloc_object_number(ctx);  // allocated, never written
    ctx->offsets[written] = 1000;
    // The catalog row uses the offset passed here (970), not the 950 it was registered with, and
    // trailer references use the registered generations, including Encrypt's 7 although object 9
    // gets no row.
    pdfw_write_update_xref(ctx, 960, 970);

    std::string expected = "xref\r0 1\r0000000000 65535 f\r\r";
    expected += "4 1\r" + entry(960, 1, 'n');
    expected += "3 1\r" + entry(970, 2, 'n');
    expected += "6 1\r" + entry(900, 5, 'n');
    expected += "11 2\r" + entry(1000, 0, 'n') + entry(0, 0, 'f');
    expected += "trailer <</Size 13 /Info 4 1 R /Root 3 2 R /Encrypt 9 7 R >> ";  // no /Prev, no /ID
    EXPECT_EQ(m.output(), expected);
}

TEST(Update, NewInfoObjectIsListedWithTheNewObjects)
{
    Memory m;
    pdfw_context *ctx = m.ctx;
    ctx->existing_count = 20;
    ctx->existing_root = 1;
    // The Info object itself is new: local number 1, written as 21, so it appears only in the
    // new-object subsection and not in a row of its own before the catalog.
    int info = pdfw_alloc_object_number(ctx);
    ctx->offsets[info] = 300;
    ctx->info_object = info + 20;
    pdfw_write_update_xref(ctx, 300, 400);
    EXPECT_EQ(m.output(),
              "xref\r0 1\r0000000000 65535 f\r\r1 1\r" + entry(400, 0, 'n') + "21 1\r" + entry(300, 0, 'n') +
                  "trailer <</Size 22 /Info 21 0 R /Root 1 0 R >> ");
}

// One identifier case: a label, the two identifier elements, whether no identifier is set at all,
// and the trailer text expected for it.
struct IdCase {
    const char *what;
    std::vector<unsigned char> first, second;
    bool none;
    const char *expect;
};

TEST(Update, TrailerRepeatsTheExistingIdExactly)
{
    const IdCase cases[] = {
        {"none", {}, {}, true, ""},
        {"16 bytes", std::vector<unsigned char>(kId16, kId16 + 16), std::vector<unsigned char>(16, 0x5A), false,
         "/ID [<000102030405060708090A0BACBDCEFF><5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A>] "},
        {"short and long",
         {0x01, 0x02, 0x03},
         std::vector<unsigned char>(32, 0xEE),
         false,
         "/ID [<010203><EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE>] "},
        {"empty elements", {}, {}, false, "/ID [<><>] "},
        {"zero bytes kept", {0x00, 0x00, 0x7F}, {0x80}, false, "/ID [<00007F><80>] "},
    };
    for (const IdCase &c : cases) {
        SCOPED_TRACE(c.what);
        Memory m;
        if (!c.none) {
            // An empty vector may give a null data pointer, so a pointer to a real byte is passed
            // with length 0 instead.
            static const unsigned char dummy = 0;
            const unsigned char *first = c.first.empty() ? &dummy : c.first.data();
            const unsigned char *second = c.second.empty() ? &dummy : c.second.data();
            ASSERT_EQ(pdfw_set_existing_id(m.ctx, first, c.first.size(), second, c.second.size()), 1);
        }
        // With nothing registered or allocated, the section holds only object 0 and an empty "1 0"
        // subsection before the trailer.
        pdfw_write_update_xref(m.ctx, 0, 0);
        std::string out = m.output();
        // Looking for the trailer first stops the case with a clear failure if the trailer is
        // missing altogether.
        size_t trailer = out.find("trailer <<");
        ASSERT_NE(trailer, std::string::npos);
        EXPECT_EQ(out, std::string("xref\r0 1\r0000000000 65535 f\r\r1 0\rtrailer <</Size 1 ") + c.expect + ">> ");
    }
}

// ---- catalog ---------------------------------------------------------------------

struct CatalogCase {
    // One catalog case: its label, the existing catalog text, the new page-tree root (0 for none),
    // the generation registered for object 1, and the expected text and report count.
    const char *what;
    const char *text;
    int root;
    int generation;  // registered generation of object 1
    const char *expect;
    int reports;
};

// The cases show the rules: only a top-level /Pages key, matched without regard to case, gets the
// new value followed by one space, which replaces the whitespace after the old value; without such
// a key the entry goes right after "<<"; a root of 0 leaves the text unchanged; the header takes
// the registered generation; a non-dictionary is left as it was and reported once.
const CatalogCase kCatalogCases[] = {
    {"last entry", "1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj ", 45, 0,
     "1 0 obj <</Type/Catalog/Pages 45 0 R >> endobj ", 0},
    {"followed by a key", "1 0 obj <</Pages 2 0 R /Type/Catalog>> endobj ", 45, 0,
     "1 0 obj <</Pages 45 0 R /Type/Catalog>> endobj ", 0},
    {"line breaks", "1 0 obj\n<<\n  /Type /Catalog\n  /Pages 2 0 R\n>>\nendobj ", 45, 0,
     "1 0 obj\n<<\n  /Type /Catalog\n  /Pages 45 0 R >>\nendobj ", 0},
    {"case of the key", "1 0 obj <</pages 2 0 R/Type/Catalog>> endobj ", 7, 0,
     "1 0 obj <</pages 7 0 R /Type/Catalog>> endobj ", 0},
    {"/Pages in a string and a nested dictionary",
     "1 0 obj <</Lang (/Pages) /AA <</Pages 9 0 R>> /Pages 2 0 R>> endobj ", 45, 0,
     "1 0 obj <</Lang (/Pages) /AA <</Pages 9 0 R>> /Pages 45 0 R >> endobj ", 0},
    {"prefix of another key", "1 0 obj <</PagesX 3 0 R /Pages 2 0 R>> endobj ", 45, 0,
     "1 0 obj <</PagesX 3 0 R /Pages 45 0 R >> endobj ", 0},
    {"no /Pages", "1 0 obj <</Type/Catalog>> endobj ", 45, 0, "1 0 obj <</Pages 45 0 R /Type/Catalog>> endobj ", 0},
    {"no new page tree", "1 0 obj <</Pages 2 0 R>> endobj ", 0, 0, "1 0 obj <</Pages 2 0 R>> endobj ", 0},
    {"prior generation kept", "1 0 obj <</Pages 2 0 R>> endobj ", 45, 3, "1 3 obj <</Pages 45 0 R >> endobj ", 0},
    {"not a dictionary", "1 0 obj null endobj ", 45, 0, "1 0 obj null endobj ", 1},
};

TEST(Update, CatalogWithPagesCases)
{
    for (const CatalogCase &c : kCatalogCases) {
        SCOPED_TRACE(c.what);
        Memory m;
        m.ctx->existing_count = 50;
        if (c.generation)
            pdfw_register_existing_object(m.ctx, 1, 10, c.generation, PDFW_REGISTER_KEEP);
        m.ctx->existing_catalog = pdfw_strdup(m.ctx, c.text);
        pdfw_write_catalog_with_pages(m.ctx, c.root);
        EXPECT_EQ(m.output(), c.expect);
        EXPECT_EQ(m.log.kinds().size(), static_cast<size_t>(c.reports));
    }
}

// ---- ProcSet merge -------------------------------------------------------------------

struct ProcsetCase {
    // One ProcSet case: the dictionary text, the bits set in ctx->procset, the expected text and
    // the expected return value (1 when the text changed, 0 when not).
    const char *what;
    const char *text;
    int bits;
    const char *expect;
    int result;
};

// By these cases bit 1 asks for /ImageB, 2 for /ImageC, 4 for /ImageI and 8 for /Text, while /PDF
// is always wanted; missing names are appended before "]" in that order, a single name becomes an
// array, a missing key is inserted after the first "<<", and names in strings, other dictionaries
// or longer names do not count.
const ProcsetCase kProcsetCases[] = {
    {"no /ProcSet", "<</Font 5 0 R>>", 8, "<</ProcSet[/PDF /Text] /Font 5 0 R>>", 1},
    {"no /ProcSet, no bits", "<<>>", 0, "<</ProcSet[/PDF ] >>", 1},
    {"missing names", "<</ProcSet[/PDF]>>", 9, "<</ProcSet[/PDF/ImageB/Text]>>", 1},
    {"nothing missing", "<</ProcSet [/PDF /Text]>>", 8, "<</ProcSet [/PDF /Text]>>", 0},
    {"/PDF missing", "<</ProcSet [/Text]>>", 8, "<</ProcSet [/Text/PDF]>>", 1},
    {"name elsewhere in the dictionary", "<</XObject<</Text 4 0 R /ImageC 5 0 R>>/ProcSet[/PDF]>>", 10,
     "<</XObject<</Text 4 0 R /ImageC 5 0 R>>/ProcSet[/PDF/ImageC/Text]>>", 1},
    {"longer name is not the name", "<</ProcSet[/PDF /TextX]>>", 8, "<</ProcSet[/PDF /TextX/Text]>>", 1},
    {"single name", "<</ProcSet /PDF /Font<<>>>>", 8, "<</ProcSet [/PDF/Text ]  /Font<<>>>>", 1},
    {"single other name", "<</ProcSet/Text>>", 4, "<</ProcSet[/Text/PDF/ImageI ] >>", 1},
    {"inside resources of a page", "<</Type/Page/Resources<</ProcSet[/PDF]>>>>", 1,
     "<</Type/Page/Resources<</ProcSet[/PDF/ImageB]>>>>", 1},
    {"key in a string", "<</T (/ProcSet[/PDF]) /ProcSet[/PDF]>>", 8, "<</T (/ProcSet[/PDF]) /ProcSet[/PDF/Text]>>", 1},
};

TEST(Update, ProcsetMergeCases)
{
    for (const ProcsetCase &c : kProcsetCases) {
        SCOPED_TRACE(c.what);
        Memory m;
        m.ctx->procset = c.bits;
        // The text is copied into the context's allocator because the merge may replace it through
        // the pointer it is given.
        char *text = pdfw_strdup(m.ctx, c.text);
        EXPECT_EQ(pdfw_merge_procset(m.ctx, &text), c.result);
        EXPECT_STREQ(text, c.expect);
        EXPECT_EQ(m.output(), "");  // nothing written for direct values
        EXPECT_TRUE(m.log.kinds().empty());
        pdfw_free(m.ctx, text);
    }
}

TEST(Update, ProcsetArrayMergeFromAPosition)
{
    Memory m;
    m.ctx->procset = 8;
    char *text = pdfw_strdup(m.ctx, "[/X] <</ProcSet [/PDF]>>");
    // Starting at offset 5, past the "[/X]" array, only the /ProcSet array is merged.
    EXPECT_EQ(pdfw_merge_procset_array(m.ctx, &text, 5), 1);
    EXPECT_STREQ(text, "[/X] <</ProcSet [/PDF/Text]>>");
    // From offset 0 the first array, "[/X]", gets both names.
    EXPECT_EQ(pdfw_merge_procset_array(m.ctx, &text, 0), 1);
    EXPECT_STREQ(text, "[/X/PDF/Text] <</ProcSet [/PDF/Text]>>");
    // An offset past the end of the text changes nothing and returns 0.
    EXPECT_EQ(pdfw_merge_procset_array(m.ctx, &text, 1000), 0);
    char *broken = pdfw_strdup(m.ctx, "<</ProcSet [/PDF");
    // An array with no closing bracket is left as it was; across all the calls above exactly one
    // argument report is made.
    EXPECT_EQ(pdfw_merge_procset_array(m.ctx, &broken, 0), 0);
    EXPECT_STREQ(broken, "<</ProcSet [/PDF");
    EXPECT_EQ(m.log.kinds(), std::vector<int>({PDFW_REPORT_ARGUMENT}));
    pdfw_free(m.ctx, text);
    pdfw_free(m.ctx, broken);
}

// ---- real files --------------------------------------------------------------------

struct XrefEntry {
    // Object number, generation, entry kind, and either the byte offset or, for an object in an
    // object stream, the number of that stream.
    int number = 0;
    int generation = 0;
    int kind = PDFW_ENTRY_UNKNOWN;
    int64_t value = 0;
};

// Entries from qpdf --show-xref; the highest generation of a number stands.
std::map<int, XrefEntry> qpdf_entries(const std::string &path)
{
    std::map<int, XrefEntry> entries;
    // qpdf prints one line per entry; lines matching neither pattern are skipped, and the index
    // within a stream is parsed but not kept.
    auto r = testutil::run("qpdf --show-xref " + testutil::quote(path));
    std::istringstream lines(r.output);
    std::string line;
    std::regex plain(R"((\d+)/(\d+): uncompressed; offset = (\d+))");
    std::regex packed(R"((\d+)/(\d+): compressed; stream = (\d+), index = (\d+))");
    std::smatch m;
    while (std::getline(lines, line)) {
        XrefEntry e;
        if (std::regex_search(line, m, plain)) {
            e.kind = PDFW_ENTRY_OFFSET;
            e.value = std::stoll(m[3]);
        } else if (std::regex_search(line, m, packed)) {
            e.kind = PDFW_ENTRY_COMPRESSED;
            e.value = std::stoll(m[3]);
        } else {
            continue;
        }
        e.number = std::stoi(m[1]);
        e.generation = std::stoi(m[2]);
        // When a number appears more than once, only the entry with the higher generation is kept;
        // equal generations keep the first one.
        auto it = entries.find(e.number);
        if (it == entries.end() || it->second.generation < e.generation)
            entries[e.number] = e;
    }
    return entries;
}

// Trailer facts read by pikepdf: "key value..." lines.
std::map<std::string, std::vector<std::string>> pikepdf_facts(const std::string &path)
{
    // The script prints "root N G", "info N G" (or "0 0" when there is no Info with an object
    // number), "pages N G count", "npages n", and when present "encrypt N G" and "id" with each
    // element in hex, or "-" for an empty one.
    static const char script[] = R"PY(
import sys, pikepdf
p = pikepdf.open(sys.argv[1])
t = p.trailer
def og(o):
    return "%d %d" % o.objgen
print("root", og(t.Root))
print("info", og(t.Info) if "/Info" in t and t.Info.objgen != (0, 0) else "0 0")
print("pages", og(t.Root.Pages), int(t.Root.Pages.Count))
print("npages", len(p.pages))
if "/Encrypt" in t:
    print("encrypt", og(t.Encrypt))
if "/ID" in t:
    print("id", bytes(t.ID[0]).hex() or "-", bytes(t.ID[1]).hex() or "-")
)PY";
    std::map<std::string, std::vector<std::string>> facts;
    auto r = testutil::run_python(script, testutil::quote(path));
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key, word;
        // The first word of a line is its key and the rest its values, so facts["pages"][2] is the
        // page count.
        words >> key;
        while (words >> word)
            facts[key].push_back(word);
    }
    // Without a root line the script failed; its output is shown to explain why.
    if (facts.find("root") == facts.end())
        ADD_FAILURE() << r.output;
    return facts;
}

std::vector<unsigned char> from_hex(const std::string &hex)
{
    std::vector<unsigned char> bytes;
    // "-" is how the script writes an empty identifier element.
    if (hex == "-")
        return bytes;
    // Two hex digits per byte; a trailing odd digit is ignored.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

long long last_startxref(const std::string &bytes)
{
    // The last "startxref" counts, as it belongs to the newest section; strtoll skips the
    // end-of-line after the keyword, so "startxref\n1234\n" gives 1234, and a file without it
    // gives -1.
    size_t at = bytes.rfind("startxref");
    if (at == std::string::npos)
        return -1;
    return std::strtoll(bytes.c_str() + at + 9, nullptr, 10);
}

// Objects of an object stream come from qpdf, as the reading library will
// give them.
struct QpdfProvider {
    // The prior file qpdf reads, and the numbers the writer asked for.
    std::string path;
    std::vector<int> asked;
};

char *qpdf_provider(pdfw_context *ctx, void *data, int number, int generation, size_t *length)
{
    QpdfProvider *p = static_cast<QpdfProvider *>(data);
    // Plain objects are left to the writer's own reader.
    if (pdfw_existing_entry(ctx, number, nullptr, nullptr) != PDFW_ENTRY_COMPRESSED)
        return nullptr;
    p->asked.push_back(number);
    auto r = testutil::run("qpdf --show-object=" + std::to_string(number) + "," + std::to_string(generation) + " " +
                           testutil::quote(p->path) + " 2>/dev/null");
    // A failing or silent qpdf run gives null, leaving *length untouched.
    if (r.exit_code != 0 || r.output.empty())
        return nullptr;
    // qpdf shows only the object's value, so the "N G obj" header and "endobj" are put around it
    // to make a full object text.
    std::string text = std::to_string(number) + " " + std::to_string(generation) + " obj\n" + r.output + "\nendobj";
    *length = text.size();
    // The copy comes from the context's allocator, so the caller frees it with pdfw_free like the
    // writer's own reads.
    return pdfw_strdup(ctx, text.c_str());
}

struct FileCase;
// gtest uses PrintTo to show a parameter in failure messages.
void PrintTo(const FileCase &c, std::ostream *os);

struct FileCase {
    const char *file;  // under corpus/pdf
    const char *what;
    bool strip_eol;  // remove the file's final end-of-line first
    std::vector<int> rewrite;  // existing objects written again as they are
    bool merge_procset;  // merge /ImageB into page 1's ProcSet (a reference in the file)
};

// The incremental file appears twice: once with a rewrite and the ProcSet merge, once with its
// final end-of-line removed.
const FileCase kFileCases[] = {
    {"qpdf/minimal-linearized.pdf", "classic tables with /ID, linearized", false, {}, false},
    {"qpdf/V4.pdf", "classic table, RC4 encrypted: the /ID carries the key", false, {}, false},
    {"qpdf/object-stream.pdf",
     "newest section a cross-reference stream, objects in an object stream",
     false,
     {},
     false},
    {"pypdf/crazyones.pdf", "cross-reference stream with /ID, Info in an object stream", false, {}, false},
    {"qpdf/incremental-2.pdf", "generation 1 object, no /ID, ProcSet reference", false, {4}, true},
    {"qpdf/incremental-2.pdf", "prior file without a final end-of-line", true, {4}, false},
};

void PrintTo(const FileCase &c, std::ostream *os) { *os << c.file << " (" << c.what << ")"; }

// Inserts text right after the first "<<" of an object text.
std::string after_open(const std::string &object, const std::string &text)
{
    size_t at = object.find("<<");
    return at == std::string::npos ? object : object.substr(0, at + 2) + text + object.substr(at + 2);
}

// What the update test knows of the prior file.
struct Prior {
    std::map<std::string, std::vector<std::string>> facts;  // pikepdf's
    std::map<int, XrefEntry> entries;  // qpdf's cross-reference
    // highest is the largest object number in the prior cross-reference; info is 0 when the prior
    // file has no Info.
    int highest = 0, root = 0, info = 0, pages_root = 0, page_count = 0;
    long long prev = 0;  // its last startxref
};

void read_prior(const std::string &original, const std::string &prior, Prior &p)
{
    p.facts = pikepdf_facts(original);
    p.entries = qpdf_entries(original);
    ASSERT_FALSE(p.entries.empty());
    // The map is ordered by number, so its last key is the highest object number.
    p.highest = p.entries.rbegin()->first;
    p.root = std::stoi(p.facts["root"][0]);
    p.info = std::stoi(p.facts["info"][0]);
    p.pages_root = std::stoi(p.facts["pages"][0]);
    p.page_count = std::stoi(p.facts["pages"][2]);
    p.prev = last_startxref(prior);
}

// The context told what the prior file holds: its objects, root, info,
// cross-reference, encryption and identifier, and where to read its objects.
void take_prior(pdfw_context *ctx, Prior &p, QpdfProvider &provider)
{
    // Every prior entry is registered with its kind, offset or stream number and generation, so
    // the writer knows the generation of each number.
    for (const auto &e : p.entries)
        ASSERT_EQ(pdfw_register_existing_entry(ctx, e.first, e.second.kind, e.second.value, e.second.generation), 1);
    // Numbers the writer allocates are shifted by this count, so new objects follow the prior
    // highest number.
    ctx->existing_count = p.highest;
    ctx->existing_root = p.root;
    ctx->existing_info = p.info;
    // Both the existing Info and the Info the trailer names start as the prior one; write_update
    // changes the latter when it has to make a new Info.
    ctx->info_object = p.info;
    ctx->previous_xref = p.prev;
    if (p.facts.count("encrypt"))
        ctx->security.encrypt_object = std::stoi(p.facts["encrypt"][0]);
    std::vector<unsigned char> id0, id1;
    if (p.facts.count("id")) {
        id0 = from_hex(p.facts["id"][0]);
        id1 = from_hex(p.facts["id"][1]);
        // The identifier is only set when pikepdf saw one, so a prior file without /ID gets none.
        ASSERT_EQ(pdfw_set_existing_id(ctx, id0.data(), id0.size(), id1.data(), id1.size()), 1);
    }
    // The provider is kept by pointer, so it must outlive every read the context makes.
    pdfw_set_object_provider(ctx, qpdf_provider, &provider);
}

// The update: a new page-tree root above the prior one, which gets its
// /Parent; existing objects written again; a number never written.
// `written_root`: the new root's number in the file; `xref`: where the new
// section starts.
void write_update(pdfw_context *ctx, const FileCase &c, const Prior &p, int &written_root, int64_t &xref)
{
    // The local number becomes written_root once shifted by the prior highest number.
    int new_root = pdfw_alloc_object_number(ctx);
    written_root = new_root + p.highest;
    size_t length = 0;
    char *pages_text = pdfw_read_existing_object(ctx, p.pages_root, &length);
    ASSERT_NE(pages_text, nullptr);
    std::string rewritten_pages = after_open(pages_text, "/Parent " + std::to_string(written_root) + " 0 R ");
    pdfw_free(ctx, pages_text);
    // Registering at the offset pdfw_begin_line gives, before writing, ties the row to where the
    // object text starts; the row still keeps the prior generation although 0 is passed.
    ASSERT_EQ(pdfw_register_existing_object(ctx, p.pages_root, pdfw_begin_line(ctx), 0, PDFW_REGISTER_REWRITE), 1);
    pdfw_write(ctx, rewritten_pages.data(), rewritten_pages.size());
    pdfw_puts(ctx, " ");

    // Each listed object is written again byte for byte under its registered offset.
    for (int number : c.rewrite) {
        char *text = pdfw_read_existing_object(ctx, number, &length);
        ASSERT_NE(text, nullptr) << number;
        ASSERT_EQ(pdfw_register_existing_object(ctx, number, pdfw_begin_line(ctx), 0, PDFW_REGISTER_REWRITE), 1);
        pdfw_write(ctx, text, length);
        pdfw_puts(ctx, " ");
        pdfw_free(ctx, text);
    }

    if (c.merge_procset) {
        // Page 3's resources hold "/ProcSet 5 0 R".
        char *page = pdfw_read_existing_object(ctx, 3, &length);
        ASSERT_NE(page, nullptr);
        // Bit 1 asks for /ImageB; the merge follows the reference into object 5 and writes that
        // object with the merged array, which check_read_back then looks for.
        ctx->procset = 1;
        ASSERT_EQ(pdfw_merge_procset(ctx, &page), 1);
        EXPECT_NE(strstr(page, "/ProcSet 5 0 R"), nullptr);  // the page itself is unchanged
        pdfw_free(ctx, page);
    }

    // begin_object with a local number returns that same number; the dictionary and endobj follow.
    ASSERT_EQ(pdfw_begin_object(ctx, new_root), new_root);
    pdfw_printf(ctx, " <</Type /Pages /Count %d /Kids[%d 0 R ]>> endobj ", p.page_count, p.pages_root);
    // The second local number, written_root + 1 in the file, must show up as a free row.
    pdfw_alloc_object_number(ctx);  // allocated, never written

    // The offset is taken before either branch so it marks the Info text, reused or new.
    int64_t info_offset = pdfw_begin_line(ctx);
    if (p.info > 0) {
        char *text = pdfw_read_existing_object(ctx, p.info, &length);
        ASSERT_NE(text, nullptr);
        pdfw_write(ctx, text, length);
        pdfw_puts(ctx, " ");
        pdfw_free(ctx, text);
    } else {
        // Passing 0 asks for a fresh number; the trailer's Info is then that number shifted into
        // the file's range, as in NewInfoObjectIsListedWithTheNewObjects.
        int number = pdfw_begin_object(ctx, 0);
        pdfw_puts(ctx, " <</Producer (vexil update test)>> endobj ");
        ctx->info_object = number + p.highest;
    }

    // The catalog is written again with /Pages pointing at the new root, under the prior root's
    // number.
    ctx->existing_catalog = pdfw_read_existing_object(ctx, p.root, &length);
    ASSERT_NE(ctx->existing_catalog, nullptr);
    int64_t catalog_offset = pdfw_begin_line(ctx);
    pdfw_write_catalog_with_pages(ctx, written_root);
    pdfw_puts(ctx, "\r");
    // The section starts right after the catalog's carriage return, and this offset is what
    // startxref must hold.
    xref = pdfw_tell(ctx);
    pdfw_write_update_xref(ctx, info_offset, catalog_offset);
    pdfw_puts(ctx, "\rstartxref\r");
    pdfw_printf(ctx, "\r%lld\r", static_cast<long long>(xref));
    pdfw_puts(ctx, "%%EOF\r\n");
}

// The appended cross-reference section that starts at `p` in `tail`: its
// rows by object number (every one 20 bytes), and the trailer after them.
void read_update_section(const std::string &tail, size_t p, std::map<int, std::string> &rows, std::string &trailer)
{
    // Rows are exactly 20 bytes: ten digits, five digits, the kind and two carriage returns.
    std::regex subsection(R"((\d+) (\d+)\r)");
    std::regex row(R"(\d{10} \d{5} [nf]\r\r)");
    // p starts just past "xref\r"; each pass reads one "first count\r" header and its rows until
    // the trailer keyword.
    while (tail.compare(p, 7, "trailer") != 0) {
        size_t eol = tail.find('\r', p);
        ASSERT_NE(eol, std::string::npos);
        std::string head = tail.substr(p, eol + 1 - p);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(head, m, subsection)) << head;
        int first = std::stoi(m[1]);
        int count = std::stoi(m[2]);
        p = eol + 1;
        // A subsection "41 5" fills rows 41 to 45; row 0 from the "0 1" subsection is kept too.
        for (int i = 0; i < count; ++i, p += 20) {
            std::string e = tail.substr(p, 20);
            ASSERT_TRUE(std::regex_match(e, row)) << e;
            rows[first + i] = e;
        }
    }
    // The trailer text runs up to the first ">> " after it, without those bytes.
    trailer = tail.substr(p, tail.find(">> ", p) - p);
}

// Read back: the new page tree is in use and the identifier is the prior
// one; the merged and rewritten objects are there.
void check_read_back(const std::string &path, const FileCase &c, Prior &p, const std::map<int, std::string> &rows,
                     const std::string &trailer, int written_root)
{
    auto after = pikepdf_facts(path);
    // pikepdf reads the newest catalog, so its page-tree root must be the new one while the page
    // count and root number stay as before.
    EXPECT_EQ(after["pages"][0], std::to_string(written_root));
    EXPECT_EQ(after["npages"], p.facts["npages"]);
    EXPECT_EQ(after["root"], p.facts["root"]);
    if (p.facts.count("encrypt")) {
        // The Encrypt reference must keep both the prior number and generation.
        EXPECT_NE(trailer.find("/Encrypt " + p.facts["encrypt"][0] + " " + p.facts["encrypt"][1] + " R "),
                  std::string::npos);
    }
    if (p.facts.count("id")) {
        EXPECT_EQ(after["id"], p.facts["id"]);
    } else {
        EXPECT_EQ(after.count("id"), 0u);
        EXPECT_EQ(trailer.find("/ID"), std::string::npos);
    }
    if (c.merge_procset) {
        // qpdf shows the newest version of object 5, which must carry both the prior /Text and the
        // merged /ImageB, and the section must hold a row for it.
        auto object = testutil::run("qpdf --show-object=5 " + testutil::quote(path));
        EXPECT_NE(object.output.find("/ImageB"), std::string::npos) << object.output;
        EXPECT_NE(object.output.find("/Text"), std::string::npos) << object.output;
        EXPECT_NE(rows.count(5), 0u);
    }
    for (int number : c.rewrite) {
        auto object = testutil::run("qpdf --show-object=" + std::to_string(number) + "," +
                                    std::to_string(p.entries[number].generation) + " " + testutil::quote(path));
        EXPECT_EQ(object.exit_code, 0) << object.output;
    }
}

void append_update(const FileCase &c)
{
    std::filesystem::path source = testutil::shared_dir() / "corpus" / "pdf" / c.file;
    // Missing corpus files or a missing qpdf skip the case instead of failing it.
    if (testutil::shared_dir().empty() || !std::filesystem::exists(source))
        GTEST_SKIP() << "corpus file " << c.file << " is not present";
    if (!testutil::have_tool("qpdf"))
        GTEST_SKIP() << "qpdf is not installed";
    testutil::TempDir dir;
    // original keeps the prior bytes for the readers and the provider; path is the file the update
    // is appended to.
    std::string original = dir.file("original.pdf");
    std::string path = dir.file("updated.pdf");
    std::string prior = testutil::read_file(source);
    if (c.strip_eol) {
        // Every trailing carriage return and line feed is removed, so the prior file ends straight
        // after its last token.
        while (!prior.empty() && (prior.back() == '\n' || prior.back() == '\r'))
            prior.pop_back();
    }
    testutil::write_file(original, prior);
    testutil::write_file(path, prior);
    ASSERT_EQ(testutil::run("qpdf --check " + testutil::quote(original)).exit_code, 0) << "prior file not clean";
    Prior p;
    ASSERT_NO_FATAL_FAILURE(read_prior(original, prior, p));

    // "r+b" opens the existing file for reading and writing without truncating it.
    FILE *f = fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    pdfw_context *ctx = pdfw_create();
    testutil::ReportLog log(ctx);
    pdfw_reset_document(ctx);
    ctx->stream = f;
    pdfw_set_io_callbacks(ctx, pdfw_file_write, pdfw_file_read, pdfw_file_seek, pdfw_file_tell);
    // begin_append reports the file's length, the offset where the update starts.
    ASSERT_EQ(pdfw_begin_append(ctx), static_cast<int64_t>(prior.size()));
    QpdfProvider provider {original, {}};
    ASSERT_NO_FATAL_FAILURE(take_prior(ctx, p, provider));
    int written_root = 0;
    int64_t xref = 0;
    ASSERT_NO_FATAL_FAILURE(write_update(ctx, c, p, written_root, xref));
    // The count of local numbers allocated, written or not; /Size must be the prior highest plus
    // this plus one.
    int new_objects = ctx->highest_object;
    ASSERT_EQ(pdfw_file_seek(ctx, 0, 2), 1);
    pdfw_flush(ctx);
    EXPECT_FALSE(pdfw_output_failed(ctx));
    EXPECT_TRUE(log.empty()) << log.describe();
    pdfw_free_tables(ctx);
    pdfw_set_scope(ctx, PDFW_SCOPE_OBJECT);
    pdfw_delete(ctx);
    fclose(f);

    // The prior bytes are untouched.
    std::string updated = testutil::read_file(path);
    ASSERT_GT(updated.size(), prior.size());
    EXPECT_EQ(testutil::run("cmp -n " + std::to_string(prior.size()) + " " + testutil::quote(original) + " " +
                            testutil::quote(path))
                  .exit_code,
              0);
    if (c.strip_eol) {
        // A line feed must sit straight after the stripped prior bytes, put there before the first
        // object.
        EXPECT_EQ(updated[prior.size()], '\n');
    }

    // qpdf accepts the result.
    auto check = testutil::run("qpdf --check " + testutil::quote(path));
    EXPECT_EQ(check.exit_code, 0) << check.output;

    // So does Poppler, without complaints, and it sees every page.
    if (testutil::have_tool("pdfinfo")) {
        auto info = testutil::run("pdfinfo " + testutil::quote(path));
        EXPECT_EQ(info.exit_code, 0) << info.output;
        EXPECT_EQ(info.output.find("Error"), std::string::npos) << info.output;
        EXPECT_NE(info.output.find("Pages:"), std::string::npos) << info.output;
    }

    // The appended section: /Prev is the prior startxref; every entry is 20 bytes.
    std::string tail = updated.substr(prior.size());
    size_t at = tail.find("xref\r");
    ASSERT_NE(at, std::string::npos);
    // The section offset found in the tail, shifted by the prior size, must equal the offset
    // written after startxref.
    EXPECT_EQ(static_cast<int64_t>(prior.size() + at), xref);
    std::map<int, std::string> rows;
    std::string trailer;
    ASSERT_NO_FATAL_FAILURE(read_update_section(tail, at + 5, rows, trailer));
    EXPECT_NE(trailer.find("/Prev " + std::to_string(p.prev) + " "), std::string::npos) << trailer;
    EXPECT_NE(trailer.find("/Size " + std::to_string(p.highest + new_objects + 1) + " "), std::string::npos) << trailer;
    // Rewritten objects keep their generation; the unwritten number is free.
    for (int number : c.rewrite) {
        char generation[8];
        snprintf(generation, sizeof generation, "%05d", p.entries[number].generation);
        // Characters 11 to 15 of a row are its generation: "0000000900 00005 n\r\r" gives "00005".
        EXPECT_EQ(rows[number].substr(11, 5), generation) << number;
    }
    EXPECT_EQ(rows[written_root + 1], "0000000000 00000 f\r\r");
    EXPECT_EQ(rows.count(p.pages_root), 1u);
    EXPECT_EQ(rows.count(p.root), 1u);
    check_read_back(path, c, p, rows, trailer, written_root);
}

class UpdateRealFile : public ::testing::TestWithParam<FileCase> { };

TEST_P(UpdateRealFile, AppendedTailIsAcceptedAndPriorBytesStay) { append_update(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Corpus, UpdateRealFile, ::testing::ValuesIn(kFileCases),
                         [](const ::testing::TestParamInfo<FileCase> &info) {
                             // Test names may hold only letters, digits and underscores; the index
                             // keeps two cases of the same file apart, so
                             // "4_qpdf/incremental-2.pdf" becomes "4_qpdf_incremental_2_pdf".
                             std::string name = std::to_string(info.index) + "_" + info.param.file;
                             for (char &ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// ---- appending after a file without a final end-of-line ----------------------------

// Nothing is queued at the start (an update that changes nothing writes
// nothing); the first object begins a line of its own.
TEST(Update, BeginAppendPutsAnEndOfLineWhereTheFileHasNone)
{
    const struct {
        const char *file;
        const char *first;  // bytes put before the first object
    } cases[] = {{"%%EOF", "\n"}, {"%%EOF\n", ""}, {"%%EOF\r", ""}, {"%%EOF\r\n", ""}, {"", ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        testutil::TempDir dir;
        std::string path = dir.file("x.pdf");
        testutil::write_file(path, c.file);
        FILE *f = fopen(path.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        pdfw_context *ctx = pdfw_create();
        pdfw_reset_document(ctx);
        ctx->stream = f;
        pdfw_set_io_callbacks(ctx, pdfw_file_write, pdfw_file_read, pdfw_file_seek, pdfw_file_tell);
        int64_t length = static_cast<int64_t>(strlen(c.file));
        EXPECT_EQ(pdfw_begin_append(ctx), length);
        // begin_append writes nothing itself, so the position is still the file's length.
        EXPECT_EQ(pdfw_tell(ctx), length);
        // The offset returned is where the object will start, after any line feed put first.
        EXPECT_EQ(pdfw_begin_line(ctx), length + static_cast<int64_t>(strlen(c.first)));
        EXPECT_EQ(pdfw_begin_line(ctx), length + static_cast<int64_t>(strlen(c.first)));  // once only
        pdfw_puts(ctx, "1 0 obj");
        pdfw_file_seek(ctx, 0, 2);
        pdfw_flush(ctx);
        pdfw_delete(ctx);
        fclose(f);
        EXPECT_EQ(testutil::read_file(path), std::string(c.file) + c.first + "1 0 obj");
    }
}

TEST(Update, BeginAppendWithoutAFileIsReported)
{
    Memory m;
    // A context with no file stream cannot append, so the call returns -1 and makes one file
    // report.
    EXPECT_EQ(pdfw_begin_append(m.ctx), -1);
    EXPECT_EQ(m.log.kinds(), std::vector<int>({PDFW_REPORT_FILE}));
}

}  // namespace
