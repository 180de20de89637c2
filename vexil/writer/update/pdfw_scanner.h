/*
 * vexil PDF writer: lexical helpers of the existing-file scanner shared by
 * the registry and the update writers.  Internal.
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

#endif
