// The interface for drawing devices (pdfw_objects.h) as a device uses it
// beside the writer's own drawing: page resources the caller composes
// merged with the writer's (both fonts of a page drawn, both XObjects),
// clashes between them reported, object numbers written twice or never
// allocated refused, and the security handler's revisions the writer
// cannot make reported.  Read back by qpdf, Poppler and MuPDF.

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "pdfw.h"
#include "pdfw_objects.h"
#include "png_maker.h"
#include "report_log.h"
#include "test_util.h"

namespace {

using testutil::quote;
using testutil::run;

const char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

bool have_readers()
{
    return testutil::have_tool("qpdf") && testutil::have_tool("pdftotext") && testutil::have_tool("mutool");
}

// The document kept in memory, as written so far.
std::string held_output(pdfw_context *ctx)
{
    size_t n = 0;
    const unsigned char *data = pdfw_output_data(ctx, &n);
    return data ? std::string(reinterpret_cast<const char *>(data), n) : std::string();
}

// The text of the page's resources object: the last "<< ... >> endobj"
// written after the page's dictionary numbers it.
std::string resources_text(const std::string &pdf)
{
    size_t at = pdf.rfind("/ProcSet");
    if (at == std::string::npos)
        return "";
    size_t open = pdf.rfind(" obj ", at);
    size_t close = pdf.find("endobj", at);
    return open == std::string::npos || close == std::string::npos ? "" : pdf.substr(open, close - open);
}

size_t occurrences(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// One page written as a drawing device writes it beside the writer's own
// drawing: text in a glyph font of the caller's and in a standard font set
// through the writer; a form XObject of the caller's and an image placed
// through the writer.
TEST(DeviceResources, WritersAndCallersEntriesOfOneKeyAreAllDrawn)
{
    if (!have_readers())
        GTEST_SKIP() << "qpdf, Poppler's tools or mutool are not installed";
    const std::string font = testutil::read_file(kFont);
    if (font.empty())
        GTEST_SKIP() << "no DejaVu Sans on this machine";
    testutil::TempDir dir;
    const std::string png = dir.file("gray.png"), pdf = dir.file("both.pdf");
    // A 4 x 4 gray PNG, every sample 0x40.
    std::string rows;
    for (int y = 0; y < 4; ++y)
        rows += std::string(1, '\0') + std::string(4, '\x40');
    testutil::write_file(
        png,
        testutil::png_of({{"IHDR", testutil::ihdr(4, 4, 8, 0)}, {"IDAT", testutil::deflated(rows)}, {"IEND", ""}}));

    testutil::ReportLog log;
    pdfw_context *ctx = pdfw_create();
    log.attach(ctx);
    ASSERT_EQ(pdfw_open_file(ctx, pdf.c_str()), 1);
    const pdfw_glyph_use glyphs[] = {{43, 'H'}, {76, 'i'}};
    const int glyph_font = pdfw_write_glyph_font(ctx, 0, reinterpret_cast<const unsigned char *>(font.data()),
                                                 font.size(), 0, "DejaVuSans", glyphs, 2);
    ASSERT_GT(glyph_font, 0);
    const std::string form_entries = "/Type /XObject /Subtype /Form /BBox [0 0 10 10] ";
    const std::string form_content = "0 0 1 rg 0 0 10 10 re f";
    const int form = pdfw_write_stream_object(ctx, 0, form_entries.data(), form_entries.size(), form_content.data(),
                                              form_content.size(), 1);
    ASSERT_GT(form, 0);

    pdfw_begin_page(ctx, 200, 200, 0);
    const std::string content = "BT /T 24 Tf 20 40 Td <002B004C> Tj ET q 3 0 0 3 150 150 cm /Form Do Q ";
    pdfw_write_page_content(ctx, content.data(), content.size());
    const int image = pdfw_open_image_file(ctx, "png", png.c_str(), "", 0);
    ASSERT_GE(image, 0);
    pdfw_place_image(ctx, image, 150, 20, 5);
    const int helvetica = pdfw_findfont(ctx, "Helvetica", "winansi", 0);
    ASSERT_GE(helvetica, 0);
    pdfw_set_font(ctx, helvetica, 20);
    pdfw_set_text_pos(ctx, 20, 120);
    pdfw_show(ctx, "Writer");
    const std::string entries =
        "/Font <</T " + std::to_string(glyph_font) + " 0 R>> /XObject <</Form " + std::to_string(form) + " 0 R>>";
    pdfw_add_page_resources(ctx, entries.data(), entries.size());
    pdfw_end_page(ctx);
    pdfw_close_document(ctx);
    EXPECT_EQ(pdfw_output_failed(ctx), 0);
    pdfw_delete(ctx);
    EXPECT_TRUE(log.empty()) << log.describe();

    const std::string bytes = testutil::read_file(pdf);
    const std::string resources = resources_text(bytes);
    EXPECT_EQ(occurrences(resources, "/Font"), 1u) << resources;
    EXPECT_EQ(occurrences(resources, "/XObject"), 1u) << resources;
    auto check = run("qpdf --check " + quote(pdf));
    EXPECT_EQ(check.exit_code, 0) << check.output;
    auto text = run("pdftotext -q " + quote(pdf) + " -");
    EXPECT_NE(text.output.find("Writer"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("Hi"), std::string::npos) << text.output;
    // Drawn: the caller's form in blue, the writer's image in gray.
    auto draw = run("mutool draw -q -r 72 -F pam -c rgb -o " + quote(dir.file("p.pam")) + " " + quote(pdf));
    ASSERT_EQ(draw.exit_code, 0) << draw.output;
    const std::string pam = testutil::read_file(dir.file("p.pam"));
    const size_t header = pam.find("ENDHDR\n");
    ASSERT_NE(header, std::string::npos);
    auto pixel = [&](int x, int y) { return pam.substr(header + 7 + (static_cast<size_t>(200 - y) * 200 + x) * 3, 3); };
    EXPECT_EQ(pixel(165, 165), std::string("\0\0\xff", 3));
    EXPECT_EQ(pixel(160, 30), std::string("\x40\x40\x40", 3));
}

// Entries given for one key in several calls, or for a key the writer
// fills: merged; the same name again with the same value changes nothing;
// a true clash is reported and marks the output incomplete.
TEST(DeviceResources, EntriesMergedAndClashesReported)
{
    struct Case {
        const char *label;
        std::vector<std::string> added;
        bool writer_text;  // the page also shows text in a font of the writer's
        bool clash;
        std::vector<std::string> written;  // parts of the resources object, each once
    } cases[] = {
        {"one key twice",
         {"/ExtGState <</G 5 0 R>>", "/ExtGState <</H 6 0 R>>"},
         false,
         false,
         {"/ExtGState", "/G 5 0 R", "/H 6 0 R"}},
        {"the same name again, spaced otherwise",
         {"/ExtGState << /G 5 0 R >>", "/ExtGState<</G 5  0 R>>"},
         false,
         false,
         {"/ExtGState", "/G 5 0 R"}},
        {"a reference twice", {"/Shading 7 0 R", "/Shading 7 0 R"}, false, false, {"/Shading 7 0 R"}},
        {"caller's font beside the writer's", {"/Font <</T 9 0 R>>"}, true, false, {"/Font", "/T 9 0 R"}},
        {"the writer's ProcSet given again", {"/ProcSet [/PDF /Text]"}, true, false, {"/ProcSet"}},
        {"one name, two values",
         {"/ExtGState <</G 5 0 R>>", "/ExtGState <</G 6 0 R>>"},
         false,
         true,
         {"/ExtGState", "/G 5 0 R"}},
        {"two references", {"/Shading 7 0 R", "/Shading 8 0 R"}, false, true, {"/Shading 7 0 R"}},
        {"a reference, then a dictionary",
         {"/Shading 7 0 R", "/Shading <</S 8 0 R>>"},
         false,
         true,
         {"/Shading 7 0 R"}},
        {"a font dictionary by reference beside the writer's fonts", {"/Font 9 0 R"}, true, true, {"/Font"}},
        {"another ProcSet", {"/ProcSet [/PDF]"}, true, true, {"/ProcSet"}},
        {"not dictionary entries", {"/ExtGState <</G 5 0 R"}, false, true, {}},
        {"a value without its key", {"<</G 5 0 R>>"}, false, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        testutil::ReportLog log;
        pdfw_context *ctx = pdfw_create();
        log.attach(ctx);
        ASSERT_EQ(pdfw_open_file(ctx, nullptr), 1);
        pdfw_begin_page(ctx, 100, 100, 0);
        for (const std::string &e : c.added)
            pdfw_add_page_resources(ctx, e.data(), e.size());
        if (c.writer_text) {
            pdfw_set_font(ctx, pdfw_findfont(ctx, "Helvetica", "winansi", 0), 12);
            pdfw_show(ctx, "x");
        }
        pdfw_end_page(ctx);
        const std::string resources = resources_text(held_output(ctx));
        EXPECT_EQ(log.count(PDFW_REPORT_ARGUMENT), c.clash ? 1 : 0) << log.describe();
        EXPECT_EQ(pdfw_output_failed(ctx), c.clash ? 1 : 0);
        for (const std::string &part : c.written)
            EXPECT_EQ(occurrences(resources, part), 1u) << part << " in " << resources;
        if (c.writer_text) {
            EXPECT_EQ(occurrences(resources, "/Font"), 1u) << resources;
        }
        pdfw_free_tables(ctx);
        pdfw_delete(ctx);
    }
}

// An object number given twice, or one never allocated, is refused: the
// object is not written a second time, the fault is reported, and the
// output is incomplete from then on, so that the file the caller closes is
// not taken for whole.
TEST(DeviceObjects, NumbersWrittenTwiceOrNeverAllocatedAreRefused)
{
    enum Call { kObject, kStream };
    struct Case {
        const char *label;
        Call call;
        int number;  // relative: 0 new, 1 the number written before, 2 allocated and free, 3 beyond, -1 negative
        int kind;  // report expected, 0 none
    } cases[] = {
        {"a new number", kObject, 0, 0},
        {"an allocated number", kObject, 2, 0},
        {"an allocated number for a stream", kStream, 2, 0},
        {"written twice", kObject, 1, PDFW_REPORT_LIMIT},
        {"a stream written twice", kStream, 1, PDFW_REPORT_LIMIT},
        {"never allocated", kObject, 3, PDFW_REPORT_ARGUMENT},
        {"a stream never allocated", kStream, 3, PDFW_REPORT_ARGUMENT},
        {"negative", kObject, -1, PDFW_REPORT_ARGUMENT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        testutil::TempDir dir;
        const std::string pdf = dir.file("objects.pdf");
        testutil::ReportLog log;
        pdfw_context *ctx = pdfw_create();
        log.attach(ctx);
        ASSERT_EQ(pdfw_open_file(ctx, pdf.c_str()), 1);
        const int first = pdfw_write_object(ctx, 0, "<</A 1>>", 8);
        ASSERT_GT(first, 0);
        const int allocated = pdfw_alloc_object_number(ctx);
        const int number = c.number == 0 ? 0
            : c.number == 1              ? first
            : c.number == 2              ? allocated
            : c.number == 3              ? allocated + 5
                                         : -4;
        pdfw_begin_page(ctx, 100, 100, 0);
        const int written = c.call == kObject ? pdfw_write_object(ctx, number, "<</B 2>>", 8)
                                              : pdfw_write_stream_object(ctx, number, "", 0, "q Q", 3, 1);
        pdfw_end_page(ctx);
        if (c.kind == 0) {
            EXPECT_GT(written, 0);
            EXPECT_TRUE(log.empty()) << log.describe();
        } else {
            EXPECT_EQ(written, 0);
            EXPECT_EQ(log.count(c.kind), 1) << log.describe();
        }
        if (c.number != 2 || c.kind != 0)
            pdfw_write_object(ctx, allocated, "<<>>", 4);
        pdfw_close_document(ctx);
        EXPECT_EQ(pdfw_output_failed(ctx), c.kind != 0 ? 1 : 0);
        pdfw_delete(ctx);
        const std::string bytes = testutil::read_file(pdf);
        // The refused file does not end as a whole one.
        const bool whole = bytes.size() > 7 && bytes.compare(bytes.size() - 7, 7, "%%EOF\r\n") == 0;
        EXPECT_EQ(whole, c.kind == 0);
        if (c.kind == 0 && testutil::have_tool("qpdf")) {
            auto check = run("qpdf --check " + quote(pdf));
            EXPECT_EQ(check.exit_code, 0) << check.output;
        }
    }
}

// Every combination of cipher, key length and revision: the ones the
// handler makes are made silently; the others are reported with the
// revision used instead, and the file opens with its password under it.
TEST(DeviceEncryption, RevisionsTheHandlerCannotMakeAreReported)
{
    struct Case {
        int mode, key, revision;
        int written;  // /R in the file
        int kind;  // report expected, 0 none
    } cases[] = {
        {PDFW_ENCRYPT_RC4, 5, 0, 2, 0},
        {PDFW_ENCRYPT_RC4, 5, 2, 2, 0},
        {PDFW_ENCRYPT_RC4, 5, 3, 3, 0},
        {PDFW_ENCRYPT_RC4, 5, 4, 2, PDFW_REPORT_ARGUMENT},
        {PDFW_ENCRYPT_RC4, 16, 2, 3, PDFW_REPORT_ARGUMENT},
        {PDFW_ENCRYPT_RC4, 16, 3, 3, 0},
        {PDFW_ENCRYPT_RC4, 16, 4, 3, PDFW_REPORT_ARGUMENT},
        {PDFW_ENCRYPT_AES, 16, 2, 4, PDFW_REPORT_ARGUMENT},
        {PDFW_ENCRYPT_AES, 16, 3, 4, PDFW_REPORT_ARGUMENT},
        {PDFW_ENCRYPT_AES, 16, 4, 4, 0},
        {PDFW_ENCRYPT_RC4, 16, 5, 3, PDFW_REPORT_ARGUMENT},
        {PDFW_ENCRYPT_RC4, 5, 1, 2, PDFW_REPORT_ARGUMENT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " key " + std::to_string(c.key) + " revision " +
                     std::to_string(c.revision));
        testutil::TempDir dir;
        const std::string pdf = dir.file("enc.pdf");
        testutil::ReportLog log;
        pdfw_context *ctx = pdfw_create();
        log.attach(ctx);
        ASSERT_EQ(pdfw_open_file(ctx, pdf.c_str()), 1);
        pdfw_set_encryption(ctx, c.mode, 4, c.key, "owner", "user");
        pdfw_set_encryption_revision(ctx, c.revision);
        if (c.kind == 0) {
            EXPECT_TRUE(log.empty()) << log.describe();
        } else {
            ASSERT_EQ(log.size(), 1u) << log.describe();
            EXPECT_EQ(log[0].kind, c.kind);
            if (c.revision >= 2 && c.revision <= 4) {
                EXPECT_NE(log[0].text.find("revision " + std::to_string(c.written) + " used"), std::string::npos)
                    << log[0].text;
            }
        }
        pdfw_begin_page(ctx, 100, 100, 0);
        pdfw_end_page(ctx);
        pdfw_close_document(ctx);
        pdfw_delete(ctx);
        const std::string bytes = testutil::read_file(pdf);
        EXPECT_NE(bytes.find("/R " + std::to_string(c.written)), std::string::npos);
        if (testutil::have_tool("qpdf")) {
            auto check = run("qpdf --check --password=user " + quote(pdf));
            EXPECT_EQ(check.exit_code, 0) << check.output;
        }
    }
}

// The keys change with the revision: once an object is written under them,
// the revision stays (reported), and the file still opens.
TEST(DeviceEncryption, RevisionAfterTheFirstObjectIsRefused)
{
    testutil::TempDir dir;
    const std::string pdf = dir.file("late.pdf");
    testutil::ReportLog log;
    pdfw_context *ctx = pdfw_create();
    log.attach(ctx);
    ASSERT_EQ(pdfw_open_file(ctx, pdf.c_str()), 1);
    pdfw_set_encryption(ctx, PDFW_ENCRYPT_RC4, 4, 5, "owner", "user");
    const std::string data = "0 0 1 rg 0 0 10 10 re f";
    ASSERT_GT(pdfw_write_stream_object(ctx, 0, "", 0, data.data(), data.size(), 1), 0);
    pdfw_set_encryption_revision(ctx, 3);
    EXPECT_EQ(log.count(PDFW_REPORT_LIMIT), 1) << log.describe();
    pdfw_begin_page(ctx, 100, 100, 0);
    pdfw_end_page(ctx);
    pdfw_close_document(ctx);
    pdfw_delete(ctx);
    const std::string bytes = testutil::read_file(pdf);
    EXPECT_NE(bytes.find("/R 2"), std::string::npos);
    if (testutil::have_tool("qpdf")) {
        auto check = run("qpdf --check --password=user " + quote(pdf));
        EXPECT_EQ(check.exit_code, 0) << check.output;
    }
}

// The writer's number text for a device's content streams, without a
// context; pdfw_format_real is the same text at the context's decimals.
TEST(DeviceNumbers, FormattedAsTheWritersOwn)
{
    struct Case {
        double value;
        int decimals;
        const char *text;
    } cases[] = {
        {0.5, 5, "0.5"},
        {612, 5, "612"},
        {-0.25, 5, "-0.25"},
        {0.123456789, 9, "0.123456789"},
        {0.1234567894, 9, "0.123456789"},
        {0.0000000004, 9, "0"},
        {-0.0000000004, 9, "0"},
        {-0.00004, 4, "0"},
        {1.999999, 5, "2"},
        {-1.999999, 5, "-2"},
        {12.34567, 4, "12.3457"},
        {40000.4, 0, "40000"},
        {0.05, 9, "0.05"},
        {1e-12, 20, "0"},
        {2.5, -3, "3"},
        {3e9, 5, "2147483647"},
        {-3e9, 5, "-2147483647"},
        {2147483646.9999, 2, "2147483647"},
        {NAN, 5, "0"},
        {INFINITY, 5, "0"},
    };
    for (const Case &c : cases) {
        char text[32];
        char *end = pdfw_format_number(text, c.value, c.decimals);
        EXPECT_EQ(std::string(text), c.text) << c.value << " to " << c.decimals;
        EXPECT_EQ(end, text + strlen(text));
    }
    pdfw_context *ctx = pdfw_create();
    for (int digits = 3; digits <= 6; ++digits) {
        pdfw_set_value(ctx, "floatdigits", static_cast<float>(digits));
        for (double v = -1000.0; v < 1000.0; v += 0.73121) {
            char a[32], b[32];
            pdfw_format_real(ctx, a, v);
            pdfw_format_number(b, fabs(v) < 0.000015 ? 0 : v, digits);
            ASSERT_EQ(std::string(a), std::string(b)) << v << " at " << digits;
        }
    }
    pdfw_delete(ctx);
}

}  // namespace
