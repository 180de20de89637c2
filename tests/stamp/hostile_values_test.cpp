// Extreme numbers in stamps and page items: nothing overflows (the build's
// undefined-behaviour checks end the run on any overflow), the file stays sound.
#include <gtest/gtest.h>

#include <limits.h>

#include <string>

#include "stamp_test_util.h"

namespace {

using namespace stamptest;

// Each value goes into every coordinate, size, angle and link field. INT_MIN and INT_MAX stress
// negation and addition, and the values around 14400 sit near the rectangle's accepted range.
const int kExtremes[] = {INT_MIN, INT_MIN + 1, -1000001, -14400, -9, -1, 0, 1, 14400, 1000001, INT_MAX - 1, INT_MAX};

// Each extreme passes through a text stamp, a shape and a rectangle on one page. n switches some
// fields between the extreme and an ordinary value, so different fields carry the extreme on
// different rounds.
TEST(StampHostile, ExtremeNumbersEverywhere)
{
    testutil::TempDir dir;
    std::string path = dir.file("extreme.pdf");
    writePage(path, 594, 792, 0, [&](pdfw_context *ctx) {
        int n = 0;
        for (int v : kExtremes) {
            StampDescriptor s;
            s.fontName = const_cast<char *>("Times-Roman");
            s.text = const_cast<char *>("x \\p\ny");
            s.x = s.y = v;
            s.offsetX = v;
            // Negating INT_MIN overflows an int, so INT_MIN is paired with INT_MAX instead.
            s.offsetY = v == INT_MIN ? INT_MAX : -v;
            s.boxWidth = v;
            s.boxHeight = n % 2 ? v : -1;
            s.fontSize = n % 3 ? 12 : v;
            s.rotation = v;
            s.align = STAMP_ALIGN_CENTER + n % 2;
            s.linkKind = STAMP_LINK_PAGE;
            s.linkPage = v;
            drawTextStamp(ctx, &s);

            ShapeItem line;
            line.x = line.y = v;
            line.offsetX = line.offsetY = v;
            line.lineWidth = n % 2 ? 1 : v;
            line.rotation = v;
            line.lengthPercentWidth = v;
            line.lengthPercentHeight = n % 2 ? v : 0;
            // drawShapeItem must report 1 for every value, however extreme.
            EXPECT_EQ(drawShapeItem(ctx, &line), 1);

            // The expected result is 1 only for v from 0 to 14399 other than 10, so of kExtremes
            // only 0 and 1 draw.
            EXPECT_EQ(drawRectangle(ctx, static_cast<float>(v), 0, 10, 10, v, v, 1, v),
                      v >= 0 && v <= 14399 && v != 10 ? 1 : 0);
            ++n;
        }
    });
    // qpdf is optional. When it is installed, the written file must pass its check.
    if (testutil::have_tool("qpdf"))
        expectQpdfClean(path);
}

TEST(PageItemHostile, ExtremeTextFileAndImageValues)
{
    testutil::TempDir dir;
    std::string text = dir.file("t.txt");
    // The text holds a tab, a form feed and a long line, so tab size, page breaks and widths all
    // see input.
    testutil::write_file(text, "one\ttwo\fthree\nfour five six seven eight nine ten\n");
    auto made =
        testutil::run_python("import sys\nfrom PIL import Image\nImage.new('RGB',(20,10),'red').save(sys.argv[1])\n",
                             testutil::quote(dir.file("i.png")));
    std::string path = dir.file("extreme.pdf");
    writePage(path, 594, 792, 0, [&](pdfw_context *ctx) {
        int n = 0;
        for (int v : kExtremes) {
            PdfPage page;
            TextFileItem item;
            item.filePath = const_cast<char *>(text.c_str());
            item.fontName = const_cast<char *>("Courier");
            item.fontSize = n % 2 ? 10 : v;
            item.marginLeft = item.marginTop = v;
            // Negating INT_MIN overflows, so INT_MIN is paired with INT_MAX, as in the stamp test.
            item.marginRight = item.marginBottom = v == INT_MIN ? INT_MAX : -v;
            item.tabSize = v;
            item.rotation = v;
            item.highlightColor = v;
            item.autoWidth = n % 3 == 0;
            item.autoHeight = n % 4 == 0;
            item.paginate = n % 2;
            drawTextFileItem(ctx, &item, &page);

            // The image is drawn only if python with PIL managed to write the PNG.
            if (made.exit_code == 0) {
                ImageItem image;
                std::string f = dir.file("i.png");
                image.filePath = const_cast<char *>(f.c_str());
                image.x = image.y = v;
                image.width = n % 2 ? v : 0;
                image.height = v;
                image.offsetX = image.offsetY = v;
                image.rotation = v;
                image.scalePercentX = image.scalePercentY = v;
                image.linkKind = STAMP_LINK_PAGE;
                image.linkPage = v;
                drawImageItem(ctx, &image);
            }
            ++n;
        }
    });
    if (testutil::have_tool("qpdf"))
        expectQpdfClean(path);
}

}  // namespace
