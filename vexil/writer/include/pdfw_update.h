/*
 * vexil PDF writer: looking into an existing file and appending to it.
 *
 *  - A small text scanner over object texts: key and text searches that step
 *    over strings, comments and stream bodies, bracket matching, and value
 *    extraction that follows indirect references into the existing file.
 *  - A scan buffer that reads an existing file through the context's read
 *    callback, refilling as it goes and growing to take an object whole.
 *  - The existing-object registry: for every object number of the existing
 *    file its kind (at a file offset, inside an object stream, free), its
 *    offset and generation, and the list of existing objects that the
 *    update writes anew.  Object texts come from a provider: the built-in
 *    raw-offset reader serves plain objects; a PDF reading library can be
 *    plugged in for objects in object streams or encrypted files.
 *  - The tail of an incremental update: the catalog with a new /Pages value,
 *    the update's cross-reference section and trailer, and the ProcSet merge
 *    into an existing page's resources.
 */
#ifndef PDFW_UPDATE_H
#define PDFW_UPDATE_H

#include <stddef.h>
#include <stdint.h>

#include "pdfw.h"

PDFW_EXTERN_C_BEGIN

/* ---- Text scanner ------------------------------------------------------
 * All searches work on zero-terminated texts, compare case-insensitively and
 * never look inside literal strings "(...)" (nesting and escapes), hex
 * strings "<...>", comments "%..." or stream bodies ("stream" ... "endstream").
 * A match that ends with a regular character must be followed by a delimiter,
 * white space or the end of the text ("/Font" never matches "/FontFile"),
 * and one that begins with a regular character must not continue a token. */

/* Advances *cursor to the next occurrence of key and returns 1; returns 0
   (cursor unchanged) at the end of the text or where an "endobj" keyword
   comes first.  A key that is a name ("/Font") matches only a dictionary
   key: inside "<<" ... ">>" a name in value position or inside an array is
   never taken for a key. */
PDFW_API int pdfw_find_key(const char **cursor, const char *key);
/* The same search for any text, in any position, without the stop at "endobj". */
PDFW_API int pdfw_find_text(const char **cursor, const char *text);
/* Skips TAB, LF, FF, CR and space. */
PDFW_API void pdfw_skip_whitespace(const char **cursor);
/* Advances to the next zero byte, white space or delimiter ("/", "<", ">",
   "[", "]", "(", ")", "{", "}", "%"); stays when the cursor is on one. */
PDFW_API void pdfw_skip_to_delimiter(const char **cursor);
/* text begins with opener ("<<" or "["); finds the closer that balances it.
   Returns 1 with *end just after that closer, or 0 (unbalanced). */
PDFW_API int pdfw_find_closing_bracket(const char *text, const char *opener, const char *closer, const char **end);

/* C-runtime helpers: ASCII case-insensitive comparisons and ltoa. */
PDFW_API int pdfw_strnicmp(const char *a, const char *b, size_t n);
PDFW_API int pdfw_stricmp(const char *a, const char *b);
/* Digits of value in radix 2..36 (lower-case letters, "-" for negative
   values in radix 10); target must hold 66 bytes.  Returns target. */
PDFW_API char *pdfw_ltoa(long value, char *target, int radix);

/* ---- Scan buffer over the existing file --------------------------------
 * The buffer reads from absolute file positions (the shared file's position
 * is restored after every read), so other users of the stream do not
 * disturb it.  Bytes that the update has produced but not yet handed to the
 * file are read from the output buffer. */

#define PDFW_SCAN_FILL 0x50000 /* bytes read per refill */
#define PDFW_SCAN_LIMIT 0x4000000 /* largest object text taken whole (64 MiB) */

typedef struct pdfw_scan_buffer {
    unsigned char *data; /* valid bytes, followed by a zero byte */
    size_t size; /* allocated bytes */
    size_t valid; /* bytes read into data */
    size_t cursor; /* position of the next byte in data */
    size_t fill; /* bytes read per refill */
    size_t limit; /* largest object text that may be gathered */
    int64_t position; /* file position of data[valid] */
    int at_end; /* a read returned no byte */
} pdfw_scan_buffer;

/* fill 0 = PDFW_SCAN_FILL.  No allocation happens before the first read. */
PDFW_API void pdfw_scan_init(pdfw_scan_buffer *buffer, size_t fill);
PDFW_API void pdfw_scan_free(pdfw_context *ctx, pdfw_scan_buffer *buffer);
/* Positions the buffer at a file offset and reads one fill; returns the bytes read. */
PDFW_API size_t pdfw_scan_seek(pdfw_context *ctx, pdfw_scan_buffer *buffer, int64_t offset);
/* Replaces the buffer by the next fill; returns the bytes read (0 at end of file). */
size_t pdfw_scan_refill(pdfw_context *ctx, pdfw_scan_buffer *buffer);
/* Skips zero bytes and white space, refilling; returns 1 when a byte is at
   the cursor, 0 at the end of the file. */
PDFW_API int pdfw_scan_skip_whitespace(pdfw_context *ctx, pdfw_scan_buffer *buffer);
/* Skips to the next digit and reads a decimal integer (a sign is not part of
   it; a fraction after "." is skipped), refilling as needed so that a number
   split by a refill is read whole.  Returns -1 when the file ends before a
   digit, and -1 (reported, kind 9) for a number beyond 63 bits. */
PDFW_API int64_t pdfw_scan_integer(pdfw_context *ctx, pdfw_scan_buffer *buffer);
/* Reads from the registered offset of existing object number; returns 1, or
   0 (reported) when the number has no usable file offset or nothing can be read. */
PDFW_API int pdfw_seek_object(pdfw_context *ctx, pdfw_scan_buffer *buffer, int number);
/* Copies the object text at the cursor through its "endobj" into a new
   zero-terminated block (previous is freed).  The buffer grows to take the
   object whole, up to its limit; the cursor stays.  Returns null (reported,
   kind 2) when no "endobj" follows before the end of the file or the limit. */
PDFW_API char *pdfw_copy_object_text(pdfw_context *ctx, pdfw_scan_buffer *buffer, char *previous, size_t *length);

/* Copies the value of key in a dictionary text into a new block that
   replaces *target (the old block is freed); returns 1.  A dictionary or
   array value is copied through its closer, a string or simple value as
   itself, and an indirect reference "N G R" is followed: the target gets the
   whole text of existing object N ("N G obj ... endobj").  Returns 0 with
   *target unchanged when the key is missing or the object cannot be read. */
PDFW_API int pdfw_extract_dict_value(pdfw_context *ctx, const char *dict, char **target, const char *key);

/* ---- Existing-object registry ------------------------------------------ */

/* Entry kinds. */
#define PDFW_ENTRY_UNKNOWN 0
#define PDFW_ENTRY_FREE 1
#define PDFW_ENTRY_OFFSET 2 /* an object at a file offset */
#define PDFW_ENTRY_COMPRESSED 3 /* an object inside an object stream: the offset slot holds the stream's number */

/* Registration modes of pdfw_register_existing_object. */
#define PDFW_REGISTER_KEEP 0 /* fill an unknown entry only */
#define PDFW_REGISTER_REWRITE 1 /* the object was written anew at offset: store it and mark it modified */
#define PDFW_REGISTER_MARK 2 /* only mark it modified */

/* Entries of the existing-object tables at a reset: small, since a new
   document (no existing file) never uses them; an update grows them. */
#define PDFW_REGISTRY_CAPACITY 256
#define PDFW_MODIFIED_CAPACITY 128
#define PDFW_MAX_OBJECT_NUMBER 8388607

/* Registers an object at a file offset.  The tables grow to twice their
   capacity, or to number + 1 entries when that is more.  A number below 0, above
   PDFW_MAX_OBJECT_NUMBER or above the existing file's length (when known) is
   refused (reported, kind 9; returns 0).  A generation is stored only when it
   is above 0, so a rewritten object keeps the generation it had. */
PDFW_API int pdfw_register_existing_object(pdfw_context *ctx, int number, int64_t offset, int generation, int mode);
/* Registers an entry of any kind, like PDFW_REGISTER_KEEP (a known entry
   stays).  For PDFW_ENTRY_COMPRESSED, value is the object stream's number. */
PDFW_API int pdfw_register_existing_entry(pdfw_context *ctx, int number, int kind, int64_t value, int generation);
/* Adds a number to the modified list once (the list doubles when full). */
PDFW_API void pdfw_mark_object_modified(pdfw_context *ctx, int number);
/* Kind, offset (or stream number) and generation (0 when unknown) of an
   entry; returns the kind (PDFW_ENTRY_UNKNOWN for a number not registered). */
PDFW_API int pdfw_existing_entry(const pdfw_context *ctx, int number, int64_t *value, int *generation);
/* Generation to write for an existing number (0 when unknown). */
int pdfw_existing_generation(const pdfw_context *ctx, int number);
/* Number of entries in the modified list and the entry at index. */
PDFW_API int pdfw_modified_count(const pdfw_context *ctx);
PDFW_API int pdfw_modified_object(const pdfw_context *ctx, int index);
/* Begins an existing object anew at the current output position: registers
   the offset (PDFW_REGISTER_REWRITE) and writes "N G obj " with its prior
   generation.  Returns 1, or 0 when the number is refused. */
PDFW_API int pdfw_begin_existing_object(pdfw_context *ctx, int number);

/* Provider of existing object texts.  Returns the whole text "N G obj ...
   endobj" of object number, zero-terminated, in a block from the context's
   allocator (the caller frees it with the context's free), and its length;
   or null to decline.  Installed providers are asked first for every object
   that the update has not written anew; the built-in raw-offset reader serves
   objects at file offsets when the provider declines. */
typedef char *(*pdfw_object_text_fn)(pdfw_context *ctx, void *data, int number, int generation, size_t *length);
PDFW_API void pdfw_set_object_provider(pdfw_context *ctx, pdfw_object_text_fn provider, void *data);
/* The text of existing object number (null, reported, when it cannot be had). */
PDFW_API char *pdfw_read_existing_object(pdfw_context *ctx, int number, size_t *length);

/* Copies the existing file's identifier, byte for byte (first null: the file
   has none, and the update writes none).  Returns 1, or 0 without a document. */
PDFW_API int pdfw_set_existing_id(pdfw_context *ctx, const unsigned char *first, size_t first_length,
                                  const unsigned char *second, size_t second_length);

/* ---- Update tail --------------------------------------------------------- */

/* Prepares output appended to the existing file: existing file length and
   the output's byte count := the file's end position, so that offsets are
   file offsets; when the file does not end with an end-of-line, "\n" is put
   before the first appended object.  Returns the length, or -1 (reported)
   when the file cannot be positioned. */
PDFW_API int64_t pdfw_begin_append(pdfw_context *ctx);
/* Writes the existing catalog text with root (as written) as its /Pages
   value (root 0: the catalog as it was).  The caller takes pdfw_tell before
   the call as the catalog's offset. */
PDFW_API void pdfw_write_catalog_with_pages(pdfw_context *ctx, int root);
/* Writes the update's cross-reference section, from "xref", and its trailer
   (/Size, /Info, /Root, /Prev, /Encrypt, /ID). */
PDFW_API void pdfw_write_update_xref(pdfw_context *ctx, int64_t info_offset, int64_t catalog_offset);

/* Merges the current page's procedure sets into a dictionary text (*text, a
   block from the context's allocator, replaced when it changes).  A /ProcSet
   that refers to an existing object rewrites that object instead.  Returns 1
   when something was merged or written. */
PDFW_API int pdfw_merge_procset(pdfw_context *ctx, char **text);
/* Adds the missing names of the current page's procedure sets before the
   "]" of the first array at or after position in *text.  Returns 1 when names
   were added. */
PDFW_API int pdfw_merge_procset_array(pdfw_context *ctx, char **text, size_t position);

PDFW_EXTERN_C_END

#endif
