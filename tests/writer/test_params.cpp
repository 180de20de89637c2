// Named parameters: the table, the numeric setter and getter, and the page
// geometry they control, checked in written files with qpdf and pikepdf.

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "pdfw_document.h"
#include "pdfw_fonts.h"
#include "pdfw_graphics.h"
#include "pdfw_info.h"
#include "pdfw_params.h"
#include "pdfw_params_internal.h"
#include "report_log.h"
#include "test_util.h"

namespace {

using Reports = std::vector<testutil::Report>;
// The reports of the contexts under test.
testutil::ReportLog g_reports;

// A document kept in memory, optionally inside its first page.
struct MemoryDoc {
    // The context under test, owned by the MemoryDoc and deleted in its destructor.
    pdfw_context *ctx;
    // An empty file name gives a document kept in memory. Reports are cleared after setup, so a
    // test sees only reports caused by its own calls.
    explicit MemoryDoc(int version = 14, bool in_page = true)
    {
        ctx = pdfw_new_document("", version);
        EXPECT_NE(ctx, nullptr);
        g_reports.attach(ctx);
        if (in_page)
            pdfw_begin_page(ctx, 612, 792, 0);
        g_reports.clear();
    }
    // The log detaches before the context is deleted, so it never holds a freed context.
    ~MemoryDoc()
    {
        g_reports.detach(ctx);
        pdfw_delete(ctx);
    }
};

// Renders reports as `{kind, "text"}` entries, so comparing two strings shows the whole list, in
// order, when a test fails.
std::string describe(const Reports &reports)
{
    std::string s;
    for (const auto &r : reports)
        s += "{" + std::to_string(r.kind) + ", \"" + r.text + "\"} ";
    return s;
}

// Passes when `qpdf --check` exits with 0; its combined output is returned for the failure
// message.
bool qpdf_check(const std::string &path, std::string *output = nullptr)
{
    auto r = testutil::run("qpdf --check " + testutil::quote(path));
    if (output)
        *output = r.output;
    return r.exit_code == 0;
}

bool have_checkers() { return testutil::have_tool("qpdf") && testutil::run_python("import pikepdf").exit_code == 0; }

}  // namespace

// The parameter table must list the names in exactly this order. Each entry has the same scope
// mask for get and set, and only the read-only names are unmodifiable. The 17 groups add up to 73
// entries, and each name's lookup must return its position.
TEST(Params, TableHoldsEveryNameInOrderWithItsMasks)
{
    struct Group {
        std::vector<const char *> names;
        int mask;
    };
    const std::vector<Group> groups = {
        {{"compress", "flush", "resourcefile", "debug", "nodebug"}, 0x3F},
        {{"compatibility"}, 0x01},
        {{"prefix", "warning", "binding", "inerror", "floatdigits", "major", "minor", "revision", "version"}, 0x3F},
        {{"pagewidth", "pageheight", "CropBox.llx", "CropBox.lly", "CropBox.urx", "CropBox.ury", "BleedBox.llx",
          "BleedBox.lly", "BleedBox.urx", "BleedBox.ury", "TrimBox.llx", "TrimBox.lly", "TrimBox.urx", "TrimBox.ury",
          "ArtBox.llx", "ArtBox.lly", "ArtBox.urx", "ArtBox.ury"},
         0x04},
        {{"FontAFM", "FontPFM", "FontOutline", "Encoding"}, 0x3F},
        {{"textx", "texty", "font", "fontsize", "leading", "textrise"}, 0x1C},
        {{"horizscaling"}, 0x1E},
        {{"textrendering"}, 0x1C},
        {{"charspacing", "wordspacing"}, 0x1E},
        {{"underline", "overline", "strikeout", "fontname", "fontencoding"}, 0x1C},
        {{"capheight", "ascender", "descender", "nativeunicode", "fontwarning"}, 0x3F},
        {{"currentx", "currenty", "fillrule"}, 0x1C},
        {{"imagewarning", "inheritgstate", "passthrough"}, 0x3F},
        {{"imagewidth", "imageheight", "resx", "resy"}, 0x3E},
        {{"openaction", "openmode", "bookmarkdest"}, 0x1E},
        {{"transition", "duration"}, 0x3F},
        {{"base"}, 0x1E},
    };
    const std::vector<std::string> read_only = {"capheight",   "ascender", "descender", "imagewidth",
                                                "imageheight", "resx",     "resy"};
    int position = 0;
    for (const auto &group : groups) {
        for (const char *name : group.names) {
            // Stops before indexing past the table if the list above is longer than the table.
            ASSERT_LT(position, PDFW_PARAM_COUNT);
            const pdfw_param_entry &e = pdfw_param_table[position];
            EXPECT_STREQ(e.name, name) << position;
            EXPECT_EQ(e.get_scope, group.mask) << name;
            EXPECT_EQ(e.set_scope, group.mask) << name;
            bool ro = std::find(read_only.begin(), read_only.end(), name) != read_only.end();
            EXPECT_EQ(e.modifiable, ro ? 0 : 1) << name;
            EXPECT_EQ(pdfw_find_parameter(name), position) << name;
            ++position;
        }
    }
    EXPECT_EQ(position, 73);
    EXPECT_EQ(PDFW_PARAM_COUNT, 73);

    // Lookup is exact and case-sensitive: a different case, a trailing space, a partial name or an
    // empty string all return -1, as does a null name.
    for (const char *unknown : {"Compress", "COMPRESS", "compress ", "", "cropbox.llx", "CropBox"})
        EXPECT_EQ(pdfw_find_parameter(unknown), -1) << unknown;
    EXPECT_EQ(pdfw_find_parameter(nullptr), -1);
}

TEST(Params, SetValueReportsTable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char *name;
        float value;
        int version;
        bool in_page;
        Reports expected;
    };
    // Each case runs in a fresh document with the given version and page state. Bad numbers (NaN,
    // infinity, 1e30) are reported by name, while out-of-range values are reported with their
    // value. CropBox passes at version 12 and reports at 11, and the other boxes report at 12 and
    // below and pass at 13. Outside a page, horizscaling (mask 0x1E) is accepted but textrise
    // (0x1C) is reported.
    const std::vector<Case> cases = {
        {"compress", 9, 14, true, {}},
        {"compress", 12, 14, true, {{9, "12"}}},
        {"compress", -1, 14, true, {{9, "-1"}}},
        {"compress", nan, 14, true, {{9, "compress"}}},
        {"compress", 1e30f, 14, true, {{9, "compress"}}},
        {"compress", -inf, 14, true, {{9, "compress"}}},
        {"floatdigits", 7, 14, true, {{9, "7"}}},
        {"floatdigits", 2.5f, 14, true, {{9, "2.5"}}},
        {"floatdigits", 3.9f, 14, true, {}},
        {"floatdigits", inf, 14, true, {{9, "floatdigits"}}},
        {"CropBox.llx", 0, 14, true, {{9, "CropBox.llx"}}},
        {"CropBox.llx", 0, 11, true, {{3, "CropBox.llx 1 2"}, {9, "CropBox.llx"}}},
        {"CropBox.ury", 10, 12, true, {}},
        {"BleedBox.ury", 5, 12, true, {{3, "BleedBox.ury 1 3"}}},
        {"ArtBox.lly", -4, 10, true, {{3, "ArtBox.lly 1 3"}, {9, "ArtBox.lly"}}},
        {"TrimBox.urx", 5, 13, true, {}},
        {"CropBox.lly", nan, 14, true, {{9, "CropBox.lly"}}},
        {"pagewidth", 20000, 14, true, {{11, "pagewidth 20000"}}},
        {"pagewidth", 2, 13, true, {{11, "pagewidth 2"}}},
        {"pageheight", 50, 12, true, {{3, "pageheight 50"}}},
        {"pageheight", 3000, 12, true, {}},
        {"pagewidth", 50, 11, true, {{3, "pagewidth 1 2"}}},
        {"pageheight", -5, 14, true, {{11, "pageheight -5"}, {9, "pageheight"}}},
        {"pagewidth", inf, 14, true, {{9, "pagewidth"}}},
        {"pagewidth", 500, 14, false, {{0, "pagewidth"}}},
        {"Compress", 1, 14, true, {{9, "Compress"}}},
        {"", 1, 14, true, {{9, "no parameter name"}}},
        {nullptr, 1, 14, true, {{9, "no parameter name"}}},
        {"flush", 1, 14, true, {{9, "flush"}}},
        {"transition", 1, 14, true, {{9, "transition"}}},
        {"capheight", 1, 14, true, {{9, "capheight"}}},
        {"compatibility", 1, 14, true, {{0, "compatibility"}, {9, "compatibility"}}},
        {"leading", 12, 14, true, {}},
        {"leading", nan, 14, true, {{9, "leading is not a number"}}},
        {"textrise", 3, 14, true, {}},
        {"textrise", 3, 14, false, {{0, "textrise"}}},
        {"horizscaling", 90, 14, false, {}},
        {"horizscaling", 0, 14, true, {{9, "horizontal scaling 0"}}},
        {"charspacing", 1, 14, true, {}},
        {"wordspacing", 1, 14, true, {}},
        {"textrendering", 1, 14, true, {}},
        {"textrendering", 7.9f, 14, true, {}},
        {"textrendering", 8, 14, true, {{11, "text rendering 8"}}},
        {"textrendering", nan, 14, true, {{9, "textrendering"}}},
        {"duration", 2.5f, 14, false, {}},
        {"duration", nan, 14, true, {{9, "duration"}}},
    };
    for (const auto &c : cases) {
        MemoryDoc doc(c.version, c.in_page);
        pdfw_set_value(doc.ctx, c.name, c.value);
        EXPECT_EQ(describe(g_reports.reports), describe(c.expected))
            << (c.name ? c.name : "(null)") << " " << c.value << " version " << c.version;
    }
}

// The reports alone do not show which values are kept, so this test reads the context's fields
// directly.
TEST(Params, SetValueStoresOrKeepsState)
{
    {
        MemoryDoc doc;
        pdfw_set_value(doc.ctx, "compress", 12);
        // 12 is rejected, so compression keeps its starting level of 6. The 3.7 below is cut to 3.
        EXPECT_EQ(doc.ctx->compression, 6);
        pdfw_set_value(doc.ctx, "compress", NAN);
        EXPECT_EQ(doc.ctx->compression, 6);
        pdfw_set_value(doc.ctx, "compress", 3.7f);
        EXPECT_EQ(doc.ctx->compression, 3);
    }
    {
        MemoryDoc doc;
        pdfw_set_value(doc.ctx, "floatdigits", 7);
        // 7 is rejected, leaving the starting value of 4. 3.9 is cut to 3, and 6 is accepted.
        EXPECT_EQ(doc.ctx->float_digits, 4);
        pdfw_set_value(doc.ctx, "floatdigits", 3.9f);
        EXPECT_EQ(doc.ctx->float_digits, 3);
        pdfw_set_value(doc.ctx, "floatdigits", 6);
        EXPECT_EQ(doc.ctx->float_digits, 6);
    }
    {
        MemoryDoc doc(11);
        pdfw_set_value(doc.ctx, "CropBox.llx", 5);
        pdfw_set_value(doc.ctx, "CropBox.llx", 0);  // reported and stored all the same
        // Boxes are indexed as [box][corner], with Crop, Bleed, Trim and Art as boxes 0 to 3, and
        // llx, lly, urx and ury as corners 0 to 3. The checks below each touch a different pair.
        EXPECT_EQ(doc.ctx->boxes[0][0], 0.0f);
        pdfw_set_value(doc.ctx, "CropBox.lly", NAN);  // not a number: not stored
        EXPECT_EQ(doc.ctx->boxes[0][1], 0.0f);
        pdfw_set_value(doc.ctx, "ArtBox.ury", 700);
        EXPECT_EQ(doc.ctx->boxes[3][3], 700.0f);
        pdfw_set_value(doc.ctx, "TrimBox.urx", 300);
        EXPECT_EQ(doc.ctx->boxes[2][2], 300.0f);
        pdfw_set_value(doc.ctx, "BleedBox.lly", 7);
        EXPECT_EQ(doc.ctx->boxes[1][1], 7.0f);
    }
    {
        MemoryDoc doc(14);
        pdfw_set_value(doc.ctx, "pagewidth", 20000);
        // 20000 is reported with kind 11 in SetValueReportsTable, yet it is stored.
        EXPECT_EQ(doc.ctx->page_width, 20000.0f);
        pdfw_set_value(doc.ctx, "pageheight", 300);
        EXPECT_EQ(doc.ctx->page_height, 300.0f);
        pdfw_set_value(doc.ctx, "duration", 1.25f);
        EXPECT_EQ(doc.ctx->duration, 1.25f);
    }
    {
        // Outside a page the level is only stored; the next page's stream uses it.
        MemoryDoc doc(14, false);
        // `highest_object` is unchanged, which shows that no new stream object is made for the
        // level outside a page.
        int streams_before = doc.ctx->highest_object;
        pdfw_set_value(doc.ctx, "compress", 0);
        EXPECT_EQ(doc.ctx->compression, 0);
        EXPECT_EQ(doc.ctx->highest_object, streams_before);
        EXPECT_TRUE(g_reports.empty()) << describe(g_reports.reports);
    }
}

TEST(Params, NullOrDeadContextDoesNothing)
{
    // With a null context, every entry point does nothing. Getters give 0, `pdfw_check_box_value`
    // hands back its input value, and `pdfw_get_image_size` gives -1.
    pdfw_set_value(nullptr, "compress", 1);
    EXPECT_EQ(pdfw_get_value(nullptr, "textx", 0), 0.0f);
    EXPECT_EQ(pdfw_get_value(nullptr, "major", 0), 0.0f);
    EXPECT_EQ(pdfw_check_box_value(nullptr, "CropBox.llx", 4.5f, 12), 4.5f);
    EXPECT_EQ(pdfw_get_image_size(nullptr, 1, 0), -1.0f);
    // A block of 0x5A bytes shaped as a context must also be left untouched: the setter does
    // nothing and the getter gives 0.
    unsigned char junk[sizeof(pdfw_context)];
    memset(junk, 0x5A, sizeof junk);
    pdfw_context *dead = reinterpret_cast<pdfw_context *>(junk);
    pdfw_set_value(dead, "compress", 1);
    EXPECT_EQ(pdfw_get_value(dead, "fontsize", 0), 0.0f);
}

TEST(Params, GetValueTable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char *name;
        float index;
        bool in_page;
        float result;
        Reports expected;
    };
    // An index on a name that takes none is reported with its value before the name's own report.
    // Font metrics with no font loaded report the index. A NaN or 1e20 index is reported as a bad
    // index and then read as -1. "texty" outside a page gives a scope report of kind 0.
    const std::vector<Case> cases = {
        {"major", 0, true, 0, {}},
        {"minor", 3, true, 0, {}},
        {"revision", 0, false, 0, {}},
        {"Compress", 0, true, 0, {{9, "Compress"}}},
        {"", 0, true, 0, {{9, "no parameter name"}}},
        {"compress", 0, true, 0, {{9, "compress"}}},
        {"compress", 1, true, 1, {{9, "1 compress"}, {9, "compress"}}},
        {"duration", 0, true, 0, {{9, "duration"}}},
        {"duration", 2.75f, true, 2, {{9, "2.75 duration"}, {9, "duration"}}},
        {"textx", 0, true, 0, {}},
        {"texty", 0, false, 0, {{0, "texty"}}},
        {"font", 0, true, -1, {{3, "no current font"}}},
        {"fontsize", 0, true, 0, {{3, "no current font"}}},
        {"leading", 0, true, 0, {}},
        {"textrise", 1, true, 0, {{9, "1 textrise"}}},
        {"charspacing", 0, true, 0, {}},
        {"wordspacing", 0, false, 0, {}},
        {"horizscaling", 0, true, 100, {}},
        {"textrendering", 0, true, 0, {}},
        {"currentx", 0, true, 0, {}},
        {"currenty", 0, true, 0, {}},
        {"capheight", 0, true, 0, {{9, "0 capheight"}}},
        {"descender", 5, true, 0, {{9, "5 descender"}}},
        {"capheight", nan, true, 0, {{9, "capheight index"}, {9, "-1 capheight"}}},
        {"imagewidth", 0, true, 0, {{9, "0 imagewidth"}}},
        {"imageheight", 127, true, 0, {{9, "127 imageheight"}}},
        {"resy", 1e20f, true, 0, {{9, "resy index"}, {9, "-1 resy"}}},
        {"resx", 0, false, 0, {{9, "0 resx"}}},
    };
    for (const auto &c : cases) {
        MemoryDoc doc(14, c.in_page);
        float result = pdfw_get_value(doc.ctx, c.name, c.index);
        EXPECT_EQ(result, c.result) << c.name << " " << c.index;
        EXPECT_EQ(describe(g_reports.reports), describe(c.expected)) << c.name << " " << c.index;
    }
}

// Only selectors 1 and 2 are valid; they read imagewidth and imageheight for the image index given
// second. Other selectors silently give -1. With no image loaded, both valid reads give 0 and
// report the index.
TEST(Params, ImageSize)
{
    MemoryDoc doc;
    EXPECT_EQ(pdfw_get_image_size(doc.ctx, 3, 0), -1.0f);
    EXPECT_EQ(pdfw_get_image_size(doc.ctx, 0, 0), -1.0f);
    EXPECT_EQ(pdfw_get_image_size(doc.ctx, -7, 2), -1.0f);
    EXPECT_TRUE(g_reports.empty()) << describe(g_reports.reports);
    EXPECT_EQ(pdfw_get_image_size(doc.ctx, 1, 0), 0.0f);
    EXPECT_EQ(pdfw_get_image_size(doc.ctx, 2, 99), 0.0f);
    EXPECT_EQ(describe(g_reports.reports), describe({{9, "0 imagewidth"}, {9, "99 imageheight"}}));
}

TEST(Params, CompressInsidePageBeginsSecondContentStream)
{
    if (!have_checkers())
        GTEST_SKIP() << "qpdf or pikepdf not available";
    testutil::TempDir dir;
    std::string path = dir.file("compress.pdf");
    pdfw_context *ctx = pdfw_new_document(path.c_str(), 14);
    ASSERT_NE(ctx, nullptr);
    g_reports.attach(ctx);
    g_reports.clear();
    pdfw_begin_page(ctx, 612, 792, 0);
    pdfw_puts(ctx, "0 0 m 100 100 l S ");
    // Changing the level inside a page ends the current content stream and begins a second one.
    // The first stream keeps Flate, while the second is written plainly at level 0, so its
    // operators can be found as raw bytes.
    pdfw_set_value(ctx, "compress", 0);
    EXPECT_EQ(ctx->stream_count, 2);
    pdfw_puts(ctx, "1 0 0 RG 0 0 m 50 50 l S ");
    pdfw_end_page(ctx);
    pdfw_close_document(ctx);
    EXPECT_TRUE(g_reports.empty()) << describe(g_reports.reports);
    pdfw_delete(ctx);

    std::string out;
    EXPECT_TRUE(qpdf_check(path, &out)) << out;
    std::string bytes = testutil::read_file(path);
    EXPECT_NE(bytes.find("1 0 0 RG 0 0 m 50 50 l S "), std::string::npos) << "second stream is stored plainly";

    // The script prints how many streams the page has, then each stream's filter and decoded
    // content, so the order and compression of both streams are checked.
    auto r = testutil::run_python(R"(
import pikepdf, sys
pdf = pikepdf.open(sys.argv[1])
contents = pdf.pages[0].obj.Contents
print(len(contents))
for s in contents:
    print(str(s.get('/Filter', 'none')), s.read_bytes().decode())
)",
                                  testutil::quote(path));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output, "2\n/FlateDecode 0 0 m 100 100 l S \nnone 1 0 0 RG 0 0 m 50 50 l S \n");
}

TEST(Params, PageGeometryTransitionAndDurationReadBack)
{
    if (!have_checkers())
        GTEST_SKIP() << "qpdf or pikepdf not available";
    testutil::TempDir dir;
    std::string path = dir.file("geometry.pdf");
    pdfw_context *ctx = pdfw_new_document(path.c_str(), 14);
    ASSERT_NE(ctx, nullptr);
    g_reports.attach(ctx);
    g_reports.clear();

    struct Corner {
        const char *name;
        float value;
    };
    const Corner corners[] = {
        {"CropBox.llx", 10}, {"CropBox.lly", 20}, {"CropBox.urx", 500},  {"CropBox.ury", 700},
        {"BleedBox.llx", 5}, {"BleedBox.lly", 6}, {"BleedBox.urx", 505}, {"BleedBox.ury", 705.5f},
        {"TrimBox.llx", 15}, {"TrimBox.lly", 25}, {"TrimBox.urx", 495},  {"TrimBox.ury", 695},
        {"ArtBox.llx", 30},  {"ArtBox.lly", 40},  {"ArtBox.urx", 480},   {"ArtBox.ury", 680.25f},
    };
    pdfw_begin_page(ctx, 612, 792, 0);
    // pagewidth and pageheight replace the 612 by 792 given to `pdfw_begin_page`, so the first
    // MediaBox reads 600 by 800.
    pdfw_set_value(ctx, "pagewidth", 600);
    pdfw_set_value(ctx, "pageheight", 800);
    for (const auto &c : corners)
        pdfw_set_value(ctx, c.name, c.value);
    ctx->rotation = 90;
    ctx->transition = 1;  // Split
    pdfw_set_value(ctx, "duration", 2.5f);
    pdfw_end_page(ctx);
    // Transition and duration are document-wide: the next page carries them too.
    ctx->rotation = 0;
    pdfw_begin_page(ctx, 612, 792, 0);
    ctx->transition = 7;
    pdfw_end_page(ctx);
    pdfw_close_document(ctx);
    EXPECT_TRUE(g_reports.empty()) << describe(g_reports.reports);
    pdfw_delete(ctx);

    std::string out;
    EXPECT_TRUE(qpdf_check(path, &out)) << out;
    std::string bytes = testutil::read_file(path);
    // Checks the exact bytes written for the page's duration and transition entries, not only
    // their parsed values.
    EXPECT_NE(bytes.find("/Dur 2.500000 /Trans <</S/Split>> "), std::string::npos);

    auto r = testutil::run_python(R"(
import pikepdf, sys
pdf = pikepdf.open(sys.argv[1])
for p in pdf.pages:
    o = p.obj
    boxes = [ [float(x) for x in o.get(k, [])] for k in ('/MediaBox', '/CropBox', '/BleedBox', '/TrimBox', '/ArtBox')]
    print(boxes, int(o.get('/Rotate', 0)), float(o.get('/Dur', 0)), str(o.Trans.S) if '/Trans' in o else '-')
)",
                                  testutil::quote(path));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // The second page has no Crop, Bleed, Trim or Art box, and its rotation is 0. It still carries
    // a duration of 2.5, and transition 7 is written as /R.
    EXPECT_EQ(r.output,
              "[[0.0, 0.0, 600.0, 800.0], [10.0, 20.0, 500.0, 700.0], [5.0, 6.0, 505.0, 705.5], "
              "[15.0, 25.0, 495.0, 695.0], [30.0, 40.0, 480.0, 680.25]] 90 2.5 /Split\n"
              "[[0.0, 0.0, 612.0, 792.0], [], [], [], []] 0 2.5 /R\n");
}

TEST(Params, FontReadOutsFromTheFontTable)
{
    MemoryDoc doc;
    int helvetica = pdfw_findfont(doc.ctx, "Helvetica", "winansi", 0);
    int times = pdfw_findfont(doc.ctx, "Times-Roman", "winansi", 0);
    ASSERT_GE(helvetica, 0);
    ASSERT_GE(times, 0);
    g_reports.clear();
    struct Case {
        const char *name;
        int font;
        float want;
    } cases[] = {
        {"capheight", helvetica, 0.718f}, {"ascender", helvetica, 0.718f}, {"descender", helvetica, -0.207f},
        {"capheight", times, 0.662f},     {"ascender", times, 0.683f},     {"descender", times, -0.217f},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(pdfw_get_value(doc.ctx, c.name, static_cast<float>(c.font)), c.want, 1e-6) << c.name;
    EXPECT_EQ(describe(g_reports.reports), "");
    // 7 is not a handle from `pdfw_findfont` here, so the read gives 0 and reports the index.
    EXPECT_EQ(pdfw_get_value(doc.ctx, "capheight", 7), 0);
    EXPECT_EQ(describe(g_reports.reports), describe({{9, "7 capheight"}}));
}

TEST(Params, CurrentPointFollowsThePath)
{
    MemoryDoc doc;
    pdfw_move_to(doc.ctx, 12.5f, 40);
    pdfw_line_to(doc.ctx, 100, 200.25f);
    // Inside a path the read-out is outside its scopes: reported, and still given.
    EXPECT_FLOAT_EQ(pdfw_get_value(doc.ctx, "currentx", 0), 100);
    EXPECT_FLOAT_EQ(pdfw_get_value(doc.ctx, "currenty", 0), 200.25f);
    // Each read inside the path gives one scope report of kind 0, in the order the reads were
    // made.
    EXPECT_EQ(describe(g_reports.reports), describe({{0, "currentx"}, {0, "currenty"}}));
    g_reports.clear();
    pdfw_stroke(doc.ctx);  // leaving the path resets the point
    EXPECT_FLOAT_EQ(pdfw_get_value(doc.ctx, "currentx", 0), 0);
    EXPECT_FLOAT_EQ(pdfw_get_value(doc.ctx, "currenty", 0), 0);
    EXPECT_EQ(describe(g_reports.reports), "");
}
