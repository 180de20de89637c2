/*
 * vexil document operations: page descriptions and the items drawn on them.
 *
 * A PdfPage describes one page (its size, rotation and a list of items).
 * Item kinds: 0 text stamp (StampDescriptor), 1 image file (ImageItem),
 * 2 straight line (ShapeItem), 3 plain-text file (TextFileItem).  The page
 * keeps a copy of each record (a PageItem, strings included) and owns it.
 * The item drawers work on the writer's current page of a pdfw_context; the
 * document object hands every item of a page to drawPageItems (or to the
 * drawer of its kind).
 *
 * Positions are in whole points in page-box coordinates: x to the right of
 * the page box's left edge, y down from its top edge.  When x and y hold the
 * same code -1..-9 the item is anchored (STAMP_POS_...).  Colours are
 * 0x00BBGGRR (red in the low byte).
 */
#ifndef VEXIL_PDF_PAGE_H
#define VEXIL_PDF_PAGE_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

struct pdfw_context;

namespace vexil {

class PdfDocument;

/* Anchor codes, clockwise round the page from the top-left corner; -9 is the centre. */
enum {
    STAMP_POS_TOP_LEFT = -1,
    STAMP_POS_TOP_CENTER = -2,
    STAMP_POS_TOP_RIGHT = -3,
    STAMP_POS_MIDDLE_RIGHT = -4,
    STAMP_POS_BOTTOM_RIGHT = -5,
    STAMP_POS_BOTTOM_CENTER = -6,
    STAMP_POS_BOTTOM_LEFT = -7,
    STAMP_POS_MIDDLE_LEFT = -8,
    STAMP_POS_CENTER = -9
};

/* Line alignment in the stamp box (any other value: left). */
enum { STAMP_ALIGN_CENTER = 17, STAMP_ALIGN_RIGHT = 18 };

/* Link kinds of stamps and image items. */
enum {
    STAMP_LINK_NONE = 0,
    STAMP_LINK_URI = 1,
    STAMP_LINK_PAGE = 2,
    STAMP_LINK_LAUNCH = 3,
    STAMP_LINK_REMOTE_PAGE = 4
};

/* Item kinds of the page item list. */
enum { PAGE_ITEM_STAMP = 0, PAGE_ITEM_IMAGE = 1, PAGE_ITEM_SHAPE = 2, PAGE_ITEM_TEXT_FILE = 3 };

#define STAMP_MAX_LINES 1024
#define STAMP_EXPANSION_ROOM 10240

/* One text stamp.  The strings are owned by the item that holds the record
   (PdfPage::addTextStamp copies them); a record built by a caller only
   lends them. */
struct StampDescriptor {
    char *fontName = nullptr; /* standard-14 name (any case) or an installed face name; null: "Courier" */
    char *text = nullptr; /* template: line feeds separate lines, backslash macros */
    int32_t x = 64; /* box left edge from the page box's left edge, or an anchor code */
    int32_t y = 64; /* box top edge below the page box's top edge, or an anchor code */
    int32_t color = 255; /* 0x00BBGGRR */
    int32_t fontSize = 16;
    int32_t outline = 0; /* nonzero: glyphs stroked (text rendering mode 1) */
    int32_t rotation = 0; /* degrees counter-clockwise, added to the page's /Rotate */
    int32_t background = 0; /* nonzero: beneath the page's own contents */
    int32_t wrap = 1; /* nonzero: over-long lines break at their last blank */
    int32_t boxWidth = -1; /* <= 0: the widest line */
    int32_t boxHeight = -1; /* <= 0: (fontSize + 2) x lines; > 0 also limits the lines */
    int32_t align = 0; /* STAMP_ALIGN_CENTER, STAMP_ALIGN_RIGHT, else left */
    int32_t offsetX = 0; /* to the right as displayed */
    int32_t offsetY = 0; /* downwards as displayed */
    int32_t linkKind = 0; /* STAMP_LINK_... */
    char *linkText = nullptr; /* URL (kind 1) or file name (kinds 3, 4) */
    int32_t linkPage = 0; /* target page of kinds 2 and 4 */
};

/* A straight line (item kind 2). */
struct ShapeItem {
    int32_t x = 64;
    int32_t y = 64;
    int32_t color = 255;
    int32_t lineWidth = 1;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    int32_t rotation = 0;
    int32_t background = 0;
    int32_t lengthPercentWidth = 0; /* >= 1: length as a percentage of the page box width */
    int32_t lengthPercentHeight = 0; /* >= 1: length as a percentage of the page box height */
};

/* An image file (item kind 1): TIFF, JPEG, GIF or PNG by signature. */
struct ImageItem {
    char *filePath = nullptr;
    int32_t tiffPage = 1;
    int32_t x = 64;
    int32_t y = 64;
    int32_t width = 0; /* 0: natural */
    int32_t height = 0; /* 0: natural */
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    int32_t rotation = 0;
    int32_t background = 0;
    int32_t scalePercentX = 0;
    int32_t scalePercentY = 0;
    int32_t linkKind = 0;
    char *linkText = nullptr;
    int32_t linkPage = 0;
};

/* A plain-text file laid out over one or more pages (item kind 3). */
struct TextFileItem {
    char *filePath = nullptr;
    char *fontName = nullptr;
    int32_t fontSize = 12;
    int32_t color = 0;
    int32_t highlightColor = -1; /* -1: none */
    int32_t marginLeft = 36;
    int32_t marginRight = 36;
    int32_t marginTop = 36;
    int32_t marginBottom = 36;
    int32_t tabSize = 4; /* 1..16 (above 16: 16, below 1: 4) */
    int32_t outline = 0;
    int32_t rotation = 0; /* degrees, clockwise */
    int32_t autoWidth = 0;
    int32_t wordWrap = 1;
    int32_t autoHeight = 0;
    int32_t paginate = 1;
};

class PdfPage;

/* One item of a page: a copy of the caller's record together with the
   strings it points to (a null string stays null).  Not copyable: the
   record points into the item's own strings. */
class PageItem {
public:
    virtual ~PageItem() = default;
    PageItem(const PageItem &) = delete;
    PageItem &operator=(const PageItem &) = delete;

    /* PAGE_ITEM_... */
    int kind() const { return kind_; }
    /* Draws the item on the writer's current page with the drawer of its kind. */
    virtual void draw(pdfw_context *ctx, PdfPage *page) const = 0;

protected:
    explicit PageItem(int kind) : kind_(kind) { }
    /* Keeps a copy of text in store; the copy, or null for no text. */
    static char *keep(std::string &store, const char *text);

private:
    int kind_;
};

class StampPageItem : public PageItem {
public:
    explicit StampPageItem(const StampDescriptor &stamp);
    const StampDescriptor &record() const { return record_; }
    void draw(pdfw_context *ctx, PdfPage *page) const override;

private:
    std::string fontName_, text_, linkText_;
    StampDescriptor record_;
};

class ImagePageItem : public PageItem {
public:
    explicit ImagePageItem(const ImageItem &image);
    const ImageItem &record() const { return record_; }
    void draw(pdfw_context *ctx, PdfPage *page) const override;

private:
    std::string filePath_, linkText_;
    ImageItem record_;
};

class ShapePageItem : public PageItem {
public:
    explicit ShapePageItem(const ShapeItem &shape) : PageItem(PAGE_ITEM_SHAPE), record_(shape) { }
    const ShapeItem &record() const { return record_; }
    void draw(pdfw_context *ctx, PdfPage *page) const override;

private:
    ShapeItem record_;
};

class TextFilePageItem : public PageItem {
public:
    explicit TextFilePageItem(const TextFileItem &textFile);
    const TextFileItem &record() const { return record_; }
    void draw(pdfw_context *ctx, PdfPage *page) const override;

private:
    std::string filePath_, fontName_;
    TextFileItem record_;
};

/* Page geometry defaults: paper type, width, height, rotation, four margins, further value. */
struct PageGeometry {
    int32_t paperType = 1;
    int32_t width = 594;
    int32_t height = 792;
    int32_t rotation = 0;
    int32_t margins[4] = {64, 64, 64, 64};
    int32_t extra = 4;
};

/* Size in points of paper types 1..12: 1 and the size; 0 (outputs untouched) otherwise. */
int paperSize(int paperType, int *w, int *h);

/* The description of one page. */
class PdfPage {
public:
    PdfPage();
    PdfPage(int paperType, int width, int height, int rotation, int margin1, int margin2, int margin3, int margin4,
            int extra);
    ~PdfPage();
    PdfPage(const PdfPage &) = delete;
    PdfPage &operator=(const PdfPage &) = delete;

    /* The default geometry, an empty item list (items held are freed), no source. */
    void initDefault();
    /* Stores the geometry and empties the item list (items held are freed). */
    void setGeometry(int paperType, int width, int height, int rotation, int margin1, int margin2, int margin3,
                     int margin4, int extra);

    /* Append a copy of the record (and of its strings); 1, or 0 when out of memory or no record. */
    int addTextStamp(const StampDescriptor *stamp);
    int addImage(const ImageItem *image);
    int addShape(const ShapeItem *shape);
    int addTextFile(const TextFileItem *textFile);

    /* w <= 0 reads the width; w > 0 sets an explicit width (paper type 0) and returns it. */
    int width(int w);
    /* The mirror image of width. */
    int height(int h);
    /* r > 0 is stored first; the stored value is normalised and snapped to 0, 90, 180 or 270 and returned. */
    int rotation(int r);

    /* Frees every item and empties the list. */
    void clearItems();

    /* The items in the order they were added. */
    size_t itemCount() const { return items_.size(); }
    const PageItem &item(size_t index) const { return *items_[index]; }

    int32_t paperType;
    int32_t widthPt;
    int32_t heightPt;
    int32_t rotationDeg;
    int32_t margins[4];
    int32_t extra;
    PdfDocument *sourceDocument; /* page view: its document; null for pages built by callers */
    int32_t sourcePage; /* page view: 1-based page number */

private:
    /* Appends a copy of the record; 1, or 0 when out of memory or no record. */
    template <typename Item, typename Record> int appendCopy(const Record *record);

    std::vector<std::unique_ptr<PageItem>> items_;
};

/* ---- Drawing on the writer's current page --------------------------------

   The page box (the document layer's StampLayout, document_state.h: x, y,
   width, height), the page's /Rotate (pdfw_page_rotation), the page number
   being rewritten and the document's page count are read through the
   context; beginLayoutPage or the page edit (beginLayoutPageEdit) sets them
   before any item is drawn. */

/* One text stamp: 1 drawn, 0 when nothing could be drawn (no memory, unknown font). */
int drawTextStamp(pdfw_context *ctx, const StampDescriptor *stamp);
/* One image item: 1 placed, 0 when the file is unreadable, not a known image or too large. */
int drawImageItem(pdfw_context *ctx, const ImageItem *item);
/* One line: 1. */
int drawShapeItem(pdfw_context *ctx, const ShapeItem *item);
/* A text file over one or more pages of the page's size: 1 laid out, 0 when unreadable or the font is unknown. */
int drawTextFileItem(pdfw_context *ctx, const TextFileItem *item, PdfPage *page);
/* Every item of the page in list order, by kind; 0 for no page, else 1. */
int drawPageItems(pdfw_context *ctx, PdfPage *page);

/* A rectangle measured from the page top: 1 drawn, 0 refused. */
int drawRectangle(pdfw_context *ctx, float x1, float y1, float x2, float y2, int lineWidth, int strokeColor, int fill,
                  int fillColor);

/* ---- Stamp text macros ------------------------------------------------ */

/* Expands the template into out (size bytes, always terminated when size > 0). */
void expandStampMacros(pdfw_context *ctx, const char *text, char *out, size_t size);

/* ---- Stamp layout ----------------------------------------------------- */

struct StampLines {
    int count;
    int widest;
    int widths[STAMP_MAX_LINES];
    char *texts[STAMP_MAX_LINES]; /* owned, through the context allocator */
};

void layoutStampLines(pdfw_context *ctx, int font, int fontSize, int boxWidth, int boxHeight, int wrap,
                      const char *text, StampLines *lines);
void alignStampLines(pdfw_context *ctx, int font, int fontSize, int boxWidth, int centre, int right, StampLines *lines);
void freeStampLines(pdfw_context *ctx, StampLines *lines);

/* ---- Small functions on the writer context ----------------------------- */

/* Resolves anchor codes into page-box coordinates and the box centre. */
void resolveStampPosition(pdfw_context *ctx, int boxWidth, int boxHeight, int marginX, int marginY, int *x, int *y,
                          int *centreX, int *centreY);
/* Display offsets into user-space shifts for the page's /Rotate. */
void rotateOffsets(pdfw_context *ctx, int offsetX, int offsetY, int *dx, int *dy);
/* Replaces a box size by the size of its bounding box after rotation. */
void rotatedExtent(float *width, float *height, int angle);
void rotatePoint(float *x, float *y, int angle);
/* Code of a standard-14 font name (any case): 100..103 Times, 200..203 Courier,
   300..303 Helvetica, 400 Symbol, 500 ZapfDingbats; 0 otherwise. */
int standardFontCode(const char *name);
/* Resets the stamp's default encoding ("host"), the installed-font bold and
   italic flags and, unless keepPage, the page box size (594 x 792) and rotation. */
void resetLayoutDefaults(pdfw_context *ctx, int keepPage);
/* Adds 2^(n-1) to a permission value. */
void addPermissionBit(int *permissions, int n);

}  // namespace vexil

#endif
