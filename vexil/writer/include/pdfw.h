/*
 * vexil PDF writer: public interface.
 *
 * The writer is a library of plain functions over plain records.  Every
 * function takes the document context first and does nothing (returning its
 * failure value) unless the context is live.  Faults are reported, never
 * thrown; a function that detects a fault usually still does its work.
 */
#ifndef PDFW_H
#define PDFW_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "pdfw_export.h"

PDFW_EXTERN_C_BEGIN

/* Kind tag of a live context. */
#define PDFW_MAGIC 0x126960A1u

/* Scopes: one bit each, so that a set of scopes is a mask. */
#define PDFW_SCOPE_OBJECT 1
#define PDFW_SCOPE_DOCUMENT 2
#define PDFW_SCOPE_PAGE 4
#define PDFW_SCOPE_PATH 32

/* Report kinds. */
#define PDFW_REPORT_SCOPE 0 /* a call in the wrong scope (no kind) */
#define PDFW_REPORT_MEMORY 1 /* out of memory */
#define PDFW_REPORT_FILE 2 /* a file that cannot be opened, read or fully written */
#define PDFW_REPORT_LIMIT 3 /* a limit or state violation */
#define PDFW_REPORT_ARGUMENT 9 /* an argument out of range or not recognised */
#define PDFW_REPORT_INTERNAL 10 /* an internal inconsistency */
#define PDFW_REPORT_WARNING 11 /* a warning */

/* Encryption modes. Any value other than 0 and 3 acts as RC4. */
#define PDFW_ENCRYPT_NONE 0
#define PDFW_ENCRYPT_RC4 1
#define PDFW_ENCRYPT_AES 3

typedef struct pdfw_context pdfw_context;
typedef struct pdfw_output pdfw_output;

typedef void (*pdfw_error_fn)(pdfw_context *ctx, int kind, const char *text);
typedef void *(*pdfw_alloc_fn)(pdfw_context *ctx, size_t size, const char *tag);
typedef void *(*pdfw_realloc_fn)(pdfw_context *ctx, void *block, size_t size, const char *tag);
typedef void (*pdfw_free_fn)(pdfw_context *ctx, void *block);
typedef size_t (*pdfw_write_fn)(pdfw_context *ctx, const void *bytes, size_t count);
typedef size_t (*pdfw_read_fn)(pdfw_context *ctx, void *buffer, size_t count);
typedef int (*pdfw_seek_fn)(pdfw_context *ctx, int64_t offset, int whence);
typedef int64_t (*pdfw_tell_fn)(pdfw_context *ctx);
/* Receives every report: kind (0 for a wrong scope) and the formatted text. */
typedef void (*pdfw_report_fn)(pdfw_context *ctx, int kind, const char *text);

/* ---- Context ---------------------------------------------------------- */

PDFW_API pdfw_context *pdfw_create(void);
PDFW_API pdfw_context *pdfw_create_default(void);
PDFW_API pdfw_context *pdfw_create_with_callbacks(pdfw_error_fn handler, pdfw_alloc_fn alloc,
                                                  pdfw_realloc_fn realloc_fn, pdfw_free_fn free_fn, void *opaque);
PDFW_API void pdfw_delete(pdfw_context *ctx);
PDFW_API void pdfw_destroy(pdfw_context *ctx);

/* The caller's pointer given at creation (also readable from the temporary
   record that the error handler receives when a context cannot be made). */
PDFW_API void *pdfw_get_opaque(const pdfw_context *ctx);
/* Nonzero when the record carries the kind tag. */
PDFW_API int pdfw_is_live(const pdfw_context *ctx);

/* The callbacks over the context's C file stream that pdfw_open_file
   installs. */
PDFW_API size_t pdfw_file_write(pdfw_context *ctx, const void *bytes, size_t count);
PDFW_API size_t pdfw_file_read(pdfw_context *ctx, void *buffer, size_t count);
PDFW_API int pdfw_file_seek(pdfw_context *ctx, int64_t offset, int whence);
PDFW_API int64_t pdfw_file_tell(pdfw_context *ctx);

/* Installs the write, read, seek and tell callbacks (null write: output kept in memory). */
PDFW_API void pdfw_set_io_callbacks(pdfw_context *ctx, pdfw_write_fn write_fn, pdfw_read_fn read_fn,
                                    pdfw_seek_fn seek_fn, pdfw_tell_fn tell_fn);

/* The single report function.  Reports go to the report hook when one is
   set, and are otherwise discarded; execution always goes on. */
PDFW_API void pdfw_report(pdfw_context *ctx, int kind, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
PDFW_API void pdfw_set_report_hook(pdfw_context *ctx, pdfw_report_fn hook);

/* Scope stack. */
PDFW_API int pdfw_current_scope(const pdfw_context *ctx);
/* Reports (without kind) when the current scope is not in mask; returns 1 when it is. */
PDFW_API int pdfw_check_scope(pdfw_context *ctx, int mask, const char *function);
PDFW_API void pdfw_set_scope(pdfw_context *ctx, int scope);

/* ---- Output layer ----------------------------------------------------- */

/* How a string is written in clear and encrypted (the output decides which:
   encrypted while the document is encrypted and its output is open). */
typedef enum pdfw_string_form {
    PDFW_STRING_TEXT, /* (literal) in clear, <HEX> encrypted */
    PDFW_STRING_HEX, /* <HEX> either way */
    PDFW_STRING_HEX_LOWER, /* <hex> either way */
    PDFW_STRING_LITERAL, /* (literal) either way */
    PDFW_STRING_VALUE, /* (literal) in clear, <hex> encrypted */
    PDFW_STRING_BYTES /* the bytes alone, no delimiters (a stream's data) */
} pdfw_string_form;

/* Receives the bytes of a string as written. */
typedef void (*pdfw_bytes_sink)(void *data, const unsigned char *bytes, size_t count);

/* A replacement of fwrite for the library's output files (the document
   layer's write hook, which lets tests fail a write at a chosen byte). */
typedef size_t (*pdfw_file_write_hook)(const void *bytes, size_t count, FILE *stream);

PDFW_API void pdfw_flush(pdfw_context *ctx);
PDFW_API int64_t pdfw_tell(pdfw_context *ctx);
/* Nonzero once the output is incomplete: a write failed or was short, or
   something the caller asked to be written could not be (an object refused,
   a page resource lost: each reported).  From then on nothing more is
   handed to the write callback. */
PDFW_API int pdfw_output_failed(const pdfw_context *ctx);
/* Pending bytes of output kept in memory (no write callback). */
PDFW_API const unsigned char *pdfw_output_data(const pdfw_context *ctx, size_t *count);

PDFW_API int pdfw_write(pdfw_context *ctx, const void *bytes, size_t count);
PDFW_API void pdfw_puts(pdfw_context *ctx, const char *text);
PDFW_API void pdfw_printf(pdfw_context *ctx, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
/* A real as the writer writes it in content streams, with the context's
   "floatdigits" decimals (see pdfw_format_number); returns the end. */
PDFW_API char *pdfw_format_real(pdfw_context *ctx, char *target, double value);
/* The writer's number text for content streams, without a context: value
   rounded to decimals places (0 to 9), no exponent, trailing zeros and a
   bare point dropped, no negative zero ("0.5", "612", "-0.25"); a value
   that is not finite is 0, one beyond 2147483647 in magnitude that bound.
   At most 21 bytes and a terminating zero are written; returns the end of
   the text.  pdfw_format_real is this with the context's "floatdigits"
   (values of 32768 and more as integers, below 0.000015 as 0). */
PDFW_API char *pdfw_format_number(char *target, double value, int decimals);

/* Bytes before the zero code unit of UTF-16BE text (FE FF included) that
   the caller holds with that terminator; never for a text of unknown form. */
PDFW_API size_t pdfw_utf16_size(const char *text);
PDFW_API char *pdfw_strdup(pdfw_context *ctx, const char *text);

/* ---- File structure ------------------------------------------------- */

/* Objects, content streams and pages. */
PDFW_API pdfw_context *pdfw_new_document(const char *name, int version);
PDFW_API int pdfw_open_file(pdfw_context *ctx, const char *name);
PDFW_API void pdfw_reset_document(pdfw_context *ctx);
PDFW_API int pdfw_alloc_object_number(pdfw_context *ctx);
PDFW_API int pdfw_begin_object(pdfw_context *ctx, int number);
PDFW_API void pdfw_begin_content_stream(pdfw_context *ctx);
PDFW_API void pdfw_end_content_stream(pdfw_context *ctx);
PDFW_API void pdfw_begin_page(pdfw_context *ctx, float width, float height, int insert_before);
PDFW_API void pdfw_end_page(pdfw_context *ctx);

/* The /Rotate of the pages ended from now on, in degrees clockwise: 90, 180
   and 270 are written; any other value writes none.  0 in a new document;
   the edit of an existing page takes the page's own. */
PDFW_API int pdfw_page_rotation(const pdfw_context *ctx);
PDFW_API void pdfw_set_page_rotation(pdfw_context *ctx, int rotation);

/* Closing. */
PDFW_API void pdfw_close(pdfw_context *ctx);
PDFW_API void pdfw_close_document(pdfw_context *ctx);
PDFW_API int pdfw_write_page_tree(pdfw_context *ctx, int parent, int leaf_position, int page_position, int count);
PDFW_API void pdfw_free_tables(pdfw_context *ctx);

/* Closes an open text object ("ET "). */
PDFW_API void pdfw_end_text(pdfw_context *ctx);

PDFW_EXTERN_C_END

/* The writer's modules. */
#include "pdfw_annots.h"
#include "pdfw_fonts_api.h"
#include "pdfw_graphics.h"
#include "pdfw_images.h"
#include "pdfw_info.h"
#include "pdfw_params.h"
#include "pdfw_security.h"
#include "pdfw_textops.h"
#include "pdfw_update.h"

#endif
