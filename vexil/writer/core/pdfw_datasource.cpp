// Data sources: pulling bulk bytes chunk by chunk into stream bodies, plain,
// compressed, encrypted only, or as hexadecimal digits.

#include <stdio.h>
#include <string.h>

#include "pdfw_datasource.h"
#include "pdfw_internal.h"

namespace {

FILE *open_bytes(const char *name)
{
#if defined(_WIN32)
    FILE *f = nullptr;
    return fopen_s(&f, name, "rb") == 0 ? f : nullptr;
#else
    return fopen(name, "rb");
#endif
}

bool seek_to(FILE *f, int64_t offset)
{
#if defined(_WIN32)
    return _fseeki64(f, offset, SEEK_SET) == 0;
#else
    if (static_cast<int64_t>(static_cast<off_t>(offset)) != offset)
        return false;
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// Rows source (pdfw_rows_source_setup): start holds the stride, length the
// size of the span, bytes_read the offset of the next row; no buffer of its
// own (buffer_size is the row's length).
int rows_source_fill(pdfw_context *, pdfw_data_source *source)
{
    source->count = 0;
    const unsigned char *bytes = static_cast<const unsigned char *>(source->private_data);
    if (!bytes || source->buffer_size == 0 || source->bytes_read >= source->length)
        return 0;
    const int64_t left = source->length - source->bytes_read;
    source->data = bytes + source->bytes_read;
    source->count = static_cast<uint64_t>(left) < source->buffer_size ? static_cast<size_t>(left) : source->buffer_size;
    source->bytes_read = left > source->start ? source->bytes_read + source->start : source->length;
    return 1;
}

}  // namespace

extern "C" {

void pdfw_copy_source(pdfw_context *ctx, pdfw_data_source *source)
{
    if (!pdfw_live(ctx) || !source)
        return;
    if (source->init)
        source->init(ctx, source);
    if (source->fill) {
        while (source->fill(ctx, source)) {
            if (source->data && source->count)
                pdfw_write(ctx, source->data, source->count);
        }
    }
    if (source->term)
        source->term(ctx, source);
}

void pdfw_copy_source_compressed(pdfw_context *ctx, pdfw_data_source *source, int object, int generation)
{
    if (!pdfw_live(ctx) || !source)
        return;
    pdfw_begin_compression(ctx, object, generation);
    pdfw_copy_source(ctx, source);
    pdfw_end_compression(ctx);
}

void pdfw_copy_source_encrypted(pdfw_context *ctx, pdfw_data_source *source, int object, int generation)
{
    if (!pdfw_live(ctx) || !source)
        return;
    // The output layer's stream stage at compression level 0 is exactly
    // this copy: with encryption on it takes the object (plus the existing
    // object count) and generation, encrypts RC4 chunk by chunk as the
    // bytes arrive, and for AES replaces the body, from the offset at which
    // it began, by the initialisation vector and the padded cipher text;
    // with encryption off it writes the bytes unchanged.  Keeping the
    // body's start as an offset (rather than searching back for the
    // "stream" keyword) holds however the bytes look, and no flush can
    // intervene while the stage is open.
    int level = ctx->compression;
    ctx->compression = 0;
    pdfw_begin_compression(ctx, object, generation);
    ctx->compression = level;
    pdfw_copy_source(ctx, source);
    pdfw_end_compression(ctx);
}

void pdfw_copy_source_hex(pdfw_context *ctx, pdfw_data_source *source)
{
    if (!pdfw_live(ctx) || !source)
        return;
    static const char digits[] = "0123456789ABCDEF";
    char line[512];  // whole 64-digit lines plus their CR fit 7 times
    size_t used = 0;
    int column = 0;  // digits since the last CR, across chunks
    if (source->init)
        source->init(ctx, source);
    if (source->fill) {
        while (source->fill(ctx, source)) {
            const unsigned char *bytes = source->data;
            if (!bytes)
                continue;
            for (size_t i = 0; i < source->count; ++i) {
                if (used + 3 > sizeof line) {
                    pdfw_write(ctx, line, used);
                    used = 0;
                }
                line[used++] = digits[bytes[i] >> 4];
                line[used++] = digits[bytes[i] & 15];
                column += 2;
                if (column == 64) {
                    line[used++] = '\r';
                    column = 0;
                }
            }
        }
    }
    pdfw_write(ctx, line, used);
    if (source->term)
        source->term(ctx, source);
    pdfw_puts(ctx, "> ");
}

void pdfw_file_source_init(pdfw_context *ctx, pdfw_data_source *source)
{
    if (!source)
        return;
    source->data = nullptr;
    source->count = 0;
    source->bytes_read = 0;
    const char *name = static_cast<const char *>(source->private_data);
    source->private_data = nullptr;  // from here on: the open stream, or nothing
    if (!pdfw_live(ctx))
        return;
    if (!name) {
        pdfw_report(ctx, PDFW_REPORT_FILE, "data source without a file name");
        return;
    }
    if (source->start < 0 || source->length < 0) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "data source range %lld, %lld", static_cast<long long>(source->start),
                    static_cast<long long>(source->length));
        return;
    }
    FILE *f = open_bytes(name);
    if (!f) {
        pdfw_report(ctx, PDFW_REPORT_FILE, "cannot open %s", name);
        return;
    }
    if (source->start != 0 && !seek_to(f, source->start)) {
        pdfw_report(ctx, PDFW_REPORT_FILE, "cannot seek to %lld in %s", static_cast<long long>(source->start), name);
        fclose(f);
        return;
    }
    source->buffer = static_cast<unsigned char *>(pdfw_alloc(ctx, PDFW_SOURCE_CHUNK));
    if (!source->buffer) {
        source->buffer_size = 0;
        fclose(f);
        return;
    }
    source->buffer_size = PDFW_SOURCE_CHUNK;
    source->private_data = f;
}

int pdfw_file_source_fill(pdfw_context *ctx, pdfw_data_source *source)
{
    if (!source)
        return 0;
    source->count = 0;
    FILE *f = static_cast<FILE *>(source->private_data);
    if (!f || !source->buffer || source->buffer_size == 0)
        return 0;
    size_t want = source->buffer_size < PDFW_SOURCE_CHUNK ? source->buffer_size : PDFW_SOURCE_CHUNK;
    if (source->length != 0) {
        int64_t remaining = source->length - source->bytes_read;
        if (remaining <= 0)
            return 0;
        if (remaining < static_cast<int64_t>(want))
            want = static_cast<size_t>(remaining);
    }
    size_t got = fread(source->buffer, 1, want, f);
    if (got == 0) {
        if (ferror(f) && pdfw_live(ctx))
            pdfw_report(ctx, PDFW_REPORT_FILE, "read error in a data source");
        return 0;
    }
    source->data = source->buffer;
    source->count = got;
    source->bytes_read += static_cast<int64_t>(got);
    return 1;
}

void pdfw_file_source_term(pdfw_context *ctx, pdfw_data_source *source)
{
    if (!source)
        return;
    pdfw_source_free_buffer(ctx, source);
    FILE *f = static_cast<FILE *>(source->private_data);
    if (f)
        fclose(f);
    source->private_data = nullptr;
    source->data = nullptr;
    source->count = 0;
    if (source->length != 0 && source->bytes_read != source->length && pdfw_live(ctx))
        pdfw_report(ctx, PDFW_REPORT_FILE, "data source delivered %lld of %lld bytes",
                    static_cast<long long>(source->bytes_read), static_cast<long long>(source->length));
}

void pdfw_memory_source_init(pdfw_context *, pdfw_data_source *) { }

int pdfw_memory_source_fill(pdfw_context *, pdfw_data_source *source)
{
    // Once: while data is still null.  An empty buffer delivers nothing
    // (data would otherwise stay null and the buffer be delivered forever).
    if (!source || source->data || !source->buffer || source->buffer_size == 0) {
        if (source)
            source->count = 0;
        return 0;
    }
    source->data = source->buffer;
    source->count = source->buffer_size;
    source->bytes_read += static_cast<int64_t>(source->buffer_size);
    return 1;
}

void pdfw_memory_source_term(pdfw_context *, pdfw_data_source *) { }

void pdfw_source_free_buffer(pdfw_context *ctx, pdfw_data_source *source)
{
    if (!source)
        return;
    if (source->buffer && pdfw_live(ctx))
        pdfw_free(ctx, source->buffer);
    source->buffer = nullptr;
    source->buffer_size = 0;
}

void pdfw_file_source_setup(pdfw_data_source *source, const char *file_name, int64_t start, int64_t length)
{
    if (!source)
        return;
    memset(source, 0, sizeof *source);
    source->init = pdfw_file_source_init;
    source->fill = pdfw_file_source_fill;
    source->term = pdfw_file_source_term;
    source->private_data = const_cast<char *>(file_name);
    source->start = start;
    source->length = length;
}

void pdfw_memory_source_setup(pdfw_data_source *source, const void *bytes, size_t size)
{
    if (!source)
        return;
    memset(source, 0, sizeof *source);
    source->init = pdfw_memory_source_init;
    source->fill = pdfw_memory_source_fill;
    source->term = pdfw_memory_source_term;
    source->buffer = static_cast<unsigned char *>(const_cast<void *>(bytes));
    source->buffer_size = bytes ? size : 0;
}

}  // extern "C"

void pdfw_rows_source_setup(pdfw_data_source *source, const void *bytes, size_t size, size_t row_bytes, size_t stride)
{
    if (!source)
        return;
    memset(source, 0, sizeof *source);
    source->fill = rows_source_fill;
    source->private_data = const_cast<void *>(bytes);
    source->length = bytes ? static_cast<int64_t>(size) : 0;
    source->buffer_size = row_bytes;
    source->start = static_cast<int64_t>(stride > 0 ? stride : row_bytes);
}
