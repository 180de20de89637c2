// What the exports write into documents: texts beyond ASCII, macros that read
// the file and its information, boxes, references and page trees of files
// made to test them.  Reached through dlopen of the shared library.
#include "export_libraries.h"
#include "test_util.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using testutil::quote;
using testutil::run;

namespace {

using export_libraries::ExtractFn;
using export_libraries::StampAndInfoFn;
using export_libraries::StampFn;

using export_libraries::BeginPageFn;
using export_libraries::CtxFn;
using export_libraries::NewDocumentFn;
using export_libraries::PutsFn;

class ContentTest : public ::testing::Test {
protected:
    static void *library;

    static void SetUpTestSuite()
    {
        if (!library)
            library = dlopen(VEXIL_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    }

    void SetUp() override
    {
        ASSERT_NE(library, nullptr) << dlerror();
        dir = fs::temp_directory_path() /
            ("vexil-content-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    template <typename F> F bind(const char *name)
    {
        F f = export_libraries::bind<F>(name);
        EXPECT_NE(f, nullptr) << name;
        return f;
    }

    // A one-page PDF written by the library's own writer.
    std::string writePdf(const fs::path &path)
    {
        auto newDocument = bind<NewDocumentFn>("pdfw_new_document");
        auto beginPage = bind<BeginPageFn>("pdfw_begin_page");
        auto puts = bind<PutsFn>("pdfw_puts");
        auto endPage = bind<CtxFn>("pdfw_end_page");
        auto closeDocument = bind<CtxFn>("pdfw_close");
        pdfw_context *ctx = newDocument(path.c_str(), 14);
        EXPECT_NE(ctx, nullptr);
        if (ctx) {
            beginPage(ctx, 612, 792, 0);
            puts(ctx, "2 w 36 36 540 720 re S ");
            endPage(ctx);
            closeDocument(ctx);
        }
        return path.string();
    }

    // A fixture of make_content_fixture.py.
    std::string fixture(const std::string &kind)
    {
        std::string path = (dir / (kind + ".pdf")).string();
        auto r = run(std::string(testutil::python()) + " " +
                     quote(std::string(FOLIVANE_SOURCE_DIR) + "/tests/exports/make_content_fixture.py") + " " +
                     quote(path) + " " + kind);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        return path;
    }

    // Stamps text at the top-left corner of every page, no information change.
    int stamp(const std::string &path, const char *text)
    {
        auto f = bind<StampFn>("PdfStamp");
        return f(path.c_str(), "", "", 1, text, 0x0000FF, 12, -1, 0, 0, 0, 0);
    }

    int extract(const std::string &source, const std::string &output, const char *range)
    {
        auto f = bind<ExtractFn>("PdfExtractPages");
        return f(source.c_str(), output.c_str(), range, 0, "", "", 0, 0);
    }

    std::string pdftotext(const std::string &path, const std::string &options = "")
    {
        auto r = run("pdftotext -enc UTF-8 " + options + " " + quote(path) + " -");
        EXPECT_EQ(r.exit_code, 0) << r.output;
        return r.output;
    }

    // qpdf --check passes without warnings (exit status 0, not 3).
    void expectQpdfClean(const std::string &path)
    {
        auto r = run("qpdf --check " + quote(path));
        EXPECT_EQ(r.exit_code, 0) << r.output;
    }

    // One field of pdfinfo's report (UTF-8), without the blanks after its colon.
    std::string infoField(const std::string &path, const std::string &key)
    {
        auto r = run("pdfinfo -enc UTF-8 " + quote(path));
        EXPECT_EQ(r.exit_code, 0) << r.output;
        size_t at = r.output.find("\n" + key + ":");
        if (r.output.compare(0, key.size() + 1, key + ":") == 0)
            at = 0;
        else if (at != std::string::npos)
            ++at;
        if (at == std::string::npos)
            return "<" + key + " missing>";
        size_t start = r.output.find_first_not_of(' ', at + key.size() + 1);
        size_t end = r.output.find('\n', start);
        return r.output.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }

    std::string python(const std::string &script, const std::string &path)
    {
        auto r = testutil::run_python(script, quote(path));
        EXPECT_EQ(r.exit_code, 0) << r.output;
        return r.output;
    }

    fs::path dir;
};

void *ContentTest::library = nullptr;

// \F and \f give the folder and the name of the file being stamped; on this
// platform only "/" separates folders, a backslash belongs to the name.
TEST_F(ContentTest, FileNameMacrosNameTheStampedFile)
{
    fs::create_directories(dir / "t");
    std::string pdf = writePdf(dir / "t" / "x\\y.pdf");
    ASSERT_EQ(stamp(pdf, "[\\F][\\f]"), 1);
    expectQpdfClean(pdf);
    std::string text = pdftotext(pdf);
    std::string expected = "[" + (dir / "t").string() + "][x\\y.pdf]";
    EXPECT_NE(text.find(expected), std::string::npos) << text << "\nexpected " << expected;
}

// A name beyond ASCII is drawn as its characters (the name is UTF-8, the
// stamp's font WinAnsiEncoding), as typed stamp text is; a character the
// encoding lacks becomes '?'.
TEST_F(ContentTest, FileNameMacrosMapNamesBeyondAscii)
{
    struct Case {
        const char *folder, *name, *expected;
    } cases[] = {
        {"Ölçü", "Ünïcødé.pdf", "[Ölçü][Ünïcødé.pdf]"},
        {"d", "€ – “q”.pdf", "[d][€ – “q”.pdf]"},
        {"d", "日本.pdf", "[d][??.pdf]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(dir / c.folder);
        std::string pdf = writePdf(dir / c.folder / c.name);
        ASSERT_EQ(stamp(pdf, "[\\F][\\f]"), 1);
        expectQpdfClean(pdf);
        std::string text = pdftotext(pdf);
        std::string expected = c.expected;
        expected.replace(1, expected.find(']') - 1, (dir / c.folder).string());
        EXPECT_NE(text.find(expected), std::string::npos) << text << "\nexpected " << expected;
    }
}

// Boxes holding -0.0 (the page's own and an inherited one) are written back
// as valid numbers by the stamp and by page copies.
TEST_F(ContentTest, NegativeZeroInBoxesStaysANumber)
{
    std::string src = fixture("negzero");
    std::string out = (dir / "out.pdf").string();
    ASSERT_EQ(extract(src, out, "1-2"), 1);
    ASSERT_EQ(stamp(src, "Stamped"), 1);
    for (const std::string &pdf : {src, out}) {
        SCOPED_TRACE(pdf);
        expectQpdfClean(pdf);
        std::string bytes = testutil::read_file(pdf);
        EXPECT_EQ(bytes.find("0.0."), std::string::npos);
        auto info = run("pdfinfo -f 1 -l 2 " + quote(pdf));
        EXPECT_NE(info.output.find("Page    1 size:  300 x 300 pts"), std::string::npos) << info.output;
        EXPECT_NE(info.output.find("Page    2 size:  200.5 x 200.5 pts"), std::string::npos) << info.output;
    }
}

// A page with its own MediaBox that inherits a CropBox keeps its displayed
// area when the stamp or a copy takes it out of its page tree, and the stamp
// lands in the displayed corner.
TEST_F(ContentTest, InheritedCropBoxIsKept)
{
    std::string src = fixture("cropinherit");
    std::string out = (dir / "out.pdf").string();
    ASSERT_EQ(extract(src, out, "1"), 1);
    ASSERT_EQ(stamp(src, "CORNER"), 1);
    for (const std::string &pdf : {src, out}) {
        SCOPED_TRACE(pdf);
        expectQpdfClean(pdf);
        EXPECT_EQ(infoField(pdf, "Page size"), "200 x 200 pts");
        EXPECT_NE(pdftotext(pdf).find("Displayed"), std::string::npos);
    }
    // The displayed box is (100, 300)-(300, 500) of a 612 x 792 media box;
    // pdftotext measures from the media box's top-left corner.
    std::string words = pdftotext(src, "-bbox");
    size_t at = words.find(">CORNER<");
    ASSERT_NE(at, std::string::npos) << words;
    size_t open = words.rfind("<word", at);
    double xMin = 0, yMin = 0;
    ASSERT_EQ(sscanf(words.c_str() + open, "<word xMin=\"%lf\" yMin=\"%lf\"", &xMin, &yMin), 2) << words;
    EXPECT_NEAR(xMin, 101, 4);
    EXPECT_NEAR(yMin, 792 - 500 + 3, 4);
}

// References to objects far beyond the source's cross-reference table (valid
// PDF, the null object) are copied as null: no slot of the number map, no
// object, whatever number they name.
TEST_F(ContentTest, CopiesWriteReferencesBeyondTheSourceAsNull)
{
    std::string src = fixture("hostileref");
    std::string out = (dir / "out.pdf").string();
    ASSERT_EQ(extract(src, out, "1"), 1);
    expectQpdfClean(out);
    EXPECT_NE(pdftotext(out).find("Hostile reference"), std::string::npos);
    std::string bytes = testutil::read_file(out);
    EXPECT_EQ(bytes.find("obj null endobj"), std::string::npos) << "an object was made for a missing one";
    EXPECT_EQ(python("import pikepdf,sys\n"
                     "p=pikepdf.open(sys.argv[1])\n"
                     "r=p.pages[0].Resources\n"
                     "print(r.get('/Foo') is None, all(x is None for x in r.Bar), len(p.objects) < 12)\n",
                     out),
              "True True True\n");
}

// A /Contents reference that a later update freed is dropped from the
// rewritten page, not written into its new contents array.
TEST_F(ContentTest, StampDropsFreedContentsReferences)
{
    std::string src = fixture("deadcontents");
    ASSERT_EQ(stamp(src, "Stamped"), 1);
    expectQpdfClean(src);
    std::string text = pdftotext(src);
    EXPECT_NE(text.find("Kept contents"), std::string::npos) << text;
    EXPECT_EQ(python("import pikepdf,sys\n"
                     "p=pikepdf.open(sys.argv[1])\n"
                     "for pg in p.pages:\n"
                     "    print(sorted(c.objgen[0] for c in pg.obj.Contents if c.objgen[0] in (6, 8)))\n",
                     src),
              "[]\n[]\n");
}

// A page tree whose /Count promises more pages than its kids hold: the
// update lists the pages that exist, never a reference to object 0.
TEST_F(ContentTest, StampWritesOnlyPagesThatExist)
{
    std::string src = fixture("countexceeds");
    size_t prior = testutil::read_file(src).size();
    ASSERT_EQ(stamp(src, "Stamped \\p of \\c"), 1);
    expectQpdfClean(src);
    std::string appended = testutil::read_file(src).substr(prior);
    EXPECT_EQ(appended.find(" 0 0 R"), std::string::npos) << appended;
    std::string text = pdftotext(src);
    EXPECT_NE(text.find("First page"), std::string::npos) << text;
    EXPECT_NE(text.find("Second page"), std::string::npos) << text;
    EXPECT_NE(text.find("Stamped 2 of 2"), std::string::npos) << text;
    EXPECT_EQ(python("import pikepdf,sys\nprint(len(pikepdf.open(sys.argv[1]).pages))\n", src), "2\n");
}

// The exports take UTF-8: information is written in PDFDocEncoding where
// every character has a code there, else as UTF-16BE; the stamp is drawn in
// WinAnsiEncoding with '?' for what it lacks, also for information strings
// that \T, \A and \S expand.  A text that begins with the bytes FE FF (not
// UTF-8) is read only up to its terminator.
TEST_F(ContentTest, TextsBeyondAsciiAsTyped)
{
    std::string pdf = writePdf(dir / "texts.pdf");
    const char *title =
        "R\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xE4\xB8\xAD\xE6\x96\x87";
    const char *author = "Zo\xC3\xAB \xC3\x86r\xC3\xB8";
    const char *subject = "Price 5 \xE2\x82\xAC";
    // Exactly the string and its terminator: a read past it is a heap overflow.
    const char feff[] = "\xFE\xFF"
                        "abc";
    std::unique_ptr<char[]> keywords(new char[sizeof feff]);
    memcpy(keywords.get(), feff, sizeof feff);
    auto f = bind<StampAndInfoFn>("PdfStampAndInfo");
    ASSERT_EQ(f(pdf.c_str(), "", "", 1,
                "DRAFT \xC3\xBCn\xC3\xAF"
                "code \xE2\x82\xAC [\\T] [\\A]",
                0, 14, -1, 0, 0, 0, 0, title, author, subject, keywords.get(), nullptr, nullptr),
              1);
    expectQpdfClean(pdf);
    EXPECT_EQ(infoField(pdf, "Title"), title);
    EXPECT_EQ(infoField(pdf, "Author"), author);
    EXPECT_EQ(infoField(pdf, "Subject"), subject);
    EXPECT_EQ(infoField(pdf, "Keywords"),
              "\xC3\xBE\xC3\xBF"
              "abc");
    // Stored bytes: PDFDocEncoding where it fits, UTF-16BE otherwise.
    EXPECT_EQ(python("import pikepdf,sys\n"
                     "d=pikepdf.open(sys.argv[1]).docinfo\n"
                     "for k in ('/Author','/Subject','/Title','/Keywords'):\n"
                     "    print(bytes(d[k])[:4].hex())\n",
                     pdf),
              "5a6feb20\n50726963\nfeff0052\nfeff00fe\n");
    std::string text = pdftotext(pdf);
    EXPECT_NE(text.find("DRAFT \xC3\xBCn\xC3\xAF"
                        "code \xE2\x82\xAC"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[R\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC ????? ??] [" + std::string(author) + "]"),
              std::string::npos)
        << text;
}

// Information strings kept in the file as UTF-16BE are expanded by the
// stamp's macros as text, not as the bytes the writer keeps them in.
TEST_F(ContentTest, MacrosExpandUtf16InformationAsText)
{
    std::string src = (dir / "fixture.pdf").string();
    auto r = run(std::string(testutil::python()) + " " +
                 quote(std::string(FOLIVANE_SOURCE_DIR) + "/tests/api/make_update_fixture.py") + " " + quote(src) +
                 " plain");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    ASSERT_EQ(stamp(src, "<\\S>"), 1);
    expectQpdfClean(src);
    std::string text = pdftotext(src);
    EXPECT_NE(text.find("<?mega>"), std::string::npos) << text;
}

}  // namespace
