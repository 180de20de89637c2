/*
 * vexil PDF writer: graphics state, paths, colour, colour spaces and
 * tiling-pattern colours of a page's content stream.
 *
 * The context keeps ten save levels (0 to 9), each with its graphics, text
 * and colour values; pdfw_save ("q ") copies the current level's values one
 * level up and pdfw_restore ("Q ") drops back, so that every setter compares
 * with the value in force and writes its operator only when the value
 * changes.
 */
#ifndef PDFW_GRAPHICS_H
#define PDFW_GRAPHICS_H

#include <stddef.h>

#include "pdfw.h"

/* Colour-space codes (of colours, colour spaces and images). */
#define PDFW_CS_DEVICEGRAY 0
#define PDFW_CS_DEVICERGB 1
#define PDFW_CS_DEVICECMYK 2
#define PDFW_CS_CALGRAY 3
#define PDFW_CS_CALRGB 4
#define PDFW_CS_LAB 5
#define PDFW_CS_INDEXED 6
#define PDFW_CS_PATTERN 7
#define PDFW_CS_SEPARATION 8
#define PDFW_CS_INVALID 9

PDFW_EXTERN_C_BEGIN

/* ---- Graphics state and paths ------------------------------------------ */

PDFW_API void pdfw_save(pdfw_context *ctx);
PDFW_API void pdfw_restore(pdfw_context *ctx);
/* The save level in force: 0 at a page's start, one more for every
   pdfw_save not yet restored (0 for a dead context). */
PDFW_API int pdfw_get_save_level(const pdfw_context *ctx);
PDFW_API void pdfw_translate(pdfw_context *ctx, float tx, float ty);
PDFW_API void pdfw_scale(pdfw_context *ctx, float sx, float sy);
PDFW_API void pdfw_rotate(pdfw_context *ctx, float degrees);
/* Concatenates a b c d e f to the current matrix; the identity writes nothing. */
PDFW_API void pdfw_concat(pdfw_context *ctx, const float matrix[6]);
PDFW_API void pdfw_set_dash(pdfw_context *ctx, float on, float off);
PDFW_API void pdfw_set_flat(pdfw_context *ctx, float flatness);
PDFW_API void pdfw_set_line_join(pdfw_context *ctx, int join);
PDFW_API void pdfw_set_line_cap(pdfw_context *ctx, int cap);
PDFW_API void pdfw_set_miter_limit(pdfw_context *ctx, float limit);
PDFW_API void pdfw_set_line_width(pdfw_context *ctx, float width);
PDFW_API void pdfw_move_to(pdfw_context *ctx, float x, float y);
PDFW_API void pdfw_line_to(pdfw_context *ctx, float x, float y);
PDFW_API void pdfw_rect(pdfw_context *ctx, float x, float y, float width, float height);
PDFW_API void pdfw_stroke(pdfw_context *ctx);
PDFW_API void pdfw_fill_stroke(pdfw_context *ctx);

/* Read-outs and the fill rule (0 nonzero winding: "B "; 1 even-odd: "B* "). */
PDFW_API float pdfw_get_current_x(pdfw_context *ctx);
PDFW_API float pdfw_get_current_y(pdfw_context *ctx);
PDFW_API int pdfw_get_fill_rule(pdfw_context *ctx);
/* Accepts 0 and 1; any other value is reported (kind 9) and changes nothing. */
PDFW_API void pdfw_set_fill_rule(pdfw_context *ctx, int rule);

/* ---- Colour -------------------------------------------------------------- */

/* target "fill", "stroke" or "both"; space "gray" (c1), "rgb" (c1 c2 c3),
   "cmyk" (c1..c4), "spot" (c1 = colour-space index, c2 = tint) or
   "pattern" (c1 = pattern index). */
PDFW_API void pdfw_set_color(pdfw_context *ctx, const char *target, const char *space, float c1, float c2, float c3,
                             float c4);
/* Defines a separation (spot) colour named name whose full tint is the
   current fill colour; returns its colour-space index for "spot", or -1. */
PDFW_API int pdfw_make_spot_color(pdfw_context *ctx, const char *name);

PDFW_EXTERN_C_END

#endif
