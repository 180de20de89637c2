/*
 * vexil PDF writer: the context record and the helpers that the writer's
 * modules share.  Internal to the library.
 */
#ifndef PDFW_INTERNAL_H
#define PDFW_INTERNAL_H

#include <stdio.h>
#include <zlib.h>

#include "pdfw.h"
#include "pdfw_cipher_state.h"
#include "pdfw_datasource.h"
#include "pdfw_graphics.h"
#include "pdfw_annots.h"
#include "pdfw_content_state.h"
#include "pdfw_output.h"

/* Save levels of the graphics, text and colour values. */
#define PDFW_SAVE_LEVELS 10

/* Graphics values of one save level. */
typedef struct pdfw_gstate {
    float x, y; /* current point: set by move, line and rectangle; 0, 0 outside a path */
    float line_width; /* 1.0 */
    int line_cap; /* 0 */
    int line_join; /* 0 */
    float miter_limit; /* 10.0 */
    float flatness; /* -1.0: never set on this page */
    int dash; /* 1 while a dash pattern is in force */
} pdfw_gstate;

/* Text values of one save level (kept by the text operators). */
typedef struct pdfw_text_state {
    float char_spacing; /* 0 */
    float word_spacing; /* 0 */
    float horiz_scaling; /* factor, 1.0 (set in percent) */
    float leading; /* 0 */
    int font; /* font handle, -1 = none selected */
    float font_size; /* 0 */
    float matrix[6]; /* text matrix 1 0 0 1 0 0; e, f = the text position */
    int rendering; /* 0 */
    float rise; /* 0 */
    float line_start_x; /* where the next line begins */
} pdfw_text_state;

/* One half (fill or stroke) of a colour state. */
typedef struct pdfw_color_half {
    int space; /* colour-space code: gray, RGB, CMYK, pattern or separation */
    float c[4]; /* gray c[0]; RGB c[0..2]; CMYK c[0..3]; separation tint c[0] */
    int index; /* separation: colour-space table index; pattern: pattern index */
    int pattern; /* -1, or the uncoloured pattern painted over this colour: the
                    reader's colour then differs from the recorded one, so the
                    next colour setter writes its operator */
} pdfw_color_half;

typedef struct pdfw_color_state {
    pdfw_color_half fill;
    pdfw_color_half stroke;
} pdfw_color_state;

/* Entry of the document's colour-space table; the index is the number in
   its resource name "/CS<tag><index>". */
typedef struct pdfw_colorspace_entry {
    int object; /* object number (internal) */
    int used; /* used on the current page */
    char *name; /* spot-colour name of a separation; null for a pattern space */
    int kind; /* PDFW_CS_PATTERN or PDFW_CS_SEPARATION */
    pdfw_color_half base; /* separation: colour of full tint; pattern space: underlying space */
} pdfw_colorspace_entry;

/* Entry of the document's tiling-pattern table ("/P<tag><index>"). */
typedef struct pdfw_pattern_entry {
    int object; /* -1 while the entry holds no pattern */
    int paint_type; /* 1 coloured, 2 uncoloured */
    int used; /* used on the current page */
} pdfw_pattern_entry;

PDFW_EXTERN_C_BEGIN
/* Names of the colour-space codes 0 to 9 ("DeviceGray" ... "Invalid_CS"). */
extern const char *const PDFW_COLORSPACE_NAMES[10];
PDFW_EXTERN_C_END

/* The standard security handler's state; the document layer reads and
   continues it through the seam's pdfw_continued_encryption alone. */
typedef struct pdfw_security_state {
    int mode;
    int encrypt_object;
    unsigned char owner_password[32];
    unsigned char user_password[32];
    int32_t permissions;
    int key_length;
    unsigned char O[32];
    unsigned char U[32];
    unsigned char file_key[16];
    unsigned char id[16];
    int id_made;
    int revision; /* handler revision; 0 = by mode and key length */
} pdfw_security_state;

/* The border setting of the document, and the copy each link keeps. */
typedef struct pdfw_border_style {
    int style; /* PDFW_BORDER_SOLID or PDFW_BORDER_DASHED */
    float width; /* 1.0 */
    float r, g, b; /* 0 0 0 */
    float dash_on; /* 3.0 */
    float dash_off; /* 3.0 */
} pdfw_border_style;

/* One link, zero-filled when made. */
typedef struct pdfw_annotation {
    int kind; /* PDFW_LINK_* */
    float llx, lly, urx, ury; /* page coordinates */
    int object; /* given when the page's /Annots is written (0: none yet) */
    struct pdfw_annotation *next; /* the page's links in the order they were added */
    char *target; /* owned: file name or URL (kinds 2 to 4) */
    int dest; /* PDFW_LINK_DEST_* (kinds 1 and 2) */
    int page; /* 1-based target page (kinds 1 and 2) */
    pdfw_border_style border; /* the document's setting when the link was added */
} pdfw_annotation;

/* A deferred page dictionary text, written at close. */
struct pdfw_page_text {
    int object; /* as written */
    char *text;
    size_t length;
};

struct pdfw_context {
    uint32_t magic;
    int version;
    int scope[4];
    int scope_index;

    /* Document information (Keywords, Subject, Title, Creator, Author, Producer). */
    char *info[6];
    struct pdfw_info_key *custom_info;
    char *creation_date;
    char *mod_date;
    char *trapped;

    FILE *stream;
    char *output_name;
    pdfw_output *out;
    int flush_flags; /* pdfw_flush_flag bits */
    pdfw_write_fn write_cb;
    pdfw_read_fn read_cb;
    pdfw_seek_fn seek_cb;
    pdfw_tell_fn tell_cb;
    int float_digits;

    pdfw_error_fn error_handler;
    pdfw_alloc_fn alloc;
    pdfw_alloc_fn calloc_fn;
    pdfw_realloc_fn realloc_fn;
    pdfw_free_fn free_fn;
    void *opaque;
    pdfw_report_fn report_hook;

    int catalog_object;
    int info_object;
    int info_written; /* number of the Info object as written, while it is written */
    int page_mode;
    int open_action;
    int open_page;
    int bookmark_dest;
    int viewer_prefs;
    char *uri_base;

    /* Object table. */
    int64_t *offsets;
    int *generations;
    int object_capacity;
    int highest_object;

    /* Page list: object numbers by page number (entry 0 unused). */
    int *pages;
    int page_capacity;
    int page_count;

    /* Page-tree leaves. */
    int *leaves;
    int leaf_capacity;
    int leaf_index;
    int leaf_pages;

    /* Existing file (incremental update). */
    int64_t *existing_offsets;
    int *existing_generations;
    int existing_capacity;
    int existing_count;
    int64_t previous_xref;
    int existing_root;
    char *existing_catalog;
    int existing_info;
    unsigned char *existing_id[2]; /* the existing trailer's /ID elements, byte for byte; null: none */
    size_t existing_id_length[2];
    int existing_pages_root;
    char *existing_pages_text;
    int existing_page_count;
    /* Existing-object registry (pdfw_registry.cpp): entry kinds, the list of
       existing objects written anew, and the provider of object texts. */
    unsigned char *existing_kinds;
    int *modified_objects;
    int modified_capacity;
    int modified_count;
    char *(*object_provider)(pdfw_context *ctx, void *data, int number, int generation, size_t *length);
    void *object_provider_data;

    int close_mode;

    pdfw_page_text *page_texts;
    int page_text_count;
    int page_text_capacity;

    /* Bookmarks. */
    struct pdfw_bookmark *bookmarks;
    int bookmark_count;
    int bookmark_capacity;
    int outlines_object;

    /* The page being written. */
    int resources_object;
    int length_object;
    int *streams;
    unsigned char *stream_flags;
    int stream_capacity;
    int stream_count;
    pdfw_content_state content_state; /* changed only by pdfw_set_content_state */
    int transition;
    float duration;
    int procset;
    int64_t stream_start;
    int stream_length_direct; /* streams write their /Length into their own dictionary (updates) */
    int64_t stream_length_at; /* where the open stream's direct /Length goes; -1: a length object */
    float page_width;
    float page_height;
    float boxes[4][4]; /* CropBox, BleedBox, TrimBox, ArtBox */
    int thumbnail;
    /* Resource entries composed by the caller for the page being written
       (pdfw_add_page_resources): null when none. */
    char *page_extra_resources;
    size_t page_extra_length;
    int rotation;
    int insert_before;

    int save_level;
    int compression;
    unsigned char font_warnings;
    unsigned char image_option;

    pdfw_md5_state *digest;
    pdfw_security_state security;
    pdfw_crypt_stage_fn crypt_stage; /* the security module's stage by mode; null: nothing encrypts */

    int64_t existing_length;
    char resource_tag[6];
    int update;
    int metadata_object;
    int threads_object;
    char *replacement_catalog;
    size_t replacement_catalog_length;

    /* The document layer's own state and its release (attached through
       the seam, released by pdfw_delete); the writer only carries it. */
    void *document_state;
    void (*release_document_state)(void *state);

    /* Graphics, text and colour state of the ten save levels, the fill rule,
       and the colour-space and pattern tables (pdfw_graphics.h). */
    pdfw_gstate gstate[PDFW_SAVE_LEVELS];
    pdfw_text_state tstate[PDFW_SAVE_LEVELS];
    pdfw_color_state cstate[PDFW_SAVE_LEVELS];
    int fill_rule;
    pdfw_colorspace_entry *colorspaces;
    int colorspace_capacity;
    int colorspace_count;
    pdfw_pattern_entry *patterns;
    int pattern_capacity;
    int pattern_count;

    /* Image table and XObject table (images/pdfw_image_table.h), and the flag that makes
       the next image opened by type masked by image 0. */
    struct pdfw_image *images;
    int image_capacity;
    struct pdfw_xobject_entry *xobjects;
    int xobject_capacity;
    int xobject_count;
    int mask_next;

    /* Font table, encoding slots (0..2 built in) and the non-built-in font
       sources (pdfw_fonts.h). */
    struct pdfw_font *fonts;
    int font_capacity;
    int font_count;
    const struct pdfw_encoding *encodings[128];
    const struct pdfw_font_sources *font_sources; /* null: the defaults */
    unsigned char no_host_fonts; /* skip installed TrueType fonts in pdfw_findfont */
    /* Installed TrueType fonts read by pdfw_findfont ask for a bold or italic
       face (pdfw_truetype.h); set by the document layer's stamps. */
    unsigned char host_font_bold;
    unsigned char host_font_italic;

    /* Resource configuration (pdfw_metrics.h): categories in the order of
       their first entry, the resource file's name, and whether the file has
       been tried (never cleared: the file is read at most once). */
    struct pdfw_resource_category *resource_categories;
    char *resource_file;
    int resource_file_read;

    /* Text objects (pdfw_textops.h): whether leading and spacing have been
       written in the open text object, whether the reader's text matrix is
       the one kept in the text state, the x of the reader's line start, and
       the decorations drawn with each string. */
    int text_state_written;
    int text_matrix_synced;
    float text_line_x;
    int underline;
    int overline;
    int strikeout;
    /* Font resources (pdfw_fontres.h): embedded font files as hexadecimal
       text, and the writer of installed TrueType and OpenType fonts (kinds 1
       and 2), set by its module; null: such fonts are reported at close. */
    unsigned char hex_font_files;
    void (*write_gdi_font)(pdfw_context *ctx, int index);

    /* Links of the page being built, the document's border setting, and the
       highest page whose object number a link reserved (pdfw_annots.h). */
    pdfw_annotation *annotations;
    pdfw_annotation *annotation_tail;
    pdfw_border_style border_style;
    int link_reserved_page;
};

/* ---- What the core offers every module -------------------------------

   The document layer reaches the functions marked PDFW_API here through
   the seam (pdfw_document_seam.h declares them again, with their contracts
   for it); the core itself never includes the seam. */

/* Allocation through the context's callbacks; failures report kind 1.
   pdfw_alloc_unzeroed: a block whose bytes the caller writes before it
   reads them, not zero-filled by the default allocator. */
PDFW_EXTERN_C_BEGIN
PDFW_API void *pdfw_alloc(pdfw_context *ctx, size_t size);
PDFW_API void *pdfw_zalloc(pdfw_context *ctx, size_t size);
PDFW_API void *pdfw_alloc_unzeroed(pdfw_context *ctx, size_t size);
PDFW_API void *pdfw_realloc(pdfw_context *ctx, void *block, size_t size);
PDFW_API void pdfw_free(pdfw_context *ctx, void *block);
PDFW_EXTERN_C_END
/* pdfw_alloc_unzeroed without the report: deflate's allocation callback,
   whose failure deflate itself reports. */
void *pdfw_unzeroed_block(pdfw_context *ctx, size_t size);
/* Grows an array to new_count elements of size bytes, zero-filling from
   old_count; returns the new block or null (the old block stays valid). */
void *pdfw_grow_array(pdfw_context *ctx, void *block, size_t old_count, size_t new_count, size_t size);

/* A copy of length bytes of text, terminated, through the context's
   allocator (a byte copy: the text may be anything a file holds); null when
   memory runs out (reported).  The second form copies up to the first zero
   byte; pdfw_strdup keeps a UTF-16BE text whole. */
char *pdfw_copy_text(pdfw_context *ctx, const char *text, size_t length);
char *pdfw_copy_text(pdfw_context *ctx, const char *text);

/* ASCII letters compared without their case, whole texts. */
bool pdfw_equal_ignoring_case(const char *a, const char *b);

/* The context's own end: its output is freed, its security state wiped and
   the record freed.  pdfw_delete (the document core) frees the document's
   and the modules' tables first. */
void pdfw_release_context(pdfw_context *ctx);

static inline int pdfw_live(const pdfw_context *ctx) { return ctx != nullptr && ctx->magic == PDFW_MAGIC; }

/* A stored information text (the information module keeps a UTF-16BE text
   counted: four bytes of its length, then FE FF and the text; a byte string
   as it is): true and its counted bytes when the value is in the counted
   form.  pdfw_info_value_bytes takes either form. */
bool pdfw_counted_info_value(const char *value, const unsigned char **bytes, size_t *count);
PDFW_EXTERN_C_BEGIN
PDFW_API void pdfw_info_value_bytes(const char *value, const unsigned char **bytes, size_t *count);

/* The number an object of this update carries in the file (the writer's
   own numbers follow the existing file's highest), and the output's current
   object, whose key encrypts the strings pdfw_string_value writes. */
PDFW_API long pdfw_written(const pdfw_context *ctx, int number);
PDFW_API int pdfw_current_object(const pdfw_context *ctx, int *object, int *generation);
PDFW_API void pdfw_set_current_object(pdfw_context *ctx, int object, int generation);

/* Update mode: the next byte written starts a line of its own; returns
   its offset. */
PDFW_API int64_t pdfw_begin_line(pdfw_context *ctx);
PDFW_EXTERN_C_END

/* Writes bytes as hexadecimal digits, upper-case unless lower is set. */
void pdfw_write_hex(pdfw_context *ctx, const unsigned char *bytes, size_t count, bool lower = false);

/* The forms of a string (pdfw_string_form) and the sink of its bytes: pdfw.h. */

/* Writes a string of the object numbered object (as written, generation):
   through the output's encryption stage when the document is encrypted, in
   clear otherwise.  Returns 1 when it was written encrypted, 0 in clear, -1
   when nothing was written (an encrypted string needs an object to take its
   key from: object 0 is refused and reported, as is a failed encryption;
   the output has then failed, as after a failed write). */
int pdfw_write_string(pdfw_context *ctx, int object, int generation, const void *bytes, size_t count,
                      pdfw_string_form form);
/* As pdfw_write_string, handing the string to sink instead of the output;
   written in clear, in form, when no output is open. */
int pdfw_format_string(pdfw_context *ctx, int object, int generation, const void *bytes, size_t count,
                       pdfw_string_form form, pdfw_bytes_sink sink, void *data);
/* pdfw_format_string in the output's current object. */
PDFW_EXTERN_C_BEGIN
PDFW_API int pdfw_string_value(pdfw_context *ctx, const void *bytes, size_t count, pdfw_string_form form,
                               pdfw_bytes_sink sink, void *data);
PDFW_EXTERN_C_END

/* Encrypts count bytes through the output's encryption stage under the key
   of the object numbered object (as written) and generation, and hands the
   result to sink.  The object becomes the output's current object.  The
   working copies are wiped before they are freed.  Returns 1 when sink
   received the bytes; 0 when no output is open or, reported (memory by the
   allocator), when the document is not encrypted, the object is 0, the
   string is too large or memory runs out. */
int pdfw_encrypt_string(pdfw_context *ctx, int object, int generation, const void *bytes, size_t count,
                        pdfw_bytes_sink sink, void *data);

/* The library's file writes: fwrite, or the process-wide hook when one is
   set (null restores fwrite). */
PDFW_EXTERN_C_BEGIN
PDFW_API void pdfw_set_file_write_hook(pdfw_file_write_hook hook);
PDFW_API size_t pdfw_fwrite(const void *bytes, size_t count, FILE *stream);
PDFW_EXTERN_C_END

/* The default allocator callbacks and error handler of a context made
   without its own. */
PDFW_EXTERN_C_BEGIN
void *pdfw_default_alloc(pdfw_context *ctx, size_t size, const char *tag);
void *pdfw_default_calloc(pdfw_context *ctx, size_t size, const char *tag);
void *pdfw_default_realloc(pdfw_context *ctx, void *block, size_t size, const char *tag);
void pdfw_default_free(pdfw_context *ctx, void *block);
void pdfw_default_error_handler(pdfw_context *ctx, int kind, const char *text);

/* Pushes a scope above the current one (a path above a page) and pops it;
   a full or empty stack is reported (kind 10). */
void pdfw_push_scope(pdfw_context *ctx, int scope);
void pdfw_pop_scope(pdfw_context *ctx);
PDFW_EXTERN_C_END

/* Marks the output incomplete (pdfw_output_failed): something the caller
   asked to be written could not be, and was reported; nothing more is
   handed to the write callback. */
void pdfw_output_incomplete(pdfw_context *ctx);

/* Output still held in memory, outside any stream body: inserts bytes at
   offset (as pdfw_tell counts), moving what follows; or drops everything
   from offset on.  0 when that part of the output has already been handed
   to the write callback (nothing changed then). */
int pdfw_insert_output(pdfw_context *ctx, int64_t offset, const void *bytes, size_t count);
int pdfw_cut_output(pdfw_context *ctx, int64_t offset);
/* 1 when a stream body is open and has received no bytes yet. */
int pdfw_stream_body_empty(pdfw_context *ctx);
/* Ends the open stream body when it is taken back whole: a Flate body that
   had no byte is closed without making its (empty) Flate stream. */
void pdfw_end_discarded_body(pdfw_context *ctx);

#endif
