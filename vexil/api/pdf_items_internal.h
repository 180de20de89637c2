/*
 * vexil document operations: helpers shared by the stamp and the other page
 * items.  Internal to the library.
 */
#ifndef VEXIL_PDF_ITEMS_INTERNAL_H
#define VEXIL_PDF_ITEMS_INTERNAL_H

#include "pdf_page.h"

namespace vexil {

/* The font of a stamp or text file: a standard-14 name through the standard
   loader with the stamp encoding, any other through the installed-font
   loader; never embedded.  Null or empty: Courier.  -1 when not found. */
int loadItemFont(pdfw_context *ctx, const char *fontName);

/* The link over a box (kinds 1..4; launch names with "/" for "\"; pages
   raised to 1 and capped by the page count). */
void addItemLink(pdfw_context *ctx, float llx, float lly, float urx, float ury, int linkKind, const char *linkText,
                 int linkPage);

/* Index of the content stream that the next operators go to. */
int currentStreamIndex(pdfw_context *ctx);

/* Closes the current content stream, marks the streams from first up to the
   one closed with the background flag, and opens a new stream. */
void finishItemStreams(pdfw_context *ctx, int first, int background);

/* A stamp block as it is placed: its font size, its box as placed (turned
   when rotated) and before the turn, its total rotation, its corner (x, y:
   from the page's top left, unrotated) and centre, the user-space shifts of
   its offsets, and its optional link (addItemLink). */
struct StampBlock {
    int fontSize = 0;
    int boxWidth = 0, boxHeight = 0;
    int unrotatedWidth = 0, unrotatedHeight = 0;
    int rotation = 0;
    int x = 0, y = 0;
    int centreX = 0, centreY = 0;
    int offsetX = 0, offsetY = 0;
    int linkKind = 0;
    const char *linkText = nullptr;
    int linkPage = 0;
};

/* Sets up the text origin of a stamp block (translating and rotating when
   rotated) and adds its optional link. */
void placeStampBlock(pdfw_context *ctx, const StampBlock &block);

/* Items are drawn only on an open page (a wrong scope is reported). */
int itemPageOpen(pdfw_context *ctx, const char *function);

/* Positions, offsets, sizes and widths are kept within a million points
   (far beyond the largest page), so that no sum of them overflows. */
inline int clampItemValue(int value) { return value < -1000000 ? -1000000 : (value > 1000000 ? 1000000 : value); }

/* 3 UTF-16LE (FF FE), 4 UTF-16BE (FE FF), 2 UTF-8 (EF BB BF), else 1 (ANSI code page). */
int detectTextEncoding(const char *bytes);

}  // namespace vexil

#endif
