/*
 * vexil PDF writer: file structure (objects, content streams, pages, the
 * closing structure) and the interface through which the document-level
 * modules (information, bookmarks, fonts, colour spaces, patterns, images,
 * annotations, security) take part in a document's life cycle.  Internal.
 */
#ifndef PDFW_DOCUMENT_H
#define PDFW_DOCUMENT_H

#include "pdfw_internal.h"

/* Growable text built through the context's allocator. */
struct pdfw_text {
    pdfw_context *ctx;
    char *data;
    size_t length;
    size_t capacity;
    int failed;
};

void pdfw_text_init(pdfw_text *t, pdfw_context *ctx);
void pdfw_text_free(pdfw_text *t);
void pdfw_text_append(pdfw_text *t, const char *bytes, size_t count);
void pdfw_text_puts(pdfw_text *t, const char *text);
void pdfw_text_printf(pdfw_text *t, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
/* Hands the text's block over (terminated); the text is empty afterwards. */
char *pdfw_text_release(pdfw_text *t, size_t *length);

/*
 * A document-level module.  Every hook may be null.  The document core
 * calls the hooks at fixed points:
 *   reset           when a document's tables are reset (new file or update)
 *   page_begin      when a page begins (or an existing page is rewritten)
 *   page_end        when a page ends, before its last content stream is closed
 *   page_entries    while a page dictionary text is built (e.g. /Trans, /Annots)
 *   page_objects    after a page's dictionary text is stored (e.g. annotation objects)
 *   page_resources  inside the page's resources dictionary
 *   page_done       when the page is finished (e.g. freeing per-page lists)
 *   close_objects   at close, before the page tree (information, fonts, colour spaces)
 *   catalog_entries inside a built catalog (e.g. /Outlines)
 *   after_catalog   after a built catalog (e.g. the outline items)
 *   final_objects   after the deferred page objects (the Encrypt dictionary)
 *   free_tables     when the document's tables are freed
 * A module whose tables are empty writes nothing.
 */
struct pdfw_module {
    const char *name;
    void (*reset)(pdfw_context *ctx);
    void (*page_begin)(pdfw_context *ctx);
    void (*page_end)(pdfw_context *ctx);
    void (*page_entries)(pdfw_context *ctx, pdfw_text *page_dict);
    void (*page_objects)(pdfw_context *ctx);
    void (*page_resources)(pdfw_context *ctx);
    void (*page_done)(pdfw_context *ctx);
    void (*close_objects)(pdfw_context *ctx);
    void (*catalog_entries)(pdfw_context *ctx);
    void (*after_catalog)(pdfw_context *ctx);
    void (*final_objects)(pdfw_context *ctx);
    void (*free_tables)(pdfw_context *ctx);
};

/* The modules in the order their objects are written, and in the order of
   their entries in a page's resources dictionary (pdfw_modules.cpp). */
extern const pdfw_module *const pdfw_modules[];
extern const size_t pdfw_module_count;
extern const pdfw_module *const pdfw_resource_modules[];
extern const size_t pdfw_resource_module_count;

/* Calls one hook of every module, in module order. */
#define PDFW_EACH_MODULE(ctx, hook, ...)                                                                   \
    do {                                                                                                   \
        for (size_t pdfw_m_ = 0; pdfw_m_ < pdfw_module_count; ++pdfw_m_)                                   \
            if (pdfw_modules[pdfw_m_]->hook)                                                               \
                pdfw_modules[pdfw_m_]->hook(ctx, ##__VA_ARGS__);                                           \
    } while (0)

extern const pdfw_module pdfw_procset_module;

/* Appends the page's /Trans entry to its dictionary text. */
void pdfw_write_page_transition(pdfw_context *ctx, pdfw_text *page_dict);



/* Feeds bytes to the document digest (identifier of an unencrypted file). */
void pdfw_digest_update(pdfw_context *ctx, const void *bytes, size_t count);

/* The writer's own break in a page's content: the open stream is ended as
   it stands (a path under construction included) so that objects can be
   written, and a new stream goes on in the same state.  The state before is
   returned for the resume. */
pdfw_content_state pdfw_suspend_content_stream(pdfw_context *ctx);
void pdfw_resume_content_stream(pdfw_context *ctx, pdfw_content_state state);

/* Raises the document's version to at least version (14 for 1.4), also in
   the header while that is still unwritten. */
void pdfw_raise_version(pdfw_context *ctx, int version);

#endif
