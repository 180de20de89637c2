// Link annotations: the bytes of every link kind and border, the /Annots
// entry of new pages and its merge into existing page dictionaries, pages
// reserved by links to later pages, launch targets, encrypted file names
// and addresses, and the per-page list over many pages.  Written files are
// read back with pikepdf and checked with qpdf, pdfinfo, mutool and Poppler.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "pdfw_annots.h"
#include "pdfw_annots_internal.h"
#include "pdfw_document.h"
#include "pdfw_scanner.h"
#include "pdfw_security.h"
#include "pdfw_update.h"
#include "report_log.h"
#include "test_util.h"

namespace {

using testutil::quote;
using testutil::run;
using testutil::run_python;

// The reports of the contexts under test.
testutil::ReportLog g_reports;

// Gives the kinds held by the shared report log, in the order they were recorded, so each case can
// compare them with its expected vector; describe_reports gives the text printed when the
// comparison fails.
std::vector<int> report_kinds() { return g_reports.kinds(); }

std::string describe_reports() { return g_reports.describe(); }

// Both tools are required: files are read back through pikepdf and checked with qpdf. Tests that
// need them skip instead of failing when either the qpdf command or the pikepdf import is missing.
bool have_checkers() { return testutil::have_tool("qpdf") && run_python("import pikepdf").exit_code == 0; }

// A document kept in memory with its first page begun (page 1, content
// stream 2, its length 3).
struct MemoryDoc {
    // Owned by this struct; the destructor deletes it.
    pdfw_context *ctx;
    // The empty path keeps the output in memory, at version 14. Reports are attached before the
    // page begins and cleared afterwards, so anything set-up reports is not counted against a
    // case. Pass false when a test needs only a document context and no open page, as the border
    // tests do.
    explicit MemoryDoc(bool in_page = true)
    {
        ctx = pdfw_new_document("", 14);
        EXPECT_NE(ctx, nullptr);
        g_reports.attach(ctx);
        if (in_page)
            pdfw_begin_page(ctx, 612, 792, 0);
        g_reports.clear();
    }
    // Detaches from the shared log before the context is deleted, so the log stops listening
    // first.
    ~MemoryDoc()
    {
        g_reports.detach(ctx);
        pdfw_delete(ctx);
    }
    // The number of output bytes so far. Pair it with since() to get exactly what one call wrote.
    size_t mark() const
    {
        size_t count = 0;
        pdfw_output_data(ctx, &count);
        return count;
    }
    // Returns the bytes written after `mark`. For example, with mark 100 and 160 bytes of output,
    // it gives the 60 bytes starting at offset 100. A mark beyond the current count gives an empty
    // string instead of reading out of range.
    std::string since(size_t mark) const
    {
        size_t count = 0;
        const unsigned char *data = pdfw_output_data(ctx, &count);
        return mark <= count ? std::string(reinterpret_cast<const char *>(data) + mark, count - mark) : std::string();
    }
    // Reads the page dictionary text the context keeps for each ended page. An index at or past
    // page_text_count gives "" so a failed expectation compares against nothing instead of reading
    // past the array.
    std::string page_text(int index) const
    {
        return index < ctx->page_text_count ? std::string(ctx->page_texts[index].text) : std::string();
    }
};

// The text from the first occurrence of `from` up to (not including) `to`.
std::string between(const std::string &text, const std::string &from, const std::string &to)
{
    // The search for `to` starts at the first `from`, so an earlier `to` is skipped. For example,
    // between("5 0 obj A 6 0 obj B 5 0 obj C", "6 0 obj ", "5 0 obj ") gives "6 0 obj B ". A
    // missing `from` gives "", and a missing `to` gives the rest of the text.
    size_t a = text.find(from);
    if (a == std::string::npos)
        return {};
    size_t b = text.find(to, a);
    return b == std::string::npos ? text.substr(a) : text.substr(a, b - a);
}

// Encryption of a file document: mode 0 none.
struct Security {
    // Passed to pdfw_set_encryption as is; any non-zero mode turns encryption on.
    int mode;
    // The key length as given to the encryption call; the cases use 5 and 16.
    int key_length;
};

// Writes a document of `pages` pages to a file; `fill` runs on each page
// (1-based) right after it begins.
std::string write_document(const std::string &path, int pages, const std::function<void(pdfw_context *, int)> &fill,
                           Security security = {0, 0})
{
    // The path is returned even on failure, so callers go on to checks that then fail instead of
    // crashing.
    pdfw_context *ctx = pdfw_new_document(path.c_str(), 14);
    EXPECT_NE(ctx, nullptr);
    if (!ctx)
        return path;
    g_reports.attach(ctx);
    g_reports.clear();
    // Set before the first page begins, so every page object and link string of the document is
    // written under it; the encryption test relies on no address appearing in clear.
    if (security.mode != 0)
        pdfw_set_encryption(ctx, security.mode, -4, security.key_length, "owner secret", "user secret");
    // Page numbers passed to `fill` run from 1, matching the page numbers the link calls take.
    for (int p = 1; p <= pages; ++p) {
        pdfw_begin_page(ctx, 612, 792, 0);
        // Each page gets a short stroke in its content stream before `fill` adds its links.
        pdfw_puts(ctx, "0 0 m 10 10 l S ");
        if (fill)
            fill(ctx, p);
        pdfw_end_page(ctx);
    }
    // Reports raised while closing, such as a link to a page never made, land in g_reports. The
    // test for unmade pages reads them after this returns.
    pdfw_close_document(ctx);
    pdfw_delete(ctx);
    return path;
}

// One line per annotation, through pikepdf: page number, then its entries.
// A /Dest or /D page is given as the page number it lands on ("null" when
// the reference leads to no object).
const char kDescribeScript[] = R"(
import decimal, pikepdf, sys
password = sys.argv[2] if len(sys.argv) > 2 else ''
pdf = pikepdf.open(sys.argv[1], password=password)
pages = {p.objgen: i for i, p in enumerate(pdf.pages, 1)}
def val(x):
    if x is None:
        return 'null'
    if isinstance(x, pikepdf.Array):
        return '[' + ' '.join(val(v) for v in x) + ']'
    if isinstance(x, pikepdf.Name):
        return str(x)
    if isinstance(x, pikepdf.String):
        return '(' + bytes(x).decode('latin-1') + ')'
    if isinstance(x, (int, float, decimal.Decimal)):
        return '%g' % float(x)
    if isinstance(x, pikepdf.Dictionary) and x.objgen in pages:
        return 'page%d' % pages[x.objgen]
    if isinstance(x, pikepdf.Dictionary):
        return '<<' + ' '.join(k + ' ' + val(x[k]) for k in sorted(x.keys())) + '>>'
    return str(x)
for i, page in enumerate(pdf.pages, 1):
    for a in page.obj.get('/Annots', []):
        print(i, ' '.join(k + ' ' + val(a[k]) for k in sorted(a.keys())))
)";

// Runs the pikepdf script and splits its output into lines. Each line is a page number followed by
// that annotation's keys in sorted order. The trailing newline adds no empty entry: for "a\nb\n",
// the loop takes "a" and "b" and stops when `at` reaches the size.
std::vector<std::string> describe(const std::string &path, const std::string &password = "")
{
    auto r = run_python(kDescribeScript, quote(path) + (password.empty() ? "" : " " + quote(password)));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < r.output.size()) {
        size_t end = r.output.find('\n', at);
        if (end == std::string::npos)
            end = r.output.size();
        lines.push_back(r.output.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// qpdf --check, pdfinfo and mutool without any complaint (draw: also
// while mutool loads every page with its links).
void expect_clean(const std::string &path, const std::string &password = "", bool draw = true)
{
    // A warning from qpdf counts as a failure even when it exits with 0.
    auto check = run("qpdf --check" + (password.empty() ? "" : " --password=" + quote(password)) + " " + quote(path));
    EXPECT_EQ(check.exit_code, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
    if (testutil::have_tool("pdfinfo")) {
        // The redirections send stderr into the captured output and discard stdout. Only
        // complaints are compared with "", not the document information itself.
        auto info = run("pdfinfo" + (password.empty() ? "" : " -upw " + quote(password)) + " " + quote(path) +
                        " 2>&1 >/dev/null");
        EXPECT_EQ(info.exit_code, 0);
        EXPECT_EQ(info.output, "") << "pdfinfo: " << info.output;
    }
    if (testutil::have_tool("mutool")) {
        std::string pw = password.empty() ? "" : " -p " + quote(password);
        // "grep" makes mutool print every object, so each object of the file is parsed. Only what
        // it writes to stderr is kept.
        auto show = run("mutool show" + pw + " " + quote(path) + " grep 2>&1 >/dev/null");
        EXPECT_EQ(show.output, "") << "mutool show: " << show.output;
        // Callers pass draw false when a link deliberately leads nowhere, which mutool warns about
        // while loading links.
        if (draw) {
            // Loading every page with its links; the missing colour-management
            // notice of some builds is no complaint about the file.
            auto drawn = run("mutool draw -q" + pw + " -F txt -o /dev/null " + quote(path) +
                             " 2>&1 >/dev/null | grep -v 'ICC support is not available'");
            EXPECT_EQ(drawn.output, "") << "mutool draw: " << drawn.output;
        }
    }
}

// ---- the bytes of each link kind ------------------------------------------------

struct KindCase {
    // The trace label of the case.
    const char *what;
    // Makes exactly one link on the open first page.
    std::function<void(pdfw_context *)> add;
    const char *expect;  // the link object, "6 0 obj " through "endobj "
    // The report kinds the call must raise, in order; empty means none.
    std::vector<int> reports;
};

const char kPageItemBorder[] = "/BS <</Type/Border /W 0 >> /Border[0 0 0] /C[0 0 0] ";

// Each `expect` holds the exact bytes of object 6. Some of the rules they record: a null
// destination means retain for local links but fitpage for PDF links; remote page numbers are
// written zero-based (3 becomes /D[2...], 7 becomes 6, 1 becomes 0); fitwidth is /FitH 0 locally
// but /FitH 2000 remotely; and a local link to the not yet begun page 3 takes 7, the next free
// number after the link itself.
std::vector<KindCase> kind_cases()
{
    // Solid at width 0 is the border page items set, which writes /BS, /Border and /C with width
    // 0.
    auto solid0 = [](pdfw_context *ctx) { pdfw_set_border_style(ctx, "solid", 0); };
    return {
        {"local link, null destination: retain",
         [](pdfw_context *ctx) { pdfw_add_locallink(ctx, 10, 20, 110, 40, 1, nullptr); },
         "6 0 obj  <</Subtype/Link /Rect[10 20 110 40] /Dest[1 0 R /XYZ null null 0] /Type /Annot >> endobj ",
         {}},
        {"local link as page items make it (solid, width 0)",
         [=](pdfw_context *ctx) {
             solid0(ctx);
             pdfw_add_locallink(ctx, 10.5f, 20.25f, 110, 40, 1, "retain");
         },
         "6 0 obj  <</Subtype/Link /Rect[10.5 20.25 110 40] /BS <</Type/Border /W 0 >> /Border[0 0 0] /C[0 0 0] "
         "/Dest[1 0 R /XYZ null null 0] /Type /Annot >> endobj ",
         {}},
        {"local link fitpage",
         [](pdfw_context *ctx) { pdfw_add_locallink(ctx, 0, 0, 1, 1, 1, "fitpage"); },
         "6 0 obj  <</Subtype/Link /Rect[0 0 1 1] /Dest[1 0 R /Fit] /Type /Annot >> endobj ",
         {}},
        {"local link fitwidth",
         [](pdfw_context *ctx) { pdfw_add_locallink(ctx, 0, 0, 1, 1, 1, "fitwidth"); },
         "6 0 obj  <</Subtype/Link /Rect[0 0 1 1] /Dest[1 0 R /FitH 0] /Type /Annot >> endobj ",
         {}},
        {"local link fitheight",
         [](pdfw_context *ctx) { pdfw_add_locallink(ctx, 0, 0, 1, 1, 1, "fitheight"); },
         "6 0 obj  <</Subtype/Link /Rect[0 0 1 1] /Dest[1 0 R /FitV 0] /Type /Annot >> endobj ",
         {}},
        {"local link fitbbox",
         [](pdfw_context *ctx) { pdfw_add_locallink(ctx, 0, 0, 1, 1, 1, "fitbbox"); },
         "6 0 obj  <</Subtype/Link /Rect[0 0 1 1] /Dest[1 0 R /FitB] /Type /Annot >> endobj ",
         {}},
        {"local link, unknown word (compared exactly): reported, retain",
         [](pdfw_context *ctx) { pdfw_add_locallink(ctx, 0, 0, 1, 1, 1, "FitPage"); },
         "6 0 obj  <</Subtype/Link /Rect[0 0 1 1] /Dest[1 0 R /XYZ null null 0] /Type /Annot >> endobj ",
         {PDFW_REPORT_ARGUMENT}},
        {"local link to a later page reserves its number",
         [](pdfw_context *ctx) { pdfw_add_locallink(ctx, 0, 0, 1, 1, 3, "fitpage"); },
         "6 0 obj  <</Subtype/Link /Rect[0 0 1 1] /Dest[7 0 R /Fit] /Type /Annot >> endobj ",
         {}},
        {"PDF link, null destination: fitpage",
         [](pdfw_context *ctx) { pdfw_add_pdflink(ctx, 10, 20, 110, 40, "other.pdf", 3, nullptr); },
         "6 0 obj  <</Rect[10 20 110 40] /A <</Type/Action/S/GoToR /D[2/Fit] /F <</Type/FileSpec /F(other.pdf) "
         "/A<</S/URI/URI(other.pdf)>> >> >> /Subtype/Link /Type /Annot >> endobj ",
         {}},
        {"PDF link retain",
         [](pdfw_context *ctx) { pdfw_add_pdflink(ctx, 0, 0, 1, 1, "a.pdf", 1, "retain"); },
         "6 0 obj  <</Rect[0 0 1 1] /A <</Type/Action/S/GoToR /D[0/XYZ null null 0] /F <</Type/FileSpec /F(a.pdf) "
         "/A<</S/URI/URI(a.pdf)>> >> >> /Subtype/Link /Type /Annot >> endobj ",
         {}},
        {"PDF link fitwidth: FitH 2000",
         [](pdfw_context *ctx) { pdfw_add_pdflink(ctx, 0, 0, 1, 1, "a.pdf", 7, "fitwidth"); },
         "6 0 obj  <</Rect[0 0 1 1] /A <</Type/Action/S/GoToR /D[6/FitH 2000] /F <</Type/FileSpec /F(a.pdf) "
         "/A<</S/URI/URI(a.pdf)>> >> >> /Subtype/Link /Type /Annot >> endobj ",
         {}},
        {"PDF link fitheight",
         [](pdfw_context *ctx) { pdfw_add_pdflink(ctx, 0, 0, 1, 1, "a.pdf", 1, "fitheight"); },
         "6 0 obj  <</Rect[0 0 1 1] /A <</Type/Action/S/GoToR /D[0/FitV 0] /F <</Type/FileSpec /F(a.pdf) "
         "/A<</S/URI/URI(a.pdf)>> >> >> /Subtype/Link /Type /Annot >> endobj ",
         {}},
        {"PDF link fitbbox with a name to escape",
         [](pdfw_context *ctx) { pdfw_add_pdflink(ctx, 0, 0, 1, 1, "C:\\docs\\a (1).pdf", 1, "fitbbox"); },
         "6 0 obj  <</Rect[0 0 1 1] /A <</Type/Action/S/GoToR /D[0/FitB] /F <</Type/FileSpec "
         "/F(C:\\\\docs\\\\a \\(1\\).pdf) /A<</S/URI/URI(C:\\\\docs\\\\a \\(1\\).pdf)>> >> >> /Subtype/Link "
         "/Type /Annot >> endobj ",
         {}},
        {"web link",
         [](pdfw_context *ctx) { pdfw_add_weblink(ctx, 10, 20, 110, 40, "https://example.org/a(b)?c=\\d"); },
         "6 0 obj  <</Rect[10 20 110 40] /A<</S/URI/URI(https://example.org/a\\(b\\)?c=\\\\d)>> /Subtype /Link "
         "/Type /Annot >> endobj ",
         {}},
        {"web link with page-item border",
         [=](pdfw_context *ctx) {
             solid0(ctx);
             pdfw_add_weblink(ctx, 0, 0, 1, 1, "http://x.test/");
         },
         "6 0 obj  <</Rect[0 0 1 1] /BS <</Type/Border /W 0 >> /Border[0 0 0] /C[0 0 0] "
         "/A<</S/URI/URI(http://x.test/)>> /Subtype /Link /Type /Annot >> endobj ",
         {}},
        {"web link with an empty URL: reported, still made",
         [](pdfw_context *ctx) { pdfw_add_weblink(ctx, 0, 0, 1, 1, ""); },
         "6 0 obj  <</Rect[0 0 1 1] /A<</S/URI/URI()>> /Subtype /Link /Type /Annot >> endobj ",
         {PDFW_REPORT_ARGUMENT}},
        {"launch link",
         [](pdfw_context *ctx) { pdfw_add_launchlink(ctx, 10, 20, 110, 40, "notes (draft).txt"); },
         "6 0 obj  <</Rect[10 20 110 40] /A <</Type /Action /S /Launch /F <</Type /FileSpec /F(notes \\(draft\\).txt) "
         ">> >> /Subtype /Link /Type /Annot >> endobj ",
         {}},
        {"launch link, dashed width 2",
         [](pdfw_context *ctx) {
             pdfw_set_border_style(ctx, "dashed", 2);
             pdfw_add_launchlink(ctx, 0, 0, 1, 1, "report.docx");
         },
         "6 0 obj  <</Rect[0 0 1 1] /BS <</Type/Border /W 2 /S/D /D[3 3] >> /Border[0 0 2[3 3]] /C[0 0 0] "
         "/A <</Type /Action /S /Launch /F <</Type /FileSpec /F(report.docx) >> >> /Subtype /Link /Type /Annot >> "
         "endobj ",
         {}},
    };
}

// Every case gets a fresh document, so the numbering is always the same: the link is 6 and the
// resources are 5. The count falls from 1 to 0 at page end, which shows the list is freed once it
// has been written.
TEST(AnnotBytes, EveryKindAtPageEnd)
{
    for (const KindCase &c : kind_cases()) {
        SCOPED_TRACE(c.what);
        MemoryDoc doc;
        c.add(doc.ctx);
        EXPECT_EQ(report_kinds(), c.reports) << describe_reports();
        ASSERT_EQ(pdfw_annotation_count(doc.ctx), 1);
        size_t mark = doc.mark();
        pdfw_end_page(doc.ctx);
        std::string out = doc.since(mark);
        // Page 1, contents 2, length 3, leaf 4, resources 5: the link is 6,
        // written before the resources object.
        EXPECT_EQ(between(out, "6 0 obj ", "5 0 obj "), c.expect);
        EXPECT_NE(doc.page_text(0).find("/Resources 5 0 R /Annots[6 0 R ] >> endobj "), std::string::npos)
            << doc.page_text(0);
        EXPECT_EQ(pdfw_annotation_count(doc.ctx), 0);
    }
}

TEST(AnnotBytes, LinksThatAreNotMade)
{
    // The trace label, and the call that must be refused.
    struct Case {
        const char *what;
        std::function<void(pdfw_context *)> add;
    };
    // Refused inputs: a missing file name or URL, a launch target that would run a program, and a
    // page below 1. The largest int is refused too.
    const Case cases[] = {
        {"PDF link without a file name",
         [](pdfw_context *ctx) { pdfw_add_pdflink(ctx, 0, 0, 1, 1, nullptr, 1, nullptr); }},
        {"web link without a URL", [](pdfw_context *ctx) { pdfw_add_weblink(ctx, 0, 0, 1, 1, nullptr); }},
        {"launch link without a file name", [](pdfw_context *ctx) { pdfw_add_launchlink(ctx, 0, 0, 1, 1, nullptr); }},
        {"launch link to a program",
         [](pdfw_context *ctx) { pdfw_add_launchlink(ctx, 0, 0, 1, 1, "C:\\x\\setup.exe"); }},
        {"local link to page 0", [](pdfw_context *ctx) { pdfw_add_locallink(ctx, 0, 0, 1, 1, 0, nullptr); }},
        {"local link to a negative page",
         [](pdfw_context *ctx) { pdfw_add_locallink(ctx, 0, 0, 1, 1, -5, "fitpage"); }},
        {"local link beyond any possible page",
         [](pdfw_context *ctx) { pdfw_add_locallink(ctx, 0, 0, 1, 1, 2147483647, nullptr); }},
        {"PDF link to page 0", [](pdfw_context *ctx) { pdfw_add_pdflink(ctx, 0, 0, 1, 1, "a.pdf", 0, nullptr); }},
    };
    // Each refused call raises exactly one argument report and adds nothing. At page end neither
    // the written bytes nor the page dictionary mention an annotation.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDoc doc;
        c.add(doc.ctx);
        EXPECT_EQ(report_kinds(), std::vector<int>({PDFW_REPORT_ARGUMENT})) << describe_reports();
        EXPECT_EQ(pdfw_annotation_count(doc.ctx), 0);
        size_t mark = doc.mark();
        pdfw_end_page(doc.ctx);
        EXPECT_EQ(doc.since(mark).find("/Annot"), std::string::npos);
        EXPECT_EQ(doc.page_text(0).find("/Annots"), std::string::npos);
    }
}

// ---- border entries ------------------------------------------------------------

struct BorderCase {
    // The trace label, the border under test, and the exact bytes expected for it.
    const char *what;
    // The initializers list the style, the width, the three colour components and the two dash
    // lengths, in that order, as the colour and dash cases show.
    pdfw_border_style border;
    const char *expect;
};

// The default (solid, width 1, black) writes nothing; any other setting writes /BS, /Border and /C
// together. Dash lengths count only when the style is dashed. A dashed border whose lengths are
// both 0 still states /D[0 0] in /BS but leaves the dash array out of /Border, while [0 4] keeps
// it.
const BorderCase kBorderCases[] = {
    {"default: nothing", {PDFW_BORDER_SOLID, 1, 0, 0, 0, 3, 3}, ""},
    {"solid width 0", {PDFW_BORDER_SOLID, 0, 0, 0, 0, 3, 3}, "/BS <</Type/Border /W 0 >> /Border[0 0 0] /C[0 0 0] "},
    {"solid width 1.5",
     {PDFW_BORDER_SOLID, 1.5f, 0, 0, 0, 3, 3},
     "/BS <</Type/Border /W 1.5 >> /Border[0 0 1.5] /C[0 0 0] "},
    {"dashed width 1",
     {PDFW_BORDER_DASHED, 1, 0, 0, 0, 3, 3},
     "/BS <</Type/Border /W 1 /S/D /D[3 3] >> /Border[0 0 1[3 3]] /C[0 0 0] "},
    {"dashed without dash lengths",
     {PDFW_BORDER_DASHED, 2, 0, 0, 0, 0, 0},
     "/BS <</Type/Border /W 2 /S/D /D[0 0] >> /Border[0 0 2] /C[0 0 0] "},
    {"dashed with only an off length",
     {PDFW_BORDER_DASHED, 2, 0, 0, 0, 0, 4},
     "/BS <</Type/Border /W 2 /S/D /D[0 4] >> /Border[0 0 2[0 4]] /C[0 0 0] "},
    {"another colour",
     {PDFW_BORDER_SOLID, 1, 1, 0.5f, 0.25f, 3, 3},
     "/BS <</Type/Border /W 1 >> /Border[0 0 1] /C[1 0.5 0.25] "},
    {"another dash on a solid border",
     {PDFW_BORDER_SOLID, 1, 0, 0, 0, 2, 3},
     "/BS <</Type/Border /W 1 >> /Border[0 0 1] /C[0 0 0] "},
};

TEST(AnnotBorder, EntriesByBorder)
{
    // Only the border writer is called here, so no page is needed.
    MemoryDoc doc(false);
    for (const BorderCase &c : kBorderCases) {
        SCOPED_TRACE(c.what);
        pdfw_annotation link;
        // The annotation is zeroed before the fields under test are set, so nothing else in it is
        // left unset.
        memset(&link, 0, sizeof link);
        link.kind = PDFW_LINK_WEB;
        link.border = c.border;
        size_t mark = doc.mark();
        pdfw_write_annot_border(doc.ctx, &link);
        EXPECT_EQ(doc.since(mark), c.expect);
    }
    // No entry of the table may raise a report.
    EXPECT_TRUE(g_reports.empty()) << describe_reports();
}

// The steps run in order against one context, so each one starts from the state the step before
// left. For example, "dotted" after "dashed" leaves the style dashed, and "Solid" after that still
// leaves it dashed. A null style makes the border solid. The width is stored on every step, even
// -1.
TEST(AnnotBorder, SetterAndResetValues)
{
    // The word passed, the width passed, the style expected afterwards, and the reports expected.
    struct Step {
        const char *style;
        float width;
        int expect_style;
        std::vector<int> reports;
    };
    const Step steps[] = {
        {"dashed", 2, PDFW_BORDER_DASHED, {}},
        {"dotted", 3, PDFW_BORDER_DASHED, {PDFW_REPORT_ARGUMENT}},  // unknown word keeps the style, width stored
        {nullptr, 0.5f, PDFW_BORDER_SOLID, {}},
        {"dashed", -1, PDFW_BORDER_DASHED, {PDFW_REPORT_ARGUMENT}},  // negative width reported, stored
        {"Solid", 1, PDFW_BORDER_DASHED, {PDFW_REPORT_ARGUMENT}},  // compared exactly
        {"solid", 0, PDFW_BORDER_SOLID, {}},
    };
    MemoryDoc doc(false);
    // A reference to the context's own field, so every check sees the live value after each call.
    const pdfw_border_style &b = doc.ctx->border_style;
    // The values a new document starts from: solid, width 1, dashes of 3 and 3.
    EXPECT_EQ(b.style, PDFW_BORDER_SOLID);
    EXPECT_EQ(b.width, 1.0f);
    EXPECT_EQ(b.dash_on, 3.0f);
    EXPECT_EQ(b.dash_off, 3.0f);
    for (const Step &s : steps) {
        SCOPED_TRACE(s.style ? s.style : "(null)");
        // Cleared per step, so each step's expected reports are checked alone.
        g_reports.clear();
        pdfw_set_border_style(doc.ctx, s.style, s.width);
        EXPECT_EQ(b.style, s.expect_style);
        EXPECT_EQ(b.width, s.width);
        EXPECT_EQ(report_kinds(), s.reports) << describe_reports();
    }
    // Outside document and page scopes: reported without a kind, carried out.
    pdfw_close_document(doc.ctx);
    g_reports.clear();
    pdfw_set_border_style(doc.ctx, "dashed", 4);
    EXPECT_EQ(report_kinds(), std::vector<int>({PDFW_REPORT_SCOPE}));
    EXPECT_EQ(b.width, 4.0f);
    // A new document starts from the reset values.
    ASSERT_EQ(pdfw_open_file(doc.ctx, ""), 1);
    EXPECT_EQ(b.style, PDFW_BORDER_SOLID);
    EXPECT_EQ(b.width, 1.0f);
}

// A link copies the border setting at the moment it is made. The first link keeps dashed width 2,
// and the second, made after the reset to solid 1, writes no border entries at all.
TEST(AnnotBorder, EachLinkKeepsTheSettingItWasMadeUnder)
{
    MemoryDoc doc;
    pdfw_set_border_style(doc.ctx, "dashed", 2);
    pdfw_add_weblink(doc.ctx, 0, 0, 1, 1, "http://a.test/");
    pdfw_set_border_style(doc.ctx, "solid", 1);
    pdfw_add_weblink(doc.ctx, 0, 0, 1, 1, "http://b.test/");
    size_t mark = doc.mark();
    pdfw_end_page(doc.ctx);
    std::string out = doc.since(mark);
    EXPECT_EQ(between(out, "6 0 obj ", "7 0 obj "),
              "6 0 obj  <</Rect[0 0 1 1] /BS <</Type/Border /W 2 /S/D /D[3 3] >> /Border[0 0 2[3 3]] /C[0 0 0] "
              "/A<</S/URI/URI(http://a.test/)>> /Subtype /Link /Type /Annot >> endobj ");
    EXPECT_EQ(between(out, "7 0 obj ", "5 0 obj "),
              "7 0 obj  <</Rect[0 0 1 1] /A<</S/URI/URI(http://b.test/)>> /Subtype /Link /Type /Annot >> endobj ");
}

// ---- pages ---------------------------------------------------------------------

TEST(AnnotPage, PageWithoutLinksHasNoAnnots)
{
    MemoryDoc doc;
    size_t mark = doc.mark();
    pdfw_end_page(doc.ctx);
    EXPECT_EQ(doc.since(mark).find("/Annot"), std::string::npos);
    // The exact dictionary text, including the run of spaces after the parent number, with
    // /Resources last and no /Annots.
    EXPECT_EQ(doc.page_text(0),
              "1 0 obj  <</Parent 4     0 R /MediaBox[0 0 612.000000 792.000000] /Type /Page "
              "/Contents[2 0 R ] /Resources 5 0 R >> endobj ");
    EXPECT_TRUE(g_reports.empty()) << describe_reports();
}

// Links take object numbers in the order they are added (6, 7, 8). They are listed in that order
// and written before the resources object 5.
TEST(AnnotPage, ThreeLinksListedInOrderEachWithItsObject)
{
    MemoryDoc doc;
    pdfw_add_weblink(doc.ctx, 0, 0, 1, 1, "http://one.test/");
    pdfw_add_locallink(doc.ctx, 0, 0, 1, 1, 1, "fitpage");
    pdfw_add_launchlink(doc.ctx, 0, 0, 1, 1, "three.txt");
    size_t mark = doc.mark();
    pdfw_end_page(doc.ctx);
    std::string out = doc.since(mark);
    EXPECT_NE(doc.page_text(0).find("/Resources 5 0 R /Annots[6 0 R 7 0 R 8 0 R ] >> endobj "), std::string::npos)
        << doc.page_text(0);
    size_t one = out.find("6 0 obj  <<");
    size_t two = out.find("7 0 obj  <<");
    size_t three = out.find("8 0 obj  <<");
    size_t resources = out.find("5 0 obj  <<");
    ASSERT_NE(one, std::string::npos);
    EXPECT_LT(one, two);
    EXPECT_LT(two, three);
    EXPECT_LT(three, resources);
    EXPECT_NE(between(out, "6 0 obj", "endobj").find("one.test"), std::string::npos);
    EXPECT_NE(between(out, "7 0 obj", "endobj").find("/Dest[1 0 R /Fit]"), std::string::npos);
    EXPECT_NE(between(out, "8 0 obj", "endobj").find("three.txt"), std::string::npos);
    EXPECT_TRUE(g_reports.empty()) << describe_reports();
}

// Every written number is shifted by existing_count. Page 1 becomes 41, the links 6 to 8 become 46
// to 48, and page 2, reserved as 9 when its link is written, appears as 49. The pages table keeps
// the unshifted 9.
TEST(AnnotPage, ExistingObjectCountOffsetsEveryNumber)
{
    MemoryDoc doc;
    doc.ctx->existing_count = 40;  // as when appending to a file of 40 objects
    pdfw_add_locallink(doc.ctx, 0, 0, 1, 1, 1, "fitpage");
    pdfw_add_locallink(doc.ctx, 0, 0, 1, 1, 2, "fitpage");
    pdfw_add_weblink(doc.ctx, 0, 0, 1, 1, "http://x.test/");
    size_t mark = doc.mark();
    pdfw_end_page(doc.ctx);
    std::string out = doc.since(mark);
    EXPECT_NE(doc.page_text(0).find("/Annots[46 0 R 47 0 R 48 0 R ] "), std::string::npos) << doc.page_text(0);
    EXPECT_NE(out.find("46 0 obj  <</Subtype/Link /Rect[0 0 1 1] /Dest[41 0 R /Fit] "), std::string::npos);
    // Page 2 gets its number (9) when the link is written: written as 49.
    EXPECT_NE(out.find("47 0 obj  <</Subtype/Link /Rect[0 0 1 1] /Dest[49 0 R /Fit] "), std::string::npos);
    EXPECT_EQ(doc.ctx->pages[2], 9);
    // Put back to 0 before the document is deleted.
    doc.ctx->existing_count = 0;
}

// A link from page 2 to page 5 reserves page 5's number before that page exists. Pages 3 to 5 are
// then made, and page 5's dictionary must begin with the reserved number and not with a new one.
TEST(AnnotPage, LinkToALaterPageReservesThatPagesNumber)
{
    MemoryDoc doc;
    pdfw_end_page(doc.ctx);  // page 1
    pdfw_begin_page(doc.ctx, 612, 792, 0);  // page 2
    pdfw_add_locallink(doc.ctx, 0, 0, 1, 1, 5, "fitwidth");
    size_t mark = doc.mark();
    pdfw_end_page(doc.ctx);
    std::string out = doc.since(mark);
    // The pages table is indexed by page number.
    int reserved = doc.ctx->pages[5];
    ASSERT_GT(reserved, 0);
    EXPECT_NE(out.find("/Dest[" + std::to_string(reserved) + " 0 R /FitH 0] "), std::string::npos) << out;
    for (int p = 3; p <= 5; ++p) {
        pdfw_begin_page(doc.ctx, 612, 792, 0);
        pdfw_end_page(doc.ctx);
    }
    EXPECT_EQ(doc.ctx->pages[5], reserved);
    ASSERT_EQ(doc.ctx->page_text_count, 5);
    // rfind with position 0 tests only whether the text starts with the reserved number.
    EXPECT_EQ(doc.page_text(4).rfind(std::to_string(reserved) + " 0 obj ", 0), 0u) << doc.page_text(4);
    EXPECT_TRUE(g_reports.empty()) << describe_reports();
}

// A link made between pages raises a scope report but is still stored. The next begin_page empties
// the list, so the stray link is never written. A context without a document keeps nothing, and
// null contexts are ignored by the adders, the setter and the counter.
TEST(AnnotPage, LinksMadeOutsideAPageAreDroppedNotLeaked)
{
    MemoryDoc doc;
    pdfw_end_page(doc.ctx);
    g_reports.clear();
    pdfw_add_weblink(doc.ctx, 0, 0, 1, 1, "http://stray.test/");
    EXPECT_EQ(report_kinds(), std::vector<int>({PDFW_REPORT_SCOPE}));
    EXPECT_EQ(pdfw_annotation_count(doc.ctx), 1);  // carried out all the same
    pdfw_begin_page(doc.ctx, 612, 792, 0);
    EXPECT_EQ(pdfw_annotation_count(doc.ctx), 0);
    pdfw_add_weblink(doc.ctx, 0, 0, 1, 1, "http://kept.test/");
    size_t mark = doc.mark();
    pdfw_end_page(doc.ctx);
    std::string out = doc.since(mark);
    EXPECT_EQ(out.find("stray"), std::string::npos);
    EXPECT_NE(out.find("kept.test"), std::string::npos);
    // Without a document nothing is kept.
    pdfw_context *bare = pdfw_create();
    g_reports.attach(bare);
    pdfw_add_weblink(bare, 0, 0, 1, 1, "http://none.test/");
    EXPECT_EQ(pdfw_annotation_count(bare), 0);
    pdfw_delete(bare);
    // Null or dead contexts are ignored.
    pdfw_add_weblink(nullptr, 0, 0, 1, 1, "http://none.test/");
    pdfw_set_border_style(nullptr, "dashed", 1);
    EXPECT_EQ(pdfw_annotation_count(nullptr), 0);
}

// ---- launch targets ------------------------------------------------------------

TEST(AnnotLaunch, TargetsThatWouldRunAProgramAreRefused)
{
    // The predicate and the adder must agree on every name. An allowed name is added with no
    // report; a refused one raises one argument report and is not added. The cases refuse program
    // extensions in any case, names made to end in one by trailing spaces or dots or by a colon,
    // control characters, and the empty name. A folder named like a program is allowed.
    const struct {
        const char *name;
        bool allowed;
    } cases[] = {
        {"notes.txt", true},
        {"report.docx", true},
        {"C:\\Docs\\plan.xlsx", true},
        {"../shared/readme", true},
        {"archive.tar.gz", true},
        {"dir.exe/readme.txt", true},  // a folder's name is not what opens
        {"file:///home/a/photo.png", true},
        {"", false},
        {"setup.exe", false},
        {"SETUP.EXE", false},
        {"C:\\Windows\\System32\\cmd.exe", false},
        {"/usr/bin/run.sh", false},
        {"start.bat ", false},  // Windows drops trailing spaces
        {"start.cmd...", false},  // and trailing dots
        {"x.exe::$DATA", false},  // a file stream
        {"C:x.exe", false},  // drive-relative
        {"a.txt:hidden.js", false},
        {"link.lnk", false},
        {"shortcut.url", false},
        {"script.ps1", false},
        {"app.jar", false},
        {"tool.py", false},
        {"launcher.desktop", false},
        {"macro.vbs", false},
        {"installer.msi", false},
        {"page.hta", false},
        {"good.txt\nbad.exe", false},
        {"tab\there.txt", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pdfw_launch_target_allowed(c.name), c.allowed ? 1 : 0);
        MemoryDoc doc;
        pdfw_add_launchlink(doc.ctx, 0, 0, 1, 1, c.name);
        EXPECT_EQ(pdfw_annotation_count(doc.ctx), c.allowed ? 1 : 0);
        EXPECT_EQ(report_kinds(), c.allowed ? std::vector<int>() : std::vector<int>({PDFW_REPORT_ARGUMENT}));
    }
    EXPECT_EQ(pdfw_launch_target_allowed(nullptr), 0);
}

// ---- merging into existing page dictionaries ----------------------------------------

char *provide_annots(pdfw_context *ctx, void *, int number, int, size_t *length)
{
    const char *text = number == 12 ? "12 0 obj\n[3 0 R 8 0 R]\nendobj"
        : number == 14              ? "14 0 obj <</A 1>> endobj"
                                    : nullptr;
    if (!text)
        return nullptr;
    *length = strlen(text);
    return pdfw_strdup(ctx, text);
}

struct MergeCase {
    // The trace label and the page dictionary text to merge into.
    const char *what;
    const char *text;
    // A non-null value is the whole text after the merge and means the merge returns 1. Null means
    // it returns 0 and the text stays as it was.
    const char *expect;  // null: unchanged, nothing merged
    std::vector<int> reports;
};

// The two links of each case take 4 and 5, the next numbers after the page's objects 1 to 3. The
// cases show the rules: an existing array keeps its references first; the key matches in any
// letter case; only a top-level key counts, not one inside a string or a nested dictionary; a
// missing key is added before the final ">>"; a reference to an array becomes a direct array of
// its elements; null is replaced. Other values and broken dictionaries are left alone and
// reported.
const MergeCase kMergeCases[] = {
    {"direct array of one reference: kept first",
     "3 0 obj <</Type/Page/Annots[7 0 R]>> endobj",
     "3 0 obj <</Type/Page/Annots[7 0 R 4 0 R  5 0 R ]>> endobj",
     {}},
    {"empty array", "<</Type/Page /Annots [ ] >>", "<</Type/Page /Annots [  4 0 R  5 0 R ] >>", {}},
    {"key found case-insensitively",
     "<</Type/Page /ANNOTS[9 0 R] >>",
     "<</Type/Page /ANNOTS[9 0 R 4 0 R  5 0 R ] >>",
     {}},
    {"no /Annots: new entry before the closing >>",
     "3 0 obj <</Type/Page>> endobj",
     "3 0 obj <</Type/Page /Annots [ 4 0 R  5 0 R ] >> endobj",
     {}},
    {"/Annots only inside a string",
     "<</Type/Page /T (/Annots[) >>",
     "<</Type/Page /T (/Annots[)  /Annots [ 4 0 R  5 0 R ] >>",
     {}},
    {"/Annots only in a nested dictionary",
     "<</Type/Page /PieceInfo <</Annots[9 0 R]>> >>",
     "<</Type/Page /PieceInfo <</Annots[9 0 R]>>  /Annots [ 4 0 R  5 0 R ] >>",
     {}},
    {"reference to an array object: a direct array",
     "<</Annots 12 0 R /Type/Page>>",
     "<</Annots [3 0 R 8 0 R 4 0 R  5 0 R ] /Type/Page>>",
     {}},
    {"null value", "<</Annots null /Type/Page>>", "<</Annots [ 4 0 R  5 0 R ] /Type/Page>>", {}},
    {"reference to an object that is not an array", "<</Annots 14 0 R>>", nullptr, {PDFW_REPORT_FILE}},
    {"reference to a missing object", "<</Annots 13 0 R>>", nullptr, {PDFW_REPORT_ARGUMENT, PDFW_REPORT_FILE}},
    {"unexpected value", "<</Annots (x)>>", nullptr, {PDFW_REPORT_ARGUMENT}},
    {"no dictionary", "3 0 obj [1 2] endobj", nullptr, {PDFW_REPORT_ARGUMENT}},
    {"unbalanced dictionary", "<</Type/Page /Annots[", nullptr, {PDFW_REPORT_ARGUMENT}},
};

TEST(AnnotMerge, ExistingPageDictionaries)
{
    for (const MergeCase &c : kMergeCases) {
        SCOPED_TRACE(c.what);
        MemoryDoc doc;
        // Objects 12 and 14 are registered as existing so lookups for them reach the provider; 13
        // is left unregistered.
        ASSERT_EQ(pdfw_register_existing_entry(doc.ctx, 12, PDFW_ENTRY_OFFSET, 9, 0), 1);
        ASSERT_EQ(pdfw_register_existing_entry(doc.ctx, 14, PDFW_ENTRY_OFFSET, 9, 0), 1);
        pdfw_set_object_provider(doc.ctx, provide_annots, nullptr);
        pdfw_add_weblink(doc.ctx, 0, 0, 1, 1, "http://a.test/");
        pdfw_add_locallink(doc.ctx, 0, 0, 1, 1, 1, "fitpage");
        // Reports from setting up the links are cleared, so only those of the merge are compared.
        g_reports.clear();
        char *text = pdfw_strdup(doc.ctx, c.text);
        int merged = pdfw_merge_imported_page_annots(doc.ctx, &text);
        EXPECT_EQ(merged, c.expect ? 1 : 0);
        EXPECT_EQ(std::string(text), c.expect ? c.expect : c.text);
        EXPECT_EQ(report_kinds(), c.reports) << describe_reports();
        pdfw_free(doc.ctx, text);
        if (c.expect) {
            // The objects written for the edited page carry the merged numbers.
            pdfw_end_content_stream(doc.ctx);
            size_t mark = doc.mark();
            pdfw_write_annotations(doc.ctx);
            std::string out = doc.since(mark);
            EXPECT_EQ(out.rfind("4 0 obj  <<", 0), 0u) << out;
            EXPECT_NE(out.find("5 0 obj  <</Subtype/Link /Rect[0 0 1 1] /Dest[1 0 R /Fit] "), std::string::npos);
        }
        // Freed for every case, merged or not, so no list outlives its document.
        pdfw_free_annotation_list(doc.ctx);
    }
}

// With no links the merge returns 0 and leaves the text alone. A null text pointer also returns 0,
// and neither call raises a report.
TEST(AnnotMerge, EmptyListLeavesTheTextAlone)
{
    MemoryDoc doc;
    char *text = pdfw_strdup(doc.ctx, "<</Type/Page>>");
    EXPECT_EQ(pdfw_merge_imported_page_annots(doc.ctx, &text), 0);
    EXPECT_STREQ(text, "<</Type/Page>>");
    pdfw_free(doc.ctx, text);
    EXPECT_EQ(pdfw_merge_imported_page_annots(doc.ctx, nullptr), 0);
    EXPECT_TRUE(g_reports.empty());
}

// The existing count shifts the merged reference: the link takes 4, which is written as 104 after
// the existing reference 2 0 R.
TEST(AnnotMerge, ExistingObjectCountOffsetsTheReferences)
{
    MemoryDoc doc;
    doc.ctx->existing_count = 100;
    pdfw_add_weblink(doc.ctx, 0, 0, 1, 1, "http://a.test/");
    char *text = pdfw_strdup(doc.ctx, "7 0 obj <</Type/Page/Annots[2 0 R]>> endobj");
    ASSERT_EQ(pdfw_merge_imported_page_annots(doc.ctx, &text), 1);
    EXPECT_STREQ(text, "7 0 obj <</Type/Page/Annots[2 0 R 104 0 R ]>> endobj");
    pdfw_free(doc.ctx, text);
    doc.ctx->existing_count = 0;
}

// Facts of an existing file for an incremental update: its pages, root,
// size, identifier, last cross-reference offset and the offsets of its
// objects (qpdf), or "compressed" when objects lie in object streams.
const char kFactsScript[] = R"(
import pikepdf, re, subprocess, sys
p = pikepdf.open(sys.argv[1])
print('pages', ' '.join(str(pg.objgen[0]) for pg in p.pages))
print('root', p.Root.objgen[0])
print('size', int(p.trailer.Size))
if '/ID' in p.trailer:
    print('id', bytes(p.trailer.ID[0]).hex(), bytes(p.trailer.ID[1]).hex())
data = open(sys.argv[1], 'rb').read()
print('startxref', int(re.findall(rb'startxref\s+(\d+)', data)[-1]))
xref = subprocess.run(['qpdf', '--show-xref', sys.argv[1]], capture_output=True, text=True).stdout
if 'compressed;' in xref.replace('uncompressed;', ''):
    print('compressed')
for m in re.finditer(r'(\d+)/(\d+): uncompressed; offset = (\d+)', xref):
    print('obj', m.group(1), m.group(3), m.group(2))
)";

// What existing_facts reads back from the facts script about a file.
struct ExistingFile {
    std::vector<int> pages;
    int root = 0;
    int size = 0;
    long long startxref = 0;
    std::string id0, id1;
    bool compressed = false;
    // Each entry holds the number, offset and generation, in that order.
    std::vector<std::vector<long long>> objects;  // number, offset, generation
};

// Two hex digits make one byte, so "0aff" gives {0x0a, 0xff}. An odd last digit is dropped.
std::vector<unsigned char> from_hex(const std::string &text)
{
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Each line is dispatched on its first word, and lines with other words are ignored. The script
// prints "obj" lines as number, offset, generation, which is the order stored here. "compressed"
// is set when any object sits in an object stream.
ExistingFile existing_facts(const std::string &path)
{
    ExistingFile e;
    auto r = run_python(kFactsScript, quote(path));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "pages") {
            int n;
            while (words >> n)
                e.pages.push_back(n);
        } else if (key == "root") {
            words >> e.root;
        } else if (key == "size") {
            words >> e.size;
        } else if (key == "id") {
            words >> e.id0 >> e.id1;
        } else if (key == "startxref") {
            words >> e.startxref;
        } else if (key == "compressed") {
            e.compressed = true;
        } else if (key == "obj") {
            long long number, offset, generation;
            words >> number >> offset >> generation;
            e.objects.push_back({number, offset, generation});
        }
    }
    return e;
}

// Appends an update to the file at path that adds a web link to each of the
// first `edit` pages (and a launch link to the first) the way an edited
// existing page gets them: list cleared, links added, references merged
// into the page dictionary, page and link objects written.
void append_links(const std::string &path, const ExistingFile &e, int edit)
{
    // The file is opened for reading and writing without truncating it. The old bytes are kept so
    // it can be checked at the end that the update only appends.
    std::string prior = testutil::read_file(path);
    FILE *f = fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    pdfw_context *ctx = pdfw_create();
    g_reports.attach(ctx);
    g_reports.clear();
    pdfw_reset_document(ctx);
    ctx->stream = f;
    pdfw_set_io_callbacks(ctx, pdfw_file_write, pdfw_file_read, pdfw_file_seek, pdfw_file_tell);
    // Appending starts at the end of the file, so the position returned must equal the old size.
    ASSERT_EQ(pdfw_begin_append(ctx), static_cast<int64_t>(prior.size()));
    // Every uncompressed object is registered with its offset and generation, so the page objects
    // can be read back by number.
    for (const auto &o : e.objects)
        ASSERT_EQ(
            pdfw_register_existing_entry(ctx, static_cast<int>(o[0]), PDFW_ENTRY_OFFSET, o[1], static_cast<int>(o[2])),
            1);
    // The trailer /Size counts object 0. A file of Size 20 therefore has objects 1 to 19, and new
    // numbers are shifted by 19.
    ctx->existing_count = e.size - 1;
    ctx->existing_root = e.root;
    ctx->previous_xref = e.startxref;
    if (!e.id0.empty()) {
        auto b0 = from_hex(e.id0), b1 = from_hex(e.id1);
        ASSERT_EQ(pdfw_set_existing_id(ctx, b0.data(), b0.size(), b1.data(), b1.size()), 1);
    }
    // For each edited page the order matters: the list is cleared, the links are added, the
    // existing page text is read and merged (which gives the links their numbers), and the page
    // number is registered as rewritten at the current position before its text is written. Then
    // the link objects are written and the list is freed.
    for (int p = 0; p < edit; ++p) {
        pdfw_set_scope(ctx, PDFW_SCOPE_PAGE);
        pdfw_clear_annotation_list(ctx);
        pdfw_add_weblink(ctx, 10, 10, 60, 30, ("http://new-" + std::to_string(p + 1) + ".test/").c_str());
        if (p == 0)
            pdfw_add_launchlink(ctx, 10, 40, 60, 60, "notes.txt");
        size_t length = 0;
        char *text = pdfw_read_existing_object(ctx, e.pages[static_cast<size_t>(p)], &length);
        ASSERT_NE(text, nullptr);
        ASSERT_EQ(pdfw_merge_imported_page_annots(ctx, &text), 1) << text;
        // Registered before the write, so the offset it records is where the new page text starts.
        ASSERT_EQ(pdfw_register_existing_object(ctx, e.pages[static_cast<size_t>(p)], pdfw_tell(ctx), 0,
                                                PDFW_REGISTER_REWRITE),
                  1);
        pdfw_write(ctx, text, strlen(text));
        pdfw_puts(ctx, " ");
        pdfw_free(ctx, text);
        pdfw_write_annotations(ctx);
        pdfw_free_annotation_list(ctx);
        pdfw_set_scope(ctx, PDFW_SCOPE_DOCUMENT);
    }
    // The cross-reference section follows the new objects. Its offset, taken just before it is
    // written, becomes the startxref value.
    pdfw_puts(ctx, "\r");
    int64_t xref = pdfw_tell(ctx);
    pdfw_write_update_xref(ctx, 0, 0);
    pdfw_puts(ctx, "\rstartxref\r");
    pdfw_printf(ctx, "\r%lld\r", static_cast<long long>(xref));
    pdfw_puts(ctx, "%%EOF\r\n");
    pdfw_flush(ctx);
    EXPECT_FALSE(pdfw_output_failed(ctx));
    EXPECT_TRUE(g_reports.empty()) << describe_reports();
    pdfw_free_tables(ctx);
    pdfw_set_scope(ctx, PDFW_SCOPE_OBJECT);
    pdfw_delete(ctx);
    fclose(f);
    std::string updated = testutil::read_file(path);
    // The update must add bytes and leave every old byte as it was.
    ASSERT_GT(updated.size(), prior.size());
    EXPECT_EQ(updated.compare(0, prior.size(), prior), 0) << "the existing bytes changed";
}

// The annotation lines of a file after append_links: each edited page's
// existing annotations, then the new links.
std::vector<std::string> with_new_links(const std::vector<std::string> &before, int pages, int edit)
{
    const std::string rect = " /Rect [10 10 60 30] /Subtype /Link /Type /Annot";
    std::vector<std::string> after;
    for (int p = 1; p <= pages; ++p) {
        std::string prefix = std::to_string(p) + " ";
        for (const auto &line : before)
            if (line.rfind(prefix, 0) == 0)
                after.push_back(line);
        if (p > edit)
            continue;
        after.push_back(prefix + "/A <</S /URI /URI (http://new-" + std::to_string(p) + ".test/)>>" + rect);
        if (p == 1)
            after.push_back("1 /A <</F <</F (notes.txt) /Type /FileSpec>> /S /Launch /Type /Action>> "
                            "/Rect [10 40 60 60] /Subtype /Link /Type /Annot");
    }
    return after;
}

// A file made by pikepdf whose page 1 has a direct /Annots array, page 2 a
// reference to an array object, and page 3 no /Annots.
const char kExistingScript[] = R"(
import pikepdf, sys
pdf = pikepdf.new()
for i in range(3):
    pdf.add_blank_page(page_size=(612, 792))
def link(uri):
    return pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Link,
        Rect=[0, 700, 50, 720], Border=[0, 0, 0], A=pikepdf.Dictionary(S=pikepdf.Name.URI, URI=pikepdf.String(uri))))
pdf.pages[0].obj.Annots = pikepdf.Array([link('http://old-one.test/')])
pdf.pages[1].obj.Annots = pdf.make_indirect(pikepdf.Array([link('http://old-two.test/')]))
pdf.save(sys.argv[1], object_stream_mode=pikepdf.ObjectStreamMode.disable, compress_streams=False, static_id=True)
)";

// The three pages cover the three merge paths: a direct array, a reference to an array object, and
// no /Annots at all. Object streams are disabled so every object has an offset that can be
// registered.
TEST(AnnotMerge, LinksAddedToPagesOfAnExistingFile)
{
    if (!have_checkers())
        GTEST_SKIP() << "qpdf or pikepdf not available";
    testutil::TempDir dir;
    std::string path = dir.file("existing.pdf");
    auto made = run_python(kExistingScript, quote(path));
    ASSERT_EQ(made.exit_code, 0) << made.output;
    ExistingFile e = existing_facts(path);
    ASSERT_EQ(e.pages.size(), 3u);
    ASSERT_FALSE(e.compressed);
    append_links(path, e, 3);
    expect_clean(path);
    const std::string old_link = " /Border [0 0 0] /Rect [0 700 50 720] /Subtype /Link /Type /Annot";
    std::vector<std::string> before = {
        "1 /A <</S /URI /URI (http://old-one.test/)>>" + old_link,
        "2 /A <</S /URI /URI (http://old-two.test/)>>" + old_link,
    };
    EXPECT_EQ(describe(path), with_new_links(before, 3, 3));
}

// Each file is copied before the update is appended. A missing corpus file is a failure for that
// file, while a missing corpus directory skips the test. At most three pages are edited.
TEST(AnnotMerge, LinksAddedToPagesOfCorpusFiles)
{
    if (!have_checkers())
        GTEST_SKIP() << "qpdf or pikepdf not available";
    auto shared = testutil::shared_dir();
    if (shared.empty())
        GTEST_SKIP() << "shared corpus not present (FOLIVANE_SHARED_DIR)";
    // Classic cross-reference tables with earlier updates: replaced content
    // streams over 30 pages, and an object reused with generation 1.
    for (const char *name : {"qpdf/append-page-content.pdf", "qpdf/incremental-2.pdf"}) {
        SCOPED_TRACE(name);
        auto source = shared / "corpus" / "pdf" / name;
        if (!std::filesystem::exists(source)) {
            ADD_FAILURE() << "corpus file missing: " << source;
            continue;
        }
        testutil::TempDir dir;
        std::string path = dir.file("copy.pdf");
        testutil::write_file(path, testutil::read_file(source));
        ExistingFile e = existing_facts(path);
        ASSERT_FALSE(e.pages.empty());
        ASSERT_FALSE(e.compressed);
        int edit = std::min<int>(3, static_cast<int>(e.pages.size()));
        std::vector<std::string> before = describe(path);
        append_links(path, e, edit);
        expect_clean(path);
        EXPECT_EQ(describe(path), with_new_links(before, static_cast<int>(e.pages.size()), edit));
    }
}

// ---- documents read back -------------------------------------------------------------

TEST(AnnotDocument, EveryKindReadBackThroughPikepdf)
{
    // Page 1 holds one link of each kind, with the border changed between them; page 3 links back
    // to page 1. Read back, the PDF link to page 4 shows /D [3 ...] with /FitH 2000. The launch
    // name shows its backslashes unescaped, and the local links name the pages they land on.
    if (!have_checkers())
        GTEST_SKIP() << "qpdf or pikepdf not available";
    testutil::TempDir dir;
    std::string path = write_document(dir.file("links.pdf"), 3, [](pdfw_context *ctx, int page) {
        if (page == 1) {
            pdfw_add_locallink(ctx, 10, 20, 110, 40, 3, "fitpage");
            pdfw_set_border_style(ctx, "solid", 0);
            pdfw_add_weblink(ctx, 10, 50, 110, 70, "https://example.org/a(b)?q=1");
            pdfw_set_border_style(ctx, "dashed", 2);
            pdfw_add_pdflink(ctx, 10, 80, 110, 100, "other (1).pdf", 4, "fitwidth");
            pdfw_set_border_style(ctx, "solid", 1);
            pdfw_add_launchlink(ctx, 10, 110, 110, 130, "C:\\docs\\notes.txt");
        } else if (page == 3) {
            pdfw_add_locallink(ctx, 200.5f, 300.25f, 250, 320, 1, nullptr);
        }
    });
    EXPECT_TRUE(g_reports.empty()) << describe_reports();
    expect_clean(path);
    std::vector<std::string> expect = {
        "1 /Dest [page3 /Fit] /Rect [10 20 110 40] /Subtype /Link /Type /Annot",
        "1 /A <</S /URI /URI (https://example.org/a(b)?q=1)>> /BS <</Type /Border /W 0>> /Border [0 0 0] /C [0 0 0] "
        "/Rect [10 50 110 70] /Subtype /Link /Type /Annot",
        "1 /A <</D [3 /FitH 2000] /F <</A <</S /URI /URI (other (1).pdf)>> /F (other (1).pdf) /Type /FileSpec>> "
        "/S /GoToR /Type /Action>> /BS <</D [3 3] /S /D /Type /Border /W 2>> /Border [0 0 2 [3 3]] /C [0 0 0] "
        "/Rect [10 80 110 100] /Subtype /Link /Type /Annot",
        "1 /A <</F <</F (C:\\docs\\notes.txt) /Type /FileSpec>> /S /Launch /Type /Action>> /Rect [10 110 110 130] "
        "/Subtype /Link /Type /Annot",
        "3 /Dest [page1 /XYZ null null 0] /Rect [200.5 300.25 250 320] /Subtype /Link /Type /Annot",
    };
    EXPECT_EQ(describe(path), expect);
}

TEST(AnnotDocument, LinkDestinationsLandOnTheRightPages)
{
    if (!have_checkers())
        GTEST_SKIP() << "qpdf or pikepdf not available";
    // 25 pages (three page-tree leaves); page p links to pages 1, p, the
    // next page and (p * 7) mod 25 + 1: backward, same, forward links.
    const int kPages = 25;
    // For example, page 4 links to 1, 4, 5 and (28 mod 25) + 1 = 4. Page 25 wraps to 1 for both
    // its next-page and its seventh-multiple target.
    auto targets = [](int p) { return std::vector<int> {1, p, p % kPages + 1, (p * 7) % kPages + 1}; };
    testutil::TempDir dir;
    std::string path = write_document(dir.file("dests.pdf"), kPages, [&](pdfw_context *ctx, int page) {
        for (int t : targets(page))
            pdfw_add_locallink(ctx, 0, 0, 10, 10, t, "fitpage");
    });
    EXPECT_TRUE(g_reports.empty()) << describe_reports();
    expect_clean(path);
    std::vector<std::string> expect;
    for (int p = 1; p <= kPages; ++p)
        for (int t : targets(p))
            expect.push_back(std::to_string(p) + " /Dest [page" + std::to_string(t) +
                             " /Fit] /Rect [0 0 10 10] /Subtype /Link /Type /Annot");
    EXPECT_EQ(describe(path), expect);
}

TEST(AnnotDocument, LinkToAPageNeverMadeIsReportedAtClose)
{
    if (!have_checkers())
        GTEST_SKIP() << "qpdf or pikepdf not available";
    testutil::TempDir dir;
    std::string path = write_document(dir.file("missing.pdf"), 2, [](pdfw_context *ctx, int page) {
        if (page == 1)
            pdfw_add_locallink(ctx, 0, 0, 10, 10, 9, "fitpage");
    });
    // The only report comes at close and names the missing page.
    ASSERT_EQ(g_reports.size(), 1u) << describe_reports();
    EXPECT_EQ(g_reports[0].kind, PDFW_REPORT_ARGUMENT);
    EXPECT_NE(g_reports[0].text.find("page 9"), std::string::npos);
    // The file stays sound; only the link leads nowhere (mutool warns about
    // it when the page's links are loaded).
    expect_clean(path, "", false);
    EXPECT_EQ(describe(path),
              std::vector<std::string>({"1 /Dest [null /Fit] /Rect [0 0 10 10] /Subtype /Link /Type /Annot"}));
}

// The darkest grey level that Poppler draws inside a rectangle of page 1
// (72 dpi, page 612 x 792); -1 when it cannot render.
int darkest_in(const std::string &pdf, int llx, int lly, int urx, int ury)
{
    // Renders page 1 as an 8-bit grey image at 72 dpi, so one pixel is one point.
    testutil::TempDir dir;
    std::string base = dir.file("page");
    if (run("pdftoppm -r 72 -gray -f 1 -l 1 -singlefile " + quote(pdf) + " " + quote(base)).exit_code != 0)
        return -1;
    std::string image = testutil::read_file(base + ".pgm");
    int width = 0, height = 0, maximum = 0, used = 0;
    // %n records where the header ends; the +1 skips the single whitespace byte that follows the
    // maximum value.
    if (sscanf(image.c_str(), "P5 %d %d %d%n", &width, &height, &maximum, &used) != 3 || maximum != 255)
        return -1;
    size_t start = static_cast<size_t>(used) + 1;
    int darkest = 255;
    // Image rows run top to bottom, so row = 792 - y. The search box is widened by 2 pixels on
    // each side to catch a border drawn on the rectangle's edge. For 300..350 it covers rows 440
    // to 494. Pixels outside the image are skipped.
    for (int y = 792 - ury - 2; y <= 792 - lly + 2; ++y)
        for (int x = llx - 2; x <= urx + 2; ++x) {
            size_t at = start + static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
            if (y >= 0 && y < height && x >= 0 && x < width && at < image.size())
                darkest = std::min(darkest, static_cast<int>(static_cast<unsigned char>(image[at])));
        }
    return darkest;
}

TEST(AnnotDocument, PageItemLinksDrawNoBorder)
{
    // Page items set the border to solid width 0: the link must stay
    // invisible.  A border style dictionary without /W means width 1 and
    // wins over /Border, so the width is stated in it.
    if (!testutil::have_tool("pdftoppm"))
        GTEST_SKIP() << "pdftoppm not available";
    testutil::TempDir dir;
    std::string path = write_document(dir.file("borders.pdf"), 1, [](pdfw_context *ctx, int) {
        pdfw_set_border_style(ctx, "solid", 0);
        pdfw_add_weblink(ctx, 100, 100, 200, 150, "http://invisible.test/");
        pdfw_set_border_style(ctx, "dashed", 3);
        pdfw_add_weblink(ctx, 300, 300, 400, 350, "http://visible.test/");
    });
    // The dashed link is the control: if it draws nothing dark, a white invisible link would prove
    // nothing.
    int visible = darkest_in(path, 300, 300, 400, 350);
    if (visible < 0)
        GTEST_SKIP() << "pdftoppm could not render";
    EXPECT_LT(visible, 128) << "Poppler draws link borders: the control link shows none";
    EXPECT_EQ(darkest_in(path, 100, 100, 200, 150), 255);
}

// ---- encryption ------------------------------------------------------------------------

TEST(AnnotEncrypted, AddressesAndFileNamesReadBackInClear)
{
    if (!have_checkers())
        GTEST_SKIP() << "qpdf or pikepdf not available";
    const struct {
        const char *what;
        Security security;
    } cases[] = {
        {"RC4 40-bit", {PDFW_ENCRYPT_RC4, 5}},
        {"RC4 128-bit", {PDFW_ENCRYPT_RC4, 16}},
        {"AES 128-bit", {PDFW_ENCRYPT_AES, 16}},
    };
    // Each cipher writes its own file, which is checked raw and then read back with either
    // password.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testutil::TempDir dir;
        std::string path = write_document(
            dir.file("secret.pdf"), 2,
            [](pdfw_context *ctx, int page) {
                if (page != 1)
                    return;
                pdfw_add_weblink(ctx, 10, 20, 110, 40, "https://hidden.example/path(1)?q=\\x");
                pdfw_add_pdflink(ctx, 10, 50, 110, 70, "confidential (2).pdf", 2, "fitheight");
                pdfw_add_launchlink(ctx, 10, 80, 110, 100, "D:\\private\\minutes.txt");
                pdfw_add_locallink(ctx, 10, 110, 110, 130, 2, "fitbbox");
            },
            c.security);
        EXPECT_TRUE(g_reports.empty()) << describe_reports();
        std::string raw = testutil::read_file(path);
        // None of the addresses or file names may appear in clear anywhere in the file.
        for (const char *clear : {"hidden.example", "confidential", "minutes"})
            EXPECT_EQ(raw.find(clear), std::string::npos) << clear;
        // Strings are hexadecimal; rectangles and destinations are not affected.
        EXPECT_TRUE(std::regex_search(raw, std::regex("/A<</S/URI/URI<[0-9A-F]+> >> /Subtype /Link ")));
        EXPECT_TRUE(std::regex_search(raw, std::regex("/Type /FileSpec /F<[0-9A-F]+> >> >> /Subtype /Link ")));
        EXPECT_TRUE(std::regex_search(
            raw, std::regex("/D\\[1/FitV 0\\] /F <</Type/FileSpec /F<[0-9A-F]+> /A<</S/URI/URI<[0-9A-F]+> >> >> >> ")));
        EXPECT_NE(raw.find("/Rect[10 20 110 40] "), std::string::npos);
        EXPECT_TRUE(std::regex_search(raw, std::regex("/Dest\\[[0-9]+ 0 R /FitB\\] ")));
        expect_clean(path, "user secret");
        // Read back, the strings are exactly what was passed in, so encrypting each one does not
        // change it.
        std::vector<std::string> expect = {
            "1 /A <</S /URI /URI (https://hidden.example/path(1)?q=\\x)>> /Rect [10 20 110 40] /Subtype /Link "
            "/Type /Annot",
            "1 /A <</D [1 /FitV 0] /F <</A <</S /URI /URI (confidential (2).pdf)>> /F (confidential (2).pdf) "
            "/Type /FileSpec>> /S /GoToR /Type /Action>> /Rect [10 50 110 70] /Subtype /Link /Type /Annot",
            "1 /A <</F <</F (D:\\private\\minutes.txt) /Type /FileSpec>> /S /Launch /Type /Action>> "
            "/Rect [10 80 110 100] /Subtype /Link /Type /Annot",
            "1 /Dest [page2 /FitB] /Rect [10 110 110 130] /Subtype /Link /Type /Annot",
        };
        EXPECT_EQ(describe(path, "user secret"), expect);
        EXPECT_EQ(describe(path, "owner secret"), expect);
    }
}

// ---- many pages, every list freed ------------------------------------------------------

// An allocator that knows which blocks are live.
std::set<void *> g_live;

// A request of size 0 gets 1 byte, so a distinct non-null block is still made and recorded.
void *counting_alloc(pdfw_context *, size_t size, const char *)
{
    void *block = malloc(size ? size : 1);
    if (block)
        g_live.insert(block);
    return block;
}

// The set is changed only when realloc succeeds; after a failure the old block stays live.
void *counting_realloc(pdfw_context *, void *block, size_t size, const char *)
{
    void *grown = realloc(block, size ? size : 1);
    if (grown) {
        g_live.erase(block);
        g_live.insert(grown);
    }
    return grown;
}

// Null is ignored, so freeing nothing changes no count.
void counting_free(pdfw_context *, void *block)
{
    if (block) {
        g_live.erase(block);
        free(block);
    }
}

// 300 pages with 20 links each, through an allocator that tracks live blocks. Each page must free
// its link list at page end. After the first page at most one block is added per page, and
// deleting the context must leave nothing live. The written file is then checked for the count of
// links and the local and web link targets.
TEST(AnnotMany, ListsOfManyPagesAreFreedAtEveryPageEnd)
{
    if (!have_checkers())
        GTEST_SKIP() << "qpdf or pikepdf not available";
    testutil::TempDir dir;
    std::string path = dir.file("many.pdf");
    g_live.clear();
    // The allocation callbacks are given at creation, so every block the context makes is counted.
    pdfw_context *ctx = pdfw_create_with_callbacks(nullptr, counting_alloc, counting_realloc, counting_free, nullptr);
    ASSERT_NE(ctx, nullptr);
    g_reports.attach(ctx);
    g_reports.clear();
    ctx->version = 14;
    ASSERT_EQ(pdfw_open_file(ctx, path.c_str()), 1);
    const int kPages = 300;
    const int kLinks = 20;
    for (int p = 1; p <= kPages; ++p) {
        pdfw_begin_page(ctx, 612, 792, 0);
        // Measured after the page begins, so only what the links and the page end allocate is
        // counted.
        size_t before = g_live.size();
        for (int i = 0; i < kLinks; ++i) {
            float y = static_cast<float>(i * 30);
            switch (i % 4) {
            case 0:
                // The local link targets (p * 13 + i) mod 300 + 1. For example, page 300 with i 16
                // gives 3916 mod 300 + 1 = 17.
                pdfw_add_locallink(ctx, 0, y, 20, y + 20, (p * 13 + i) % kPages + 1, nullptr);
                break;
            case 1:
                pdfw_add_weblink(ctx, 0, y, 20, y + 20, ("http://p" + std::to_string(p) + ".test/").c_str());
                break;
            case 2:
                // i is 2, 6, 10 and so on here, so this page argument is never 0, which would be
                // refused.
                pdfw_add_pdflink(ctx, 0, y, 20, y + 20, "other.pdf", i, "fitbbox");
                break;
            default:
                pdfw_add_launchlink(ctx, 0, y, 20, y + 20, "notes.txt");
                break;
            }
        }
        ASSERT_EQ(pdfw_annotation_count(ctx), kLinks);
        EXPECT_GE(g_live.size(), before + kLinks);
        pdfw_end_page(ctx);
        EXPECT_EQ(pdfw_annotation_count(ctx), 0);
        // What stays is the page's deferred dictionary text (the first page's
        // end also makes what the output keeps for the whole document:
        // deflate's state, the last small stream).
        if (p > 1) {
            EXPECT_LE(g_live.size(), before + 1) << "page " << p;
        }
    }
    // A page left open with links when the context goes: freed too.
    pdfw_close_document(ctx);
    EXPECT_TRUE(g_reports.empty()) << describe_reports();
    pdfw_open_file(ctx, dir.file("dropped.pdf").c_str());
    pdfw_begin_page(ctx, 612, 792, 0);
    pdfw_add_weblink(ctx, 0, 0, 1, 1, "http://left.test/");
    g_reports.detach(ctx);
    pdfw_delete(ctx);
    EXPECT_TRUE(g_live.empty()) << g_live.size() << " blocks not freed";

    auto check = run("qpdf --check " + quote(path));
    EXPECT_EQ(check.exit_code, 0) << check.output;
    // The script recomputes each local link's expected page and each web link's address, using the
    // same formulas as the loop. Index j equals i because the links are listed in the order they
    // were added.
    auto r = run_python(R"(
import pikepdf, sys
pdf = pikepdf.open(sys.argv[1])
pages = {p.objgen: i for i, p in enumerate(pdf.pages, 1)}
bad = 0
count = 0
for i, page in enumerate(pdf.pages, 1):
    annots = page.obj.Annots
    count += len(annots)
    for j, a in enumerate(annots):
        if j % 4 == 0 and pages[a.Dest[0].objgen] != (i * 13 + j) % 300 + 1:
            bad += 1
        if j % 4 == 1 and str(a.A.URI) != 'http://p%d.test/' % i:
            bad += 1
print(count, bad)
)",
                        quote(path));
    EXPECT_EQ(r.output, std::to_string(kPages * kLinks) + " 0\n");
}

// The public header must compile as C99 on its own, with warnings as errors. The context is used
// only as a struct pointer, and 0 stands for a null destination word.
TEST(AnnotHeader, CompilesAsC)
{
    if (!testutil::have_tool("cc"))
        GTEST_SKIP() << "no C compiler";
    testutil::TempDir dir;
    std::string source = dir.file("use.c");
    testutil::write_file(source,
                         "#include \"pdfw_annots.h\"\n"
                         "void use(struct pdfw_context *ctx) {\n"
                         "    pdfw_set_border_style(ctx, \"dashed\", 2);\n"
                         "    pdfw_add_weblink(ctx, 0, 0, 1, 1, \"http://x.test/\");\n"
                         "    pdfw_add_locallink(ctx, 0, 0, 1, 1, 2, \"fitpage\");\n"
                         "    pdfw_add_pdflink(ctx, 0, 0, 1, 1, \"other.pdf\", 1, 0);\n"
                         "    pdfw_add_launchlink(ctx, 0, 0, 1, 1, \"notes.txt\");\n"
                         "    pdfw_write_annotations(ctx);\n"
                         "}\n");
    // The public folder alone: the interface stands without the writer's own headers.
    std::string includes = " -I" + quote(std::string(FOLIVANE_SOURCE_DIR) + "/vexil/writer/include");
    // -fsyntax-only checks the header without needing a library to link against.
    auto r = run("cc -std=c99 -Wall -Werror -fsyntax-only" + includes + " " + quote(source));
    EXPECT_EQ(r.exit_code, 0) << r.output;
}

}  // namespace
