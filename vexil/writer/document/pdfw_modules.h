/*
 * vexil PDF writer: the document core's table of the document-level modules
 * (pdfw_module, pdfw_document.h) and the call of one hook of each.  Internal
 * to the document core.
 */
#ifndef PDFW_MODULES_H
#define PDFW_MODULES_H

#include "pdfw_document.h"

/* The modules in the order their objects are written, and in the order of
   their entries in a page's resources dictionary (pdfw_modules.cpp). */
extern const pdfw_module *const pdfw_modules[];
extern const size_t pdfw_module_count;
extern const pdfw_module *const pdfw_resource_modules[];
extern const size_t pdfw_resource_module_count;

/* Calls one hook of every module, in module order. */
#define PDFW_EACH_MODULE(ctx, hook, ...)                                                                               \
  do {                                                                                                                 \
    for (size_t pdfw_m_ = 0; pdfw_m_ < pdfw_module_count; ++pdfw_m_)                                                   \
      if (pdfw_modules[pdfw_m_]->hook)                                                                                 \
        pdfw_modules[pdfw_m_]->hook(ctx, ##__VA_ARGS__);                                                               \
  } while (0)

extern const pdfw_module pdfw_procset_module;

/* Appends the page's /Trans entry to its dictionary text. */
void pdfw_write_page_transition(pdfw_context *ctx, pdfw_text *page_dict);

/* Feeds bytes to the document digest (identifier of an unencrypted file). */
void pdfw_digest_update(pdfw_context *ctx, const void *bytes, size_t count);

/* ---- The document core's own steps (pdfw_document.cpp) ----------------- */

PDFW_EXTERN_C_BEGIN
/* The header for the version code; the document tables, a new resource tag. */
void pdfw_write_header(pdfw_context *ctx);
void pdfw_reset_tables(pdfw_context *ctx);
void pdfw_make_resource_tag(pdfw_context *ctx);
/* The page tree's leaves (ten pages each): counts one more page and
   returns its leaf (of position / 10). */
int pdfw_next_leaf_parent(pdfw_context *ctx);
int pdfw_leaf_parent_of_page(pdfw_context *ctx, int position);
/* Doubling of the page list and of the deferred page texts. */
void pdfw_grow_page_list(pdfw_context *ctx);
void pdfw_grow_page_text_list(pdfw_context *ctx);
/* "/ProcSet[/PDF ...] " of the page's procedure sets. */
void pdfw_write_procset(pdfw_context *ctx);
/* The closing structure of a new file; one /Pages node; the output file's
   close. */
void pdfw_write_final_structure(pdfw_context *ctx);
void pdfw_write_pages_node(pdfw_context *ctx, int node, int parent, const int *kids, int kid_count, int page_count);
void pdfw_close_file(pdfw_context *ctx);
/* Frees the resource configuration (resource file and categories). */
void pdfw_free_resource_config(pdfw_context *ctx);
PDFW_EXTERN_C_END

#endif
