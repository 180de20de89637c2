/*
 * vexil PDF writer: the public functions of the font table, the metrics
 * readers, the resource configuration and PDF names.  Plain C.
 */
#ifndef PDFW_FONTS_API_H
#define PDFW_FONTS_API_H

#include <stddef.h>

#include "pdfw_export.h"

typedef struct pdfw_context pdfw_context;

/* Which metric pdfw_get_font_metric reads. */
#define PDFW_FONT_METRIC_CAPHEIGHT 1
#define PDFW_FONT_METRIC_ASCENDER 2
#define PDFW_FONT_METRIC_DESCENDER 3

PDFW_EXTERN_C_BEGIN

/* Font handle of name in the given encoding ("builtin", "host", "winansi",
   "macroman", "ebcdic", a loaded encoding, a CMap name or an "Encoding"
   resource), or -1.  A request naming a font already in the table returns
   the existing handle.  The 14 standard names are matched in any letter
   case and kept in their canonical spelling.  embed is 0 or 1. */
PDFW_API int pdfw_findfont(pdfw_context *ctx, const char *name, const char *encoding, int embed);

/* Font handle of the installed font of that face name, or -1.  An entry of
   the same name is returned whatever its encoding.  A standard font name
   (any letter case) without embedding is a standard font entry. */
PDFW_API int pdfw_find_host_font(pdfw_context *ctx, const char *face_name, int embed);

/* Handle of the current text state's font; -1 when there is none (reported,
   kind 3) and for a missing or dead context. */
PDFW_API int pdfw_get_current_font(pdfw_context *ctx);
/* Size of the current text state's font; 0 for a missing or dead context. */
PDFW_API float pdfw_get_current_fontsize(pdfw_context *ctx);

/* Cap height, ascender or descender (PDFW_FONT_METRIC_...) of font index, in
   units of the font size (1/1000 em x 0.001).  Returns 1 and stores the
   value; an index outside the table or an unknown metric is reported
   (kind 9) and gives 0 with *value set to 0. */
PDFW_API int pdfw_get_font_metric(pdfw_context *ctx, int which, int index, float *value);

/* The font-warnings switch (on by default): kind 3 reports for unknown
   fonts and encodings. */
PDFW_API int pdfw_get_font_warnings(pdfw_context *ctx);
PDFW_API void pdfw_set_font_warnings(pdfw_context *ctx, int on);

/* Whether font lookups may take installed system fonts (on by default).
   Off, pdfw_find_host_font finds no installed face and pdfw_findfont skips
   the installed TrueType fonts, so that what is found does not depend on the
   machine's fonts; built-in fonts, resources and font files stay. */
PDFW_API int pdfw_get_installed_fonts(pdfw_context *ctx);
PDFW_API void pdfw_set_installed_fonts(pdfw_context *ctx, int on);

/* Number of fonts in the table (0 for a dead context or no document). */
PDFW_API int pdfw_get_font_count(pdfw_context *ctx);

/* ---- Resource configuration -------------------------------------------- */

/* Adds one entry; categories other than "FontOutline", "FontAFM", "FontPFM"
   and "Encoding" are dropped.  prefix: the path-prefix line of the resource
   file ("/dir") or null. */
PDFW_API void pdfw_add_resource(pdfw_context *ctx, const char *category, const char *key, const char *value,
                                const char *prefix);

/* Sets (null: clears) the resource file's name.  The file is read on first
   need, once per context: a name set after that is not read. */
PDFW_API void pdfw_set_resource_file(pdfw_context *ctx, const char *path);

/* Loads an encoding file as encoding_name into the next free slot 3..127;
   returns the slot, or -3 on every failure (nothing is left in a slot). */
PDFW_API int pdfw_load_encoding_file(pdfw_context *ctx, const char *file_name, const char *encoding_name);

PDFW_EXTERN_C_END

#endif
