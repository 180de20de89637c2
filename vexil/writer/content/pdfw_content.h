/*
 * vexil PDF writer: the content floor's own functions: the graphics state
 * and paths, colours and colour spaces, tiling patterns, text objects and
 * their operators, and images drawn on a page, with their document-level
 * modules.  Internal.
 */
#ifndef PDFW_CONTENT_H
#define PDFW_CONTENT_H

#include "pdfw_document.h"

/* ---- Graphics state, colour, colour spaces and patterns ------------------ */

int pdfw_is_identity_matrix(const float matrix[6]);
void pdfw_reset_gstate(pdfw_context *ctx);
void pdfw_reset_line_style(pdfw_context *ctx);

void pdfw_set_gray(pdfw_context *ctx, const char *target, float gray);
void pdfw_set_rgb_color(pdfw_context *ctx, const char *target, float r, float g, float b);
void pdfw_set_cmyk_color(pdfw_context *ctx, const char *target, float c, float m, float y, float k);
void pdfw_set_spot_color(pdfw_context *ctx, const char *target, int index, float tint);
void pdfw_reset_color_state(pdfw_context *ctx);

void pdfw_init_colorspace_table(pdfw_context *ctx);
void pdfw_grow_colorspace_table(pdfw_context *ctx);
void pdfw_free_colorspace_table(pdfw_context *ctx);
/* kind PDFW_CS_SEPARATION (named) or PDFW_CS_PATTERN; the base is the current
   fill colour.  Returns the new index, or -1. */
int pdfw_add_colorspace(pdfw_context *ctx, int kind, const char *name);
int pdfw_add_colorspace_with_base(pdfw_context *ctx, int kind, const char *name, const pdfw_color_half *base);
void pdfw_write_colorspace_resources(pdfw_context *ctx);
void pdfw_write_colorspaces(pdfw_context *ctx);

void pdfw_init_patterns(pdfw_context *ctx);
void pdfw_free_patterns(pdfw_context *ctx);
void pdfw_write_page_pattern_resources(pdfw_context *ctx);
void pdfw_set_pattern_color(pdfw_context *ctx, const char *target, int index);
/* The same with the target as a mask: 1 fill, 2 stroke (0: only the checks). */
void pdfw_select_pattern(pdfw_context *ctx, int mask, int index);
void pdfw_write_pattern_base_color(pdfw_context *ctx, int fill);

/* Merging the colour spaces and patterns used on a page into an existing
   page's resources (PDFW_MERGE_ codes: core/pdfw_document.h). */
int pdfw_merge_colorspace_resources(pdfw_context *ctx, const char *resources, size_t length, char **merged,
                                    size_t *merged_length, int *object);
/* Inserts the used entries before the closing ">>" of the first dictionary
   of text (an object text "12 0 obj << ... >> endobj" or a bare
   dictionary); returns the new text, or null (text malformed: reported). */
char *pdfw_append_colorspace_entries(pdfw_context *ctx, const char *dictionary, size_t length, size_t *merged_length);
int pdfw_merge_pattern_resources(pdfw_context *ctx, const char *resources, size_t length, char **merged,
                                 size_t *merged_length, int *object);
char *pdfw_append_pattern_entries(pdfw_context *ctx, const char *dictionary, size_t length, size_t *merged_length);

/* Document-level modules (pdfw_modules.cpp). */
extern const pdfw_module pdfw_graphics_module;
extern const pdfw_module pdfw_colorspace_module;
extern const pdfw_module pdfw_pattern_module;

/* ---- Text objects ---------------------------------------------------------- */

/* Opens a text object when none is open (Text ProcSet, "BT ", current point
   0 0); with write_matrix the text matrix follows ("a b c d e f Tm ").
   Returns 1 when the content stream can take text operators, 0 when no
   stream is open or a path is being built (nothing written then). */
int pdfw_begin_text(struct pdfw_context *ctx, int write_matrix);

/* Resets the text state of the current save level and clears the
   text-state-written flag and the three decorations. */
void pdfw_reset_text_state(struct pdfw_context *ctx);

/* Width of length bytes (0: up to the terminator) in font at size, with the
   current spacing, scaling and text matrix; 0 for a CID font or a handle
   outside the table. */
float pdfw_measure_string(struct pdfw_context *ctx, const char *text, int length, int font, float size);

/* Decorations of length bytes shown at x, y with the current font. */
void pdfw_draw_underline(struct pdfw_context *ctx, const char *text, int length, float x, float y);
void pdfw_draw_overline(struct pdfw_context *ctx, const char *text, int length, float x, float y);
void pdfw_draw_strikeout(struct pdfw_context *ctx, const char *text, int length, float x, float y);

/* The text state as a document-level module: reset with the document, at
   page start and at page end. */
extern const pdfw_module pdfw_text_module;

/* ---- Images ---------------------------------------------------------------- */

/* Draws the image's strips at (x, y), scaled, in the page's content stream
   (content/pdfw_image_placement.cpp). */
void pdfw_place_image_strips(pdfw_context *ctx, int image, float x, float y, float scale);

#endif
