// The pdfwrite device on generated packages, checked with Poppler and qpdf.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "reference_compare.h"
#include "rendak_test_util.h"

namespace {

using rendak_test::convert;
using rendak_test::run_command;
using rendak_test::TempDir;

struct PageSize {
    double w, h;
};

// Runs pdfinfo over pages 1 to `pages` and collects the width and height from each "Page N size: W
// x H pts" line, in page order. A failed run or a short listing gives fewer entries, so callers
// check the count before they index.
std::vector<PageSize> page_sizes(const std::string &pdf, int pages)
{
    auto r = run_command({"pdfinfo", "-f", "1", "-l", std::to_string(pages), pdf});
    std::vector<PageSize> sizes;
    std::regex re(R"(Page\s+\d+\s+size:\s+([0-9.]+) x ([0-9.]+) pts)");
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), re), end; it != end; ++it)
        sizes.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
    return sizes;
}

// Returns the number after "Pages:" in pdfinfo's output, or -1 when pdfinfo fails or prints no
// such line. A missing or unreadable PDF then fails an equality check on the count instead of
// throwing from std::stoi.
int page_count(const std::string &pdf)
{
    auto r = run_command({"pdfinfo", pdf});
    std::smatch m;
    if (r.status != 0 || !std::regex_search(r.out, m, std::regex(R"(Pages:\s+(\d+))")))
        return -1;
    return std::stoi(m[1]);
}

// pdftotext writes the one page to standard output ("-"). Its status is not checked, so a failure
// shows up as empty text and the caller's find fails.
std::string page_text(const std::string &pdf, int page)
{
    auto r = run_command({"pdftotext", "-f", std::to_string(page), "-l", std::to_string(page), pdf, "-"});
    return r.out;
}

// The parameter is the fixture kind handed to RENDAK_MAKE_FIXTURE.
class GeneratedPackages : public ::testing::TestWithParam<const char *> { };

TEST_P(GeneratedPackages, AllPagesOfAllDocumentsAtTheirSizeWithTheirText)
{
    TempDir dir;
    const std::string xps = dir.file("in.xps"), pdf = dir.file("out.pdf");
    RENDAK_MAKE_FIXTURE(GetParam(), xps);
    ASSERT_EQ(convert({"-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, xps}), 0);

    ASSERT_EQ(page_count(pdf), 3);
    // XPS units are 1/96 inch: letter 816 x 1056, landscape, A4 793.76 x 1122.56.
    auto sizes = page_sizes(pdf, 3);
    ASSERT_EQ(sizes.size(), 3u);
    // Each page size is its XPS size times 72/96 = 0.75. For example, 816 x 1056 becomes 612 x
    // 792, and A4's 793.76 x 1122.56 becomes 595.32 x 841.92.
    const PageSize expected[] = {{612, 792}, {792, 612}, {595.32, 841.92}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(sizes[i].w, expected[i].w, 0.01) << "page " << i + 1;
        EXPECT_NEAR(sizes[i].h, expected[i].h, 0.01) << "page " << i + 1;
    }
    // Page 3 holds the text of the package's second document, so all documents land in one PDF in
    // order.
    const char *texts[] = {"Hello Rendak", "Landscape page", "Second document"};
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(page_text(pdf, i + 1).find(texts[i]), std::string::npos) << "page " << i + 1;
    // A Glyphs origin of exactly -1 is drawn like any other.
    EXPECT_NE(page_text(pdf, 3).find("Edge origin"), std::string::npos);

    // qpdf exits nonzero when it finds structural damage in the file.
    auto check = run_command({"qpdf", "--check", pdf});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    // Nothing but the PDF is left in the folder.
    EXPECT_EQ(dir.list(), (std::vector<std::string> {"in.xps", "out.pdf"}));
}

// Runs the whole test once for each of the four package kinds.
INSTANTIATE_TEST_SUITE_P(Kinds, GeneratedPackages, ::testing::Values("basic", "streamed", "interleaved", "openxps"));

TEST(PdfWrite, ClassicCrossReferenceTableWithoutObjectStreams)
{
    TempDir dir;
    const std::string xps = dir.file("in.xps"), pdf = dir.file("out.pdf");
    RENDAK_MAKE_FIXTURE("basic", xps);
    ASSERT_EQ(convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, xps}), 0);
    std::string bytes = rendak_test::read_file(pdf);
    EXPECT_EQ(bytes.compare(0, 5, "%PDF-"), 0);
    // "xref" on a line of its own (the PDF writer ends its lines with a
    // carriage return, cairo with a line feed).
    bool table = false;
    // Tries all four pairings of carriage return and line feed around "xref", so the check holds
    // whichever line end the writer used.
    for (const char *eol : {"\n", "\r"})
        for (const char *eol2 : {"\n", "\r"})
            table = table || bytes.find(std::string(eol) + "xref" + eol2) != std::string::npos;
    EXPECT_TRUE(table);
    EXPECT_NE(bytes.find("trailer"), std::string::npos);
    // Neither an object stream nor a cross-reference stream may appear.
    EXPECT_EQ(bytes.find("/ObjStm"), std::string::npos);
    EXPECT_EQ(bytes.find("/XRef"), std::string::npos);
    // qpdf agrees: the file's cross-reference is a table.
    auto r = run_command({"qpdf", "--show-xref", pdf});
    EXPECT_EQ(r.status, 0);
    // With a plain table, every entry qpdf lists is "uncompressed" with a byte offset, and none is
    // "compressed" (that is, inside an object stream).
    EXPECT_NE(r.out.find(": uncompressed; offset ="), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(": compressed;"), std::string::npos) << r.out;
}

TEST(PdfWrite, ReplacesAnExistingFile)
{
    TempDir dir;
    const std::string xps = dir.file("in.xps"), pdf = dir.file("out.pdf");
    RENDAK_MAKE_FIXTURE("plain", xps);
    // The old file is not a PDF, so a page count of 1 shows that the file was written over, not
    // appended to.
    rendak_test::write_file(pdf, "old contents that are not a PDF");
    ASSERT_EQ(convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, xps}), 0);
    EXPECT_EQ(page_count(pdf), 1);
}

TEST(PdfWrite, FailureLeavesAnExistingFileAndNothingElse)
{
    TempDir dir;
    const std::string xps = dir.file("in.xps"), pdf = dir.file("out.pdf");
    // The conversion of this fixture fails. The old output must survive byte for byte, and no
    // partial or temporary file may remain beside it.
    RENDAK_MAKE_FIXTURE("badcrc", xps);
    rendak_test::write_file(pdf, "old");
    EXPECT_NE(convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, xps}), 0);
    EXPECT_EQ(rendak_test::read_file(pdf), "old");
    EXPECT_EQ(dir.list(), (std::vector<std::string> {"in.xps", "out.pdf"}));
}

TEST(PdfWrite, OutputIntoAMissingFolderFails)
{
    TempDir dir;
    const std::string xps = dir.file("in.xps");
    RENDAK_MAKE_FIXTURE("plain", xps);
    // The missing folder is not created, so the directory still holds only the input.
    EXPECT_NE(convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + dir.file("no/such/out.pdf"), xps}), 0);
    EXPECT_EQ(dir.list(), (std::vector<std::string> {"in.xps"}));
}

TEST(PdfWrite, OutputNameIsTakenLiterally)
{
    TempDir dir;
    const std::string xps = dir.file("in.xps");
    RENDAK_MAKE_FIXTURE("plain", xps);
    // "%d" and "%s" are not expanded as page or format templates. The file exists under exactly
    // this name.
    ASSERT_EQ(convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + dir.file("50%d %s.pdf"), xps}), 0);
    EXPECT_TRUE(rendak_test::file_exists(dir.file("50%d %s.pdf")));
}

TEST(PdfWrite, PrintsNothingOnStandardOutput)
{
    TempDir dir;
    const std::string xps = dir.file("in.xps"), pdf = dir.file("out.pdf");
    RENDAK_MAKE_FIXTURE("basic", xps);
    // Standard output must stay empty both when conversion succeeds and when it fails, though a
    // failure must print something on standard error.
    auto ok = run_command({RENDAK_TOOL_PATH, "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, "-sOwnerPassword=hunter2",
                           "-sUserPassword=swordfish", xps});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, "");
    auto bad = run_command({RENDAK_TOOL_PATH, "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, "-sOwnerPassword=hunter2",
                            "-sUserPassword=swordfish", dir.file("missing.xps")});
    EXPECT_NE(bad.status, 0);
    EXPECT_EQ(bad.out, "");
    EXPECT_FALSE(bad.err.empty());
    // Neither password given on the command line may be echoed in any error text.
    for (const std::string &s : {ok.err, bad.err}) {
        EXPECT_EQ(s.find("hunter2"), std::string::npos);
        EXPECT_EQ(s.find("swordfish"), std::string::npos);
    }
}

TEST(PdfWrite, EachPageHasItsOwnResources)
{
    TempDir dir;
    const std::string xps = dir.file("in.xps"), pdf = dir.file("out.pdf");
    RENDAK_MAKE_FIXTURE("reskeys", xps);
    ASSERT_EQ(convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, xps}), 0);
    // Poppler draws page 2 blue, not page 1's red.
    auto r = run_command({"pdftoppm", "-f", "2", "-l", "2", "-r", "10", pdf});
    ASSERT_EQ(r.status, 0);
    ASSERT_GE(r.out.size(), 3u);
    EXPECT_EQ(r.out.substr(r.out.size() - 3), std::string("\x00\x00\xFF", 3));
}

// The parameter is the value given to RENDAK_THREADS for the conversion.
class LargeDocuments : public ::testing::TestWithParam<const char *> { };

TEST_P(LargeDocuments, PagesDrawnInRunsStayInOrder)
{
    TempDir dir;
    const std::string xps = dir.file("in.xps"), pdf = dir.file("out.pdf");
    RENDAK_MAKE_FIXTURE("many", xps);
    // The variable is saved and restored before the ASSERT below, so a failed conversion cannot
    // leave it changed for later tests in the same process.
    const char *old = std::getenv("RENDAK_THREADS");
    const std::string saved = old != nullptr ? old : "";
    setenv("RENDAK_THREADS", GetParam(), 1);
    // Encryption with a 40-bit key is checked at the end as revision 3 in qpdf's report.
    const int rc = convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, "-sOwnerPassword=o", "-dKeyLength=40", xps});
    if (old != nullptr)
        setenv("RENDAK_THREADS", saved.c_str(), 1);
    else
        unsetenv("RENDAK_THREADS");
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(page_count(pdf), 12);
    auto sizes = page_sizes(pdf, 12);
    ASSERT_EQ(sizes.size(), 12u);
    for (int p = 1; p <= 12; ++p) {
        const std::string text = page_text(pdf, p);
        // The trailing newline keeps "Page 1" from matching the text of page 10, whose line is
        // "Page 10\n".
        EXPECT_NE(text.find("Page " + std::to_string(p) + "\n"), std::string::npos) << "page " << p << ": " << text;
        // Odd pages are 612 points wide and even ones 792, so a page drawn out of order also shows
        // up in its width.
        EXPECT_NEAR(sizes[p - 1].w, p % 2 ? 612 : 792, 0.01) << "page " << p;
    }
    auto check = run_command({"qpdf", "--check", pdf});
    EXPECT_EQ(check.status, 0) << check.out;
    auto show = run_command({"qpdf", "--show-encryption", pdf});
    EXPECT_NE(show.out.find("R = 3"), std::string::npos);
}

// Draws the twelve pages with one, three and eight threads.
INSTANTIATE_TEST_SUITE_P(Threads, LargeDocuments, ::testing::Values("1", "3", "8"));

}  // namespace

// JPEG images go into the PDF as they are (DCTDecode, the part's own
// bytes), each once however often and however cut it is shown (also tiled,
// flipped and half transparent), and the pages look as rendak draws them.
TEST(PdfWrite, JpegImagesAreCopiedThrough)
{
    TempDir dir;
    const std::string xps = dir.file("in.xps"), pdf = dir.file("out.pdf");
    RENDAK_MAKE_FIXTURE("jpegimages", xps);
    ASSERT_EQ(convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, xps}), 0);
    auto check = run_command({"qpdf", "--check", pdf});
    EXPECT_EQ(check.status, 0) << check.out;

    // Every image XObject, also inside forms: object number, filters (a name
    // or an array of them) and the package part whose bytes its stream holds
    // as they are.
    static const char kScript[] = R"(
import sys, zipfile, pikepdf
z = zipfile.ZipFile(sys.argv[2])
parts = {n: z.read(n) for n in ("Resources/photo.jpg", "Resources/grey.jpg")}
seen = set()
def walk(res):
    if "/Pattern" in res:
        patterns = res["/Pattern"]
        for key in list(patterns.keys()):
            if "/Resources" in patterns[key]:
                walk(patterns[key].Resources)
    if "/XObject" not in res:
        return
    xobjects = res["/XObject"]
    for key in list(xobjects.keys()):
        x = xobjects[key]
        if x.objgen in seen:
            continue
        seen.add(x.objgen)
        if x.Subtype == "/Image":
            raw = x.read_raw_bytes()
            name = [n for n, b in parts.items() if b == raw]
            f = x.Filter
            filters = "+".join(str(v) for v in f) if isinstance(f, pikepdf.Array) else str(f)
            print(x.objgen[0], filters, name[0] if name else "-")
        elif "/Resources" in x:
            walk(x.Resources)
pdf = pikepdf.open(sys.argv[1])
for page in pdf.pages:
    walk(page.Resources)
)";
    // The script receives the PDF as argv[1] and the XPS package, opened as a zip, as argv[2]. It
    // walks each page's resources down into patterns and forms, counting each image object once by
    // its object number.
    auto r = run_command({"/usr/bin/python3", "-c", kScript, pdf, xps});
    ASSERT_EQ(r.status, 0) << r.err;
    // Each line reads "object filters part", where "-" marks a stream whose raw bytes match
    // neither part.
    std::regex line(R"((\d+) (\S+) (\S+)\n)");
    std::vector<std::string> filters, sources;
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), line), end; it != end; ++it) {
        filters.push_back((*it)[2]);
        sources.push_back((*it)[3]);
    }
    // Exactly two image objects must exist, each with DCTDecode alone. A chain of filters would
    // print joined by "+" and fail this check.
    EXPECT_EQ(filters, (std::vector<std::string> {"/DCTDecode", "/DCTDecode"})) << r.out;
    // Sorted because object order is arbitrary. Each part must match one image's raw bytes
    // exactly.
    std::sort(sources.begin(), sources.end());
    EXPECT_EQ(sources, (std::vector<std::string> {"Resources/grey.jpg", "Resources/photo.jpg"})) << r.out;

    // The whole image and the piece of it sit where rendak draws them.
    if (!rendak_test::have_program("mutool"))
        GTEST_SKIP() << "mutool not installed: drawing not compared";
    // rendak draws the same package at 96 dpi to page1.bmp and page2.bmp, and mutool draws the PDF
    // at that resolution, so the rasters compare pixel for pixel.
    ASSERT_EQ(convert({"-sDEVICE=bmp16m", "-r96", "-sOutputFile=" + dir.file("page%d.bmp"), xps}), 0);
    for (int page = 1; page <= 2; ++page) {
        const std::string ppm = dir.file("page" + std::to_string(page) + ".ppm");
        auto draw = run_command({"mutool", "draw", "-q", "-r", "96", "-o", ppm, pdf, std::to_string(page)});
        ASSERT_EQ(draw.status, 0) << draw.err;
        rendak_test::Raster drawn, pdf_page;
        ASSERT_TRUE(rendak_test::read_bmp24(dir.file("page" + std::to_string(page) + ".bmp"), drawn));
        ASSERT_TRUE(rendak_test::read_ppm(ppm, pdf_page));
        // Fewer than 1% of pixels may differ between rendak's bitmap and mutool's drawing of the
        // PDF.
        EXPECT_LT(rendak_test::differing_percent(drawn, pdf_page), 1.0) << "page " << page;
    }
}
