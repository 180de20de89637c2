/*
 * vexil PDF writer: the link annotations' page machinery: the page's list
 * of links, their /Annots entry and objects, the border entries, the check
 * of launch targets and the document-level module.  Internal.
 */
#ifndef PDFW_ANNOTS_INTERNAL_H
#define PDFW_ANNOTS_INTERNAL_H

#include "pdfw_internal.h"

PDFW_EXTERN_C_BEGIN

/* Nonzero when a launch link to this file name may be made. */
int pdfw_launch_target_allowed(const char *filename);
/* Border setting := solid, width 1, black, dash 3 3 (at every document reset). */
void pdfw_init_border_style(struct pdfw_context *ctx);
/* Empties the page's list (links left from outside a page are freed). */
void pdfw_clear_annotation_list(struct pdfw_context *ctx);
/* Copies the current border setting into the link and appends it to the
   page's list, which takes it over (a block from the context's allocator). */
void pdfw_append_annotation(struct pdfw_context *ctx, pdfw_annotation *annotation);
/* Appends "/Annots[n 0 R ...] " to a new page's dictionary text, giving
   every link its object number; nothing for an empty list. */
void pdfw_write_page_annots(struct pdfw_context *ctx, struct pdfw_text *page_dict);
/* The border entries of one link (nothing for the default border). */
void pdfw_write_annot_border(struct pdfw_context *ctx, const pdfw_annotation *annotation);
/* Frees every link and its text and empties the list. */
void pdfw_free_annotation_list(struct pdfw_context *ctx);
/* Number of links in the page's list. */
int pdfw_annotation_count(const struct pdfw_context *ctx);

PDFW_EXTERN_C_END

#ifdef __cplusplus
/* The document-level module: border reset, per-page list, /Annots entry,
   link objects, and the check at close for links to pages never made. */
extern const struct pdfw_module pdfw_annots_module;
#endif

#endif
