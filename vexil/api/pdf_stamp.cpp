/*
 * vexil document operations: text stamps.
 *
 * A stamp is a block of lines drawn on the writer's current page: the
 * template's macros are expanded, the text is broken into lines against
 * the box or page width, the lines are aligned in the box, and the box is
 * anchored or placed on the page box (whole points, measured from its top
 * left corner), rotated with the page's /Rotate, and drawn in its own
 * content stream marked as background or foreground.
 */
#include "pdf_page.h"

#include <math.h>
#include <string.h>

#include "api/writer_holders.h"
#include "api/document_state.h"
#include "pdfw_document_seam.h"
#include "pdf_items_internal.h"

namespace vexil {

namespace {

const char *const kBoth = "both";
const char *const kRgb = "rgb";
const char *const kSolid = "solid";
const char *const kTextRendering = "textrendering";

int truncatePoints(float value)
{
    if (!(value > -2e9f && value < 2e9f))
        return 0;
    return static_cast<int>(value);
}

// Width in whole points of the first length bytes of text in the given font and size. An empty or
// negative length gives 0 without asking the writer.
int measure(pdfw_context *ctx, const char *text, int length, int font, int fontSize)
{
    if (length <= 0)
        return 0;
    return truncatePoints(pdfw_string_width_len(ctx, text, length, font, static_cast<float>(fontSize)));
}

// Only the space character counts as a break point for wrapping; tabs and other whitespace stay
// inside words.
bool isBlank(char c) { return c == ' '; }

// Stores one line (a copy of length bytes) with its width.
void storeLine(pdfw_context *ctx, StampLines *lines, const char *text, int length, int width)
{
    // A full table or a failed allocation drops the line silently, so count never passes
    // STAMP_MAX_LINES and every stored text is a terminated copy the caller must free with
    // freeStampLines.
    if (lines->count >= STAMP_MAX_LINES)
        return;
    char *copy = static_cast<char *>(pdfw_alloc(ctx, static_cast<size_t>(length) + 1));
    if (!copy)
        return;
    memcpy(copy, text, static_cast<size_t>(length));
    copy[length] = 0;
    lines->texts[lines->count] = copy;
    lines->widths[lines->count] = width;
    if (width > lines->widest)
        lines->widest = width;
    lines->count++;
}

// The colour int holds red in its low byte, then green, then blue. For example, 0x0000FF gives r
// 1, g 0, b 0, each component scaled to 0..1.
void colorComponents(int color, float *r, float *g, float *b)
{
    *r = static_cast<float>(color & 0xFF) / 255.0f;
    *g = static_cast<float>((color >> 8) & 0xFF) / 255.0f;
    *b = static_cast<float>((color >> 16) & 0xFF) / 255.0f;
}

}  // namespace

// ---- small functions on the writer context ----------------------------------

int standardFontCode(const char *name)
{
    // Each code is a family number times 100 plus a style, so Courier-Bold is 201. Names match
    // without regard to case, and a null or unlisted name gives 0, which callers read as not a
    // standard font.
    static const struct {
        const char *name;
        int code;
    } kFonts[] = {
        {"Times-Roman", 100}, {"Times-Bold", 101},     {"Times-Italic", 102},      {"Times-BoldItalic", 103},
        {"Courier", 200},     {"Courier-Bold", 201},   {"Courier-Oblique", 202},   {"Courier-BoldOblique", 203},
        {"Helvetica", 300},   {"Helvetica-Bold", 301}, {"Helvetica-Oblique", 302}, {"Helvetica-BoldOblique", 303},
        {"Symbol", 400},      {"ZapfDingbats", 500},
    };
    if (!name)
        return 0;
    for (const auto &f : kFonts)
        if (pdfw_stricmp(name, f.name) == 0)
            return f.code;
    return 0;
}

// Does nothing when the context is not live. With keepPage zero it also resets the stored page box
// size and the page rotation, not only the encoding and host font style.
void resetLayoutDefaults(pdfw_context *ctx, int keepPage)
{
    if (!pdfw_is_live(ctx))
        return;
    stampLayout(ctx).encoding = "host";
    pdfw_set_host_font_style(ctx, 0, 0);
    if (!keepPage) {
        stampLayout(ctx).width = 594;
        stampLayout(ctx).height = 792;
        pdfw_set_page_rotation(ctx, 0);
    }
}

// Bit n is counted from 1, so n 3 adds 4. Values of n outside 1..31 and a null pointer leave the
// permissions untouched.
void addPermissionBit(int *permissions, int n)
{
    if (permissions && n >= 1 && n <= 31)
        *permissions = static_cast<int>(static_cast<unsigned>(*permissions) + (1u << (n - 1)));
}

// Turns the point by angle degrees clockwise in the usual y-up axes: at 90, (1, 0) becomes (0,
// -1).
void rotatePoint(float *x, float *y, int angle)
{
    float a = static_cast<float>(static_cast<double>(angle) * 3.14159265358979323846 / 180.0);
    float c = cosf(a), s = sinf(a);
    float nx = *x * c + *y * s;
    float ny = *y * c - *x * s;
    *x = nx;
    *y = ny;
}

// Replaces a width and height by the size of the axis-aligned box that encloses the rectangle
// after rotation. At 90 degrees, 100 by 50 becomes 50 by 100, up to the float error of cosf and
// sinf.
void rotatedExtent(float *width, float *height, int angle)
{
    // Brings the angle into 0..359 first, so -90 turns the corners the same way as 270.
    int r = angle % 360;
    if (r < 0)
        r += 360;
    float xs[4] = {0, *width, 0, *width};
    float ys[4] = {0, 0, *height, *height};
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        rotatePoint(&xs[i], &ys[i], r);
        if (i == 0 || xs[i] < minX)
            minX = xs[i];
        if (i == 0 || xs[i] > maxX)
            maxX = xs[i];
        if (i == 0 || ys[i] < minY)
            minY = ys[i];
        if (i == 0 || ys[i] > maxY)
            maxY = ys[i];
    }
    *width = maxX - minX;
    *height = maxY - minY;
}

// Maps a stamp offset given for the page as displayed into the page's own axes for its /Rotate
// value. The y offset is flipped because stamp positions are measured downward from the top, while
// the writer's y grows upward.
void rotateOffsets(pdfw_context *ctx, int offsetX, int offsetY, int *dx, int *dy)
{
    int rotation = pdfw_is_live(ctx) ? pdfw_page_rotation(ctx) : 0;
    switch (rotation) {
    case 90:
        *dx = offsetY;
        *dy = offsetX;
        break;
    case 180:
        *dx = -offsetX;
        *dy = offsetY;
        break;
    case 270:
        *dx = -offsetY;
        *dy = -offsetX;
        break;
    default:
        *dx = offsetX;
        *dy = -offsetY;
        break;
    }
}

// Turns anchor codes into a top-left corner and a centre, in points from the top-left of a W by H
// page box. Codes -1 to -8 go clockwise round the edge from top left, and -9 is the middle. For
// example, code -3 with W 594, w 100 and margin 1 gives x 493 and centreX 543.
void resolveStampPosition(pdfw_context *ctx, int w, int h, int marginX, int marginY, int *x, int *y, int *centreX,
                          int *centreY)
{
    int W = pdfw_is_live(ctx) ? stampLayout(ctx).width : 0;
    int H = pdfw_is_live(ctx) ? stampLayout(ctx).height : 0;
    int rotation = pdfw_is_live(ctx) ? pdfw_page_rotation(ctx) : 0;

    // Anchors refer to the page as displayed: move the codes round the ring.
    if (*x != STAMP_POS_CENTER && *y != STAMP_POS_CENTER) {
        int *values[2] = {x, y};
        for (int *v : values) {
            // Only codes -1..-8 sit on the ring. Plain coordinates and other negative values are
            // left alone.
            if (*v < -8 || *v > -1)
                continue;
            // Each quarter turn moves a code two places along the ring, wrapping inside -8..-1. At
            // 90, -1 becomes 1, which wraps to -7.
            if (rotation == 90) {
                *v += 2;
                if (*v >= 0)
                    *v -= 8;
            } else if (rotation == 180) {
                *v -= 4;
                if (*v < -8)
                    *v += 8;
            } else if (rotation == 270) {
                *v -= 2;
                if (*v < -8)
                    *v += 8;
            }
        }
    }

    const int mx = marginX, my = marginY;
    // An anchor applies only when x and y carry the same code. Any other pair, mixed codes
    // included, is taken as plain coordinates, and only the centre is derived.
    if (*x == -1 && *y == -1) {
        *x = mx;
        *y = my;
        *centreX = mx + w / 2;
        *centreY = my + h / 2;
    } else if (*x == -2 && *y == -2) {
        *x = (W - w) / 2;
        *y = my;
        *centreX = W / 2;
        *centreY = my + h / 2;
    } else if (*x == -3 && *y == -3) {
        *x = W - w - mx;
        *y = my;
        *centreX = W - w / 2 - mx;
        *centreY = my + h / 2;
    } else if (*x == -4 && *y == -4) {
        *x = W - w - mx;
        *y = (H - h) / 2;
        *centreX = W - (mx + w / 2);
        *centreY = H / 2;
    } else if (*x == -5 && *y == -5) {
        *x = W - w - mx;
        *y = H - h - my;
        *centreX = W - (mx + w / 2);
        *centreY = H - h / 2 - my;
    } else if (*x == -6 && *y == -6) {
        *x = (W - w) / 2;
        *y = H - h - my;
        *centreX = W / 2;
        *centreY = H - (my + h / 2);
    } else if (*x == -7 && *y == -7) {
        *x = mx;
        *y = H - h - my;
        *centreX = mx + w / 2;
        *centreY = H - (my + h / 2);
    } else if (*x == -8 && *y == -8) {
        *x = mx;
        *y = (H - h) / 2;
        *centreX = mx + w / 2;
        *centreY = H / 2;
    } else if (*x == -9 && *y == -9) {
        *x = (W - w) / 2;
        *y = (H - h) / 2;
        *centreX = W / 2;
        *centreY = H / 2;
    } else {
        *centreX = *x + w / 2;
        *centreY = *y + h / 2;
    }
}

// ---- line layout ------------------------------------------------------------

void freeStampLines(pdfw_context *ctx, StampLines *lines)
{
    // Frees every stored copy and clears the counters, so the same table can be filled again. A
    // null table is ignored.
    if (!lines)
        return;
    for (int i = 0; i < lines->count; ++i) {
        pdfw_free(ctx, lines->texts[i]);
        lines->texts[i] = nullptr;
    }
    lines->count = 0;
    lines->widest = 0;
}

namespace {

// How many lines a box of `boxHeight` holds (no box: the most a stamp has).
int stampLineLimit(int fontSize, int boxHeight)
{
    // A box 50 high at font size 12 holds 50 / 12 = 4 lines. A box too short for one line still
    // gets one, and no box leaves the limit at STAMP_MAX_LINES.
    int maxLines = STAMP_MAX_LINES;
    if (boxHeight > 0 && fontSize > 0) {
        maxLines = boxHeight / fontSize;
        if (maxLines < 1)
            maxLines = 1;
        if (maxLines > STAMP_MAX_LINES)
            maxLines = STAMP_MAX_LINES;
    }
    return maxLines;
}

// Where a line ends: its length, where the next line starts, and whether
// blanks at that start are skipped.
struct LineEnd {
    // Number of characters that belong to this line.
    int length = 0;
    // Start of the following line inside the same text.
    const char *next = nullptr;
    // Whether spaces at that start are skipped before the next line is laid out.
    bool skipBlanks = false;
};

// The last blank among characters `from` to `cut` - 1 of `p`, or -1.
int lastBlank(const char *p, int from, int cut)
{
    // Scans backwards from cut - 1, so the blank chosen is the one nearest the edge.
    for (int b = cut - 1; b >= from; --b)
        if (isBlank(p[b]))
            return b;
    return -1;
}

// The line before character `cut` is wider than the box.
LineEnd endOverBox(const char *p, int cut, int wrap)
{
    LineEnd end;
    // The search starts at index 1, so a blank in the first position never ends a line. In "ab cd"
    // cut at 4, the line is "ab" and the next one starts at " cd".
    const int blank = wrap ? lastBlank(p, 1, cut) : -1;
    if (blank >= 1) {
        end.length = blank;
        end.next = p + blank;  // the blank begins the next line
    } else {
        // Not even one character fits: it goes on the line all the same,
        // so that every line makes progress.
        end.length = cut > 0 ? cut : 1;
        end.next = p + end.length;
    }
    return end;
}

// The line before character `cut` is wider than the page.
LineEnd endOverPage(const char *p, int cut, int wrap)
{
    LineEnd end;
    // Unlike the box case, a blank at index 0 counts, and the blanks after the break are skipped
    // by the caller.
    const int blank = wrap ? lastBlank(p, 0, cut) : -1;
    if (blank >= 0) {
        end.length = blank;
        end.next = p + blank;
    } else if (wrap) {
        // One word wider than the page: cut at the edge, the rest of the word dropped.
        end.length = cut;
        const char *q = p + cut;
        // With cut 0 nothing was taken, so one character is stepped over to make sure the loop in
        // layoutStampLines moves forward.
        if (cut == 0 && *q != 0)
            ++q;  // not even one character fits: that character is dropped
        while (*q != 0 && *q != ' ' && *q != '\n')
            ++q;
        end.next = q;
    } else {
        end.length = cut > 0 ? cut : 1;
        end.next = p + end.length;
    }
    end.skipBlanks = true;
    return end;
}

// The line that starts at `p`: it ends at the end of the text, at a line
// break, or where the next character would make it wider than the box or
// the page.  `measuredLength` and `width`: how many characters fit, and
// their width.
LineEnd endOfStampLine(pdfw_context *ctx, const char *p, int font, int fontSize, int boxWidth, int pageLimit, int wrap,
                       int &measuredLength, int &width)
{
    // Grows the line one character at a time and measures the whole prefix each step, because a
    // string's width need not equal the sum of its characters' widths.
    int length = 0;  // characters collected so far
    width = 0;
    for (;;) {
        char c = p[length];
        if (c == 0 || c == '\n') {
            measuredLength = length;
            LineEnd end;
            end.length = length;
            end.next = p + length + (c == '\n' ? 1 : 0);
            return end;
        }
        // The prefix is measured including the next character, so a line is cut before the first
        // character that would push it past a limit.
        int measured = measure(ctx, p, length + 1, font, fontSize);
        bool overBox = boxWidth > 0 && measured > boxWidth;
        // The box limit wins when both are exceeded. The page limit only applies to characters
        // that still fit the box, or when there is no box.
        bool overPage = !overBox && measured > pageLimit;
        if (!overBox && !overPage) {
            ++length;
            width = measured;
            continue;
        }
        measuredLength = length;
        return overBox ? endOverBox(p, length, wrap) : endOverPage(p, length, wrap);
    }
}

}  // namespace

// Fills lines from the start of the text until the text ends, the box height limit is reached or
// the table is full. Each pass stores one line and moves p to the start of the next.
void layoutStampLines(pdfw_context *ctx, int font, int fontSize, int boxWidth, int boxHeight, int wrap,
                      const char *text, StampLines *lines)
{
    lines->count = 0;
    lines->widest = 0;
    if (!text)
        return;
    const int maxLines = stampLineLimit(fontSize, boxHeight);
    // The page limit keeps a margin of 2 points against the stored page width, whether or not a
    // box width is given.
    const int pageLimit = stampLayout(ctx).width - 2;
    const char *p = text;
    while (*p != 0 && lines->count < maxLines) {
        int length = 0, width = 0;
        const LineEnd end = endOfStampLine(ctx, p, font, fontSize, boxWidth, pageLimit, wrap, length, width);
        // When the break moved back to a blank, the width measured for the longer prefix no longer
        // applies, so the shorter line is measured again.
        if (end.length != length)
            width = measure(ctx, p, end.length, font, fontSize);
        // An empty line is skipped only when it is the very end of the text. Empty lines made by
        // line breaks are kept.
        bool endOfText = p[end.length] == 0 && end.next == p + end.length;
        if (!(endOfText && end.length == 0))
            storeLine(ctx, lines, p, end.length, width);
        p = end.next;
        if (end.skipBlanks)
            while (*p == ' ')
                ++p;
        // storeLine stops taking lines at STAMP_MAX_LINES, so the loop ends there instead of
        // spinning without storing.
        if (lines->count >= STAMP_MAX_LINES)
            break;
    }
}

void alignStampLines(pdfw_context *ctx, int font, int fontSize, int boxWidth, int centre, int right, StampLines *lines)
{
    // Left alignment needs no padding; right wins when both flags are set.
    if (!centre && !right)
        return;
    // The padding is built from a buffer of 2048 spaces, so no line is padded by more than 2047
    // blanks.
    char blanks[2048];
    memset(blanks, ' ', sizeof blanks);
    for (int i = 0; i < lines->count; ++i) {
        int width = lines->widths[i];
        if (width >= boxWidth)
            continue;
        // Centring pads by half of the free width, truncated; a line as wide as the box or wider
        // stays as it is.
        int gap = right ? boxWidth - width : static_cast<int>((boxWidth - width) * 0.5);
        if (gap <= 0)
            continue;
        // The largest k whose k blanks measure below the gap (widths grow with k).
        int lo = 0, hi = static_cast<int>(sizeof blanks) - 1;
        // The search relies on the width of k blanks growing with k. With blanks 3 points wide, a
        // gap of 20 gives k = 6, since 18 is below 20 and 21 is not.
        while (lo < hi) {
            int mid = lo + (hi - lo + 1) / 2;
            if (measure(ctx, blanks, mid, font, fontSize) < gap)
                lo = mid;
            else
                hi = mid - 1;
        }
        // A gap narrower than one blank leaves the line unchanged.
        if (lo == 0)
            continue;
        size_t length = strlen(lines->texts[i]);
        char *padded = static_cast<char *>(pdfw_alloc(ctx, length + static_cast<size_t>(lo) + 1));
        if (!padded)
            continue;
        memset(padded, ' ', static_cast<size_t>(lo));
        // Copies the terminator too, then swaps the padded copy into the table so freeStampLines
        // frees it.
        memcpy(padded + lo, lines->texts[i], length + 1);
        pdfw_free(ctx, lines->texts[i]);
        lines->texts[i] = padded;
    }
}

// ---- placing and drawing --------------------------------------------------

namespace {

// Keeps a link target inside 1..count. The count of existing pages is used when there are any, and
// the page count otherwise.
int clampPage(pdfw_context *ctx, int page)
{
    if (page < 1)
        page = 1;
    int count = pdfw_existing_page_count(ctx) > 0 ? pdfw_existing_page_count(ctx) : pdfw_page_count(ctx);
    if (count >= 1 && page > count)
        page = count;
    return page;
}

}  // namespace

// The link over a box, for stamps and image items (kinds 1..4).
void addItemLink(pdfw_context *ctx, float llx, float lly, float urx, float ury, int linkKind, const char *linkText,
                 int linkPage)
{
    // Any kind outside the four link kinds means no link, which is how a stamp without a link is
    // drawn.
    if (linkKind < STAMP_LINK_URI || linkKind > STAMP_LINK_REMOTE_PAGE)
        return;
    // Every kind except the local page link names a target by its text, so an empty text there
    // adds nothing.
    bool needsText = linkKind != STAMP_LINK_PAGE;
    if (needsText && (!linkText || !*linkText))
        return;
    // The link gets a solid border of width 0 before the annotation is added.
    pdfw_set_border_style(ctx, kSolid, 0);
    switch (linkKind) {
    case STAMP_LINK_URI:
        pdfw_add_weblink(ctx, llx, lly, urx, ury, linkText);
        break;
    case STAMP_LINK_PAGE:
        pdfw_add_locallink(ctx, llx, lly, urx, ury, clampPage(ctx, linkPage), "retain");
        break;
    case STAMP_LINK_LAUNCH: {
        // The name is changed in a copy, so the caller's link text keeps its backslashes.
        WriterBlock<char> name = holdBlock(ctx, pdfw_strdup(ctx, linkText));
        if (!name)
            return;
        for (char *c = name.get(); *c; ++c)
            if (*c == '\\')
                *c = '/';
        // The writer refuses names that would run a program.
        pdfw_add_launchlink(ctx, llx, lly, urx, ury, name.get());
        break;
    }
    case STAMP_LINK_REMOTE_PAGE:
        pdfw_add_pdflink(ctx, llx, lly, urx, ury, linkText, clampPage(ctx, linkPage), nullptr);
        break;
    default:
        break;
    }
}

// Closes the current content stream and opens a new one; the streams from
// first (the one current when the item began) to the one closed get the
// background flag.
void finishItemStreams(pdfw_context *ctx, int first, int background)
{
    // Ending the stream first means the stamp's operators sit in streams of their own, so marking
    // them background or foreground does not touch content drawn before.
    pdfw_end_content_stream(ctx);
    pdfw_mark_page_streams(ctx, first, background);
    pdfw_begin_content_stream(ctx);
}

int itemPageOpen(pdfw_context *ctx, const char *function)
{
    // A stamp needs an open page, or a path on one, and the page's tables in place; otherwise the
    // writer reports against the given function name.
    return pdfw_check_scope(ctx, PDFW_SCOPE_PAGE | PDFW_SCOPE_PATH, function) && pdfw_page_tables_ready(ctx);
}

int currentStreamIndex(pdfw_context *ctx)
{
    // While a content section is open, its stream is the last one. Otherwise the next stream
    // opened will take the next index.
    return pdfw_content_section_open(ctx) ? pdfw_page_stream_count(ctx) - 1 : pdfw_page_stream_count(ctx);
}

// Sets the text start, and the transform for a rotated box, in writer coordinates. It then adds
// the block's link over the area the box covers on the page.
void placeStampBlock(pdfw_context *ctx, const StampBlock &block)
{
    const float X0 = static_cast<float>(stampLayout(ctx).x);
    const float Y0 = static_cast<float>(stampLayout(ctx).y);
    const float H = static_cast<float>(stampLayout(ctx).height);
    const int dx = block.offsetX, dy = block.offsetY;
    if (block.rotation == 0) {
        float left = X0 + static_cast<float>(block.x + dx);
        // The y from the top is turned into a baseline from the bottom. With H 792, y 1, font size
        // 12 and dy 0, the baseline lies 781 above Y0, and the top of the box lies at Y0 + 793.
        pdfw_set_text_pos(ctx, left, Y0 + H - static_cast<float>(block.fontSize + block.y - dy - 2));
        float top = Y0 + H - static_cast<float>(block.y - dy - 2);
        addItemLink(ctx, left, top - static_cast<float>(block.boxHeight), left + static_cast<float>(block.boxWidth),
                    top, block.linkKind, block.linkText, block.linkPage);
    } else {
        // A rotated box is drawn about its centre: the origin moves there, the axes turn, and the
        // text starts at the unrotated box's top left.
        float cx = X0 + static_cast<float>(block.centreX + dx);
        float cy = Y0 + H - static_cast<float>(block.centreY - dy);
        pdfw_translate(ctx, cx, cy);
        pdfw_rotate(ctx, static_cast<float>(block.rotation));
        pdfw_set_text_pos(ctx, static_cast<float>(-(block.unrotatedWidth / 2)),
                          static_cast<float>(block.unrotatedHeight / 2 - block.fontSize));
        // The link stays axis-aligned. It covers the rotated extent around the centre, truncated
        // to whole points.
        int icx = static_cast<int>(cx), icy = static_cast<int>(cy);
        addItemLink(ctx, static_cast<float>(icx - block.boxWidth / 2), static_cast<float>(icy - block.boxHeight / 2),
                    static_cast<float>(icx + block.boxWidth / 2), static_cast<float>(icy + block.boxHeight / 2),
                    block.linkKind, block.linkText, block.linkPage);
    }
}

int loadItemFont(pdfw_context *ctx, const char *fontName)
{
    // A missing or empty font name falls back to Courier.
    if (!fontName || !*fontName)
        fontName = "Courier";
    // Standard fonts take the layout's encoding, or "host" when none is set. Every other name is
    // looked up as a host font, and the caller takes a negative result as failure.
    if (standardFontCode(fontName) != 0) {
        const char *encoding = stampLayout(ctx).encoding.empty() ? "host" : stampLayout(ctx).encoding.c_str();
        return pdfw_findfont(ctx, fontName, encoding, 0);
    }
    return pdfw_find_host_font(ctx, fontName, 0);
}

int drawTextStamp(pdfw_context *ctx, const StampDescriptor *stamp)
{
    // Returns 1 once the stamp is drawn and 0 when nothing could be drawn: a dead context, no
    // stamp, no open page, or a failed allocation or font.
    if (!pdfw_is_live(ctx) || !stamp || !itemPageOpen(ctx, "drawTextStamp"))
        return 0;
    const char *templ = stamp->text ? stamp->text : "";
    // Expansion is cut off at this room, so macros that grow the text beyond it lose their tail,
    // not the buffer.
    size_t room = strlen(templ) + STAMP_EXPANSION_ROOM;
    WriterBlock<char> expanded = holdBlock(ctx, static_cast<char *>(pdfw_alloc(ctx, room)));
    if (!expanded)
        return 0;
    expandStampMacros(ctx, templ, expanded.get(), room);

    int font = loadItemFont(ctx, stamp->fontName);
    if (font < 0)
        return 0;
    const int fontSize = clampItemValue(stamp->fontSize);
    pdfw_set_font(ctx, font, static_cast<float>(fontSize));

    // A zero position is taken as 1 point from the page box's edge; negative values pass on to
    // resolveStampPosition as anchor codes.
    int x = stamp->x == 0 ? 1 : clampItemValue(stamp->x);
    int y = stamp->y == 0 ? 1 : clampItemValue(stamp->y);
    const int boxWidthGiven = clampItemValue(stamp->boxWidth), boxHeightGiven = clampItemValue(stamp->boxHeight);

    WriterBlock<StampLines> lines = holdBlock(ctx, static_cast<StampLines *>(pdfw_zalloc(ctx, sizeof(StampLines))));
    if (!lines)
        return 0;
    layoutStampLines(ctx, font, fontSize, boxWidthGiven, boxHeightGiven, stamp->wrap, expanded.get(), lines.get());
    // Layout copies each line into its own block, so the expanded text can go before drawing.
    expanded.reset();

    // A box not given takes the widest line's width. Its height is the line count times the font
    // size plus 2 points of spacing.
    int boxWidth = boxWidthGiven > 0 ? boxWidthGiven : clampItemValue(lines->widest);
    int boxHeight = boxHeightGiven > 0 ? boxHeightGiven : clampItemValue((fontSize + 2) * lines->count);
    alignStampLines(ctx, font, fontSize, boxWidth, stamp->align == STAMP_ALIGN_CENTER,
                    stamp->align == STAMP_ALIGN_RIGHT, lines.get());

    // The total rotation is not reduced: a full turn still turns the box about its centre.
    long long total = static_cast<long long>(stamp->rotation) + pdfw_page_rotation(ctx);
    // Only totals beyond a million degrees are reduced, keeping their sign. For example, 1000090
    // becomes 10, while a stamp at 30 on a page at 90 turns by 120.
    int rotation = total > 1000000 || total < -1000000 ? static_cast<int>(total % 360) : static_cast<int>(total);
    int w0 = boxWidth, h0 = boxHeight;
    // Placing uses the rotated extent, while the unrotated size is kept in w0 and h0 for
    // positioning the text inside the turned box.
    if (rotation != 0) {
        float w = static_cast<float>(boxWidth), h = static_cast<float>(boxHeight);
        rotatedExtent(&w, &h, rotation);
        boxWidth = truncatePoints(w);
        boxHeight = truncatePoints(h);
    }

    int centreX = 0, centreY = 0;
    // Anchors keep a margin of 1 point from the page box edges.
    resolveStampPosition(ctx, boxWidth, boxHeight, 1, 1, &x, &y, &centreX, &centreY);
    int dx = 0, dy = 0;
    rotateOffsets(ctx, clampItemValue(stamp->offsetX), clampItemValue(stamp->offsetY), &dx, &dy);

    // Taken before any drawing, so the streams marked at the end start with the one that holds
    // this stamp.
    int firstStream = currentStreamIndex(ctx);
    // Save and restore bracket the colour, text mode and transform changes, so later page content
    // does not inherit them.
    pdfw_save(ctx);
    pdfw_set_font(ctx, font, static_cast<float>(fontSize));
    float r, g, b;
    colorComponents(stamp->color, &r, &g, &b);
    pdfw_set_color(ctx, kBoth, kRgb, r, g, b, 0);
    // Mode 1 strokes the glyph outlines instead of filling them, and it is set back to 0 after the
    // lines are drawn.
    if (stamp->outline)
        pdfw_set_value(ctx, kTextRendering, 1);

    StampBlock block;
    block.fontSize = fontSize;
    block.boxWidth = boxWidth;
    block.boxHeight = boxHeight;
    block.unrotatedWidth = w0;
    block.unrotatedHeight = h0;
    block.rotation = rotation;
    block.x = x;
    block.y = y;
    block.centreX = centreX;
    block.centreY = centreY;
    block.offsetX = dx;
    block.offsetY = dy;
    block.linkKind = stamp->linkKind;
    block.linkText = stamp->linkText;
    block.linkPage = stamp->linkPage;
    placeStampBlock(ctx, block);
    // Lines are shown in layout order from the start position set by placeStampBlock.
    for (int i = 0; i < lines->count; ++i) {
        pdfw_show(ctx, lines->texts[i]);
        pdfw_continue_text(ctx, "");
    }

    if (stamp->outline)
        pdfw_set_value(ctx, kTextRendering, 0);
    pdfw_restore(ctx);
    // Frees each line's copy before the table itself is released.
    freeStampLines(ctx, lines.get());
    lines.reset();

    // Runs only after the restore, so the whole stamp, state changes included, lands in the
    // streams that get the background flag.
    finishItemStreams(ctx, firstStream, stamp->background);
    return 1;
}

}  // namespace vexil
