/*
 * vexil document operations: the page items other than text stamps:
 * straight lines, image files and plain-text files.
 *
 * Lines and images follow the stamp's placement (anchor codes, display
 * offsets, rotation added to the page's /Rotate, content streams marked as
 * background or foreground).  A text file is laid out line by line from
 * the top-left margin and continues on new pages of the page's size.
 */
#include "pdf_page.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "api/document_state.h"
#include "pdfw_document_seam.h"
#include "pdf_items_internal.h"
#include "pdf_update.h"
#include "platform/system/utf8.h"

namespace vexil {

namespace {

const char *const kStroke = "stroke";
const char *const kFill = "fill";
const char *const kBoth = "both";
const char *const kRgb = "rgb";
const char *const kTextRendering = "textrendering";

// Text files larger than this are not laid out.
const long long kMaxTextFileBytes = 8ll * 1024 * 1024;
const float kMaxPageSize = 14400.0f;

void setItemColor(pdfw_context *ctx, const char *target, int color)
{
    pdfw_set_color(ctx, target, kRgb, static_cast<float>(color & 0xFF) / 255.0f,
                   static_cast<float>((color >> 8) & 0xFF) / 255.0f, static_cast<float>((color >> 16) & 0xFF) / 255.0f,
                   0);
}

int truncatePoints(float value)
{
    if (!(value > -2e9f && value < 2e9f))
        return 0;
    return static_cast<int>(value);
}

int clampRotationSum(int a, int b)
{
    long long total = static_cast<long long>(a) + b;
    if (total > 1000000 || total < -1000000)
        total %= 360;
    return static_cast<int>(total);
}

// A regular file of at most limit bytes, read whole with six zero bytes appended.
bool readWholeFile(const char *path, long long limit, std::vector<unsigned char> *bytes)
{
    if (!path || !*path)
        return false;
    struct stat info;
    // Only regular files: a device, a pipe or a folder named by a caller is not read.
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > limit)
        return false;
    FILE *file = fopen(path, "rb");
    if (!file)
        return false;
    bytes->clear();
    unsigned char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (static_cast<long long>(bytes->size() + n) > limit) {
            fclose(file);
            return false;
        }
        bytes->insert(bytes->end(), chunk, chunk + n);
    }
    bool failed = ferror(file) != 0;
    fclose(file);
    if (failed)
        return false;
    bytes->insert(bytes->end(), 6, 0);
    return true;
}

// Unicode code point to the Windows ANSI code page (1252); '?' when it has no byte there.
unsigned char toAnsi(unsigned cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<unsigned char>(cp);
    static const unsigned short k80[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
    };
    for (int i = 0; i < 32; ++i)
        if (k80[i] != 0 && k80[i] == cp)
            return static_cast<unsigned char>(0x80 + i);
    return '?';
}

}  // namespace

int detectTextEncoding(const char *bytes)
{
    const unsigned char *u = reinterpret_cast<const unsigned char *>(bytes);
    if (!u)
        return 1;
    if (u[0] == 0xFF && u[1] == 0xFE)
        return 3;
    if (u[0] == 0xFE && u[1] == 0xFF)
        return 4;
    if (u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF)
        return 2;
    return 1;
}

namespace {

// UTF-8 (after its signature) to the ANSI code page; never longer than the input.
std::string convertUtf8ToAnsi(const unsigned char *u, size_t length)
{
    std::string out;
    size_t i = 0;
    while (i < length && u[i] != 0) {
        // Overlong forms and surrogates keep the value they spell.
        const platform::system::Utf8Sequence seq = platform::system::ReadUtf8(u + i, length - i);
        out += seq.complete ? static_cast<char>(toAnsi(seq.code)) : '?';
        i += seq.length;
    }
    return out;
}

// UTF-16 code units (after the signature, up to the first zero unit) to the ANSI code page.
std::string convertUtf16ToAnsi(const unsigned char *u, size_t length, bool bigEndian)
{
    std::string out;
    for (size_t i = 0; i + 1 < length; i += 2) {
        unsigned unit = bigEndian ? (u[i] << 8) | u[i + 1] : u[i] | (u[i + 1] << 8);
        if (unit == 0)
            break;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < length) {
            i += 2;  // a surrogate pair: no byte in the code page
            out += '?';
            continue;
        }
        out += static_cast<char>(toAnsi(unit));
    }
    return out;
}

// The file's text in the ANSI code page.
bool loadTextFile(const char *path, std::string *text)
{
    std::vector<unsigned char> bytes;
    if (!readWholeFile(path, kMaxTextFileBytes, &bytes))
        return false;
    size_t length = bytes.size() - 6;
    const unsigned char *u = bytes.data();
    switch (detectTextEncoding(reinterpret_cast<const char *>(u))) {
    case 2:
        *text = convertUtf8ToAnsi(u + 3, length - 3);
        break;
    case 3:
        *text = convertUtf16ToAnsi(u + 2, length - 2, false);
        break;
    case 4:
        *text = convertUtf16ToAnsi(u + 2, length - 2, true);
        break;
    default:
        text->assign(reinterpret_cast<const char *>(u), length);
        break;
    }
    return true;
}

const char kPageBreak[] = "\f";

bool isPageBreak(const std::string &line) { return line == kPageBreak; }

// One line from position: line ends consumed, tabs expanded, form feeds by page-break mode.
std::string readTextLine(const std::string &text, size_t *position, int tabSize, bool pageBreaks)
{
    std::string line;
    size_t i = *position;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\r') {
            ++i;
            if (i < text.size() && text[i] == '\n')
                ++i;
            break;
        }
        if (c == '\n') {
            ++i;
            break;
        }
        if (c == '\t') {
            line.append(static_cast<size_t>(tabSize), ' ');
            ++i;
            continue;
        }
        if (c == '\f') {
            if (!pageBreaks) {
                ++i;
                continue;
            }
            if (!line.empty())
                break;  // the form feed stays for the next line
            ++i;
            *position = i;
            return kPageBreak;
        }
        line += c;
        ++i;
    }
    *position = i;
    if (line.empty())
        line = " ";
    return line;
}

int lineWidth(pdfw_context *ctx, const std::string &text, size_t start, size_t length, int font, int fontSize)
{
    if (length == 0)
        return 0;
    return truncatePoints(
        pdfw_string_width_len(ctx, text.c_str() + start, static_cast<int>(length), font, static_cast<float>(fontSize)));
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Moves a cut so that a word is not split: the whole word stays on the line
// when more of it lies before the cut, else it goes to the next line.
size_t wordBreakAdjust(const std::string &text, size_t start, size_t cut)
{
    size_t n = 0;
    while (cut + n < text.size() && isLetter(text[cut + n]))
        ++n;
    size_t k = 0;
    while (cut >= start + k && isLetter(text[cut - k])) {
        ++k;
        if (cut - k + 1 == start)
            break;
    }
    if (k > n)
        return cut + n;
    return cut - k;
}

// Length of the piece of text from start that fits the page width.
size_t fitLinePrefix(pdfw_context *ctx, const std::string &text, size_t start, int font, int fontSize, int room,
                     int wordWrap)
{
    size_t rest = text.size() - start;
    if (lineWidth(ctx, text, start, rest, font, fontSize) <= room)
        return rest;
    size_t lo = 0, hi = rest;  // widths grow with the length
    while (lo < hi) {
        size_t mid = lo + (hi - lo + 1) / 2;
        if (lineWidth(ctx, text, start, mid, font, fontSize) <= room)
            lo = mid;
        else
            hi = mid - 1;
    }
    if (lo == 0)
        return 1;  // not even one character fits: it goes on a line of its own
    if (wordWrap == 1) {
        size_t cut = wordBreakAdjust(text, start, start + lo);
        if (cut > start)
            return cut - start;
    }
    return lo;
}

}  // namespace

int drawRectangle(pdfw_context *ctx, float x1, float y1, float x2, float y2, int lineWidth_, int strokeColor, int fill,
                  int fillColor)
{
    if (!pdfw_is_live(ctx))
        return 0;
    const float limit = 14399.99f;
    for (float v : {x1, y1, x2, y2})
        if (!(v >= 0 && v <= limit))
            return 0;
    if (x1 == x2 || y1 == y2 || !itemPageOpen(ctx, "drawRectangle"))
        return 0;
    int width = lineWidth_ < 1 ? 1 : (lineWidth_ > 1000 ? 1000 : lineWidth_);
    float minX = x1 < x2 ? x1 : x2, maxX = x1 < x2 ? x2 : x1;
    float minY = y1 < y2 ? y1 : y2, maxY = y1 < y2 ? y2 : y1;
    pdfw_save(ctx);
    setItemColor(ctx, kStroke, strokeColor);
    if (fill)
        setItemColor(ctx, kFill, fillColor);
    pdfw_set_line_width(ctx, static_cast<float>(width));
    pdfw_rect(ctx, maxX, static_cast<float>(stampLayout(ctx).height) - minY, minX - maxX, minY - maxY);
    if (fill)
        pdfw_fill_stroke(ctx);
    else
        pdfw_stroke(ctx);
    pdfw_restore(ctx);
    return 1;
}

int drawShapeItem(pdfw_context *ctx, const ShapeItem *item)
{
    if (!pdfw_is_live(ctx) || !item)
        return 0;
    if (!itemPageOpen(ctx, "drawShapeItem"))
        return 0;
    const int W = stampLayout(ctx).width, H = stampLayout(ctx).height, r = pdfw_page_rotation(ctx);
    long long length;
    if (r == 90 || r == 270)
        length = item->lengthPercentHeight >= 1 ? static_cast<long long>(item->lengthPercentHeight) * W / 100
            : item->lengthPercentWidth >= 1     ? static_cast<long long>(item->lengthPercentWidth) * H / 100
                                                : H;
    else
        length = item->lengthPercentHeight >= 1 ? static_cast<long long>(item->lengthPercentHeight) * H / 100
            : item->lengthPercentWidth >= 1     ? static_cast<long long>(item->lengthPercentWidth) * W / 100
                                                : W;
    if (length > 1000000)
        length = 1000000;
    const int l = static_cast<int>(length);
    const int lw = clampItemValue(item->lineWidth);

    int x = clampItemValue(item->x), y = clampItemValue(item->y), cx = 0, cy = 0, dx = 0, dy = 0;
    resolveStampPosition(ctx, l, lw, 1, 1, &x, &y, &cx, &cy);
    rotateOffsets(ctx, clampItemValue(item->offsetX), clampItemValue(item->offsetY), &dx, &dy);

    const float X0 = static_cast<float>(stampLayout(ctx).x), Y0 = static_cast<float>(stampLayout(ctx).y);
    int first = currentStreamIndex(ctx);
    pdfw_save(ctx);
    setItemColor(ctx, kStroke, item->color);
    pdfw_set_line_width(ctx, static_cast<float>(lw));
    int t = clampRotationSum(item->rotation, r);
    if (t == 0) {
        float sx = X0 + static_cast<float>(x + dx);
        float sy = Y0 + static_cast<float>(H) + static_cast<float>(dy - lw - y);
        pdfw_move_to(ctx, sx, sy);
        pdfw_line_to(ctx, sx + static_cast<float>(l), sy);
    } else {
        pdfw_translate(ctx, X0 + static_cast<float>(cx + dx), Y0 + static_cast<float>(H) + static_cast<float>(dy - cy));
        pdfw_rotate(ctx, static_cast<float>(t));
        float sx = static_cast<float>(x - cx);
        float sy = static_cast<float>(y - cy + lw / 2);
        pdfw_move_to(ctx, sx, sy);
        pdfw_line_to(ctx, sx + static_cast<float>(l), sy);
    }
    pdfw_stroke(ctx);
    pdfw_restore(ctx);
    finishItemStreams(ctx, first, item->background);
    return 1;
}

namespace {

// Opens the item's image file by the type its first bytes show (TIFF with
// the page asked for, JPEG, GIF, PNG); -1 when it cannot.
int openItemImage(pdfw_context *ctx, const ImageItem *item)
{
    unsigned char head[10];
    FILE *file = fopen(item->filePath, "rb");
    if (!file)
        return -1;
    size_t got = fread(head, 1, sizeof head, file);
    fclose(file);
    if (got < sizeof head)
        return -1;
    if ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M'))
        return pdfw_open_image_page_by_type(ctx, 1, item->filePath, item->tiffPage);
    if (head[0] == 0xFF && head[1] == 0xD8)
        return pdfw_open_image_by_type(ctx, 2, item->filePath);
    if (memcmp(head, "GIF", 3) == 0)
        return pdfw_open_image_by_type(ctx, 3, item->filePath);
    if (head[0] == 0x89 && memcmp(head + 1, "PNG", 3) == 0)
        return pdfw_open_image_by_type(ctx, 4, item->filePath);
    return -1;
}

// The size an image item is drawn at, in points, and the scales that give it
// from the image's own size: a width or height given wins, else a percentage.
void itemImageScale(const ImageItem *item, float iw, float ih, float *sx, float *sy, int *w, int *h)
{
    *sx = 1;
    *sy = 1;
    if (item->width > 0) {
        *sx = static_cast<float>(item->width) / iw;
        *w = item->width;
    } else {
        *w = static_cast<int>(iw);
    }
    if (item->height > 0) {
        *sy = static_cast<float>(item->height) / ih;
        *h = item->height;
    } else {
        *h = static_cast<int>(ih);
    }
    if (*sx == 1.0f && item->scalePercentX > 0) {
        *sx = static_cast<float>(item->scalePercentX) / 100.0f;
        *w = truncatePoints(*sx * static_cast<float>(*w));
    }
    if (*sy == 1.0f && item->scalePercentY > 0) {
        *sy = static_cast<float>(item->scalePercentY) / 100.0f;
        *h = truncatePoints(*sy * static_cast<float>(*h));
    }
}

}  // namespace

int drawImageItem(pdfw_context *ctx, const ImageItem *item)
{
    if (!pdfw_is_live(ctx) || !item || !item->filePath)
        return 0;
    if (!itemPageOpen(ctx, "drawImageItem"))
        return 0;
    // The mask flag masks the image by image 0: only meaningful (and only
    // set) when image 0 is an open 1-bit mask; otherwise the image would be
    // refused.
    pdfw_mask_next_image(ctx, 1);

    int image = openItemImage(ctx, item);
    if (image < 0)
        return 0;

    float iw = pdfw_get_image_size(ctx, 1, image);
    float ih = pdfw_get_image_size(ctx, 2, image);
    if (!(iw > 0) || !(ih > 0) || iw >= kMaxPageSize || ih >= kMaxPageSize) {
        pdfw_close_image(ctx, image);
        return 0;
    }
    float sx, sy;
    int w, h;
    itemImageScale(item, iw, ih, &sx, &sy, &w, &h);

    int x = item->x == 0 ? 1 : clampItemValue(item->x);
    int y = item->y == 0 ? 1 : clampItemValue(item->y);
    w = clampItemValue(w);
    h = clampItemValue(h);
    int t = clampRotationSum(item->rotation, pdfw_page_rotation(ctx));
    int w0 = w, h0 = h;
    if (t != 0) {
        float fw = static_cast<float>(w), fh = static_cast<float>(h);
        rotatedExtent(&fw, &fh, t);
        w = truncatePoints(fw);
        h = truncatePoints(fh);
    }
    int cx = 0, cy = 0, dx = 0, dy = 0;
    resolveStampPosition(ctx, w, h, 1, 1, &x, &y, &cx, &cy);
    rotateOffsets(ctx, clampItemValue(item->offsetX), clampItemValue(item->offsetY), &dx, &dy);

    const float X0 = static_cast<float>(stampLayout(ctx).x), Y0 = static_cast<float>(stampLayout(ctx).y);
    const float H = static_cast<float>(stampLayout(ctx).height);
    int first = currentStreamIndex(ctx);
    pdfw_save(ctx);
    float ucx = X0 + static_cast<float>(cx + dx), ucy = Y0 + H + static_cast<float>(dy - cy);
    if (t != 0) {
        pdfw_translate(ctx, ucx, ucy);
        pdfw_rotate(ctx, static_cast<float>(t));
    }
    pdfw_scale(ctx, sx, sy);
    float left = X0 + static_cast<float>(x + dx);
    float bottom = Y0 + H + static_cast<float>(dy - h - y);
    if (t == 0)
        addItemLink(ctx, left, bottom, left + static_cast<float>(w), bottom + static_cast<float>(h), item->linkKind,
                    item->linkText, item->linkPage);
    else
        addItemLink(ctx, ucx - static_cast<float>(w / 2), ucy - static_cast<float>(h / 2),
                    ucx + static_cast<float>(w / 2), ucy + static_cast<float>(h / 2), item->linkKind, item->linkText,
                    item->linkPage);
    if (t == 0)
        pdfw_place_image(ctx, image, left / sx, bottom / sy, 1);
    else
        pdfw_place_image(ctx, image, static_cast<float>(-(w0 / 2)) / sx, static_cast<float>(-(h0 / 2)) / sy, 1);
    pdfw_restore(ctx);
    pdfw_close_image(ctx, image);
    finishItemStreams(ctx, first, item->background);
    return 1;
}

namespace {

// Breaks each line of a text file item that is wider than the room between
// the margins, at the item's word-wrap rule; page breaks stay as they are.
void wrapTextLines(pdfw_context *ctx, const TextFileItem *item, int font, int fontSize, int room,
                   std::vector<std::string> *lines)
{
    std::vector<std::string> wrapped;
    for (const std::string &line : *lines) {
        if (isPageBreak(line)) {
            wrapped.push_back(line);
            continue;
        }
        size_t start = 0;
        while (start < line.size()) {
            size_t piece = fitLinePrefix(ctx, line, start, font, fontSize, room, item->wordWrap);
            wrapped.push_back(line.substr(start, piece));
            start += piece;
        }
    }
    lines->swap(wrapped);
}

// Puts a page break before every line that would pass the page's height.
void paginateTextLines(int fontSize, int marginsY, int pageHeight, std::vector<std::string> *lines)
{
    std::vector<std::string> paged;
    long long onPage = 0;
    for (const std::string &line : *lines) {
        if (isPageBreak(line)) {
            paged.push_back(line);
            onPage = 0;
            continue;
        }
        if (onPage > 0 && onPage * fontSize + marginsY > pageHeight) {
            paged.push_back(kPageBreak);
            onPage = 0;
        }
        paged.push_back(line);
        ++onPage;
    }
    lines->swap(paged);
}

// Draws one line of a text file item with its top at `y` below the page's
// top, widening the page for an item that takes its width from its text.
void drawTextFileLine(pdfw_context *ctx, const TextFileItem *item, const std::string &line, int font, int fontSize,
                      int angle, int x, long long y, int marginsX)
{
    int width = clampItemValue(lineWidth(ctx, line, 0, line.size(), font, fontSize));
    const float fy = static_cast<float>(y);
    if (item->autoWidth && width + marginsX > stampLayout(ctx).width) {
        int widened = width + marginsX > 14400 ? 14400 : width + marginsX;
        pdfw_set_page_width(ctx, static_cast<float>(widened));
        stampLayout(ctx).width = widened;
    }
    const float H = static_cast<float>(stampLayout(ctx).height);
    if (item->highlightColor != -1)
        drawRectangle(ctx, static_cast<float>(x), fy - 2, static_cast<float>(x + width),
                      fy + static_cast<float>(fontSize - 2), 1, item->highlightColor, 1, item->highlightColor);
    if (item->outline)
        pdfw_set_value(ctx, kTextRendering, 1);
    if (angle != 0) {
        float ew = static_cast<float>(width), eh = static_cast<float>(fontSize);
        rotatedExtent(&ew, &eh, angle);
        pdfw_save(ctx);
        pdfw_translate(ctx, static_cast<float>(x) + ew / 2, H - eh / 2 - fy);
        pdfw_rotate(ctx, static_cast<float>(angle));
        pdfw_set_text_pos(ctx, static_cast<float>(-width) / 2, static_cast<float>(-fontSize) / 2);
    } else {
        pdfw_set_text_pos(ctx, static_cast<float>(x), H - fy - static_cast<float>(fontSize));
    }
    setItemColor(ctx, kBoth, item->color);
    pdfw_show(ctx, line.c_str());
    pdfw_continue_text(ctx, "");
    if (angle != 0)
        pdfw_restore(ctx);
    if (item->outline)
        pdfw_set_value(ctx, kTextRendering, 0);
}

}  // namespace

int drawTextFileItem(pdfw_context *ctx, const TextFileItem *item, PdfPage *page)
{
    if (!pdfw_is_live(ctx) || !item || !page)
        return 0;
    if (!itemPageOpen(ctx, "drawTextFileItem"))
        return 0;
    // The page's /Rotate follows the page description; lines turn the other way.
    int pageRotation = ((page->rotationDeg % 360) + 360) % 360;
    pdfw_set_page_rotation(ctx, pageRotation == 90 || pageRotation == 180 || pageRotation == 270 ? pageRotation : 0);
    int angle = ((360 - item->rotation % 360) % 360 + 360) % 360;

    std::string text;
    if (!loadTextFile(item->filePath, &text))
        return 0;

    int tabSize = item->tabSize > 16 ? 16 : (item->tabSize < 1 ? 4 : item->tabSize);
    bool pageBreaks = item->autoHeight == 0 && item->paginate == 1;
    std::vector<std::string> lines;
    for (size_t position = 0; position < text.size();)
        lines.push_back(readTextLine(text, &position, tabSize, pageBreaks));

    int font = loadItemFont(ctx, item->fontName);
    if (font < 0)
        return 0;
    const int fontSize = clampItemValue(item->fontSize);
    pdfw_set_font(ctx, font, static_cast<float>(fontSize));

    const int pageWidth = page->width(-1);
    int pageHeight = page->height(-1);
    const int marginLeft = clampItemValue(item->marginLeft), marginTop = clampItemValue(item->marginTop);
    const int marginsX = marginLeft + clampItemValue(item->marginRight);
    const int marginsY = marginTop + clampItemValue(item->marginBottom);

    if (item->autoWidth == 0 && item->wordWrap)
        wrapTextLines(ctx, item, font, fontSize, pageWidth - marginsX, &lines);
    if (item->autoHeight) {
        long long needed = static_cast<long long>(lines.size()) * fontSize + marginsY;
        if (needed > pageHeight) {
            pageHeight = needed > 14400 ? 14400 : static_cast<int>(needed);
            page->height(pageHeight);
            pdfw_set_page_height(ctx, static_cast<float>(pageHeight));
            stampLayout(ctx).height = pageHeight;
        }
    } else if (item->paginate) {
        paginateTextLines(fontSize, marginsY, pageHeight, &lines);
    }

    long long y = marginTop;
    const int x = marginLeft;
    for (const std::string &line : lines) {
        if (isPageBreak(line)) {
            // The page in hand ends: an existing page being edited in place is
            // written with what it holds so far; a new page is ended as usual.
            if (!endPageEditEarly(ctx))
                pdfw_end_page(ctx);
            beginLayoutPage(ctx, static_cast<float>(page->width(-1)), static_cast<float>(page->height(-1)), 0);
            pdfw_set_font(ctx, font, static_cast<float>(fontSize));
            y = marginTop;
            continue;
        }
        drawTextFileLine(ctx, item, line, font, fontSize, angle, x, y, marginsX);
        y += fontSize;
    }
    return 1;
}

int drawPageItems(pdfw_context *ctx, PdfPage *page)
{
    if (!page)
        return 0;
    for (size_t i = 0; i < page->itemCount(); ++i)
        page->item(i).draw(ctx, page);
    return 1;
}

}  // namespace vexil
