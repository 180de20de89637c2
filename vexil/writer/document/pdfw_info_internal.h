/*
 * vexil PDF writer: records and helpers of the information, bookmark and
 * transition module.  Internal to the library.
 */
#ifndef PDFW_INFO_INTERNAL_H
#define PDFW_INFO_INTERNAL_H

#include "pdfw_info.h"
#include "pdfw_internal.h"

/* A custom key of the Info dictionary (list in insertion order). */
struct pdfw_info_key {
    char *key;
    char *value; /* stored text string (pdfw_store_text) */
    pdfw_info_key *next;
};

/* One outline item; item 0 of the context's array is the outline root. */
struct pdfw_bookmark {
    int object; /* internal object number */
    int prev; /* object numbers of the siblings (0: none) */
    int next;
    int parent; /* index of the parent item (0: the root) */
    int first; /* indexes of the first and last child (0: none) */
    int last;
    char *title; /* stored text string (pdfw_store_text) */
    int count; /* visible descendants */
    int open;
    int dest; /* destination kind, PDFW_DEST_* */
    int page; /* page number of the destination */
    int top; /* top coordinate of an XYZ destination (0: none) */
};

PDFW_EXTERN_C_BEGIN

/* pdfw_info_value_bytes, the bytes of a stored information value without
   its terminator (the counted UTF-16BE bytes, FE FF first, or the byte
   string), is declared in pdfw_document_seam.h. */

/* The current local time as a PDF date, "D:YYYYMMDDHHmmSS" followed by "Z"
   or the offset from UTC ("+09'00'"); target holds at least 32 bytes. */
void pdfw_format_info_date(char *target);

/* The information texts: reset with the document, freed with its tables;
   the Info dictionary of a new file and its entries. */
void pdfw_reset_info(struct pdfw_context *ctx);
void pdfw_free_info(struct pdfw_context *ctx);
/* The Info dictionary of a new file. */
void pdfw_write_info(struct pdfw_context *ctx);
/* One entry: key is the whole key text ("/Title "), value an information
   value as the setters keep it (counted UTF-16BE or zero-terminated bytes);
   nothing for a null value. */
void pdfw_write_info_entry(struct pdfw_context *ctx, const char *key, const char *value);
/* "/CreationDate" (which 0) or "/ModDate" (which 1) with the given text, or
   with the current local time and its offset from UTC when text is null. */
void pdfw_write_info_date(struct pdfw_context *ctx, const char *text, int which);

/* No transition and no duration (a document reset). */
void pdfw_reset_transition(struct pdfw_context *ctx);

/* The outline: reset and freed with the document, its objects at close,
   and the catalog's /Outlines entry. */
void pdfw_reset_bookmarks(struct pdfw_context *ctx);
void pdfw_free_bookmarks(struct pdfw_context *ctx);
void pdfw_write_outlines(struct pdfw_context *ctx);
void pdfw_write_outline_item(struct pdfw_context *ctx, int index);
void pdfw_write_outlines_ref(struct pdfw_context *ctx);

PDFW_EXTERN_C_END

/* A stored copy of a text string (information values, custom values and
   bookmark titles), read back with pdfw_info_value_bytes: UTF-16BE in its
   counted form, or a byte string.  counted: the text came with its length
   (FE FF first: UTF-16BE); else it is the byte string of a zero-terminated
   text.  Null when out of memory or too long (reported). */
char *pdfw_store_text(pdfw_context *ctx, const void *text, size_t count, int counted);

/* Document-level modules (pdfw_modules.cpp). */
extern const struct pdfw_module pdfw_info_module;
extern const struct pdfw_module pdfw_bookmark_module;

#endif
