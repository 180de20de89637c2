/*
 * vexil document operations: page descriptions and their item lists.
 */
#include "pdf_page.h"

#include <new>

namespace vexil {

namespace {

const int kPaperSizes[12][2] = {
    {594, 792}, {2380, 3368}, {1684, 2380}, {1190, 1684}, {842, 1190}, {421, 595},
    {297, 421}, {501, 709},   {612, 792},   {612, 1008},  {1224, 792}, {792, 1224},
};

}  // namespace

int paperSize(int paperType, int *w, int *h)
{
    if (paperType < 1 || paperType > 12)
        return 0;
    if (w)
        *w = kPaperSizes[paperType - 1][0];
    if (h)
        *h = kPaperSizes[paperType - 1][1];
    return 1;
}

// Copies text into store and returns a pointer into that string's own buffer, so the pointer lasts
// as long as store is neither destroyed nor reassigned. An empty text gives a pointer to an empty
// string, not null.
char *PageItem::keep(std::string &store, const char *text)
{
    if (!text)
        return nullptr;
    store = text;
    return &store[0];
}

// record_ first takes the caller's record whole, borrowed pointers included. The body then points
// each string at the item's own copy, so the caller's strings may be freed once the constructor
// returns.
StampPageItem::StampPageItem(const StampDescriptor &stamp) : PageItem(PAGE_ITEM_STAMP), record_(stamp)
{
    record_.fontName = keep(fontName_, stamp.fontName);
    record_.text = keep(text_, stamp.text);
    record_.linkText = keep(linkText_, stamp.linkText);
}

// The page argument is unused here; among the item kinds only the text-file drawer reads its page.
void StampPageItem::draw(pdfw_context *ctx, PdfPage *) const { drawTextStamp(ctx, &record_); }

ImagePageItem::ImagePageItem(const ImageItem &image) : PageItem(PAGE_ITEM_IMAGE), record_(image)
{
    record_.filePath = keep(filePath_, image.filePath);
    record_.linkText = keep(linkText_, image.linkText);
}

void ImagePageItem::draw(pdfw_context *ctx, PdfPage *) const { drawImageItem(ctx, &record_); }

void ShapePageItem::draw(pdfw_context *ctx, PdfPage *) const { drawShapeItem(ctx, &record_); }

TextFilePageItem::TextFilePageItem(const TextFileItem &textFile) : PageItem(PAGE_ITEM_TEXT_FILE), record_(textFile)
{
    record_.filePath = keep(filePath_, textFile.filePath);
    record_.fontName = keep(fontName_, textFile.fontName);
}

void TextFilePageItem::draw(pdfw_context *ctx, PdfPage *page) const { drawTextFileItem(ctx, &record_, page); }

PdfPage::PdfPage() { initDefault(); }

PdfPage::PdfPage(int paperType_, int width_, int height_, int rotation_, int margin1, int margin2, int margin3,
                 int margin4, int extra_)
{
    setGeometry(paperType_, width_, height_, rotation_, margin1, margin2, margin3, margin4, extra_);
}

PdfPage::~PdfPage() { clearItems(); }

void PdfPage::initDefault()
{
    PageGeometry g;
    setGeometry(g.paperType, g.width, g.height, g.rotation, g.margins[0], g.margins[1], g.margins[2], g.margins[3],
                g.extra);
}

void PdfPage::setGeometry(int paperType_, int width_, int height_, int rotation_, int margin1, int margin2, int margin3,
                          int margin4, int extra_)
{
    paperType = paperType_;
    widthPt = width_;
    heightPt = height_;
    rotationDeg = rotation_;
    margins[0] = margin1;
    margins[1] = margin2;
    margins[2] = margin3;
    margins[3] = margin4;
    // setGeometry also turns a page view back into a caller-built page by clearing its source.
    extra = extra_;
    // Items are never leaked: a page that still holds some gives them up here.
    clearItems();
    sourceDocument = nullptr;
    sourcePage = 0;
}

void PdfPage::clearItems() { items_.clear(); }

// A null record gives 0. If new or push_back throws bad_alloc, the result is also 0. When
// push_back is what throws, the unique_ptr already owns the new item and frees it, so nothing
// leaks.
template <typename Item, typename Record> int PdfPage::appendCopy(const Record *record)
{
    if (!record)
        return 0;
    try {
        items_.push_back(std::unique_ptr<PageItem>(new Item(*record)));
    } catch (const std::bad_alloc &) {
        return 0;
    }
    return 1;
}

int PdfPage::addTextStamp(const StampDescriptor *stamp) { return appendCopy<StampPageItem>(stamp); }

int PdfPage::addImage(const ImageItem *image) { return appendCopy<ImagePageItem>(image); }

int PdfPage::addShape(const ShapeItem *shape) { return appendCopy<ShapePageItem>(shape); }

int PdfPage::addTextFile(const TextFileItem *textFile) { return appendCopy<TextFilePageItem>(textFile); }

// A read gives the table width whenever paperType is 1..12, ignoring widthPt. A set changes the
// page to paper type 0. First it copies the table height into heightPt if that was unset, so the
// height stays readable. Example: type 1 with heightPt 0, then width(600), gives heightPt 792,
// widthPt 600 and paperType 0.
int PdfPage::width(int w)
{
    int tw = 0, th = 0;
    bool table = paperSize(paperType, &tw, &th) != 0;
    if (w <= 0)
        return table ? tw : widthPt;
    if (table && heightPt <= 0)
        heightPt = th;
    paperType = 0;
    widthPt = w;
    return w;
}

int PdfPage::height(int h)
{
    int tw = 0, th = 0;
    bool table = paperSize(paperType, &tw, &th) != 0;
    if (h <= 0)
        return table ? th : heightPt;
    if (table && widthPt <= 0)
        widthPt = tw;
    paperType = 0;
    heightPt = h;
    return h;
}

int PdfPage::rotation(int r)
{
    // r <= 0 leaves the stored angle as it is and only snaps it.
    if (r > 0)
        rotationDeg = r;
    // This maps any angle into 0..359, negatives included. For example, -90 gives 270. Each band's
    // upper edge belongs to the lower step: 45 snaps to 0 and 46 to 90, while 315 snaps to 270 and
    // 316 back to 0.
    int v = ((rotationDeg % 360) + 360) % 360;
    int snapped;
    if (v <= 45)
        snapped = 0;
    else if (v <= 135)
        snapped = 90;
    else if (v <= 225)
        snapped = 180;
    else if (v > 315)
        snapped = 0;
    else
        snapped = 270;
    rotationDeg = snapped;
    return snapped;
}

}  // namespace vexil
