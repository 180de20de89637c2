/*
 * vexil PDF writer: looking into an existing file and appending to it.
 *
 *  - Key searches over object texts that step over strings, comments and
 *    stream bodies.
 *  - The existing-object registry: for every object number of the existing
 *    file its kind (at a file offset, inside an object stream, free), its
 *    offset and generation, and the list of existing objects that the
 *    update writes anew.  Object texts come from a provider: the built-in
 *    raw-offset reader serves plain objects; a PDF reading library can be
 *    plugged in for objects in object streams or encrypted files.
 *  - The tail of an incremental update: the catalog with a new /Pages value,
 *    the update's cross-reference section and trailer.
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
/* Skips TAB, LF, FF, CR and space. */
PDFW_API void pdfw_skip_whitespace(const char **cursor);
/* ASCII case-insensitive comparison. */
PDFW_API int pdfw_stricmp(const char *a, const char *b);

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
/* Number of entries in the modified list and the entry at index. */
PDFW_API int pdfw_modified_count(const pdfw_context *ctx);
PDFW_API int pdfw_modified_object(const pdfw_context *ctx, int index);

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

PDFW_EXTERN_C_END

#endif
