// Text stamps: line layout, alignment, anchors and their turn with the
// page's /Rotate, offsets, placement read back with pdftotext, colours and
// outline rendering read back from MuPDF drawings, links, content streams.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "pdfw_document_seam.h"
#include "stamp_test_util.h"
#include "api/document_state.h"

namespace {

using namespace stamptest;

// A live document with one open page for the layout functions.
struct PageContext {
    testutil::TempDir dir;
    pdfw_context *ctx = nullptr;
    int font = -1;
    // Stays -1 until the constructor looks up the face; every helper below measures and lays out
    // with this one font.
    explicit PageContext(float width = 594, float height = 792)
    {
        ctx = pdfw_new_document(dir.file("layout.pdf").c_str(), 14);
        // Resetting the defaults with 0 before beginning the page also sets the page rotation back
        // to 0, as LayoutDefaultsAndPermissionBits checks, so each context starts unrotated.
        resetLayoutDefaults(ctx, 0);
        beginLayoutPage(ctx, width, height, 0);
        // The font is looked up only after the page is open, in the "host" encoding that the link
        // test also uses.
        font = pdfw_findfont(ctx, "Times-Roman", "host", 0);
    }
    ~PageContext()
    {
        // The page is ended before the document is closed, the same order writePage uses.
        pdfw_end_page(ctx);
        pdfw_close(ctx);
    }
    // Passing -1 for boxWidth or boxHeight lays out with no box in that direction, so the page
    // width limits the lines; widest, when given, receives the width of the widest line in whole
    // points.
    std::vector<std::string> layout(const char *text, int size, int boxWidth, int boxHeight, int wrap,
                                    int *widest = nullptr)
    {
        // The caller owns the StampLines: freeStampLines releases what layoutStampLines filled in,
        // and delete releases the struct itself, so both calls are needed.
        StampLines *lines = new StampLines();
        layoutStampLines(ctx, font, size, boxWidth, boxHeight, wrap, text, lines);
        std::vector<std::string> out;
        for (int i = 0; i < lines->count; ++i)
            out.push_back(lines->texts[i]);
        if (widest)
            *widest = lines->widest;
        freeStampLines(ctx, lines);
        delete lines;
        return out;
    }
    int width(const std::string &text, int size)
    {
        // Truncated to int the same way widest is reported, so the two can be compared with
        // EXPECT_EQ.
        return static_cast<int>(pdfw_string_width(ctx, text.c_str(), font, static_cast<float>(size)));
    }
};

using Lines = std::vector<std::string>;

TEST(StampLayout, LineFeedsSeparateLines)
{
    PageContext p;
    // A trailing linefeed adds no empty line, but each leading linefeed yields an empty line of
    // its own; empty text gives no lines and a widest of 0.
    EXPECT_EQ(p.layout("A\nB\n", 16, -1, -1, 1), (Lines {"A", "B"}));
    EXPECT_EQ(p.layout("\n\nA", 16, -1, -1, 1), (Lines {"", "", "A"}));
    int widest = -1;
    EXPECT_EQ(p.layout("", 16, -1, -1, 1, &widest), Lines {});
    EXPECT_EQ(widest, 0);
    EXPECT_EQ(p.layout("one", 16, -1, -1, 1, &widest), Lines {"one"});
    EXPECT_EQ(widest, p.width("one", 16));
}

TEST(StampLayout, BoxHeightLimitsTheLines)
{
    PageContext p;
    // With a 16-point font a box 20 high holds one line and one 33 high holds two; a height below
    // one line still keeps the first line, and a height of 0 sets no limit.
    EXPECT_EQ(p.layout("A\nB\nC", 16, -1, 20, 1), Lines {"A"});
    EXPECT_EQ(p.layout("A\nB\nC", 16, -1, 5, 1), Lines {"A"});  // at least one line
    EXPECT_EQ(p.layout("A\nB\nC", 16, -1, 33, 1), (Lines {"A", "B"}));
    EXPECT_EQ(p.layout("A\nB\nC", 16, -1, 0, 1).size(), 3u);
}

TEST(StampLayout, WrapAtTheBoxWidthKeepsTheBlank)
{
    PageContext p;
    // The box is one point wider than "aaa bbb c", so the second "c" of "ccc" is the first
    // character that overflows.
    int box = p.width("aaa bbb c", 16) + 1;
    // With wrap the line ends at the last blank before the overflow, and that blank starts the
    // next line instead of being dropped.
    EXPECT_EQ(p.layout("aaa bbb ccc", 16, box, -1, 1), (Lines {"aaa bbb", " ccc"}));
    // Without wrap the line breaks before the overflowing character.
    EXPECT_EQ(p.layout("aaa bbb ccc", 16, box, -1, 0), (Lines {"aaa bbb c", "cc"}));
    // The blank that overflows is a break as well: the line ends at the blank before it.
    box = p.width("aaa bbb", 16) + 1;
    // Here the blank after "bbb" is what overflows, so the line ends at the earlier blank and both
    // following words carry their leading blank.
    EXPECT_EQ(p.layout("aaa bbb ccc", 16, box, -1, 1), (Lines {"aaa", " bbb", " ccc"}));
    // With wrap and no blank after the first character: as without wrap.
    Lines word = p.layout(" abcdefghijklmnop", 16, p.width(" abcdef", 16), -1, 1);
    ASSERT_GE(word.size(), 2u);
    EXPECT_EQ(word[0], " abcdef");
}

TEST(StampLayout, WrapAtThePageWidthSkipsTheBlanks)
{
    PageContext p(100, 200);  // page box 100 wide: lines up to 98 points
    // No box width is given, so the page width of 100 sets the limit.
    Lines lines = p.layout("aaaa bbbb cccc dddd eeee ffff", 16, -1, -1, 1);
    ASSERT_GE(lines.size(), 2u);
    std::string joined;
    for (const auto &l : lines) {
        EXPECT_LE(p.width(l, 16), 98) << l;
        // When lines wrap at the page width the blank at each break is dropped, so no line starts
        // with one and joining the lines with single blanks restores the text.
        EXPECT_NE(l[0], ' ') << l;
        joined += (joined.empty() ? "" : " ") + l;
    }
    EXPECT_EQ(joined, "aaaa bbbb cccc dddd eeee ffff");
}

TEST(StampLayout, OverlongWordAtThePageEdge)
{
    PageContext p;
    // 300 'x' characters are far wider than the 594-point page, whose usable line width is 592
    // points (2 less, as 98 for the 100-point page above).
    std::string word(300, 'x');
    Lines wrapped = p.layout((word + " tail").c_str(), 16, -1, -1, 1);
    // With wrap the word is cut at the last 'x' that fits in 592 points, the rest of the word is
    // dropped, and the next word starts a fresh line.
    ASSERT_EQ(wrapped.size(), 2u);  // cut at the edge, rest of the word dropped
    EXPECT_LE(p.width(wrapped[0], 16), 592);
    EXPECT_GT(p.width(wrapped[0] + "x", 16), 592);
    EXPECT_EQ(wrapped[1], "tail");
    // Without wrap nothing is dropped: the word continues over as many lines as needed.
    Lines plain = p.layout(word.c_str(), 16, -1, -1, 0);
    ASSERT_GE(plain.size(), 2u);  // continues on the next lines
    std::string joined;
    for (const auto &l : plain)
        joined += l;
    EXPECT_EQ(joined, word);
}

TEST(StampLayout, CharacterWiderThanTheBoxStillProgresses)
{
    PageContext p;
    // A 1-point box is narrower than any 40-point "W", yet each line still takes one character, so
    // layout ends after three lines rather than looping.
    Lines lines = p.layout("WWW", 40, 1, -1, 1);
    EXPECT_EQ(lines, (Lines {"W", "W", "W"}));
    Lines page = p.layout("W W", 40, -1, -1, 0);
    EXPECT_EQ(page, Lines {"W W"});
}

TEST(StampLayout, AtMost1024Lines)
{
    PageContext p;
    std::string text(3000, '\n');
    // 3000 linefeeds would give 3001 lines; layout stops at 1024.
    EXPECT_EQ(p.layout(text.c_str(), 16, -1, -1, 1).size(), 1024u);
}

TEST(StampLayout, AlignmentPadsWithBlanks)
{
    PageContext p;
    StampLines *lines = new StampLines();
    layoutStampLines(p.ctx, p.font, 20, -1, -1, 1, "wide wide line\nx", lines);
    // The widest line's own width is used as the box, so that line needs no padding and the others
    // are padded up to it.
    int box = lines->widest;
    // The arguments 0, 1 give the right-aligned result checked here; 1, 0 further down give the
    // centred one.
    alignStampLines(p.ctx, p.font, 20, box, 0, 1, lines);
    std::string right = lines->texts[1];
    size_t k = right.find_first_not_of(' ');
    EXPECT_EQ(right.substr(k), "x");
    int gap = box - p.width("x", 20);
    // k is the largest number of blanks whose width stays below the gap, so the padding never
    // pushes the line past the box.
    EXPECT_LT(p.width(std::string(k, ' '), 20), gap);
    EXPECT_GE(p.width(std::string(k + 1, ' '), 20), gap);
    EXPECT_EQ(std::string(lines->texts[0]), "wide wide line");  // the widest line is not padded
    freeStampLines(p.ctx, lines);
    // The StampLines struct is reused after freeStampLines; only its contents were released.
    layoutStampLines(p.ctx, p.font, 20, -1, -1, 1, "wide wide line\nx", lines);
    alignStampLines(p.ctx, p.font, 20, box, 1, 0, lines);
    size_t c = std::string(lines->texts[1]).find_first_not_of(' ');
    EXPECT_LT(c, k);
    // Centring puts roughly half as many blanks in front as right alignment, allowing for rounding
    // to whole blanks.
    EXPECT_GT(c, k / 2 - 2);
    freeStampLines(p.ctx, lines);
    // A tiny font in a very wide box: at most 2047 blanks.
    layoutStampLines(p.ctx, p.font, 1, -1, -1, 1, "x", lines);
    alignStampLines(p.ctx, p.font, 1, 14000, 0, 1, lines);
    // With a 1-point font and a 14000-point box the padding is capped at 2047 blanks, so the line
    // is 2047 blanks plus "x", 2048 characters.
    EXPECT_EQ(strlen(lines->texts[0]), 2048u);
    freeStampLines(p.ctx, lines);
    delete lines;
}

TEST(StampGeometry, StandardFontCodes)
{
    const struct {
        const char *name;
        int code;
    } cases[] = {{"Times-Roman", 100},
                 {"times-roman", 100},
                 {"Times-BoldItalic", 103},
                 {"COURIER", 200},
                 {"Courier-BoldOblique", 203},
                 {"Helvetica", 300},
                 {"Helvetica-Oblique", 302},
                 {"Symbol", 400},
                 {"ZapfDingbats", 500},
                 {"Arial", 0},
                 {"", 0},
                 {nullptr, 0},
                 {"Times", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(standardFontCode(c.name), c.code) << (c.name ? c.name : "(null)");
}

TEST(StampGeometry, RotatedExtent)
{
    const struct {
        int angle;
        int w, h;
    } cases[] = {{0, 100, 20},   {90, 20, 100},  {180, 100, 20}, {270, 20, 100},
                 {-90, 20, 100}, {450, 20, 100}, {45, 84, 84},   {30, 96, 67}};
    for (const auto &c : cases) {
        float w = 100, h = 20;
        rotatedExtent(&w, &h, c.angle);
        // The small addition keeps a result such as 19.9999 from truncating to 19.
        EXPECT_EQ(static_cast<int>(w + 0.001f), c.w) << c.angle;
        EXPECT_EQ(static_cast<int>(h + 0.001f), c.h) << c.angle;
    }
    float x = 10, y = 0;
    // A turn of 90 degrees takes the point (10, 0) to (0, -10).
    rotatePoint(&x, &y, 90);
    EXPECT_NEAR(x, 0, 1e-4);
    EXPECT_NEAR(y, -10, 1e-4);
}

TEST(StampGeometry, OffsetsFollowThePageRotation)
{
    PageContext p;
    const struct {
        int rotation, dx, dy;
    } cases[] = {{0, 5, -7}, {90, 7, 5}, {180, -5, 7}, {270, -7, -5}, {45, 5, -7}};
    for (const auto &c : cases) {
        pdfw_set_page_rotation(p.ctx, c.rotation);
        int dx = 0, dy = 0;
        rotateOffsets(p.ctx, 5, 7, &dx, &dy);
        EXPECT_EQ(dx, c.dx) << c.rotation;
        EXPECT_EQ(dy, c.dy) << c.rotation;
    }
    // The rotation is put back to 0 so the page is not left turned for the destructor.
    pdfw_set_page_rotation(p.ctx, 0);
}

TEST(StampGeometry, AnchorsResolve)
{
    PageContext p;
    const int W = 594, H = 792, w = 100, h = 20;
    const struct {
        int code, x, y, cx, cy;
    } cases[] = {
        {-1, 1, 1, 51, 11},
        {-2, (W - w) / 2, 1, W / 2, 11},
        {-3, W - w - 1, 1, W - 50 - 1, 11},
        {-4, W - w - 1, (H - h) / 2, W - 51, H / 2},
        {-5, W - w - 1, H - h - 1, W - 51, H - 10 - 1},
        {-6, (W - w) / 2, H - h - 1, W / 2, H - 11},
        {-7, 1, H - h - 1, 51, H - 11},
        {-8, 1, (H - h) / 2, 51, H / 2},
        {-9, (W - w) / 2, (H - h) / 2, W / 2, H / 2},
    };
    for (const auto &c : cases) {
        int x = c.code, y = c.code, cx = 0, cy = 0;
        resolveStampPosition(p.ctx, w, h, 1, 1, &x, &y, &cx, &cy);
        EXPECT_EQ(x, c.x) << c.code;
        EXPECT_EQ(y, c.y) << c.code;
        EXPECT_EQ(cx, c.cx) << c.code;
        EXPECT_EQ(cy, c.cy) << c.code;
    }
    // Absolute positions, and a pair of different codes, stay as given.
    int x = 100, y = 40, cx = 0, cy = 0;
    resolveStampPosition(p.ctx, w, h, 1, 1, &x, &y, &cx, &cy);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(cx, 150);
    EXPECT_EQ(cy, 50);
    // Codes apply only when x and y carry the same one; the mixed pair -1, -3 is left unresolved.
    x = -1, y = -3;
    resolveStampPosition(p.ctx, w, h, 1, 1, &x, &y, &cx, &cy);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -3);
}

TEST(StampGeometry, AnchorsTurnWithThePage)
{
    PageContext p;
    // Code seen on the page as displayed -> code of the unrotated page box.
    const struct {
        int rotation, code, unrotated;
    } cases[] = {{90, -3, -1},  {90, -1, -7},  {90, -8, -6},  {180, -1, -5}, {180, -5, -1}, {180, -8, -4},
                 {270, -1, -3}, {270, -2, -4}, {270, -7, -1}, {90, -9, -9},  {270, -9, -9}, {0, -4, -4}};
    for (const auto &c : cases) {
        pdfw_set_page_rotation(p.ctx, c.rotation);
        int x = c.code, y = c.code, cx = 0, cy = 0;
        resolveStampPosition(p.ctx, 10, 10, 1, 1, &x, &y, &cx, &cy);
        // The rotation is set back to 0 before the second call so that the expected code is
        // resolved on the unrotated page box.
        pdfw_set_page_rotation(p.ctx, 0);
        int ux = c.unrotated, uy = c.unrotated, ucx = 0, ucy = 0;
        resolveStampPosition(p.ctx, 10, 10, 1, 1, &ux, &uy, &ucx, &ucy);
        EXPECT_EQ(x, ux) << c.rotation << " " << c.code;
        EXPECT_EQ(y, uy) << c.rotation << " " << c.code;
    }
    // An absolute position is not turned.
    pdfw_set_page_rotation(p.ctx, 180);
    int x = 100, y = 100, cx, cy;
    resolveStampPosition(p.ctx, 10, 10, 1, 1, &x, &y, &cx, &cy);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 100);
    pdfw_set_page_rotation(p.ctx, 0);
}

// The frame of an edited page is its box in whole points, with its number;
// nothing unbounded or undefined reaches it.
TEST(StampGeometry, EditFrameFromThePageBox)
{
    struct Case {
        pdfw_page_frame frame;
        int x, y, width, height;
    } cases[] = {
        {{10.7, 20.2, 610.9, 812.5, 90, 3}, 10, 20, 600, 792},
        {{-5.5, 0, 100, 200, 0, 1}, -5, 0, 105, 200},
        {{NAN, 0, 1e12, INFINITY, 270, 2}, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        pdfw_context *ctx = pdfw_create();
        ASSERT_EQ(pdfw_open_file(ctx, nullptr), 1);  // a document in memory
        ASSERT_EQ(beginLayoutPageEdit(ctx, &c.frame), 1);
        const StampLayout &layout = stampLayout(ctx);
        EXPECT_EQ(layout.x, c.x);
        EXPECT_EQ(layout.y, c.y);
        EXPECT_EQ(layout.width, c.width);
        EXPECT_EQ(layout.height, c.height);
        EXPECT_EQ(layout.pageNumber, c.frame.page_number);
        // The document opened in memory is released before the context is deleted.
        pdfw_free_tables(ctx);
        pdfw_delete(ctx);
    }
    // Refused (no document): the frame stays as it was.
    pdfw_context *ctx = pdfw_create();
    // A value no page box would give, so a refused call that touched the frame would show.
    stampLayout(ctx).width = 33;
    EXPECT_EQ(beginLayoutPageEdit(ctx, &cases[0].frame), 0);
    EXPECT_EQ(stampLayout(ctx).width, 33);
    EXPECT_EQ(stampLayout(ctx).pageNumber, 0);
    pdfw_delete(ctx);
}

TEST(StampGeometry, LayoutDefaultsAndPermissionBits)
{
    pdfw_context *ctx = pdfw_create();
    stampLayout(ctx).width = 10;
    stampLayout(ctx).height = 20;
    stampLayout(ctx).x = 7;
    pdfw_set_page_rotation(ctx, 90);
    pdfw_set_host_font_style(ctx, 1, 0);
    // Resetting with 1 restores the encoding and host font style but leaves the page size, x and
    // the page rotation as they were.
    resetLayoutDefaults(ctx, 1);
    EXPECT_EQ(stampLayout(ctx).encoding, "host");
    int bold = -1;
    pdfw_host_font_style(ctx, &bold, nullptr);
    EXPECT_EQ(bold, 0);
    EXPECT_EQ(stampLayout(ctx).width, 10);
    EXPECT_EQ(pdfw_page_rotation(ctx), 90);
    // Resetting with 0 also sets the page to 594 by 792 and the rotation to 0, yet still leaves x
    // alone.
    resetLayoutDefaults(ctx, 0);
    EXPECT_EQ(stampLayout(ctx).width, 594);
    EXPECT_EQ(stampLayout(ctx).height, 792);
    EXPECT_EQ(stampLayout(ctx).x, 7);
    EXPECT_EQ(pdfw_page_rotation(ctx), 0);
    pdfw_delete(ctx);
    int p = 0;
    addPermissionBit(&p, 3);
    addPermissionBit(&p, 12);
    // Bit numbers count from 1: bit 3 adds 4 and bit 12 adds 2048.
    EXPECT_EQ(p, 4 + 2048);
}

// ---- drawn stamps read back --------------------------------------------------

StampDescriptor stampOf(const char *text, int x, int y, int size = 20)
{
    // Fields not set here keep the StampDescriptor defaults; colour 0 draws black.
    StampDescriptor s;
    s.fontName = const_cast<char *>("Times-Roman");
    // Only the pointer is stored, so text must stay alive as long as the descriptor is used.
    s.text = const_cast<char *>(text);
    s.x = x;
    s.y = y;
    s.fontSize = size;
    s.color = 0;
    return s;
}

const Word *findWord(const std::vector<Word> &ws, const std::string &text)
{
    // Returns the first word whose text matches exactly; the pointer is into ws and is valid only
    // while that vector lives.
    for (const auto &w : ws)
        if (w.text == text)
            return &w;
    return nullptr;
}

TEST(StampPlacement, DefaultGeometryBaseline)
{
    if (!haveTools())
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    testutil::TempDir dir;
    std::string path = dir.file("default.pdf");
    // Position (64, 64) with a 16-point font; pdftotext measures y from the top of the displayed
    // page.
    StampDescriptor s = stampOf("Hello", 64, 64, 16);
    int result = 0;
    ASSERT_TRUE(writePage(path, 594, 792, 0, [&](pdfw_context *ctx) { result = drawTextStamp(ctx, &s); }));
    // drawTextStamp returns 1 when the stamp was drawn and 0 when it was not, as the later tests
    // show.
    EXPECT_EQ(result, 1);
    expectQpdfClean(path);
    auto ws = words(path);
    const Word *w = findWord(ws, "Hello");
    ASSERT_NE(w, nullptr);
    EXPECT_NEAR(w->xMin, 64, 1.0);
    // Baseline at y = 714 from the bottom, 78 from the top; the word box spans it.
    EXPECT_LT(w->yMin, 78);
    EXPECT_GT(w->yMax, 78);
    // The word box is taken to reach 0.22 of the font size below the baseline, 3.5 points at size
    // 16.
    EXPECT_NEAR(w->yMax, 78 + 16 * 0.22, 2.5);
    // The font is the standard Times-Roman.
    auto fonts = run("pdffonts " + quote(path));
    EXPECT_NE(fonts.output.find("Times-Roman"), std::string::npos) << fonts.output;
}

TEST(StampPlacement, ZeroPositionIsOne)
{
    if (!haveTools())
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    testutil::TempDir dir;
    std::string a = dir.file("zero.pdf"), b = dir.file("one.pdf");
    // A position of 0 is drawn exactly where a position of 1 is.
    StampDescriptor s0 = stampOf("Corner", 0, 0), s1 = stampOf("Corner", 1, 1);
    writePage(a, 594, 792, 0, [&](pdfw_context *ctx) { drawTextStamp(ctx, &s0); });
    writePage(b, 594, 792, 0, [&](pdfw_context *ctx) { drawTextStamp(ctx, &s1); });
    auto wa = words(a), wb = words(b);
    ASSERT_EQ(wa.size(), 1u);
    ASSERT_EQ(wb.size(), 1u);
    EXPECT_NEAR(wa[0].xMin, wb[0].xMin, 0.01);
    EXPECT_NEAR(wa[0].yMin, wb[0].yMin, 0.01);
}

// For every page rotation and anchor, the stamp lands on the anchor of the
// page as displayed, upright.
class StampAnchors : public ::testing::TestWithParam<int> { };

TEST_P(StampAnchors, EveryAnchorOnTheDisplayedPage)
{
    if (!haveTools())
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    const int rotation = GetParam();
    testutil::TempDir dir;
    const int size = 20;
    for (int code = -1; code >= -9; --code) {
        std::string path = dir.file("anchor" + std::to_string(-code) + ".pdf");
        StampDescriptor s = stampOf("ANCHORED", code, code, size);
        ASSERT_TRUE(writePage(path, 594, 792, rotation, [&](pdfw_context *ctx) { drawTextStamp(ctx, &s); }));
        expectQpdfClean(path);
        auto ws = words(path);
        const Word *w = findWord(ws, "ANCHORED");
        ASSERT_NE(w, nullptr) << "rotation " << rotation << " code " << code;
        // At 90 and 270 degrees the displayed page is the box turned on its side, so width and
        // height swap.
        const double W = rotation % 180 ? 792 : 594, H = rotation % 180 ? 594 : 792;
        const double width = w->xMax - w->xMin;
        EXPECT_LT(w->yMax - w->yMin, size * 1.5) << "upright as displayed";
        // The stamp box is taken as one line two points taller than the font size, 22 points here.
        const double h = size + 2;
        double left = 1, top = 1;
        if (code == -2 || code == -6 || code == -9)
            left = (W - width) / 2;
        if (code == -3 || code == -4 || code == -5)
            left = W - width - 1;
        if (code == -4 || code == -8 || code == -9)
            top = (H - h) / 2;
        if (code == -5 || code == -6 || code == -7)
            top = H - h - 1;
        // The first baseline lies about one font size below the box top.
        const double baseline = w->yMax - size * 0.22;
        EXPECT_NEAR(w->xMin, left, 3.0) << "rotation " << rotation << " code " << code;
        // For code -1 at rotation 0 the expected baseline is 1 + 20 - 1 = 20 points from the top.
        EXPECT_NEAR(baseline, top + size - 1, 3.5) << "rotation " << rotation << " code " << code;
    }
}

INSTANTIATE_TEST_SUITE_P(StampPlacement, StampAnchors, ::testing::Values(0, 90, 180, 270));

TEST(StampPlacement, OffsetsMoveRightAndDownAsDisplayed)
{
    if (!haveTools())
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    testutil::TempDir dir;
    for (int rotation : {0, 90, 180, 270}) {
        // The same two file names are reused for each rotation; each pass overwrites them.
        std::string a = dir.file("plain.pdf"), b = dir.file("moved.pdf");
        StampDescriptor s = stampOf("Shifted", -9, -9);
        writePage(a, 594, 792, rotation, [&](pdfw_context *ctx) { drawTextStamp(ctx, &s); });
        s.offsetX = 30;
        s.offsetY = 50;
        writePage(b, 594, 792, rotation, [&](pdfw_context *ctx) { drawTextStamp(ctx, &s); });
        auto wa = words(a), wb = words(b);
        ASSERT_EQ(wa.size(), 1u);
        ASSERT_EQ(wb.size(), 1u);
        // For every rotation the offsets move the word 30 points right and 50 points down on the
        // page as displayed.
        EXPECT_NEAR(wb[0].xMin - wa[0].xMin, 30, 1.0) << rotation;
        EXPECT_NEAR(wb[0].yMin - wa[0].yMin, 50, 1.0) << rotation;
    }
}

TEST(StampPlacement, StampRotationTurnsTheText)
{
    if (!haveTools())
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    testutil::TempDir dir;
    std::string path = dir.file("turned.pdf");
    StampDescriptor s = stampOf("VERTICAL", -9, -9, 30);
    s.rotation = 90;
    writePage(path, 594, 792, 0, [&](pdfw_context *ctx) { drawTextStamp(ctx, &s); });
    expectQpdfClean(path);
    // Rendered at 72 dpi, so one pixel is one point and the page is 594 by 792 pixels.
    Raster r = render(path);
    ASSERT_TRUE(r.ok());
    // The ink of the turned word is a tall narrow band around the page centre.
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
    // Turned by 90 degrees, the word's ink is more than three times as tall as it is wide, centred
    // on the page at (297, 396).
    EXPECT_GT(maxY - minY, 3 * (maxX - minX));
    EXPECT_NEAR((minX + maxX) / 2.0, 297, 12);
    EXPECT_NEAR((minY + maxY) / 2.0, 396, 12);
}

TEST(StampPlacement, MultipleLinesOneLeadingApart)
{
    if (!haveTools())
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    testutil::TempDir dir;
    std::string path = dir.file("lines.pdf");
    // The escape \p gives the page number, \c the page count, and the escape \n breaks the line
    // just as the real linefeed before "third" does.
    StampDescriptor s = stampOf("Page \\p of \\c\\nsecond\nthird", 100, 100, 18);
    writePage(path, 594, 792, 0, [&](pdfw_context *ctx) {
        stampLayout(ctx).pageNumber = 3;  // no existing file: its page count stays 0
        drawTextStamp(ctx, &s);
    });
    expectQpdfClean(path);
    auto ws = words(path);
    const Word *page = findWord(ws, "Page"), *second = findWord(ws, "second"), *third = findWord(ws, "third");
    ASSERT_TRUE(page && second && third);
    EXPECT_NE(findWord(ws, "3"), nullptr);
    // Successive lines are one font size, 18 points, apart, and every line starts at the stamp's
    // x.
    EXPECT_NEAR(second->yMax - page->yMax, 18, 0.6);
    EXPECT_NEAR(third->yMax - second->yMax, 18, 0.6);
    EXPECT_NEAR(third->xMin, 100, 1);
}

TEST(StampPlacement, UnknownFontDrawsNothing)
{
    testutil::TempDir dir;
    std::string path = dir.file("nofont.pdf");
    StampDescriptor s = stampOf("x", 10, 10);
    s.fontName = const_cast<char *>("No Such Face 12345");
    int result = -1, streams = -1, after = -1;
    // Without installed fonts the face is not found.
    writePage(path, 594, 792, 0, [&](pdfw_context *ctx) {
        // With installed fonts turned off the made-up face cannot be found.
        pdfw_set_installed_fonts(ctx, 0);
        streams = pdfw_page_stream_count(ctx);
        result = drawTextStamp(ctx, &s);
        after = pdfw_page_stream_count(ctx);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(after, streams);  // no content stream closed
}

struct ColorCase {
    // The colour's low byte is red, the next green and the third blue, as the cases below show; a
    // value in the top byte leaves the colour unchanged.
    int color;
    int r, g, b;
};

class StampColors : public ::testing::TestWithParam<ColorCase> { };

TEST_P(StampColors, DrawnInTheColour)
{
    if (!haveTools())
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    const ColorCase &c = GetParam();
    testutil::TempDir dir;
    std::string path = dir.file("color.pdf");
    StampDescriptor s = stampOf("MMMM", 100, 100, 100);
    s.color = c.color;
    writePage(path, 594, 792, 0, [&](pdfw_context *ctx) { drawTextStamp(ctx, &s); });
    expectQpdfClean(path);
    Raster r = render(path);
    ASSERT_TRUE(r.ok());
    // The 100-point "MMMM" at (100, 100) falls within the box from (100, 100) to (500, 210); the
    // tolerance of 12 allows for anti-aliased edges.
    int inBox = r.count(100, 100, 500, 210, c.r, c.g, c.b, 12);
    EXPECT_GT(inBox, 3000) << std::hex << c.color;
    // Bands above y 95 and below y 215 must stay white.
    EXPECT_EQ(r.inked(0, 0, r.width, 95) + r.inked(0, 215, r.width, r.height), 0) << "ink outside the stamp";
}

INSTANTIATE_TEST_SUITE_P(StampPlacement, StampColors,
                         ::testing::Values(ColorCase {0x0000FF00, 0, 255, 0}, ColorCase {0x000000FF, 255, 0, 0},
                                           ColorCase {0x00FF0000, 0, 0, 255}, ColorCase {0x7F000000, 0, 0, 0},
                                           ColorCase {0x00804020, 0x20, 0x40, 0x80}));

TEST(StampPlacement, OutlineStrokesTheGlyphs)
{
    if (!haveTools())
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    testutil::TempDir dir;
    int counts[2] = {0, 0};
    for (int outline = 0; outline < 2; ++outline) {
        std::string path = dir.file("outline" + std::to_string(outline) + ".pdf");
        StampDescriptor s = stampOf("IOI", 50, 50, 250);
        s.color = 0x000000FF;
        s.outline = outline;
        writePage(path, 594, 792, 0, [&](pdfw_context *ctx) {
            drawTextStamp(ctx, &s);
            // The rendering mode does not outlive the stamp.
            EXPECT_EQ(pdfw_get_save_level(ctx), 0);
        });
        expectQpdfClean(path);
        Raster r = render(path);
        ASSERT_TRUE(r.ok());
        // Red pixels with a wide tolerance of 60 so that thin stroked edges still count.
        counts[outline] = r.count(0, 0, r.width, r.height, 255, 0, 0, 60);
        if (outline) {
            // grep prints a count of lines holding the operator; any digit other than 0 in its
            // output means the outline stamp set a text rendering mode.
            auto content = run("qpdf --qdf --object-streams=disable " + quote(path) + " - | grep -a -c ' Tr'");
            EXPECT_NE(content.output.find_first_not_of("0\n"), std::string::npos) << "no Tr operator";
        }
    }
    EXPECT_GT(counts[0], 5000);
    EXPECT_GT(counts[1], 200);
    // Stroking only the glyph edges inks fewer than a third of the pixels that filling does.
    EXPECT_LT(counts[1], counts[0] / 3);
}

TEST(StampPlacement, LinkOverTheBox)
{
    if (!haveTools())
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    testutil::TempDir dir;
    std::string path = dir.file("link.pdf");
    StampDescriptor s = stampOf("Linked", 100, 200, 20);
    s.linkKind = STAMP_LINK_URI;
    s.linkText = const_cast<char *>("https://example.com/a");
    int width = 0;
    writePage(path, 594, 792, 0, [&](pdfw_context *ctx) {
        // Measured with the same font and size as the stamp, so the expected right edge of the
        // link matches the text width.
        width = static_cast<int>(pdfw_string_width(ctx, "Linked", pdfw_findfont(ctx, "Times-Roman", "host", 0), 20));
        drawTextStamp(ctx, &s);
    });
    expectQpdfClean(path);
    auto r = testutil::run_python("import pikepdf,sys\n"
                                  "p=pikepdf.open(sys.argv[1])\n"
                                  "a=p.pages[0].obj.Annots[0]\n"
                                  "print(a.A.URI, ' '.join(str(float(v)) for v in a.Rect))\n",
                                  quote(path));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // left 100, top 792 - 200 + 2, right left + width, bottom top - 22.
    char expected[160];
    // The rectangle is read as left, bottom, right, top; the top 594 comes from 792 - 200 + 2 and
    // the bottom 572 from 594 - 22.
    snprintf(expected, sizeof expected, "https://example.com/a 100.0 572.0 %.1f 594.0\n", 100.0 + width);
    EXPECT_EQ(r.output, expected);
}

TEST(StampPlacement, BackgroundMarksOnlyItsOwnStreams)
{
    testutil::TempDir dir;
    std::string path = dir.file("streams.pdf");
    StampDescriptor front = stampOf("front", 10, 10), back = stampOf("back", 10, 60);
    back.background = 1;
    std::vector<int> flags;
    writePage(path, 594, 792, 0, [&](pdfw_context *ctx) {
        drawTextStamp(ctx, &front);
        drawTextStamp(ctx, &back);
        // Each entry is the background flag of one content stream of the page, in the order they
        // were opened.
        for (int i = 0; i < pdfw_page_stream_count(ctx); ++i) {
            int background = -1;
            pdfw_page_stream(ctx, i, &background);
            flags.push_back(background);
        }
        EXPECT_EQ(pdfw_content_section_open(ctx) != 0, true);
    });
    // Only the background stamp's stream is marked; the stream after it is a foreground one again,
    // and a content section is still open when drawing ends.
    EXPECT_EQ(flags, (std::vector<int> {0, 1, 0}));
    if (testutil::have_tool("qpdf"))
        expectQpdfClean(path);
}

TEST(StampPlacement, ManyStampsAndHostileTemplates)
{
    if (!haveTools())
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    testutil::TempDir dir;
    std::string path = dir.file("many.pdf");
    std::string longText(30000, 'a');
    // Every seventh of the first 3000 characters becomes a blank or a linefeed, so the long text
    // wraps into many lines.
    for (int i = 0; i < 3000; i += 7)
        longText[static_cast<size_t>(i)] = i % 3 ? ' ' : '\n';
    // Templates cover a lone backslash, an unfinished escape, a huge number in an escape,
    // characters with meaning inside PDF strings, control and high bytes, and a 30000-character
    // text.
    const char *templates[] = {"\\",           "\\b[",          "\\B[999999999999]", "(paren) \\\\ <hex>",
                               "\t\r\x01\xff", longText.c_str()};
    writePage(path, 594, 792, 0, [&](pdfw_context *ctx) {
        int n = 0;
        for (const char *t : templates)
            for (int align : {0, static_cast<int>(STAMP_ALIGN_CENTER), static_cast<int>(STAMP_ALIGN_RIGHT)})
                for (int rot : {0, 33, -90}) {
                    StampDescriptor s = stampOf(t, -1 - (n++ % 9), 0, 8);
                    // The anchor codes cycle through -1 to -9 as n grows, while box widths and
                    // heights alternate between a fixed size and none.
                    s.x = s.y = -1 - (n % 9);
                    s.align = align;
                    s.rotation = rot;
                    s.boxWidth = n % 2 ? 200 : -1;
                    s.boxHeight = n % 3 ? 100 : -1;
                    // Every combination of template, alignment and rotation must still draw, and
                    // the whole file must pass qpdf's check.
                    EXPECT_EQ(drawTextStamp(ctx, &s), 1);
                }
    });
    expectQpdfClean(path);
}

}  // namespace

namespace {

TEST(StampLinks, KindsTargetsAndRefusals)
{
    if (!testutil::have_tool("qpdf"))
        GTEST_SKIP() << "qpdf missing";
    testutil::TempDir dir;
    std::string path = dir.file("links.pdf");
    struct {
        int kind;
        const char *text;
        int page;
    } links[] = {{STAMP_LINK_LAUNCH, "C:\\docs\\report.pdf", 0},
                 {STAMP_LINK_LAUNCH, "C:\\tools\\evil.exe", 0},  // would run a program: no link
                 {STAMP_LINK_PAGE, nullptr, 99},  // capped by the page count
                 {STAMP_LINK_REMOTE_PAGE, "other.pdf", -5},  // raised to 1
                 {STAMP_LINK_URI, "", 0},  // no text: no link
                 {7, "https://example.com", 0}};  // not a kind: no link
    writePage(path, 594, 792, 0, [&](pdfw_context *ctx) {
        int y = 20;
        for (const auto &l : links) {
            // Stamps are stacked 40 points apart, starting at y 60; drawing succeeds whether or
            // not a link is made.
            StampDescriptor s = stampOf("link", 50, y += 40);
            s.linkKind = l.kind;
            s.linkText = const_cast<char *>(l.text);
            s.linkPage = l.page;
            EXPECT_EQ(drawTextStamp(ctx, &s), 1);
        }
    });
    expectQpdfClean(path);
    auto r = testutil::run_python(
        "import pikepdf,sys\n"
        "p=pikepdf.open(sys.argv[1])\n"
        "for a in p.pages[0].obj.get('/Annots',[]):\n"
        "  act=a.get('/A')\n"
        "  if act is None: print('dest', p.pages.index(p.pages[0]) if a.Dest[0]==p.pages[0].obj else '?'); continue\n"
        "  s=str(act.S)\n"
        "  if s=='/Launch': print('launch', str(act.F if not isinstance(act.F, pikepdf.Dictionary) else act.F.F))\n"
        "  elif s=='/GoToR': print('remote', str(act.F if not isinstance(act.F, pikepdf.Dictionary) else act.F.F), "
        "int(act.D[0]))\n"
        "  else: print(s)\n",
        quote(path));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // Only three links are made: the document launch with its backslashes turned to slashes, the
    // page link capped to the single page, and the remote link whose page 1 is stored as
    // destination 0.
    EXPECT_EQ(r.output, "launch C:/docs/report.pdf\ndest 0\nremote other.pdf 0\n");
}

TEST(StampPlacement, NoOpenPageDrawsNothing)
{
    testutil::TempDir dir;
    std::string path = dir.file("nopage.pdf");
    pdfw_context *ctx = pdfw_new_document(path.c_str(), 14);
    ASSERT_NE(ctx, nullptr);
    StampDescriptor s = stampOf("nowhere", 10, 10);
    ShapeItem line;
    int highest = pdfw_highest_object(ctx);
    // With no page open, neither a stamp nor a shape is drawn and no object is added to the
    // document.
    EXPECT_EQ(drawTextStamp(ctx, &s), 0);
    EXPECT_EQ(drawShapeItem(ctx, &line), 0);
    EXPECT_EQ(pdfw_highest_object(ctx), highest);
    beginLayoutPage(ctx, 200, 200, 0);
    EXPECT_EQ(drawTextStamp(ctx, &s), 1);
    pdfw_end_page(ctx);
    // After the page is ended drawing is refused again until another page begins.
    EXPECT_EQ(drawTextStamp(ctx, &s), 0);
    pdfw_close(ctx);
    if (testutil::have_tool("qpdf"))
        expectQpdfClean(path);
}

}  // namespace
