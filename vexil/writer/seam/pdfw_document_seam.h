/*
 * vexil PDF writer: what the writer offers the document layer (vexil/api)
 * beyond its public interface.  The document layer edits existing pages,
 * copies objects from other documents and lays out stamps; it does so
 * through these functions and the records it fills or reads as values
 * (the existing file, the continued encryption, an existing page's frame),
 * never through the context record itself; what it keeps of its own rides
 * on the context as its document state.  Not part of libpdfw's public
 * interface.
 */
#ifndef PDFW_DOCUMENT_SEAM_H
#define PDFW_DOCUMENT_SEAM_H

#include <stdio.h>

#include "pdfw.h"

PDFW_EXTERN_C_BEGIN

/* ---- Memory and files ---------------------------------------------------- */

/* Allocation through the context's callbacks; failures report kind 1. */
PDFW_API void *pdfw_alloc(pdfw_context *ctx, size_t size);
PDFW_API void *pdfw_zalloc(pdfw_context *ctx, size_t size);
/* A block whose bytes the caller writes before it reads them (a text being
   built, the output buffer): through the context's allocate callback, but
   with the default allocator not zero-filled, so that a large block costs
   only the pages written. */
PDFW_API void *pdfw_alloc_unzeroed(pdfw_context *ctx, size_t size);
PDFW_API void *pdfw_realloc(pdfw_context *ctx, void *block, size_t size);
PDFW_API void pdfw_free(pdfw_context *ctx, void *block);

/* Every write of the library's output files (documents, updates, PostScript
   and text) goes through pdfw_fwrite: fwrite, or the process-wide write
   hook when one is set.  The hook lets tests make a write fail at a chosen
   byte; null restores fwrite (pdfw_file_write_hook: pdfw.h). */
PDFW_API void pdfw_set_file_write_hook(pdfw_file_write_hook hook);
PDFW_API size_t pdfw_fwrite(const void *bytes, size_t count, FILE *stream);
/* Overwrites n bytes with zeros in a way the compiler may not drop: the
   keys and passwords the document layer copies out of the writer. */
PDFW_API void pdfw_secure_zero(void *p, size_t n);

/* ---- The document --------------------------------------------------------- */

/* The version written in the header, as 10 * major + minor. */
PDFW_API int pdfw_version(const pdfw_context *ctx);
PDFW_API void pdfw_set_version(pdfw_context *ctx, int version);

/* The file the document is written to (its stream belongs to the caller of
   pdfw_set_output_stream) and its name as the caller gave it (the stamps'
   file-name macros and the document identifier read it). */
PDFW_API FILE *pdfw_output_stream(const pdfw_context *ctx);
PDFW_API void pdfw_set_output_stream(pdfw_context *ctx, FILE *stream);
PDFW_API const char *pdfw_output_name(const pdfw_context *ctx);
PDFW_API void pdfw_set_output_name(pdfw_context *ctx, const char *name);

/* Whether an update changed the existing file (its tail is then written). */
PDFW_API int pdfw_update_pending(const pdfw_context *ctx);
PDFW_API void pdfw_set_update_pending(pdfw_context *ctx, int pending);

/* Pages in the page list, and pages of the existing file. */
PDFW_API int pdfw_page_count(const pdfw_context *ctx);
PDFW_API int pdfw_existing_page_count(const pdfw_context *ctx);

/* Information texts by slot: 0..5 the PDFW_INFO_ texts, 6 and 7 the creation
   and modification dates, 8 /Trapped.  The texts are as the information
   writer takes them (a counted byte string, see pdfw_info_value_bytes).
   pdfw_adopt_info_text hands a block from the context's allocator to an
   empty slot (a filled slot keeps its text and the block is freed). */
PDFW_API const char *pdfw_info_text(const pdfw_context *ctx, int slot);
PDFW_API void pdfw_adopt_info_text(pdfw_context *ctx, int slot, char *text);
/* The bytes of an information value: a counted byte string or plain text. */
PDFW_API void pdfw_info_value_bytes(const char *value, const unsigned char **bytes, size_t *count);

/* ---- Object numbers ----------------------------------------------------- */

/* The number an object of this update carries in the file: the writer counts
   its own objects from 1, after the existing file's highest number. */
PDFW_API long pdfw_written(const pdfw_context *ctx, int number);

/* The output's current object: the object whose key encrypts the strings
   and streams written next (pdfw_string_value takes it).
   pdfw_current_object returns 0 (and zeros) when no output is open. */
PDFW_API int pdfw_current_object(const pdfw_context *ctx, int *object, int *generation);
PDFW_API void pdfw_set_current_object(pdfw_context *ctx, int object, int generation);

/* The object table: the highest number handed out, and the offset of an
   object of this update (0 while it is not written; numbers beyond the
   table read 0).  pdfw_place_object records where an object begins, with
   its generation (a negative one keeps the generation recorded); it
   returns 0 for a number outside the table. */
PDFW_API int pdfw_highest_object(const pdfw_context *ctx);
PDFW_API int64_t pdfw_object_offset(const pdfw_context *ctx, int number);
PDFW_API int pdfw_place_object(pdfw_context *ctx, int number, int generation, int64_t offset);

/* Update mode: makes the next byte written start a line of its own (an
   object begins there); returns the offset of that byte. */
PDFW_API int64_t pdfw_begin_line(pdfw_context *ctx);

/* ---- Strings of the current object ------------------------------------ */

/* The forms of a string (pdfw_string_form) and the sink of its bytes
   (pdfw_bytes_sink): pdfw.h. */

/* Hands sink a string of count bytes as the output writes it in its current
   object (pdfw_set_current_object): through the output's encryption stage
   (the document's handler: AES or RC4) under that object's key when the
   document is encrypted and its output is open, in clear otherwise; then in
   form.  sink may run several times, with consecutive parts.  Returns 1
   when the string went out encrypted, 0 in clear, -1 when sink received
   nothing (an encrypted string needs a current object: object 0 is refused
   and reported, as are a string too large and a failed encryption; the
   output has then failed, as after a failed write). */
PDFW_API int pdfw_string_value(pdfw_context *ctx, const void *bytes, size_t count, pdfw_string_form form,
                               pdfw_bytes_sink sink, void *data);

/* ---- The security handler -------------------------------------------------- */

/* The standard handler's values that an update of an encrypted file, or a
   copy of an encrypted document, continues: the mode (PDFW_ENCRYPT_), the
   number of the /Encrypt dictionary the file already has (0: the writer
   writes one), the permissions, the file key and its length, the handler's
   revision (0: by mode and key length), /O and /U, and the first element
   of the file's identifier (id_made: taken, not made anew). */
typedef struct pdfw_continued_encryption {
    int mode;
    int encrypt_object;
    int32_t permissions;
    int key_length;
    int revision;
    unsigned char O[32];
    unsigned char U[32];
    unsigned char file_key[16];
    unsigned char id[16];
    int id_made;
} pdfw_continued_encryption;

/* The document's encryption mode (PDFW_ENCRYPT_NONE for a dead context). */
PDFW_API int pdfw_encryption_mode(const pdfw_context *ctx);
/* Copies the handler's values out (zeros for a dead context); the caller
   wipes its copy (pdfw_secure_zero). */
PDFW_API void pdfw_get_continued_encryption(const pdfw_context *ctx, pdfw_continued_encryption *values);
/* Makes the handler continue with these values; the passwords set through
   pdfw_security.h stay. */
PDFW_API void pdfw_continue_encryption(pdfw_context *ctx, const pdfw_continued_encryption *values);

/* ---- The document layer's own state -------------------------------------- */

/* What the document layer keeps beside a context (its stamps' layout, the
   number maps of the documents it copies in): a block of its own, handed
   over with the function that releases it.  The writer only carries it:
   release runs when the context ends (pdfw_delete, pdfw_destroy) or when
   another state takes its place.  pdfw_document_state: the state attached,
   or null (also for a dead context). */
typedef void (*pdfw_state_release_fn)(void *state);
PDFW_API void pdfw_attach_document_state(pdfw_context *ctx, void *state, pdfw_state_release_fn release);
PDFW_API void *pdfw_document_state(const pdfw_context *ctx);

/* ---- Existing pages ----------------------------------------------------- */

/* An existing page as the reader sees it. */
typedef struct pdfw_page_frame {
    double x1, y1, x2, y2; /* its crop box (media box when it has none) */
    int rotation; /* its /Rotate */
    int page_number; /* its place in the existing document */
} pdfw_page_frame;

/* Begins the edit of an existing page: the page scope, the size and
   rotation taken from the page, and the content streams framing the page's own
   contents ("q" before them, "Q" after them), then the stream that receives
   what is drawn.  Called in the document scope of an open document (a page
   still open is ended first).  Returns 1 when the edit began. */
PDFW_API int pdfw_begin_page_edit(pdfw_context *ctx, const pdfw_page_frame *frame);

/* The resource tag: the five letters between the kind and the number in the
   names the writer gives page resources ("/F<tag>0", "/I<tag>3").
   pdfw_resource_tag_in: 1 when name (without its "/") holds the tag.
   pdfw_change_resource_tag: gives the document another tag, derived from
   the one it has, for an existing page whose resources already hold names
   with it (a file and its update may get the same tag from the clock).
   Refused (0) while a page is open: its contents use the tag in force. */
PDFW_API int pdfw_resource_tag_in(const pdfw_context *ctx, const char *name);
PDFW_API int pdfw_change_resource_tag(pdfw_context *ctx);

/* The page's size in points (its /MediaBox; its rotation: pdfw.h); the
   document layer keeps the frame its stamps are laid out against apart. */
PDFW_API void pdfw_set_page_width(pdfw_context *ctx, float width);
PDFW_API void pdfw_set_page_height(pdfw_context *ctx, float height);
/* Makes the next image opened by type masked by image 0 (on, taken only
   while image 0 is an open 1-bit mask) or not. */
PDFW_API void pdfw_mask_next_image(pdfw_context *ctx, int on);
/* The bold and italic faces that installed TrueType fonts are looked up in
   (each 0 or 1; the getter stores zeros for a dead context). */
PDFW_API void pdfw_set_host_font_style(pdfw_context *ctx, int bold, int italic);
PDFW_API void pdfw_host_font_style(const pdfw_context *ctx, int *bold, int *italic);

/* The content streams of the page being written: how many, the object
   number of one of them (unwritten numbering) with whether it is drawn
   under the page's own contents (background), and the marking of the
   streams from first on.  pdfw_content_section_open: a stream is open;
   pdfw_page_tables_ready: the object table and the page's stream list
   exist. */
PDFW_API int pdfw_page_stream_count(const pdfw_context *ctx);
PDFW_API int pdfw_page_stream(const pdfw_context *ctx, int index, int *background);
PDFW_API void pdfw_mark_page_streams(pdfw_context *ctx, int first, int background);
PDFW_API int pdfw_content_section_open(const pdfw_context *ctx);
PDFW_API int pdfw_page_tables_ready(const pdfw_context *ctx);

/* The end of an edit of an existing page: the modules' page_end hooks and
   the last content stream closed (pdfw_end_page_edit_contents), then,
   once the page's dictionary is written, the modules' page_done hooks
   (pdfw_page_edit_done). */
PDFW_API void pdfw_end_page_edit_contents(pdfw_context *ctx);
PDFW_API void pdfw_page_edit_done(pdfw_context *ctx);

/* The page list of an update: the object number listed at a position
   (1..pdfw_page_count, unwritten numbering), the page-tree leaf of a
   position (clamp: the last leaf for a position beyond the leaves; else 0),
   and a page appended to the list (returns its leaf's number, or -1 when
   the list cannot grow). */
PDFW_API int pdfw_listed_page(const pdfw_context *ctx, int position);
PDFW_API int pdfw_page_leaf(const pdfw_context *ctx, int position, int clamp);
PDFW_API int pdfw_list_page(pdfw_context *ctx, int number);
/* The deferred dictionary text of a page (by its number as written), or null. */
PDFW_API int pdfw_page_text_count(const pdfw_context *ctx);
PDFW_API const char *pdfw_page_dictionary_text(const pdfw_context *ctx, long written_number, size_t *length);

/* ---- Updates of an existing file ------------------------------------------ */

/* The existing file an update continues, handed over in one call
   (pdfw_take_existing_file) once its cross-reference entries are registered
   and before its pages are listed: its highest object number (the writer
   numbers its own objects after it), its catalog's number (the update
   writes no catalog of its own unless the page tree changes), its own
   information dictionary (0: none), the offset of its last cross-reference
   section (/Prev; 0: none), its catalog's text (copied; null: none), the
   pages it lists, and its identifier's two elements byte for byte (id[0]
   null: it has none, and the update writes none). */
typedef struct pdfw_existing_file {
    int highest_object;
    int catalog;
    int information;
    int64_t previous_xref;
    const char *catalog_text;
    int page_count;
    const unsigned char *id[2];
    size_t id_length[2];
} pdfw_existing_file;

/* Takes the existing file over; returns 1, or 0 without a live context or
   file (memory for the catalog's text or the identifier: reported). */
PDFW_API int pdfw_take_existing_file(pdfw_context *ctx, const pdfw_existing_file *file);
/* The length of the existing file when the update began. */
PDFW_API int64_t pdfw_existing_length(const pdfw_context *ctx);
/* The data given with provider to pdfw_set_object_provider, or null when
   another provider (or none) is set. */
PDFW_API void *pdfw_object_provider_data(const pdfw_context *ctx, pdfw_object_text_fn provider);

/* A page's /Resources text (a block from the context's allocator) with the
   fonts, colour spaces, patterns, XObjects and procedure sets the update
   uses; an indirect sub-dictionary is written anew with the entries added. */
PDFW_API void pdfw_merge_page_resources(pdfw_context *ctx, char **resources);
/* The font and colour-space objects of an update, written before its tail. */
PDFW_API void pdfw_write_update_resources(pdfw_context *ctx);

/* A copied document's catalog, written by the close with the document's own
   /Pages (the text is copied); null: none. */
PDFW_API const char *pdfw_replacement_catalog(const pdfw_context *ctx);
PDFW_API void pdfw_set_replacement_catalog(pdfw_context *ctx, const char *text, size_t length);

/* Seeks the output to its end (nonzero: done), then hands pending bytes
   over when the document asked for a flush after every page. */
PDFW_API int pdfw_seek_output_end(pdfw_context *ctx);
PDFW_API void pdfw_flush_if_asked(pdfw_context *ctx);
/* Drops the bytes not yet handed to the file. */
PDFW_API void pdfw_discard_pending(pdfw_context *ctx);

PDFW_EXTERN_C_END

#endif
