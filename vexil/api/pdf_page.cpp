/*
 * vexil document operations: page descriptions and their item lists.
 */
#include "pdf_page.h"

#include <stdlib.h>
#include <string.h>

#include <new>

namespace {

const int kPaperSizes[12][2] = {
    {594, 792},   {2380, 3368}, {1684, 2380}, {1190, 1684}, {842, 1190}, {421, 595},
    {297, 421},   {501, 709},   {612, 792},   {612, 1008},  {1224, 792}, {792, 1224},
};

char *copyString(const char *text)
{
    if (!text)
        return nullptr;
    size_t length = strlen(text);
    char *copy = static_cast<char *>(malloc(length + 1));
    if (copy)
        memcpy(copy, text, length + 1);
    return copy;
}

// A copy of an optional string: true when there was nothing to copy or the copy was made.
bool copyOptional(char **target, const char *text)
{
    *target = copyString(text);
    return text == nullptr || *target != nullptr;
}

void freeItem(int type, void *item)
{
    switch (type) {
    case PAGE_ITEM_STAMP: {
        StampDescriptor *stamp = static_cast<StampDescriptor *>(item);
        free(stamp->fontName);
        free(stamp->text);
        free(stamp->linkText);
        delete stamp;
        break;
    }
    case PAGE_ITEM_IMAGE: {
        ImageItem *image = static_cast<ImageItem *>(item);
        free(image->filePath);
        free(image->linkText);
        delete image;
        break;
    }
    case PAGE_ITEM_SHAPE:
        delete static_cast<ShapeItem *>(item);
        break;
    case PAGE_ITEM_TEXT_FILE: {
        TextFileItem *textFile = static_cast<TextFileItem *>(item);
        free(textFile->filePath);
        free(textFile->fontName);
        delete textFile;
        break;
    }
    default:
        break;
    }
}

} // namespace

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

PdfPage::PdfPage()
{
    items.type = PAGE_ITEM_HEAD;
    itemsTail = &items;
    initDefault();
}

PdfPage::PdfPage(int paperType_, int width_, int height_, int rotation_, int margin1, int margin2, int margin3,
                 int margin4, int extra_)
{
    items.type = PAGE_ITEM_HEAD;
    itemsTail = &items;
    setGeometry(paperType_, width_, height_, rotation_, margin1, margin2, margin3, margin4, extra_);
}

PdfPage::~PdfPage() { clearItems(); }

void PdfPage::initDefault()
{
    PageGeometry g;
    setGeometry(g.paperType, g.width, g.height, g.rotation, g.margins[0], g.margins[1], g.margins[2],
                g.margins[3], g.extra);
}

void PdfPage::setGeometry(int paperType_, int width_, int height_, int rotation_, int margin1, int margin2,
                          int margin3, int margin4, int extra_)
{
    paperType = paperType_;
    widthPt = width_;
    heightPt = height_;
    rotationDeg = rotation_;
    margins[0] = margin1;
    margins[1] = margin2;
    margins[2] = margin3;
    margins[3] = margin4;
    extra = extra_;
    // Items are never leaked: a page that still holds some gives them up here.
    clearItems();
    sourceDocument = nullptr;
    sourcePage = 0;
}

void PdfPage::clearItems()
{
    PageItemNode *node = items.next;
    while (node) {
        PageItemNode *next = node->next;
        freeItem(node->type, node->item);
        delete node;
        node = next;
    }
    items.type = PAGE_ITEM_HEAD;
    items.item = nullptr;
    items.next = nullptr;
    itemsTail = &items;
}

int PdfPage::appendItem(int type, void *item)
{
    PageItemNode *node = new (std::nothrow) PageItemNode;
    if (!node) {
        freeItem(type, item);
        return 0;
    }
    node->type = type;
    node->item = item;
    node->next = nullptr;
    itemsTail->next = node;
    itemsTail = node;
    return 1;
}

int PdfPage::addTextStamp(const StampDescriptor *stamp)
{
    if (!stamp)
        return 0;
    StampDescriptor *copy = new (std::nothrow) StampDescriptor(*stamp);
    if (!copy)
        return 0;
    copy->fontName = copy->text = copy->linkText = nullptr;
    if (!copyOptional(&copy->fontName, stamp->fontName) || !copyOptional(&copy->text, stamp->text) ||
        !copyOptional(&copy->linkText, stamp->linkText)) {
        freeItem(PAGE_ITEM_STAMP, copy);
        return 0;
    }
    return appendItem(PAGE_ITEM_STAMP, copy);
}

int PdfPage::addImage(const ImageItem *image)
{
    if (!image)
        return 0;
    ImageItem *copy = new (std::nothrow) ImageItem(*image);
    if (!copy)
        return 0;
    copy->filePath = copy->linkText = nullptr;
    if (!copyOptional(&copy->filePath, image->filePath) || !copyOptional(&copy->linkText, image->linkText)) {
        freeItem(PAGE_ITEM_IMAGE, copy);
        return 0;
    }
    return appendItem(PAGE_ITEM_IMAGE, copy);
}

int PdfPage::addShape(const ShapeItem *shape)
{
    if (!shape)
        return 0;
    ShapeItem *copy = new (std::nothrow) ShapeItem(*shape);
    if (!copy)
        return 0;
    return appendItem(PAGE_ITEM_SHAPE, copy);
}

int PdfPage::addTextFile(const TextFileItem *textFile)
{
    if (!textFile)
        return 0;
    TextFileItem *copy = new (std::nothrow) TextFileItem(*textFile);
    if (!copy)
        return 0;
    copy->filePath = copy->fontName = nullptr;
    if (!copyOptional(&copy->filePath, textFile->filePath) || !copyOptional(&copy->fontName, textFile->fontName)) {
        freeItem(PAGE_ITEM_TEXT_FILE, copy);
        return 0;
    }
    return appendItem(PAGE_ITEM_TEXT_FILE, copy);
}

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
    if (r > 0)
        rotationDeg = r;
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
