/*
 * vexil PDF writer: the existing-file scanner and its lexical helpers, the
 * registry's own entries and the procedure sets of an existing page, shared
 * by the registry, the update writers and the document core.  Internal.
 */
#ifndef PDFW_SCANNER_H
#define PDFW_SCANNER_H

#include "pdfw_internal.h"
#include "pdfw_update.h"

/* Character classes of PDF syntax (a zero byte counts as white space). */
static inline bool pdfw_is_white(unsigned char c)
{
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}
static inline bool pdfw_is_delimiter(unsigned char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
        c == '%';
}
static inline bool pdfw_is_regular(unsigned char c) { return !pdfw_is_white(c) && !pdfw_is_delimiter(c); }

/* The end of one value starting at p (white space before it is skipped): a
   dictionary or array through its closer, a string, a reference "N G R", a
   number, name or keyword.  Returns null when the value is unterminated. */
const char *pdfw_skip_value(const char *p, const char *end);

/* Searches [p, end) like pdfw_find_text / pdfw_find_key; null when not found
   (or stopped at "endobj" when stop_at_endobj). */
const char *pdfw_search_text(const char *p, const char *end, const char *text, size_t length, bool stop_at_endobj);
/* only_depth >= 0: a key of the dictionary at that depth only (1 = the
   outermost dictionary after p); -1: any depth. */
const char *pdfw_search_key(const char *p, const char *end, const char *key, size_t length, long only_depth);

/* Reads count bytes at an absolute position of the existing file (restoring
   the stream's position); bytes that the update has produced but not yet
   handed to the file come from the output buffer.  Returns the bytes read. */
size_t pdfw_read_existing_bytes(pdfw_context *ctx, int64_t position, unsigned char *target, size_t count);

/* Parses a decimal integer at p (no sign); returns the end or null when no
   digit is there or it exceeds max. */
const char *pdfw_parse_decimal(const char *p, const char *end, int64_t max, int64_t *value);

/* Registry internals: freeing and making the tables (the registry module's hooks). */
void pdfw_registry_free(pdfw_context *ctx);
void pdfw_registry_reset(pdfw_context *ctx);

/* ---- The scanner's own searches and the scan buffer ------------------------ */

PDFW_EXTERN_C_BEGIN

/* pdfw_find_key's search for any text, in any position, without the stop
   at "endobj". */
int pdfw_find_text(const char **cursor, const char *text);
/* Advances to the next zero byte, white space or delimiter ("/", "<", ">",
   "[", "]", "(", ")", "{", "}", "%"); stays when the cursor is on one. */
void pdfw_skip_to_delimiter(const char **cursor);
/* text begins with opener ("<<" or "["); finds the closer that balances it.
   Returns 1 with *end just after that closer, or 0 (unbalanced). */
int pdfw_find_closing_bracket(const char *text, const char *opener, const char *closer, const char **end);
/* ASCII case-insensitive comparison of at most n bytes. */
int pdfw_strnicmp(const char *a, const char *b, size_t n);
/* Digits of value in radix 2..36 (lower-case letters, "-" for negative
   values in radix 10); target must hold 66 bytes.  Returns target. */
char *pdfw_ltoa(long value, char *target, int radix);

/* Scan buffer over the existing file.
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
void pdfw_scan_init(pdfw_scan_buffer *buffer, size_t fill);
void pdfw_scan_free(pdfw_context *ctx, pdfw_scan_buffer *buffer);
/* Positions the buffer at a file offset and reads one fill; returns the bytes read. */
size_t pdfw_scan_seek(pdfw_context *ctx, pdfw_scan_buffer *buffer, int64_t offset);
/* Replaces the buffer by the next fill; returns the bytes read (0 at end of file). */
size_t pdfw_scan_refill(pdfw_context *ctx, pdfw_scan_buffer *buffer);
/* Skips zero bytes and white space, refilling; returns 1 when a byte is at
   the cursor, 0 at the end of the file. */
int pdfw_scan_skip_whitespace(pdfw_context *ctx, pdfw_scan_buffer *buffer);
/* Skips to the next digit and reads a decimal integer (a sign is not part of
   it; a fraction after "." is skipped), refilling as needed so that a number
   split by a refill is read whole.  Returns -1 when the file ends before a
   digit, and -1 (reported, kind 9) for a number beyond 63 bits. */
int64_t pdfw_scan_integer(pdfw_context *ctx, pdfw_scan_buffer *buffer);
/* Reads from the registered offset of existing object number; returns 1, or
   0 (reported) when the number has no usable file offset or nothing can be read. */
int pdfw_seek_object(pdfw_context *ctx, pdfw_scan_buffer *buffer, int number);
/* Copies the object text at the cursor through its "endobj" into a new
   zero-terminated block (previous is freed).  The buffer grows to take the
   object whole, up to its limit; the cursor stays.  Returns null (reported,
   kind 2) when no "endobj" follows before the end of the file or the limit. */
char *pdfw_copy_object_text(pdfw_context *ctx, pdfw_scan_buffer *buffer, char *previous, size_t *length);

/* Copies the value of key in a dictionary text into a new block that
   replaces *target (the old block is freed); returns 1.  A dictionary or
   array value is copied through its closer, a string or simple value as
   itself, and an indirect reference "N G R" is followed: the target gets the
   whole text of existing object N ("N G obj ... endobj").  Returns 0 with
   *target unchanged when the key is missing or the object cannot be read. */
int pdfw_extract_dict_value(pdfw_context *ctx, const char *dict, char **target, const char *key);

/* ---- The registry's own entries ------------------------------------------ */

/* Adds a number to the modified list once (the list doubles when full). */
void pdfw_mark_object_modified(pdfw_context *ctx, int number);
/* Kind, offset (or stream number) and generation (0 when unknown) of an
   entry; returns the kind (PDFW_ENTRY_UNKNOWN for a number not registered). */
int pdfw_existing_entry(const pdfw_context *ctx, int number, int64_t *value, int *generation);
/* Generation to write for an existing number (0 when unknown). */
int pdfw_existing_generation(const pdfw_context *ctx, int number);
/* Begins an existing object anew at the current output position: registers
   the offset (PDFW_REGISTER_REWRITE) and writes "N G obj " with its prior
   generation.  Returns 1, or 0 when the number is refused. */
int pdfw_begin_existing_object(pdfw_context *ctx, int number);
/* Copies the existing file's identifier, byte for byte (first null: the file
   has none, and the update writes none).  Returns 1, or 0 without a document. */
int pdfw_set_existing_id(pdfw_context *ctx, const unsigned char *first, size_t first_length,
                         const unsigned char *second, size_t second_length);

/* ---- The procedure sets of an existing page (pdfw_update_tail.cpp) -------- */

/* Merges the current page's procedure sets into a dictionary text (*text, a
   block from the context's allocator, replaced when it changes).  A /ProcSet
   that refers to an existing object rewrites that object instead.  Returns 1
   when something was merged or written. */
int pdfw_merge_procset(pdfw_context *ctx, char **text);
/* Adds the missing names of the current page's procedure sets before the
   "]" of the first array at or after position in *text.  Returns 1 when names
   were added. */
int pdfw_merge_procset_array(pdfw_context *ctx, char **text, size_t position);

PDFW_EXTERN_C_END

#endif
