// What a stamp adds to a file: the bytes per page, the form of the added
// content sections, shared resource objects written once, and pages that
// draw exactly as the same drawing and stamp written into a new document.
#include <gtest/gtest.h>

#include "test_util.h"
#include "update_test_util.h"

#include "api/pdf_document.h"
#include "api/pdf_page.h"

#include "pdfw.h"
#include "api/document_state.h"

#include <regex>
#include <string>

using testutil::quote;
using testutil::run;

namespace {

using namespace vexil;

const int kPages = 200;

// The drawing of page p: a grey square that changes with p and a frame.
void drawPage(pdfw_context *ctx, int p)
{
    // The fill grey follows the last digit of p, so page 13 sets "0.3 g"; the square is then
    // filled with "re f" and the frame stroked with "re S" at line width 2.
    pdfw_printf(ctx, "0.%d g 72 576 144 144 re f ", p % 10);
    pdfw_puts(ctx, "2 w 36 36 540 720 re S ");
}

StampDescriptor plainStamp()
{
    StampDescriptor s;
    // The descriptor fields take non-const char pointers, so the literals are cast; this holds
    // only while nothing writes through them.
    s.fontName = const_cast<char *>("Helvetica");
    s.text = const_cast<char *>("CONFIDENTIAL");
    s.fontSize = 24;
    s.x = s.y = STAMP_POS_TOP_LEFT;
    return s;
}

// pages pages of the drawing; with stamped, each with the stamp drawn after it.
bool writeDocument(const std::string &path, int pages, bool stamped)
{
    // A null context means the file could not be started, reported as false.
    pdfw_context *ctx = pdfw_new_document(path.c_str(), 14);
    if (!ctx)
        return false;
    resetLayoutDefaults(ctx, 0);
    for (int p = 1; p <= pages; ++p) {
        // 612 by 792 points is a US Letter page.
        beginLayoutPage(ctx, 612, 792, 0);
        drawPage(ctx, p);
        if (stamped) {
            StampDescriptor s = plainStamp();
            // In the reference document the stamp is drawn into the same page content right after
            // the drawing, which is what the stamped update must reproduce.
            drawTextStamp(ctx, &s);
        }
        pdfw_end_page(ctx);
    }
    pdfw_close(ctx);
    return true;
}

bool stampEveryPage(const std::string &path)
{
    PdfDocument doc;
    // Only a return of 1 counts as opened.
    if (doc.open(path.c_str(), nullptr, nullptr, nullptr, 0) != 1)
        return false;
    // Pages are numbered from 1, and each gets its own fresh PdfPage carrying one stamp.
    for (int n = 1; n <= doc.getPageCount(); ++n) {
        PdfPage page;
        StampDescriptor s = plainStamp();
        page.addTextStamp(&s);
        if (doc.applyPage(&page, 1, n) != 1)
            return false;
    }
    // Only a close returning 1 counts as success.
    return doc.close() == 1;
}

size_t count(const std::string &text, const std::regex &pattern)
{
    // Counts non-overlapping matches; "q Q q" searched for "q" gives 2.
    return static_cast<size_t>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()));
}

}  // namespace

TEST(UpdateGrowth, PlainStampAddsUnderSixHundredBytesPerPage)
{
    testutil::TempDir dir;
    std::string path = dir.file("pages.pdf");
    ASSERT_TRUE(writeDocument(path, kPages, false));
    std::string prior = testutil::read_file(path);
    ASSERT_TRUE(stampEveryPage(path));
    std::string updated = testutil::read_file(path);
    ASSERT_GT(updated.size(), prior.size());
    // The update must append only, leaving the prior bytes as an unchanged prefix.
    ASSERT_EQ(updated.compare(0, prior.size(), prior), 0);
    // For example, 100000 appended bytes over 200 pages gives 500 per page, which passes.
    double perPage = static_cast<double>(updated.size() - prior.size()) / kPages;
    EXPECT_LE(perPage, 600.0);

    // Per page: "q " and "Q " stored as they are, and the stamp; every
    // length stands in its stream's dictionary; nothing is left empty.
    std::string tail = updated.substr(prior.size());
    // "q " is two bytes, so the stored length is 2. The carriage return before endstream lies
    // outside that length.
    EXPECT_EQ(count(tail, std::regex("<</Length 2>> stream\r\nq \rendstream")), static_cast<size_t>(kPages));
    EXPECT_EQ(count(tail, std::regex("<</Length 2>> stream\r\nQ \rendstream")), static_cast<size_t>(kPages));
    // Three new streams per page: the "q " stream, the "Q " stream and the stamp.
    EXPECT_EQ(count(tail, std::regex(" stream\r\n")), static_cast<size_t>(3 * kPages));
    // A length given as an indirect reference would need an extra object per stream, so none may
    // appear.
    EXPECT_EQ(count(tail, std::regex("/Length \\d+ \\d+ R")), 0u);
    // The expected output is "[4] [b'q Q ']": every page has four content streams, and entries 0
    // and 2 join to "q Q ". This places the old drawing at index 1 inside a saved graphics state,
    // so its state cannot reach the stamp at index 3.
    std::string script = "import sys, pikepdf\n"
                         "pdf = pikepdf.open(sys.argv[1])\n"
                         "print(sorted({len(p.obj.Contents) for p in pdf.pages}),\n"
                         "      sorted({bytes(p.obj.Contents[0].read_bytes()) + bytes(p.obj.Contents[2].read_bytes()) "
                         "for p in pdf.pages}))\n";
    auto seen = testutil::check_with_qpdf_and_pikepdf(path, script);
    EXPECT_EQ(seen.qpdf.exit_code, 0) << seen.qpdf.output;
    EXPECT_EQ(seen.pikepdf, "[4] [b'q Q ']\n");
}

TEST(UpdateGrowth, StampedPagesDrawAsTheSameStampInANewDocument)
{
    // Rendering needs mutool, so without it the test is skipped rather than failed.
    if (!testutil::have_tool("mutool"))
        GTEST_SKIP() << "mutool missing";
    testutil::TempDir dir;
    std::string path = dir.file("pages.pdf"), reference = dir.file("reference.pdf");
    ASSERT_TRUE(writeDocument(path, 3, false));
    ASSERT_TRUE(writeDocument(reference, 3, true));
    ASSERT_TRUE(stampEveryPage(path));
    for (int n = 1; n <= 3; ++n) {
        std::string a = dir.file("a" + std::to_string(n) + ".ppm"), b = dir.file("b" + std::to_string(n) + ".ppm");
        // Each page is rendered at 72 dpi to its own image, one for the updated file and one for
        // the reference.
        ASSERT_EQ(run("mutool draw -q -r 72 -o " + quote(a) + " " + quote(path) + " " + std::to_string(n)).exit_code,
                  0);
        ASSERT_EQ(
            run("mutool draw -q -r 72 -o " + quote(b) + " " + quote(reference) + " " + std::to_string(n)).exit_code, 0);
        std::string pa = testutil::read_file(a), pb = testutil::read_file(b);
        // A render that is nearly empty would make two failed drawings compare equal, so some real
        // image data is required first.
        ASSERT_GT(pa.size(), 1000u);
        EXPECT_TRUE(pa == pb) << "page " << n << " draws differently";
    }
    // This extracts only page 2, printed to standard output via "-".
    auto text = run("pdftotext -f 2 -l 2 " + quote(path) + " -");
    EXPECT_NE(text.output.find("CONFIDENTIAL"), std::string::npos) << text.output;
}

// Resource objects that every page shares (a procedure-set array, a font
// dictionary) are written once by the update, not once per page.
TEST(UpdateGrowth, SharedResourceObjectsWrittenOnce)
{
    testutil::TempDir dir;
    std::string path = dir.file("shared.pdf");
    // Twelve pages share one font dictionary and one procedure-set array. Object streams are
    // disabled so each object appears as plain "N 0 obj" text, and the script prints the two
    // object numbers.
    std::string make =
        "import sys, pikepdf\n"
        "from pikepdf import Name, Dictionary, Array\n"
        "pdf = pikepdf.new()\n"
        "font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Courier))\n"
        "fonts = pdf.make_indirect(Dictionary(F1=font))\n"
        "procset = pdf.make_indirect(Array([Name.PDF]))\n"
        "for i in range(12):\n"
        "    pdf.pages.append(pikepdf.Page(Dictionary(Type=Name.Page, MediaBox=[0, 0, 300, 300],\n"
        "        Resources=Dictionary(Font=fonts, ProcSet=procset),\n"
        "        Contents=pdf.make_stream(b'BT /F1 12 Tf 20 20 Td (page text) Tj ET'))))\n"
        "pdf.save(sys.argv[1], object_stream_mode=pikepdf.ObjectStreamMode.disable)\n"
        "print(fonts.objgen[0], procset.objgen[0])\n";
    auto made = run(std::string(testutil::python()) + " -c " + quote(make) + " " + quote(path));
    ASSERT_EQ(made.exit_code, 0) << made.output;
    int fontsObject = 0, procsetObject = 0;
    ASSERT_EQ(sscanf(made.output.c_str(), "%d %d", &fontsObject, &procsetObject), 2);
    std::string prior = testutil::read_file(path);
    ASSERT_TRUE(stampEveryPage(path));
    std::string tail = testutil::read_file(path).substr(prior.size());
    // The leading anchor or whitespace keeps "15 0 obj" from counting when the number sought is 5.
    EXPECT_EQ(count(tail, std::regex("(^|\\s)" + std::to_string(fontsObject) + " 0 obj")), 1u);
    EXPECT_EQ(count(tail, std::regex("(^|\\s)" + std::to_string(procsetObject) + " 0 obj")), 1u);
    std::string script = "import sys, pikepdf\n"
                         "pdf = pikepdf.open(sys.argv[1])\n"
                         "p = pdf.pages[11].obj.Resources\n"
                         "print(len(p.Font.keys()), [str(x) for x in p.ProcSet])\n";
    auto seen = testutil::check_with_qpdf_and_pikepdf(path, script);
    EXPECT_EQ(seen.qpdf.exit_code, 0) << seen.qpdf.output;
    // The font dictionary now holds F1 plus the stamp's font, and /Text joins /PDF in the shared
    // array.
    EXPECT_EQ(seen.pikepdf, "2 ['/PDF', '/Text']\n");
    // The first and last pages must keep their own text and also show the stamp.
    for (int n : {1, 12}) {
        auto text = run("pdftotext -f " + std::to_string(n) + " -l " + std::to_string(n) + " " + quote(path) + " -");
        EXPECT_NE(text.output.find("page text"), std::string::npos) << text.output;
        EXPECT_NE(text.output.find("CONFIDENTIAL"), std::string::npos) << text.output;
    }
}
