// Stamps on the pages of an existing file through PdfDocument: page-number
// macros of the update, anchors on pages of every /Rotate, the page's own
// contents kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/pdf_document.h"
#include "stamp_test_util.h"

namespace {

using namespace stamptest;

TEST(StampDocument, PageNumbersAtTheBottomCentreOfTurnedPages)
{
    if (!haveTools())
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    testutil::TempDir dir;
    std::string path = dir.file("source.pdf");
    const int rotations[] = {0, 90, 180, 270};
    {
        pdfw_context *ctx = pdfw_new_document(path.c_str(), 14);
        ASSERT_NE(ctx, nullptr);
        resetLayoutDefaults(ctx, 0);
        for (int r : rotations) {
            pdfw_set_page_rotation(ctx, r);
            pdfw_begin_page(ctx, 594, 792, 0);
            StampDescriptor own;
            own.fontName = const_cast<char *>("Helvetica");
            own.text = const_cast<char *>("original");
            own.x = own.y = STAMP_POS_TOP_LEFT;
            own.color = 0;
            drawTextStamp(ctx, &own);
            pdfw_end_page(ctx);
        }
        pdfw_close(ctx);
    }
    {
        PdfDocument doc;
        ASSERT_EQ(doc.open(path.c_str(), nullptr, nullptr, nullptr, 0), 1);
        ASSERT_EQ(doc.getPageCount(), 4);
        for (int n = 1; n <= 4; ++n) {
            PdfPage page;
            StampDescriptor s;
            s.fontName = const_cast<char *>("Times-Roman");
            s.text = const_cast<char *>("Page \\p of \\c");
            s.x = s.y = STAMP_POS_BOTTOM_CENTER;
            s.fontSize = 14;
            s.color = 0x000000FF;
            page.addTextStamp(&s);
            EXPECT_EQ(doc.applyPage(&page, 1, n), 1);
        }
    }
    expectQpdfClean(path);
    auto fonts = run("pdffonts " + quote(path));
    EXPECT_NE(fonts.output.find("Times-Roman"), std::string::npos) << fonts.output;
    auto ws = words(path);
    for (int n = 1; n <= 4; ++n) {
        std::vector<Word> onPage;
        for (const auto &w : ws)
            if (w.page == n)
                onPage.push_back(w);
        ASSERT_EQ(onPage.size(), 5u) << "page " << n;
        const double W = rotations[n - 1] % 180 ? 792 : 594, H = rotations[n - 1] % 180 ? 594 : 792;
        const Word *original = nullptr, *first = nullptr, *last = nullptr;
        for (const auto &w : onPage) {
            if (w.text == "original")
                original = &w;
            if (w.text == "Page")
                first = &w;
            if (w.text == "4")
                last = &w;
        }
        ASSERT_TRUE(original && first && last) << "page " << n;
        EXPECT_NEAR(original->xMin, 1, 3) << "page " << n;
        EXPECT_NEAR(original->yMin, 1, 6) << "page " << n;  // turned blocks sit 2 points lower
        // The stamp line is centred at the bottom of the page as displayed.
        EXPECT_NEAR((first->xMin + last->xMax) / 2, W / 2, 3) << "page " << n;
        EXPECT_NEAR(last->yMax - 14 * 0.22, H - 1 - 16 + 14, 4) << "page " << n;
        std::string line;
        for (const auto &w : onPage)
            if (&w != original)
                line += (line.empty() ? "" : " ") + w.text;
        EXPECT_EQ(line, "Page " + std::to_string(n) + " of 4");
    }
}

}  // namespace
