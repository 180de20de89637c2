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

/* ---- Page resources ------------------------------------------------------ */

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
#define PDFW_MERGE_UNCHANGED 0
#define PDFW_MERGE_TEXT 1
#define PDFW_MERGE_INDIRECT 2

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

/* A stream body: " stream" and its end of line, the body's stages opened
   for the object; returns the offset where the body begins.  The end
   finishes the stages and writes "endstream"; returns the body's length. */
PDFW_EXTERN_C_BEGIN
int64_t pdfw_begin_stream_body(pdfw_context *ctx, int object, int generation);
int64_t pdfw_end_stream_body(pdfw_context *ctx, int64_t start);
PDFW_EXTERN_C_END

/* Frees the context's document tables (objects, streams, pages, page-tree
   leaves, deferred page texts, the existing file's tables and the document
   digest); the modules' tables are theirs to free (pdfw_free_tables). */
void pdfw_release_tables(pdfw_context *ctx);

/* Raises the document's version to at least version (14 for 1.4), also in
   the header while that is still unwritten. */
void pdfw_raise_version(pdfw_context *ctx, int version);

#endif
