/*
 * vexil PDF writer: text objects, the text state of the save levels, the
 * show operators and string measurement.
 *
 * A page's text is written into its content stream: a text object ("BT " ...
 * "ET ") opens when the first text operator needs one and closes at the next
 * save, restore, written "cm", path, end of the content stream, or after a
 * string shown in a clipping rendering mode.  Each of the ten save levels
 * keeps a pdfw_text_state (pdfw_graphics.h); "q " copies it upwards and "Q "
 * drops back, so every operator is compared with the value in force.
 *
 * Horizontal scaling, rendering mode and rise are written when they change.
 * Leading, word spacing and character spacing are written just before the
 * first string of each text object (and again after they change); a word or
 * character spacing set back to 0 is written at once.
 *
 * Fonts are selected by their handle in the document's font table
 * (pdfw_fonts.h); widths are in 1/1000 of the font size.  A CID font measures
 * 0 and gets no decorations.
 */
#ifndef PDFW_TEXTOPS_H
#define PDFW_TEXTOPS_H

#include <stddef.h>

#include "pdfw_export.h"

PDFW_EXTERN_C_BEGIN

struct pdfw_context;

/* Selects font handle at size ("/F<tag><handle> <size> Tf "); the leading
   becomes the size.  A handle outside the font table is reported (kind 9)
   and nothing changes; a size of 0 is reported (kind 9) and used. */
PDFW_API void pdfw_set_font(struct pdfw_context *ctx, int font, float size);

/* Moves the text position (and the start of the next line) to x, y; the
   text matrix is written at once. */
PDFW_API void pdfw_set_text_pos(struct pdfw_context *ctx, float x, float y);

/* Shows text at the text position and advances it by the text's width.
   length 0: up to the terminator.  Without a selected font the call is
   reported (kind 3) and shows nothing. */
PDFW_API void pdfw_show(struct pdfw_context *ctx, const char *text);
PDFW_API void pdfw_show_text(struct pdfw_context *ctx, const char *text, int length);

/* Moves to the start of the next line (down by the leading) and shows text
   there; an empty or null text only moves. */
PDFW_API void pdfw_continue_text(struct pdfw_context *ctx, const char *text);
PDFW_API void pdfw_continue_text_len(struct pdfw_context *ctx, const char *text, int length);

/* Width of text in font at size, with the character spacing, word spacing
   and horizontal scaling of the current text state.  0 for a null or empty
   text, a CID font, or a handle outside the table (reported, kind 9). */
PDFW_API float pdfw_string_width(struct pdfw_context *ctx, const char *text, int font, float size);
PDFW_API float pdfw_string_width_len(struct pdfw_context *ctx, const char *text, int length, int font, float size);

/* Text-state setters (also reached through pdfw_set_value with "charspacing",
   "wordspacing", "horizscaling" (percent), "leading", "textrendering" and
   "textrise").  Values that are not finite are reported (kind 9) and
   ignored. */
PDFW_API void pdfw_set_char_spacing(struct pdfw_context *ctx, float spacing);
PDFW_API void pdfw_set_word_spacing(struct pdfw_context *ctx, float spacing);
PDFW_API void pdfw_set_horiz_scaling(struct pdfw_context *ctx, float percent);
PDFW_API void pdfw_set_leading(struct pdfw_context *ctx, float leading);
/* Modes 0 to 7; another value is reported (kind 11) and ignored. */
PDFW_API void pdfw_set_text_rendering(struct pdfw_context *ctx, int mode);
PDFW_API void pdfw_set_text_rise(struct pdfw_context *ctx, float rise);

/* Switches the decorations drawn with every shown string: a line under,
   over or through it, in the current stroke colour.  Page start clears
   them. */
PDFW_API void pdfw_set_text_decorations(struct pdfw_context *ctx, int underline, int overline, int strikeout);

PDFW_EXTERN_C_END

#endif
