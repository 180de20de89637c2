// Page descriptions and the page items other than stamps: lines, image
// files and text files, read back with pdftotext, pdfinfo and MuPDF drawings.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "stamp_test_util.h"

namespace {

using namespace stamptest;

// ---- PdfPage ----------------------------------------------------------------

TEST(PageItemPage, PaperSizes)
{
    // Row 0 only pads the table so that paper type t reads row t. Types 1 to 12 must each return 1
    // and fill both sizes; for example, type 9 gives 612 x 792.
    const int expected[13][2] = {{0, 0},      {594, 792},  {2380, 3368}, {1684, 2380}, {1190, 1684},
                                 {842, 1190}, {421, 595},  {297, 421},   {501, 709},   {612, 792},
                                 {612, 1008}, {1224, 792}, {792, 1224}};
    for (int t = 1; t <= 12; ++t) {
        int w = 0, h = 0;
        EXPECT_EQ(paperSize(t, &w, &h), 1);
        EXPECT_EQ(w, expected[t][0]) << t;
        EXPECT_EQ(h, expected[t][1]) << t;
    }
    // Types 0, 13 and -1 are out of range. Each must return 0 and leave the 7 and 8 already in the
    // outputs untouched.
    for (int t : {0, 13, -1}) {
        int w = 7, h = 8;
        EXPECT_EQ(paperSize(t, &w, &h), 0);
        EXPECT_EQ(w, 7);
        EXPECT_EQ(h, 8);
    }
}

TEST(PageItemPage, WidthHeightAndRotation)
{
    PdfPage page;
    // A default page reports 594 x 792. A non-positive argument only reads the value, while
    // width(600) stores 600 and leaves paperType at 0.
    EXPECT_EQ(page.width(-1), 594);
    EXPECT_EQ(page.height(0), 792);
    EXPECT_EQ(page.width(600), 600);
    EXPECT_EQ(page.paperType, 0);
    EXPECT_EQ(page.height(-1), 792);
    // Paper type 9 starts at 612 x 792 from the table above. Storing a height of 500 must not
    // reset the width from the table.
    PdfPage letter(9, 0, 0, 0, 64, 64, 64, 64, 4);
    EXPECT_EQ(letter.height(500), 500);
    EXPECT_EQ(letter.width(-1), 612);  // the table width was kept
    // The input is taken modulo 360 and snapped to a quarter turn, with the exact 45-degree points
    // rounding down. So 45 gives 0 but 46 gives 90, 135 gives 90 but 136 gives 180, 316 gives 0,
    // and 450 gives 90. Each case uses a fresh page.
    const struct {
        int in, out;
    } cases[] = {{46, 90},   {316, 0},   {270, 270}, {45, 0},  {135, 90}, {136, 180},
                 {225, 180}, {226, 270}, {315, 270}, {720, 0}, {450, 90}};
    for (const auto &c : cases) {
        PdfPage p;
        EXPECT_EQ(p.rotation(c.in), c.out) << c.in;
    }
    PdfPage p;
    p.rotation(90);
    // Both -90 and 0 leave the stored 90 in place and return it, so neither argument sets the
    // rotation.
    EXPECT_EQ(p.rotation(-90), 90);  // not stored
    EXPECT_EQ(p.rotation(0), 90);
}

TEST(PageItemPage, ItemsAreOwnedCopiesInOrder)
{
    PdfPage page;
    char text[] = "Page \\p";
    char font[] = "Times-Roman";
    StampDescriptor s;
    s.text = text;
    s.fontName = font;
    EXPECT_EQ(page.addTextStamp(&s), 1);
    // The caller's buffers change after the add; the check at 89 shows the item kept its own text
    // and font name.
    text[0] = 'X';
    font[0] = 'X';
    ShapeItem shape;
    EXPECT_EQ(page.addShape(&shape), 1);
    ImageItem image;
    char path[] = "/nonexistent.png";
    image.filePath = path;
    EXPECT_EQ(page.addImage(&image), 1);
    TextFileItem textFile;
    EXPECT_EQ(page.addTextFile(&textFile), 1);
    // A null stamp is refused, and nothing is appended; the kind list below still has four
    // entries.
    EXPECT_EQ(page.addTextStamp(nullptr), 0);

    std::vector<int> types;
    for (size_t i = 0; i < page.itemCount(); ++i)
        types.push_back(page.item(i).kind());
    // Kinds come back in insertion order: stamp 0, shape 2, image 1, text file 3.
    EXPECT_EQ(types, (std::vector<int> {0, 2, 1, 3}));
    const StampDescriptor &copy = static_cast<const StampPageItem &>(page.item(0)).record();
    EXPECT_STREQ(copy.text, "Page \\p");
    EXPECT_STREQ(copy.fontName, "Times-Roman");
    EXPECT_EQ(copy.linkText, nullptr);
    const ImageItem &imageCopy = static_cast<const ImagePageItem &>(page.item(2)).record();
    EXPECT_STREQ(imageCopy.filePath, "/nonexistent.png");
    // Same string but a different pointer: the image path was duplicated, not borrowed.
    EXPECT_NE(imageCopy.filePath, path);
    const TextFileItem &textFileCopy = static_cast<const TextFilePageItem &>(page.item(3)).record();
    // Null strings in the source stay null in the copy.
    EXPECT_EQ(textFileCopy.filePath, nullptr);
    EXPECT_EQ(textFileCopy.fontName, nullptr);
    // Setting the geometry empties the item list.
    page.setGeometry(0, 100, 100, 0, 1, 2, 3, 4, 5);
    EXPECT_EQ(page.itemCount(), 0u);
    EXPECT_EQ(page.addTextStamp(&s), 1);  // the list works again; the destructor frees it
}

// ---- lines ----------------------------------------------------------------

TEST(PageItemShape, FullWidthLineAtTheTop)
{
    // Rendering and text checks need the external tools, so the test is skipped rather than failed
    // when they are absent.
    if (!haveTools())
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    testutil::TempDir dir;
    std::string path = dir.file("line.pdf");
    ShapeItem line;
    line.x = line.y = STAMP_POS_TOP_CENTER;
    line.lineWidth = 6;
    // The colour word is read as 0x00BBGGRR, so 0x00FF0000 renders as (0, 0, 255).
    line.color = 0x00FF0000;  // blue
    int result = 0;
    writePage(path, 594, 792, 0, [&](pdfw_context *ctx) { result = drawShapeItem(ctx, &line); });
    EXPECT_EQ(result, 1);
    expectQpdfClean(path);
    Raster r = render(path);
    ASSERT_TRUE(r.ok());
    // Both percentages 0: as wide as the page box; y + line width from the top.
    EXPECT_EQ(r.count(2, 7, 592, 8, 0, 0, 255, 10), 590);
    // From row 20 down the page must stay blank, so the 6-point line is the only ink.
    EXPECT_EQ(r.inked(0, 20, r.width, r.height), 0);
}

TEST(PageItemShape, PercentLengthAnchoredAndOffset)
{
    if (!haveTools())
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    testutil::TempDir dir;
    std::string path = dir.file("half.pdf");
    ShapeItem line;
    line.x = line.y = STAMP_POS_CENTER;
    line.lineWidth = 6;
    // In the same byte order, 0x000000FF is red.
    line.color = 0x000000FF;
    // A length of 50 percent of a 594-point width gives 297 points. A positive offsetY moves the
    // line down the page.
    line.lengthPercentWidth = 50;
    line.offsetY = 100;
    writePage(path, 594, 792, 0, [&](pdfw_context *ctx) { drawShapeItem(ctx, &line); });
    expectQpdfClean(path);
    Raster r = render(path);
    ASSERT_TRUE(r.ok());
    // 297 long from x = 148; y = (792 - 6) / 2 + 6 + 100 from the top.
    int row = 393 + 6 + 100;
    EXPECT_GT(r.count(150, row, 444, row + 1, 255, 0, 0, 10), 290);
    // Blank margins left of x 140 and right of x 455 show the line stops near 148 and 445 instead
    // of spanning the page.
    EXPECT_EQ(r.inked(0, row - 1, 140, row + 2), 0);
    EXPECT_EQ(r.inked(455, row - 1, r.width, row + 2), 0);
}

TEST(PageItemShape, RotatedLineStandsUp)
{
    if (!haveTools())
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    testutil::TempDir dir;
    std::string path = dir.file("vertical.pdf");
    ShapeItem line;
    line.x = line.y = STAMP_POS_CENTER;
    line.lineWidth = 4;
    line.color = 0;
    line.lengthPercentHeight = 50;
    // The line is half the page height, 396 points, and rotation 90 stands it upright through the
    // centre at x 297.
    line.rotation = 90;
    writePage(path, 594, 792, 0, [&](pdfw_context *ctx) { drawShapeItem(ctx, &line); });
    expectQpdfClean(path);
    Raster r = render(path);
    ASSERT_TRUE(r.ok());
    // Nothing may be inked outside the band x 280 to 320.
    EXPECT_EQ(r.inked(0, 0, 280, r.height), 0);
    EXPECT_EQ(r.inked(320, 0, r.width, r.height), 0);
    // Rows 250 to 540 cover about 290 rows of a line at least 3 pixels wide, hence more than 900
    // inked pixels.
    EXPECT_GT(r.inked(280, 250, 320, 540), 300 * 3);
}

// ---- rectangles ---------------------------------------------------------------

TEST(PageItemRectangle, RefusedOutsideTheRange)
{
    // No page is begun on this context. Each listed case must return 0: a negative coordinate,
    // equal x values, equal y values, an x of 14400, and a y of 1e30.
    pdfw_context *ctx = pdfw_create();
    const struct {
        float x1, y1, x2, y2;
    } refused[] = {{-1, 0, 10, 10}, {0, 0, 0, 10}, {0, 5, 10, 5}, {0, 0, 14400, 10}, {0, 0, 10, 1e30f}};
    for (const auto &c : refused)
        EXPECT_EQ(drawRectangle(ctx, c.x1, c.y1, c.x2, c.y2, 1, 0, 0, 0), 0);
    pdfw_delete(ctx);
}

TEST(PageItemRectangle, FilledFromThePageTop)
{
    if (!haveTools())
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    testutil::TempDir dir;
    std::string path = dir.file("rect.pdf");
    writePage(path, 594, 792, 0, [&](pdfw_context *ctx) {
        // The corners are given in reverse order, so the box spans x 100 to 300 and y 200 to 250
        // measured from the page top. The interior is expected green and the edge red.
        EXPECT_EQ(drawRectangle(ctx, 300, 250, 100, 200, 0, 0x000000FF, 1, 0x0000FF00), 1);
    });
    expectQpdfClean(path);
    Raster r = render(path);
    ASSERT_TRUE(r.ok());
    // The inset interior is 190 x 40 pixels, all but about 10 of them green.
    EXPECT_GT(r.count(105, 205, 295, 245, 0, 255, 0, 10), 190 * 40 - 10);
    // The one-point red edge straddles two pixel rows: half red over white above it.
    EXPECT_GT(r.count(100, 199, 300, 200, 255, 0, 0, 130), 150);
    // Nothing above row 195, so the box was placed from the top and not the bottom.
    EXPECT_EQ(r.inked(0, 0, r.width, 195), 0);
}

// ---- images -------------------------------------------------------------------

// An image file of one colour made by PIL.
bool makeImage(const std::string &path, const char *format, int w, int h, const char *color)
{
    // GIF: 8-bit codes, not interlaced (the form the writer copies).
    auto r = testutil::run_python("import sys\nfrom PIL import Image\n"
                                  "im=Image.new('RGB',(int(sys.argv[2]),int(sys.argv[3])),sys.argv[4])\n"
                                  "if sys.argv[5]=='GIF':\n"
                                  "  c=im.getpixel((0,0)); im=Image.new('P',im.size,1)\n"
                                  "  im.putpalette([0,0,0]+list(c)+[i%256 for i in range(6,768)])\n"
                                  "  im.save(sys.argv[1],'GIF',optimize=False,interlace=False)\n"
                                  "else:\n"
                                  "  im.save(sys.argv[1],sys.argv[5])\n",
                                  quote(path) + " " + std::to_string(w) + " " + std::to_string(h) + " " + quote(color) +
                                      " " + format);
    // False when Python or PIL is unavailable or cannot write the format; callers then skip the
    // test.
    return r.exit_code == 0;
}

// The bounding box of the inked pixels.
struct Extent {
    // The minimums start huge and the maximums at -1, so a raster with no ink leaves maxX at -1.
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
};
// Checks every pixel with a one-pixel inked() query and keeps the extremes.
Extent inkExtent(const Raster &r)
{
    Extent e;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            if (r.inked(x, y, x + 1, y + 1)) {
                e.minX = std::min(e.minX, x);
                e.maxX = std::max(e.maxX, x);
                e.minY = std::min(e.minY, y);
                e.maxY = std::max(e.maxY, y);
            }
    return e;
}

// A width, height or scaleX of 0 keeps the image's own value for that axis. The expected sizes are
// the pixels the 300 x 200 picture should cover, e.g. scaleX 50 gives 150 x 200.
struct ImageCase {
    const char *format;
    const char *suffix;
    int width, height, scaleX;
    int expectedW, expectedH;
};

class PageItemImages : public ::testing::TestWithParam<ImageCase> { };

TEST_P(PageItemImages, PlacedAtItsSize)
{
    if (!haveTools())
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    const ImageCase &c = GetParam();
    testutil::TempDir dir;
    std::string image = dir.file(std::string("picture.") + c.suffix);
    // Every case uses the same solid blue 300 x 200 picture.
    if (!makeImage(image, c.format, 300, 200, "#0000ff"))
        GTEST_SKIP() << "PIL cannot write " << c.format;
    std::string path = dir.file("image.pdf");
    ImageItem item;
    item.filePath = const_cast<char *>(image.c_str());
    item.x = 20;
    item.y = 30;
    item.width = c.width;
    item.height = c.height;
    item.scalePercentX = c.scaleX;
    int result = 0;
    // The page is 700 points wide, so the 600-point case still fits from x 20.
    writePage(path, 700, 792, 0, [&](pdfw_context *ctx) { result = drawImageItem(ctx, &item); });
    EXPECT_EQ(result, 1);
    expectQpdfClean(path);
    Raster r = render(path);
    ASSERT_TRUE(r.ok());
    Extent e = inkExtent(r);
    // x and y are measured from the top-left of the page.
    EXPECT_NEAR(e.minX, 20, 1);
    EXPECT_NEAR(e.minY, 30, 1);
    EXPECT_NEAR(e.maxX - e.minX + 1, c.expectedW, 2);
    EXPECT_NEAR(e.maxY - e.minY + 1, c.expectedH, 2);
    // A 3-pixel inset skips edge antialiasing, and the tolerance of 40 allows for JPEG loss; 90
    // percent of (W - 8) x (H - 8) must be blue.
    EXPECT_GT(r.count(e.minX + 3, e.minY + 3, e.maxX - 3, e.maxY - 3, 0, 0, 255, 40),
              (c.expectedW - 8) * (c.expectedH - 8) * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(
    PageItemImage, PageItemImages,
    ::testing::Values(ImageCase {"PNG", "png", 0, 0, 0, 300, 200}, ImageCase {"PNG", "png", 600, 0, 0, 600, 200},
                      ImageCase {"PNG", "png", 0, 0, 50, 150, 200}, ImageCase {"JPEG", "jpg", 0, 100, 0, 300, 100},
                      ImageCase {"GIF", "gif", 0, 0, 0, 300, 200}, ImageCase {"TIFF", "tif", 0, 0, 0, 300, 200}));

// On a page with /Rotate 90, anchors follow the page as displayed, 792 x 594.
TEST(PageItemImage, AnchoredBottomRightOnATurnedPage)
{
    if (!haveTools())
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    testutil::TempDir dir;
    std::string image = dir.file("p.png");
    if (!makeImage(image, "PNG", 100, 50, "#000000"))
        GTEST_SKIP() << "PIL missing";
    std::string path = dir.file("turned.pdf");
    ImageItem item;
    item.filePath = const_cast<char *>(image.c_str());
    item.x = item.y = STAMP_POS_BOTTOM_RIGHT;
    writePage(path, 594, 792, 90, [&](pdfw_context *ctx) { EXPECT_EQ(drawImageItem(ctx, &item), 1); });
    expectQpdfClean(path);
    Raster r = render(path);  // displayed: 792 x 594
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.width, 792);
    Extent e = inkExtent(r);
    // The image's far corner sits about 2 points in from the displayed right and bottom edges.
    EXPECT_NEAR(e.maxX, 792 - 2, 2);
    EXPECT_NEAR(e.maxY, 594 - 2, 2);
    // The image keeps 100 x 50 on screen, so it is not turned with the page.
    EXPECT_NEAR(e.maxX - e.minX + 1, 100, 2);  // upright as displayed
    EXPECT_NEAR(e.maxY - e.minY + 1, 50, 2);
}

// Refused inputs: a BMP header, a 4-byte PNG, a PNG signature followed by junk, a missing file,
// the directory itself, and an item with no path. Each must return 0.
TEST(PageItemImage, RefusedFiles)
{
    testutil::TempDir dir;
    std::string bmp = dir.file("a.bmp"), shortFile = dir.file("short.png");
    testutil::write_file(bmp, std::string("BM") + std::string(100, '\0'));
    testutil::write_file(shortFile, "\x89PNG");
    std::string broken = dir.file("broken.png");
    testutil::write_file(broken, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'z'));
    std::string path = dir.file("refused.pdf");
    writePage(path, 594, 792, 0, [&](pdfw_context *ctx) {
        for (const std::string &f : {bmp, shortFile, broken, dir.file("missing.png"), dir.path().string()}) {
            ImageItem item;
            item.filePath = const_cast<char *>(f.c_str());
            EXPECT_EQ(drawImageItem(ctx, &item), 0) << f;
        }
        ImageItem none;
        EXPECT_EQ(drawImageItem(ctx, &none), 0);
    });
    // After all those failures the written page must still pass qpdf.
    if (testutil::have_tool("qpdf"))
        expectQpdfClean(path);
}

// ---- text files -----------------------------------------------------------------

std::string drawTextFile(const testutil::TempDir &dir, const std::string &bytes, TextFileItem item, PdfPage &page,
                         int *result, const char *name = "lines.pdf")
{
    // Each call overwrites input.txt in the same directory. The item is taken by value, so the
    // caller's copy never gets the path or font.
    std::string text = dir.file("input.txt");
    testutil::write_file(text, bytes);
    std::string path = dir.file(name);
    item.filePath = const_cast<char *>(text.c_str());
    if (!item.fontName)
        item.fontName = const_cast<char *>("Times-Roman");
    // The page's current size sets the written page. Passing the page also lets drawTextFileItem
    // grow it.
    writePage(path, static_cast<float>(page.width(-1)), static_cast<float>(page.height(-1)), 0,
              [&](pdfw_context *ctx) { *result = drawTextFileItem(ctx, &item, &page); });
    return path;
}

// A page of 0 keeps the words from every page.
std::vector<std::string> wordTexts(const std::vector<Word> &ws, int page = 0)
{
    std::vector<std::string> out;
    for (const auto &w : ws)
        if (page == 0 || w.page == page)
            out.push_back(w.text);
    return out;
}

TEST(PageItemTextFile, LineEndsAndPositions)
{
    if (!haveTools())
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    testutil::TempDir dir;
    PdfPage page;
    TextFileItem item;
    item.fontSize = 12;
    int result = 0;
    // CRLF, a lone CR and a lone LF each end a line. The "\n\n" leaves one empty line between
    // gamma and delta.
    std::string path = drawTextFile(dir, "alpha\r\nbeta\rgamma\n\ndelta", item, page, &result);
    EXPECT_EQ(result, 1);
    expectQpdfClean(path);
    auto ws = words(path);
    ASSERT_EQ(wordTexts(ws), (std::vector<std::string> {"alpha", "beta", "gamma", "delta"}));
    // Text starts at the 36-point left margin.
    EXPECT_NEAR(ws[0].xMin, 36, 1);
    // First baseline one font size below the top margin; an empty line keeps its place.
    EXPECT_NEAR(ws[0].yMax - 12 * 0.22, 48, 1.5);
    // Line spacing equals the 12-point font size.
    EXPECT_NEAR(ws[1].yMax - ws[0].yMax, 12, 0.5);
    // Gamma to delta is two steps of 12, because the empty line keeps its place.
    EXPECT_NEAR(ws[3].yMax - ws[2].yMax, 24, 0.5);
}

TEST(PageItemTextFile, EncodingsBySignature)
{
    if (!haveTools())
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    // Each case has a first line then "x". The cases cover a UTF-16LE signature, a UTF-16BE
    // signature, a UTF-8 signature, no signature (the lone byte E9 is taken as Latin-1), a
    // three-byte UTF-8 character, and a broken sequence.
    const struct {
        std::string bytes;
        const char *expected;
    } cases[] = {
        {std::string("\xFF\xFE"
                     "c\0a\0f\0\xE9\0\n\0x\0",
                     14),
         "caf\xC3\xA9"},
        {std::string("\xFE\xFF"
                     "\0c\0a\0f\0\xE9\0\n\0x",
                     14),
         "caf\xC3\xA9"},
        {"\xEF\xBB\xBF"
         "caf\xC3\xA9\nx",
         "caf\xC3\xA9"},
        {"caf\xE9\nx", "caf\xC3\xA9"},
        {"\xEF\xBB\xBF"
         "\xE2\x82\xAC"
         "5\nx",
         "\xE2\x82\xAC"
         "5"},
        // A sequence cut short is one '?'; the byte that cut it is kept.
        {"\xEF\xBB\xBF"
         "a\xC3(b\nx",
         "a?(b"},
    };
    // A fresh directory and page for each case.
    for (const auto &c : cases) {
        testutil::TempDir dir;
        PdfPage page;
        TextFileItem item;
        int result = 0;
        std::string path = drawTextFile(dir, c.bytes, item, page, &result);
        EXPECT_EQ(result, 1);
        auto ws = wordTexts(words(path));
        // Exactly two words: the decoded first line and the "x" after the newline.
        ASSERT_EQ(ws.size(), 2u);
        EXPECT_EQ(ws[0], c.expected);
        EXPECT_EQ(ws[1], "x");
    }
}

TEST(PageItemTextFile, FormFeedsAndPagination)
{
    if (!haveTools())
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    testutil::TempDir dir;
    PdfPage page;
    TextFileItem item;
    int result = 0;
    // Each form feed starts a new page. A form feed right after a newline yields no empty page, so
    // the three words land on pages 1, 2 and 3.
    std::string path = drawTextFile(dir, "first\fsecond\n\fthird", item, page, &result, "ff.pdf");
    expectQpdfClean(path);
    auto ws = words(path);
    EXPECT_EQ(wordTexts(ws, 1), std::vector<std::string> {"first"});
    EXPECT_EQ(wordTexts(ws, 2), std::vector<std::string> {"second"});
    EXPECT_EQ(wordTexts(ws, 3), std::vector<std::string> {"third"});
    // The word on the new page starts again at the left margin.
    EXPECT_NEAR(ws[1].xMin, 36, 1);

    // With paginate off the form feed is dropped and the two lines run together as one word.
    item.paginate = 0;
    path = drawTextFile(dir, "first\fsecond", item, page, &result, "noff.pdf");
    EXPECT_EQ(wordTexts(words(path)), std::vector<std::string> {"firstsecond"});

    // 100 lines of 12 points on a 792-point page with margins 36 and 36: two pages.
    item.paginate = 1;
    std::string many;
    for (int i = 0; i < 100; ++i)
        many += "line" + std::to_string(i) + "\n";
    // The same directory and item are reused, so only the output name differs.
    path = drawTextFile(dir, many, item, page, &result, "paged.pdf");
    expectQpdfClean(path);
    auto info = run("pdfinfo " + quote(path));
    // The spacing in the search string follows pdfinfo's column layout.
    EXPECT_NE(info.output.find("Pages:           2"), std::string::npos) << info.output;
    ws = words(path);
    ASSERT_EQ(ws.size(), 100u);
    for (const auto &w : ws)
        EXPECT_LT(w.yMax, 792) << w.text;
}

TEST(PageItemTextFile, AutoHeightGrowsThePage)
{
    if (!haveTools())
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    testutil::TempDir dir;
    PdfPage page;
    TextFileItem item;
    // Instead of paging, the page grows to fit: 36 + 100 x 12 + 36 = 1272 points.
    item.autoHeight = 1;
    std::string many;
    for (int i = 0; i < 100; ++i)
        many += "row" + std::to_string(i) + "\n";
    int result = 0;
    std::string path = drawTextFile(dir, many, item, page, &result);
    EXPECT_EQ(result, 1);
    expectQpdfClean(path);
    auto info = run("pdfinfo " + quote(path));
    EXPECT_NE(info.output.find("594 x 1272 pts"), std::string::npos) << info.output;
    // The grown height is written back into the page object as well as the file.
    EXPECT_EQ(page.height(-1), 1272);
    auto ws = words(path);
    ASSERT_EQ(ws.size(), 100u);
    EXPECT_EQ(ws.back().text, "row99");
    // The last baseline sits at 36 + 100 x 12 = 1236 points.
    EXPECT_NEAR(ws.back().yMax - 12 * 0.22, 36 + 100 * 12, 1.5);
}

TEST(PageItemTextFile, WordWrapAndTabs)
{
    if (!haveTools())
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    testutil::TempDir dir;
    // A 200 x 400 page. Margins of 20 leave a 160-point column ending at x 180.
    PdfPage page(0, 200, 400, 0, 64, 64, 64, 64, 4);
    TextFileItem item;
    item.marginLeft = item.marginRight = 20;
    std::string text = "the quick brown fox jumps over the lazy dog again and again";
    int result = 0;
    std::string path = drawTextFile(dir, text, item, page, &result);
    expectQpdfClean(path);
    auto ws = words(path);
    // Twelve words come back, so the wrap happens only between words.
    ASSERT_EQ(wordTexts(ws).size(), 12u);  // no word split
    std::string joined;
    for (const auto &w : ws) {
        joined += (joined.empty() ? "" : " ") + w.text;
        EXPECT_LE(w.xMax, 181) << w.text;
    }
    // Rejoined with single blanks, the words give back the original sentence in order.
    EXPECT_EQ(joined, text);

    for (int tab : {0, 20, 2}) {
        item.tabSize = tab;
        // A default-size page for each tab case, so the narrow page above cannot wrap "a\tb".
        PdfPage wide;
        path = drawTextFile(dir, "a\tb", item, wide, &result, "tab.pdf");
        ws = words(path);
        ASSERT_EQ(ws.size(), 2u);
        // A tab size of 0 means 4 blanks, and sizes above 16 are cut to 16. At 12 points a blank
        // is 3 points, e.g. tab 20 gives a 48-point gap.
        int blanks = tab == 0 ? 4 : (tab > 16 ? 16 : tab);
        EXPECT_NEAR(ws[1].xMin - ws[0].xMax, blanks * 3.0, 1.0) << tab;  // a Times blank is 0.25 em
    }
}

TEST(PageItemTextFile, HighlightAndColour)
{
    if (!haveTools())
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    testutil::TempDir dir;
    PdfPage page;
    TextFileItem item;
    item.fontSize = 30;
    // Red text on a yellow highlight, in the 0x00BBGGRR order.
    item.color = 0x000000FF;
    item.highlightColor = 0x0000FFFF;  // yellow
    int result = 0;
    std::string path = drawTextFile(dir, "MMMM", item, page, &result);
    expectQpdfClean(path);
    Raster r = render(path);
    ASSERT_TRUE(r.ok());
    // The 30-point line starts at the 36-point top margin, so the band from row 34 holds both the
    // yellow background and the red glyphs.
    EXPECT_GT(r.count(36, 34, 130, 64, 255, 255, 0, 20), 500);
    EXPECT_GT(r.count(36, 34, 130, 70, 255, 0, 0, 20), 200);
    // The highlight stays on the text line and nothing reaches row 80.
    EXPECT_EQ(r.inked(0, 80, r.width, r.height), 0);
}

TEST(PageItemTextFile, UnreadableInputs)
{
    testutil::TempDir dir;
    std::string path = dir.file("none.pdf");
    PdfPage page;
    writePage(path, 594, 792, 0, [&](pdfw_context *ctx) {
        for (const std::string &f :
             {dir.file("missing.txt"), dir.path().string(), std::string("/dev/zero"), std::string("")}) {
            TextFileItem item;
            item.filePath = const_cast<char *>(f.c_str());
            EXPECT_EQ(drawTextFileItem(ctx, &item, &page), 0) << f;
        }
        TextFileItem item;
        // An item with no path and no page also returns 0.
        EXPECT_EQ(drawTextFileItem(ctx, &item, nullptr), 0);
    });
}

TEST(PageItemDraw, EveryKindThroughTheList)
{
    if (!haveTools())
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    testutil::TempDir dir;
    std::string text = dir.file("t.txt"), image = dir.file("i.png");
    testutil::write_file(text, "from the file\n");
    if (!makeImage(image, "PNG", 40, 40, "#00ff00"))
        GTEST_SKIP() << "PIL missing";
    PdfPage page;
    StampDescriptor s;
    s.text = const_cast<char *>("stamped");
    s.fontName = const_cast<char *>("Times-Roman");
    s.x = s.y = STAMP_POS_BOTTOM_CENTER;
    page.addTextStamp(&s);
    ImageItem im;
    im.filePath = const_cast<char *>(image.c_str());
    im.x = im.y = STAMP_POS_CENTER;
    page.addImage(&im);
    ShapeItem sh;
    // A default shape item joins the other three kinds.
    page.addShape(&sh);
    TextFileItem tf;
    tf.filePath = const_cast<char *>(text.c_str());
    tf.fontName = const_cast<char *>("Helvetica");
    page.addTextFile(&tf);
    std::string path = dir.file("all.pdf");
    int result = 0;
    writePage(path, 594, 792, 0, [&](pdfw_context *ctx) { result = drawPageItems(ctx, &page); });
    EXPECT_EQ(result, 1);
    // A null context with a null page is refused.
    EXPECT_EQ(drawPageItems(nullptr, nullptr), 0);
    expectQpdfClean(path);
    auto ws = wordTexts(words(path));
    // The words come back top to bottom: the text file's line first, then the bottom-centred
    // stamp.
    EXPECT_EQ(ws, (std::vector<std::string> {"from", "the", "file", "stamped"}));
    Raster r = render(path);
    ASSERT_TRUE(r.ok());
    // The 40 x 40 green image is centred at (297, 396), so 800 of the 900 pixels in the box around
    // it must be green.
    EXPECT_GT(r.count(280, 380, 310, 410, 0, 255, 0, 10), 800);
}

}  // namespace

namespace {

TEST(PageItemTextFile, AutoWidthWidensThePage)
{
    if (!haveTools())
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    testutil::TempDir dir;
    // A 200 x 300 page with autoWidth set: only the width may change.
    PdfPage page(0, 200, 300, 0, 64, 64, 64, 64, 4);
    TextFileItem item;
    item.autoWidth = 1;
    item.fontName = const_cast<char *>("Courier");
    item.fontSize = 10;
    // Courier advances 0.6 em per character; at 10 points that is 6 points each.
    std::string line(60, 'w');  // 60 Courier characters: 360 points
    int result = 0;
    std::string path = drawTextFile(dir, "short\n" + line + "\n", item, page, &result);
    EXPECT_EQ(result, 1);
    expectQpdfClean(path);
    auto info = run("pdfinfo " + quote(path));
    // The height stays 300 while the width grows to fit the longest line.
    EXPECT_NE(info.output.find("432 x 300 pts"), std::string::npos) << info.output;  // 360 + 36 + 36
    auto ws = words(path);
    ASSERT_EQ(ws.size(), 2u);
    // The long line is not wrapped; it comes back as one word.
    EXPECT_EQ(ws[1].text, line);
}

TEST(PageItemTextFile, TurnedLines)
{
    if (!haveTools())
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    testutil::TempDir dir;
    PdfPage page;
    TextFileItem item;
    item.fontName = const_cast<char *>("Courier");
    item.fontSize = 20;
    // Clockwise turn, so the text reads down the page.
    item.rotation = 90;  // clockwise
    int result = 0;
    std::string path = drawTextFile(dir, "TURNED", item, page, &result);
    EXPECT_EQ(result, 1);
    expectQpdfClean(path);
    Raster r = render(path);
    ASSERT_TRUE(r.ok());
    int minX = r.width, maxX = -1, minY = r.height, maxY = -1;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            if (r.inked(x, y, x + 1, y + 1)) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    ASSERT_GE(maxX, 0);
    // Six Courier characters of 20 points: 72 points long, standing up from the top-left margin.
    EXPECT_GT(maxY - minY, 60);
    EXPECT_LT(maxX - minX, 25);
    // The turned line still starts near the 36-point top-left margin.
    EXPECT_NEAR(minX, 36, 6);
    EXPECT_NEAR(minY, 36, 6);
}

}  // namespace
