// Page items drawn on the pages of an existing file that refer to other
// pages or make new ones: every page of the update's page tree is written.
#include <gtest/gtest.h>

#include <string>

#include "api/pdf_document.h"
#include "stamp_test_util.h"
#include "api/document_state.h"

namespace {

using namespace stamptest;

// A document of `pages` pages, each showing "Old page N".
std::string writeDocument(const testutil::TempDir &dir, int pages)
{
    std::string path = dir.file("source.pdf");
    pdfw_context *ctx = pdfw_new_document(path.c_str(), 14);
    if (!ctx)
        return path;
    resetLayoutDefaults(ctx, 0);
    for (int p = 1; p <= pages; ++p) {
        beginLayoutPage(ctx, 400, 400, 0);
        std::string text = "Old page " + std::to_string(p);
        StampDescriptor own;
        own.fontName = const_cast<char *>("Helvetica");
        own.text = &text[0];
        own.x = own.y = STAMP_POS_CENTER;
        own.color = 0;
        drawTextStamp(ctx, &own);
        pdfw_end_page(ctx);
    }
    pdfw_close(ctx);
    return path;
}

// pikepdf's view: the page count, then per page its text-bearing contents'
// count of streams and, for a page with a link, the link's target page index.
std::string pagesAndLinks(const std::string &path)
{
    auto r = testutil::run_python("import pikepdf,sys\n"
                                  "p=pikepdf.open(sys.argv[1])\n"
                                  "print(len(p.pages))\n"
                                  "for pg in p.pages:\n"
                                  "    for a in pg.obj.get('/Annots', []):\n"
                                  "        print(p.pages.index(pikepdf.Page(a.Dest[0])) + 1)\n",
                                  quote(path));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return r.output;
}

// A link to another page drawn in an update names that page's own object,
// which stays in the page tree.
TEST(UpdateItems, LocalLinkToAnotherPageKeepsThatPage)
{
    if (!haveTools())
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    testutil::TempDir dir;
    std::string path = writeDocument(dir, 3);
    {
        PdfDocument doc;
        ASSERT_EQ(doc.open(path.c_str(), nullptr, nullptr, nullptr, 0), 1);
        PdfPage page;
        StampDescriptor s;
        s.fontName = const_cast<char *>("Times-Roman");
        s.text = const_cast<char *>("Go to page 3");
        s.linkKind = STAMP_LINK_PAGE;
        s.linkPage = 3;
        page.addTextStamp(&s);
        EXPECT_EQ(doc.applyPage(&page, 1, 1), 1);
    }
    expectQpdfClean(path);
    EXPECT_EQ(pagesAndLinks(path), "3\n3\n");
    auto text = run("pdftotext " + quote(path) + " -").output;
    for (const char *expected : {"Old page 1", "Old page 2", "Old page 3", "Go to page 3"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

// A paginated text file drawn on an existing page begins with that page and
// runs on to new pages; every one of them is written, the last one too.
TEST(UpdateItems, PaginatedTextFileWritesEveryNewPage)
{
    if (!haveTools())
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    testutil::TempDir dir;
    std::string path = writeDocument(dir, 2);
    std::string textPath = dir.file("notes.txt");
    testutil::write_file(textPath, "Part one\n\fPart two\n\fPart three\n");
    {
        PdfDocument doc;
        ASSERT_EQ(doc.open(path.c_str(), nullptr, nullptr, nullptr, 0), 1);
        PdfPage page;
        page.setGeometry(0, 400, 400, 0, 64, 64, 64, 64, 4);
        TextFileItem item;
        item.filePath = &textPath[0];
        item.fontName = const_cast<char *>("Courier");
        item.paginate = 1;
        ASSERT_EQ(page.addTextFile(&item), 1);
        EXPECT_EQ(doc.applyPage(&page, 1, 2), 1);
    }
    expectQpdfClean(path);
    EXPECT_EQ(pagesAndLinks(path), "4\n");
    auto pageText = [&](int n) {
        return run("pdftotext -f " + std::to_string(n) + " -l " + std::to_string(n) + " " + quote(path) + " -").output;
    };
    EXPECT_NE(pageText(1).find("Old page 1"), std::string::npos);
    std::string second = pageText(2);
    EXPECT_NE(second.find("Old page 2"), std::string::npos) << second;
    EXPECT_NE(second.find("Part one"), std::string::npos) << second;
    EXPECT_NE(pageText(3).find("Part two"), std::string::npos);
    EXPECT_NE(pageText(4).find("Part three"), std::string::npos);
}

}  // namespace
