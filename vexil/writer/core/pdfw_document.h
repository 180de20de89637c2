/*
 * vexil PDF writer: the objects every module writes (object numbers, stream
 * bodies, the page's content streams, growable texts) and the record through
 * which the document-level modules (information, bookmarks, fonts, colour
 * spaces, patterns, images, annotations, security) take part in a document's
 * life cycle.  Implemented on the ground floor (pdfw_objects.cpp); the table
 * of the modules and the calls of their hooks belong to the document core
 * (document/pdfw_modules.h).  Internal.
 */
#ifndef PDFW_DOCUMENT_H
#define PDFW_DOCUMENT_H

#include "pdfw_internal.h"

/* "%PDF-1.x %" and four bytes above 127, ending its line, so that the first
   object begins on a line of its own.  Fixed length: rewritten in place at
   close (pdfw_raise_version marks it while it is still held). */
constexpr size_t PDFW_HEADER_LENGTH = 15;

/* The largest object number a cross-reference table can carry here. */
constexpr int PDFW_MAX_OBJECTS = 8388607;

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

/* The writer's own break in a page's content: the open stream is ended as
   it stands (a path under construction included) so that objects can be
   written, and a new stream goes on in the same state.  The state before is
   returned for the resume. */
pdfw_content_state pdfw_suspend_content_stream(pdfw_context *ctx);
void pdfw_resume_content_stream(pdfw_context *ctx, pdfw_content_state state);

/* When the page's open content stream has received nothing, takes it back
   (its bytes, its object numbers, its place in the page's list) and
   returns 1; otherwise leaves it open and returns 0. */
PDFW_EXTERN_C_BEGIN
int pdfw_drop_empty_content_stream(pdfw_context *ctx);
PDFW_EXTERN_C_END

/* Frees the context's document tables (objects, streams, pages, page-tree
   leaves, deferred page texts, the existing file's tables and the document
   digest); the modules' tables are theirs to free (pdfw_free_tables). */
void pdfw_release_tables(pdfw_context *ctx);

/* Raises the document's version to at least version (14 for 1.4), also in
   the header while that is still unwritten. */
void pdfw_raise_version(pdfw_context *ctx, int version);

#endif
