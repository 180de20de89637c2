/*
 * vexil PDF writer: link annotations of the page being written.
 *
 * Links are collected in a list while a page is built (to a page of this
 * document, to a page of another PDF file, to a web address, or launching a
 * file).  At the end of the page every link gets an object number, the page
 * dictionary lists them in /Annots, and the link objects are written; the
 * list is then freed.  A page of an existing file that is edited gets the
 * references merged into its own /Annots.
 *
 * The document's border setting applies to every link made while it is in
 * force; it is reset with the document.
 */
#ifndef PDFW_ANNOTS_H
#define PDFW_ANNOTS_H

#include <stddef.h>

#include "pdfw_export.h"

PDFW_EXTERN_C_BEGIN

struct pdfw_context;

/* Link kinds. */
#define PDFW_LINK_LOCAL 1 /* a page of this document */
#define PDFW_LINK_PDF 2 /* a page of another PDF file */
#define PDFW_LINK_WEB 3 /* a web address */
#define PDFW_LINK_LAUNCH 4 /* a file opened by the viewer */

/* Destination kinds of local and PDF links ("retain", "fitpage",
   "fitwidth", "fitheight", "fitbbox"). */
#define PDFW_LINK_DEST_RETAIN 0
#define PDFW_LINK_DEST_FITPAGE 1
#define PDFW_LINK_DEST_FITWIDTH 2
#define PDFW_LINK_DEST_FITHEIGHT 3
#define PDFW_LINK_DEST_FITBBOX 4

/* Border styles. */
#define PDFW_BORDER_SOLID 0
#define PDFW_BORDER_DASHED 1

/* ---- Making links (page scope) -------------------------------------------
 * The rectangle is llx, lly, urx, ury in page coordinates.  A destination
 * word other than the five is reported (kind 9) and gives "retain".  A null
 * file name or URL is reported and no link is made; an empty URL is
 * reported and the link is made.  A target page below 1 is reported and no
 * link is made. */

/* A link to a page of this document (a later page is fine: its object
   number is reserved).  Null destination: "retain". */
PDFW_API void pdfw_add_locallink(struct pdfw_context *ctx, float llx, float lly, float urx, float ury, int page,
                                 const char *dest);
/* A link to a page of another PDF file.  Null destination: "fitpage". */
PDFW_API void pdfw_add_pdflink(struct pdfw_context *ctx, float llx, float lly, float urx, float ury,
                               const char *filename, int page, const char *dest);
/* A link to a web address (URI action). */
PDFW_API void pdfw_add_weblink(struct pdfw_context *ctx, float llx, float lly, float urx, float ury, const char *url);
/* A link that asks the viewer to open a file (launch action).  Names that
   would run a program (executable or script file types, control bytes) are
   refused: reported (kind 9), no link made. */
PDFW_API void pdfw_add_launchlink(struct pdfw_context *ctx, float llx, float lly, float urx, float ury,
                                  const char *filename);

/* The border of the links made from now on: "solid" (or null) or "dashed",
   and the line width.  Another word is reported and keeps the style; a
   negative width is reported and stored all the same. */
PDFW_API void pdfw_set_border_style(struct pdfw_context *ctx, const char *style, float width);

/* ---- Links of an existing page being edited ------------------------------ */

/* Adds the links' references to the dictionary text of an existing page
   (*text, a zero-terminated block from the context's allocator, replaced
   when it changes), giving every link its object number: into its /Annots
   array, into a copy of the array object it refers to, or as a new /Annots
   entry.  Returns 1 when the text was changed. */
PDFW_API int pdfw_merge_imported_page_annots(struct pdfw_context *ctx, char **text);
/* Writes the object of every numbered link of the list. */
PDFW_API void pdfw_write_annotations(struct pdfw_context *ctx);

PDFW_EXTERN_C_END

#endif
