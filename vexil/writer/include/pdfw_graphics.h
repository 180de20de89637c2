/*
 * vexil PDF writer: graphics state, paths, colour, colour spaces and
 * tiling-pattern colours of a page's content stream.
 *
 * The context keeps ten save levels (0 to 9).  Each level holds one
 * pdfw_gstate, one pdfw_text_state and one pdfw_color_state; "q " copies the
 * current level's three records one level up and "Q " drops back, so that
 * every setter compares with the value in force and writes its operator only
 * when the value changes.
 */
#ifndef PDFW_GRAPHICS_H
#define PDFW_GRAPHICS_H

#include <stddef.h>

#include "pdfw.h"

#define PDFW_SAVE_LEVELS 10

/* Colour-space codes, indexes of PDFW_COLORSPACE_NAMES. */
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

/* Graphics values of one save level. */
typedef struct pdfw_gstate {
    float x, y; /* current point: set by move, line and rectangle; 0, 0 outside a path */
    float line_width; /* 1.0 */
    int line_cap; /* 0 */
    int line_join; /* 0 */
    float miter_limit; /* 10.0 */
    float flatness; /* -1.0: never set on this page */
    int dash; /* 1 while a dash pattern is in force */
} pdfw_gstate;

/* Text values of one save level (kept by the text operators). */
typedef struct pdfw_text_state {
    float char_spacing; /* 0 */
    float word_spacing; /* 0 */
    float horiz_scaling; /* factor, 1.0 (set in percent) */
    float leading; /* 0 */
    int font; /* font handle, -1 = none selected */
    float font_size; /* 0 */
    float matrix[6]; /* text matrix 1 0 0 1 0 0; e, f = the text position */
    int rendering; /* 0 */
    float rise; /* 0 */
    float line_start_x; /* where the next line begins */
} pdfw_text_state;

/* One half (fill or stroke) of a colour state. */
typedef struct pdfw_color_half {
    int space; /* colour-space code: gray, RGB, CMYK, pattern or separation */
    float c[4]; /* gray c[0]; RGB c[0..2]; CMYK c[0..3]; separation tint c[0] */
    int index; /* separation: colour-space table index; pattern: pattern index */
    int pattern; /* -1, or the uncoloured pattern painted over this colour: the
                    reader's colour then differs from the recorded one, so the
                    next colour setter writes its operator */
} pdfw_color_half;

typedef struct pdfw_color_state {
    pdfw_color_half fill;
    pdfw_color_half stroke;
} pdfw_color_state;

/* Entry of the document's colour-space table; the index is the number in
   its resource name "/CS<tag><index>". */
typedef struct pdfw_colorspace_entry {
    int object; /* object number (internal) */
    int used; /* used on the current page */
    char *name; /* spot-colour name of a separation; null for a pattern space */
    int kind; /* PDFW_CS_PATTERN or PDFW_CS_SEPARATION */
    pdfw_color_half base; /* separation: colour of full tint; pattern space: underlying space */
} pdfw_colorspace_entry;

/* Entry of the document's tiling-pattern table ("/P<tag><index>"). */
typedef struct pdfw_pattern_entry {
    int object; /* -1 while the entry holds no pattern */
    int paint_type; /* 1 coloured, 2 uncoloured */
    int used; /* used on the current page */
} pdfw_pattern_entry;

PDFW_EXTERN_C_BEGIN

/* Names of the colour-space codes 0 to 9 ("DeviceGray" ... "Invalid_CS"). */
extern const char *const PDFW_COLORSPACE_NAMES[10];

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

/* ---- Internal ------------------------------------------------------------ */

#ifdef __cplusplus
struct pdfw_text;
struct pdfw_module;

int pdfw_is_identity_matrix(const float matrix[6]);
void pdfw_reset_gstate(pdfw_context *ctx);
void pdfw_reset_line_style(pdfw_context *ctx);
void pdfw_enter_path(pdfw_context *ctx);
void pdfw_leave_path(pdfw_context *ctx);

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

/*
 * Merging a page's used colour spaces or patterns into the resource
 * dictionary text of an existing page (incremental update).
 *
 *   PDFW_MERGE_UNCHANGED  nothing used on the page, or a text that is not a
 *                         complete dictionary (reported, kind 9): the text
 *                         stays as it is and nothing is returned.
 *   PDFW_MERGE_TEXT       *merged holds the new resource text (allocated
 *                         through the context, freed with pdfw_free), its
 *                         length in *merged_length.
 *   PDFW_MERGE_INDIRECT   the key's value is the indirect object *object
 *                         (number as in the file); the resource text stays.
 *                         The caller fetches that object's text, passes it
 *                         to pdfw_append_*_entries, writes the result at the
 *                         current output position and marks the object
 *                         modified.  The used flags stay set until then.
 * The used flags are cleared once the entries are merged.
 */
#  define PDFW_MERGE_UNCHANGED 0
#  define PDFW_MERGE_TEXT 1
#  define PDFW_MERGE_INDIRECT 2

int pdfw_merge_colorspace_resources(pdfw_context *ctx, const char *resources, size_t length, char **merged,
                                    size_t *merged_length, int *object);
/* Inserts the used entries before the closing ">>" of the first dictionary
   of text (an object text "12 0 obj << ... >> endobj" or a bare
   dictionary); returns the new text, or null (text malformed: reported). */
char *pdfw_append_colorspace_entries(pdfw_context *ctx, const char *dictionary, size_t length, size_t *merged_length);
int pdfw_merge_pattern_resources(pdfw_context *ctx, const char *resources, size_t length, char **merged,
                                 size_t *merged_length, int *object);
char *pdfw_append_pattern_entries(pdfw_context *ctx, const char *dictionary, size_t length, size_t *merged_length);

/*
 * Resource dictionary walker: a small reader of dictionary texts that skips
 * literal and hexadecimal strings, comments, names, nested dictionaries and
 * arrays, so that a key is matched only at the top level of a dictionary.
 */
/* Puts into out the text with entries inserted into the dictionary value of
   the top-level key (before its matching ">>"), or, when the key is absent,
   key " << " entries " >> " right after the opening "<<".  Returns a
   PDFW_MERGE_ code; out is filled only for PDFW_MERGE_TEXT. */
int pdfw_rdict_merge(pdfw_context *ctx, const char *text, size_t length, const char *key, const char *entries,
                     size_t entries_length, pdfw_text *out, int *object);
/* Puts into out the text with entries inserted before the closing ">>" of
   its first dictionary; returns 1, or 0 when the text has none (reported). */
int pdfw_rdict_append(pdfw_context *ctx, const char *text, size_t length, const char *entries, size_t entries_length,
                      pdfw_text *out);

/* The page resources of one module (colour spaces, patterns, fonts, image
   XObjects): the dictionary key, the text that opens its entry in a new
   page's resources ("/Font <<"), whether anything was used on the page, the
   entries of what was used, and forgetting it. */
struct pdfw_page_resource_kind {
    const char *key;
    const char *head;
    bool (*any_used)(const pdfw_context *ctx);
    void (*used_entries)(pdfw_context *ctx, pdfw_text *entries);
    void (*clear_used)(pdfw_context *ctx);
};
/* pdfw_merge_<kind>_resources and pdfw_append_<kind>_entries for one kind. */
int pdfw_merge_page_resources(pdfw_context *ctx, const pdfw_page_resource_kind &kind, const char *resources,
                              size_t length, char **merged, size_t *merged_length, int *object);
char *pdfw_append_page_resources(pdfw_context *ctx, const pdfw_page_resource_kind &kind, const char *dictionary,
                                 size_t length, size_t *merged_length);

/* A new page's resources: the entries the caller composed for the page
   (pdfw_add_page_resources) are held in the context, each key once; an
   entry for a key already held is merged into it (the names of two
   dictionaries in one; the same value again changes nothing; a name or key
   given with two values is reported, kind 9, the first kept, and the
   output marked incomplete).  Returns 1, or 0 when the entries are not
   dictionary entries (reported, the output marked incomplete). */
int pdfw_hold_page_resources(pdfw_context *ctx, const char *entries, size_t length);
/* Writes the entry key of the page's resources: head and own (a
   dictionary's entries when dictionary is set, then ">> "; else the whole
   value), merged with the caller's entry for key, which is taken out of the
   held ones (a caller's entry that cannot be merged is a clash, as above).
   Nothing when neither has one. */
void pdfw_write_page_resource(pdfw_context *ctx, const char *key, const char *head, const char *own, size_t own_length,
                              int dictionary);
/* pdfw_write_page_resource of the entries a module used on the page; the
   used flags are cleared. */
void pdfw_write_page_kind_resources(pdfw_context *ctx, const pdfw_page_resource_kind &kind);

/* Document-level modules (pdfw_modules.cpp). */
extern const pdfw_module pdfw_graphics_module;
extern const pdfw_module pdfw_colorspace_module;
extern const pdfw_module pdfw_pattern_module;

#endif /* __cplusplus */

#endif
