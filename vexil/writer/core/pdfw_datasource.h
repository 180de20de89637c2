/*
 * vexil PDF writer: data sources, the pull interface through which bulk
 * bytes (image samples, palettes, font files, embedded files) are copied
 * into stream bodies, compressed and encrypted on the way.  Internal.
 */
#ifndef PDFW_DATASOURCE_H
#define PDFW_DATASOURCE_H

#include <stddef.h>
#include <stdint.h>

#include "pdfw_export.h"

PDFW_EXTERN_C_BEGIN

struct pdfw_context;
typedef struct pdfw_data_source pdfw_data_source;

/* init prepares, term releases what init took. */
typedef void (*pdfw_source_step_fn)(struct pdfw_context *ctx, pdfw_data_source *source);
/* Makes the next chunk available in data and count and returns nonzero, or
 * returns 0 at the end. */
typedef int (*pdfw_source_fill_fn)(struct pdfw_context *ctx, pdfw_data_source *source);

/* Owned by whoever copies from it.  Every callback may be null. */
struct pdfw_data_source {
    const unsigned char *data; /* the current chunk */
    size_t count; /* bytes in it */
    pdfw_source_step_fn init;
    pdfw_source_fill_fn fill;
    pdfw_source_step_fn term;
    unsigned char *buffer; /* owned by the callbacks */
    size_t buffer_size;
    /* The owner's pointer.  File source: the file name (a zero-terminated
     * text), replaced by the open FILE stream while the copy runs and null
     * afterwards. */
    void *private_data;
    int64_t start; /* file source: where reading begins */
    int64_t length; /* file source: bytes to deliver, 0 = to the end */
    int64_t bytes_read; /* running total */
};

/* Bytes of a file source's chunk. */
#define PDFW_SOURCE_CHUNK 1024

/* init; every chunk written as it is; term. */
void pdfw_copy_source(struct pdfw_context *ctx, pdfw_data_source *source);
/* The copy through the output layer's Flate stage (nothing at compression
 * level 0), encrypted for the object when the document is. */
void pdfw_copy_source_compressed(struct pdfw_context *ctx, pdfw_data_source *source, int object, int generation);
/* For data that must not be compressed again: written unchanged, encrypted
 * for the object when the document is (RC4 chunk by chunk; AES over the
 * whole body once the source is exhausted). */
void pdfw_copy_source_encrypted(struct pdfw_context *ctx, pdfw_data_source *source, int object, int generation);
/* Each byte as two upper-case hexadecimal digits, a CR after every 64
 * digits, then "> " (the end of ASCIIHexDecode data).  The bytes pass the
 * output layer as they are: a stream stage opened by the caller applies. */
void pdfw_copy_source_hex(struct pdfw_context *ctx, pdfw_data_source *source);

/* File source.  Set private_data to the file name, start and length, data
 * null and count 0; init opens the file (a failure is reported with kind 2
 * and the source then delivers nothing), fill reads 1024-byte chunks (the
 * last one shorter), term closes the file and reports (kind 2) when a
 * non-zero length was not delivered in full. */
void pdfw_file_source_init(struct pdfw_context *ctx, pdfw_data_source *source);
int pdfw_file_source_fill(struct pdfw_context *ctx, pdfw_data_source *source);
void pdfw_file_source_term(struct pdfw_context *ctx, pdfw_data_source *source);

/* Memory source: the owner sets buffer and buffer_size, data null and
 * count 0; fill delivers the buffer once.  init and term do nothing. */
void pdfw_memory_source_init(struct pdfw_context *ctx, pdfw_data_source *source);
int pdfw_memory_source_fill(struct pdfw_context *ctx, pdfw_data_source *source);
void pdfw_memory_source_term(struct pdfw_context *ctx, pdfw_data_source *source);

/* term of sources whose only resource is their buffer: frees it through the
 * context's allocator. */
void pdfw_source_free_buffer(struct pdfw_context *ctx, pdfw_data_source *source);

/* Ready-made set-ups (the record is cleared first). */
void pdfw_file_source_setup(pdfw_data_source *source, const char *file_name, int64_t start, int64_t length);
void pdfw_memory_source_setup(pdfw_data_source *source, const void *bytes, size_t size);

PDFW_EXTERN_C_END

/* Rows source: rows of row_bytes bytes from bytes on, each stride bytes
   after the one before (0: row_bytes), within size bytes (the last row cut
   there); one row per fill, taken from the caller's memory as it is. */
void pdfw_rows_source_setup(pdfw_data_source *source, const void *bytes, size_t size, size_t row_bytes, size_t stride);

#endif
