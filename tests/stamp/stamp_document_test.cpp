// Stamps on the pages of an existing file through PdfDocument: page-number
// macros of the update, anchors on pages of every /Rotate, the page's own
// contents kept.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "api/pdf_document.h"
#include "stamp_test_util.h"
#include "api/document_state.h"

namespace {

using namespace stamptest;

TEST(StampDocument, PageNumbersAtTheBottomCentreOfTurnedPages)
{
    if (!haveTools())
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    testutil::TempDir dir;
    std::string path = dir.file("source.pdf");
    // Every /Rotate value gets its own page in the source.
    const int rotations[] = {0, 90, 180, 270};
    {
        pdfw_context *ctx = pdfw_new_document(path.c_str(), 14);
        ASSERT_NE(ctx, nullptr);
        resetLayoutDefaults(ctx, 0);
        for (int r : rotations) {
            // Set before beginLayoutPage so that the page begun next carries this rotation.
            pdfw_set_page_rotation(ctx, r);
            beginLayoutPage(ctx, 594, 792, 0);
            StampDescriptor own;
            own.fontName = const_cast<char *>("Helvetica");
            own.text = const_cast<char *>("original");
            own.x = own.y = STAMP_POS_TOP_LEFT;
            own.color = 0;
            // Each page gets its own "original" text at the top-left corner, to check that
            // stamping keeps the page's contents.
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
            // Stamps page n of the opened file, with the macros giving each page's own number and
            // the count.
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
        // Five words: "original" plus "Page", n, "of" and 4.
        ASSERT_EQ(onPage.size(), 5u) << "page " << n;
        // For 90 and 270 the displayed page is 792 wide and 594 tall.
        const double W = rotations[n - 1] % 180 ? 792 : 594, H = rotations[n - 1] % 180 ? 594 : 792;
        const Word *original = nullptr, *first = nullptr, *last = nullptr;
        for (const auto &w : onPage) {
            if (w.text == "original")
                original = &w;
            if (w.text == "Page")
                first = &w;
            // On page 4 the number appears twice. The loop keeps the later word, the count, so the
            // midpoint spans the whole line.
            if (w.text == "4")
                last = &w;
        }
        ASSERT_TRUE(original && first && last) << "page " << n;
        EXPECT_NEAR(original->xMin, 1, 3) << "page " << n;
        // The top-left anchor follows the displayed page on every rotation.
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

// Files up to 32 MiB are read into memory at once; a larger one is read from
// the disk as it goes.  Both roads stamp the same way and keep the prior bytes.
TEST(StampDocument, FilesAboveTheInMemoryLimitAreStampedFromTheDisk)
{
    if (!haveTools())
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    testutil::TempDir dir;
    // 1000 bytes stays under the 32 MiB limit; 33 MiB of blanks goes over it.
    for (size_t padding : {size_t(1000), size_t(33) << 20}) {
        SCOPED_TRACE(padding);
        // One page: its text, then a content stream of `padding` blanks.
        std::string pdf = "%PDF-1.4\n";
        std::vector<size_t> offsets;
        // Records each object's byte offset before appending it, and numbers objects 1, 2, ... in
        // call order for the xref below.
        auto object = [&](const std::string &body) {
            offsets.push_back(pdf.size());
            pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
        };
        const std::string text = "BT /F1 12 Tf 72 700 Td (original) Tj ET";
        object("<< /Type /Catalog /Pages 2 0 R >>");
        object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 5 0 R]"
               " /Resources << /Font << /F1 6 0 R >> >> >>");
        object("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
        object("<< /Length " + std::to_string(padding) + " >>\nstream\n" + std::string(padding, ' ') + "\nendstream");
        object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        size_t xref = pdf.size();
        // Entry 0 is the free head. Each later entry is 20 bytes, which with the terminating NUL
        // fills entry[21].
        pdf += "xref\n0 7\n0000000000 65535 f \n";
        for (size_t offset : offsets) {
            char entry[21];
            snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
            pdf += entry;
        }
        pdf += "trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        std::string path = dir.file("padded.pdf");
        // The file is built by hand so its exact bytes can be compared after stamping.
        std::ofstream(path, std::ios::binary).write(pdf.data(), static_cast<std::streamsize>(pdf.size()));

        {
            PdfDocument doc;
            ASSERT_EQ(doc.open(path.c_str(), nullptr, nullptr, nullptr, 0), 1);
            ASSERT_EQ(doc.getPageCount(), 1);
            PdfPage page;
            StampDescriptor s;
            s.fontName = const_cast<char *>("Helvetica");
            s.text = const_cast<char *>("stamped");
            s.x = s.y = STAMP_POS_TOP_LEFT;
            page.addTextStamp(&s);
            EXPECT_EQ(doc.applyPage(&page, 1, 1), 1);
        }
        expectQpdfClean(path);
        std::string after = testutil::read_file(path);
        ASSERT_GT(after.size(), pdf.size());
        // The stamp is appended after the old bytes: the file before stamping must be an unchanged
        // prefix of the result.
        EXPECT_EQ(after.compare(0, pdf.size(), pdf), 0) << "the prior bytes changed";
        std::string found;
        for (const auto &w : words(path))
            found += w.text + " ";
        // The top-left stamp sits above the text at y 700, so pdftotext reads it first.
        EXPECT_EQ(found, "stamped original ");  // the stamp sits above the text
    }
}

}  // namespace
