/*
 * vexil PDF writer: the public functions of the font table, the metrics
 * readers, the resource configuration and PDF names.  Plain C.
 */
#ifndef PDFW_FONTS_API_H
#define PDFW_FONTS_API_H

#include <stddef.h>

#include "pdfw_export.h"

typedef struct pdfw_context pdfw_context;
struct pdfw_font;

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

/* ---- PDF names ---------------------------------------------------------- */

/* Writes length bytes as the body of a PDF name (the caller writes the
   "/"): every byte below 33 or above 126 and each of "()<>[]{}/%#" becomes
   "#" and two upper-case hexadecimal digits; other bytes stay as they are. */
PDFW_API void pdfw_write_name(pdfw_context *ctx, const void *bytes, size_t length);

/* ---- Metrics files ------------------------------------------------------- */

/* Fill font from an AFM file.  Returns 1 when the font was taken (parse
   problems are reported, kind 3, and the values read so far are kept), 0
   when the file cannot be opened.  name (may be null) is the requested
   name: a differing FontName is reported (kind 11) and kept. */
PDFW_API int pdfw_load_afm_font(pdfw_context *ctx, struct pdfw_font *font, const char *name, int encoding_index,
                                const char *path);

/* Fill font from a PFM file.  Returns 1 when the font was taken, 0 when the
   file cannot be opened or is refused (reported, kind 3). */
PDFW_API int pdfw_load_pfm_font(pdfw_context *ctx, struct pdfw_font *font, const char *name, int encoding_index,
                                const char *path);

/* ---- Resource configuration -------------------------------------------- */

/* Value of key in category (text owned by the configuration), or null.
   read_file: read the resource file first when it has not been tried. */
PDFW_API const char *pdfw_find_resource(pdfw_context *ctx, const char *category, const char *key, int read_file);

/* Adds one entry; categories other than "FontOutline", "FontAFM", "FontPFM"
   and "Encoding" are dropped.  prefix: the path-prefix line of the resource
   file ("/dir") or null. */
PDFW_API void pdfw_add_resource(pdfw_context *ctx, const char *category, const char *key, const char *value,
                                const char *prefix);

/* Reads the resource file, once per context. */
PDFW_API void pdfw_read_resource_file(pdfw_context *ctx);

/* Sets (null: clears) the resource file's name.  The file is read on first
   need, once per context: a name set after that is not read. */
PDFW_API void pdfw_set_resource_file(pdfw_context *ctx, const char *path);

/* Frees all categories, entries and the resource file's name (context
   deletion).  The read flag stays set. */
PDFW_API void pdfw_free_resources(pdfw_context *ctx);

/* Loads an encoding file as encoding_name into the next free slot 3..127;
   returns the slot, or -3 on every failure (nothing is left in a slot). */
PDFW_API int pdfw_load_encoding_file(pdfw_context *ctx, const char *file_name, const char *encoding_name);

PDFW_EXTERN_C_END

#endif
