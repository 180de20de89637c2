/*
 * vexil PDF writer: document information, bookmarks and page transitions.
 *
 * Information texts and bookmark titles are text strings.  A text given
 * without its length is a zero-terminated byte string (PDFDocEncoding), even
 * when it begins with the bytes FE FF: nothing past its first zero byte is
 * read, and such a text is kept as the characters it names ("þÿ" first).
 * UTF-16BE text, which holds zero bytes, is given with its length through
 * the _len setters: there a text that begins FE FF is UTF-16BE.  The setters
 * keep copies; the Info dictionary is written when the document is closed
 * (or at the end of an update).
 */
#ifndef PDFW_INFO_H
#define PDFW_INFO_H

#include <stddef.h>

#include "pdfw_export.h"

/* Producer text written when the caller sets none. */
#ifndef PDFW_DEFAULT_PRODUCER
#  define PDFW_DEFAULT_PRODUCER "vexil"
#endif

PDFW_EXTERN_C_BEGIN

struct pdfw_context;

/* Which information text (pdfw_set_info). */
#define PDFW_INFO_KEYWORDS 0
#define PDFW_INFO_SUBJECT 1
#define PDFW_INFO_TITLE 2
#define PDFW_INFO_CREATOR 3
#define PDFW_INFO_AUTHOR 4
#define PDFW_INFO_PRODUCER 5

/* Bookmark destination kinds (the context's bookmark destination). */
#define PDFW_DEST_XYZ 0
#define PDFW_DEST_FIT 1
#define PDFW_DEST_FITH 2
#define PDFW_DEST_FITV 3
#define PDFW_DEST_FITB 4

/* ---- Document information ----------------------------------------------- */

/* Sets (a null text: clears) one of the six information texts.  UTF-16BE
   text is kept in its counted form: a 32-bit byte count followed by that many
   bytes beginning FE FF.  Only while a document is open. */
PDFW_API void pdfw_set_info(struct pdfw_context *ctx, int which, const char *text);
/* The same with a text of count bytes (without a terminator): UTF-16BE when
   it begins FE FF, else a byte string (ending at a zero byte within it). */
PDFW_API void pdfw_set_info_len(struct pdfw_context *ctx, int which, const void *text, size_t count);
/* Adds a custom key to the Info dictionary, or replaces the value of a custom
   key added before.  "Trapped" is written as a name; the keys of the standard
   entries are refused. */
PDFW_API void pdfw_set_info_custom(struct pdfw_context *ctx, const char *key, const char *value);
/* The same with a value of count bytes, read as pdfw_set_info_len reads. */
PDFW_API void pdfw_set_info_custom_len(struct pdfw_context *ctx, const char *key, const void *value, size_t count);
/* The CreationDate (which 0) or ModDate (which 1) text.  A set CreationDate
   is written as given; the ModDate is always the time of writing. */
PDFW_API void pdfw_set_info_date(struct pdfw_context *ctx, int which, const char *text);
/* The Trapped text kept from an existing file (not written). */
PDFW_API void pdfw_set_info_trapped(struct pdfw_context *ctx, const char *text);

/* The Info dictionary at the end of an incremental update. */
PDFW_API void pdfw_write_info_update(struct pdfw_context *ctx);

/* ---- Page transitions ------------------------------------------------------ */

/* Display duration of the pages ended from now on, in seconds (0: none). */
PDFW_API void pdfw_set_duration(struct pdfw_context *ctx, float seconds);

/* ---- Bookmarks --------------------------------------------------------------- */

/* Adds an outline item pointing at the page being built, as the last child
   of parent (0: the outline root); returns its index, 0 on failure. */
PDFW_API int pdfw_add_bookmark(struct pdfw_context *ctx, const char *title, int parent, int open);
/* The same with a title of count bytes, read as pdfw_set_info_len reads. */
PDFW_API int pdfw_add_bookmark_len(struct pdfw_context *ctx, const void *title, size_t count, int parent, int open);

PDFW_EXTERN_C_END

#endif
