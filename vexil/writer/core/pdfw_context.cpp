// The writer's document context: creation and release, the kind tag, the
// scope stack, the single report function and the C-stream callbacks.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pdfw_internal.h"
#include "pdfw_document.h"

extern "C" {

// Turns a request for zero bytes into one byte, so that success always yields a non-null block.
// With a context the block comes zero-filled from calloc. Without one, which is how the context
// record itself is allocated at creation, it comes from malloc and the creator zeroes it.
void *pdfw_default_alloc(pdfw_context *ctx, size_t size, const char * /*tag*/)
{
    if (size == 0)
        size = 1;
    return ctx ? calloc(1, size) : malloc(size);
}

// Goes through the context's own alloc callback and then zeroes the block, so a custom allocator
// also yields zeroed memory. It returns null when there is no context or no allocator.
void *pdfw_default_calloc(pdfw_context *ctx, size_t size, const char *tag)
{
    if (size == 0)
        size = 1;
    if (!ctx || !ctx->alloc)
        return nullptr;
    void *block = ctx->alloc(ctx, size, tag);
    if (block)
        memset(block, 0, size);
    return block;
}

// A size of zero is raised to one, so that realloc never treats the call as a free and hands back
// null.
void *pdfw_default_realloc(pdfw_context * /*ctx*/, void *block, size_t size, const char * /*tag*/)
{
    return realloc(block, size ? size : 1);
}

void pdfw_default_free(pdfw_context * /*ctx*/, void *block)
{
    if (block)
        free(block);
}

void pdfw_default_error_handler(pdfw_context * /*ctx*/, int /*kind*/, const char * /*text*/) { }

// A missing error handler falls back to the silent default. A missing allocator brings in all
// three default memory callbacks together. A custom allocator is accepted only with both its
// realloc and free partners.
pdfw_context *pdfw_create_with_callbacks(pdfw_error_fn handler, pdfw_alloc_fn alloc, pdfw_realloc_fn realloc_fn,
                                         pdfw_free_fn free_fn, void *opaque)
{
    if (!handler)
        handler = pdfw_default_error_handler;
    if (!alloc) {
        alloc = pdfw_default_alloc;
        realloc_fn = pdfw_default_realloc;
        free_fn = pdfw_default_free;
    } else if (!realloc_fn || !free_fn) {
        // A custom allocator without its partners would call a null pointer
        // later: refuse it the same way as a failed allocation.
        pdfw_context temp;
        memset(&temp, 0, sizeof temp);
        temp.magic = PDFW_MAGIC;
        temp.opaque = opaque;
        handler(&temp, PDFW_REPORT_MEMORY, " ");
        return nullptr;
    }

    // The context is allocated with a null context, so the default allocator takes its malloc
    // path; the memset below zeroes the record whichever allocator supplied it.
    pdfw_context *ctx = static_cast<pdfw_context *>(alloc(nullptr, sizeof(pdfw_context), " "));
    if (!ctx) {
        pdfw_context temp;
        memset(&temp, 0, sizeof temp);
        temp.magic = PDFW_MAGIC;
        temp.opaque = opaque;
        handler(&temp, PDFW_REPORT_MEMORY, " ");
        return nullptr;
    }
    memset(ctx, 0, sizeof *ctx);
    ctx->error_handler = handler;
    ctx->alloc = alloc;
    ctx->calloc_fn = pdfw_default_calloc;
    ctx->realloc_fn = realloc_fn;
    ctx->free_fn = free_fn;
    ctx->opaque = opaque;
    ctx->magic = PDFW_MAGIC;
    ctx->version = 14;
    ctx->flush_flags = PDFW_FLUSH_PAGE;
    ctx->stream_length_at = -1;
    ctx->float_digits = 4;
    ctx->compression = 6;
    ctx->security.mode = PDFW_ENCRYPT_NONE;
    ctx->security.permissions = -4;
    ctx->font_warnings = 1;
    ctx->image_option = 1;
    // Index 0 holds the object scope as the stack's base; pdfw_pop_scope never goes below it.
    ctx->scope[0] = PDFW_SCOPE_OBJECT;
    ctx->scope_index = 0;
    ctx->thumbnail = -1;
    ctx->open_page = 1;
    pdfw_create_output(ctx);
    if (!ctx->out) {
        // The magic is cleared before the block is freed, so a stale pointer to it fails
        // pdfw_live.
        ctx->magic = 0;
        free_fn(ctx, ctx);
        pdfw_context temp;
        memset(&temp, 0, sizeof temp);
        temp.magic = PDFW_MAGIC;
        temp.opaque = opaque;
        handler(&temp, PDFW_REPORT_MEMORY, " ");
        return nullptr;
    }
    return ctx;
}

pdfw_context *pdfw_create(void) { return pdfw_create_with_callbacks(nullptr, nullptr, nullptr, nullptr, nullptr); }

pdfw_context *pdfw_create_default(void) { return pdfw_create(); }

// On glibc 2.25 or later explicit_bzero does the work. Otherwise each byte is stored through a
// volatile pointer, and under GCC-compatible compilers an empty asm with a memory clobber keeps
// those stores from being dropped.
void pdfw_secure_zero(void *p, size_t n)
{
    if (!p || n == 0)
        return;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 25))
    explicit_bzero(p, n);
#else
    volatile unsigned char *v = static_cast<volatile unsigned char *>(p);
    while (n--)
        *v++ = 0;
#  if defined(__GNUC__)
    __asm__ __volatile__("" : : "r"(p) : "memory");
#  endif
#endif
}

void *pdfw_get_opaque(const pdfw_context *ctx) { return pdfw_live(ctx) ? ctx->opaque : nullptr; }

int pdfw_is_live(const pdfw_context *ctx) { return pdfw_live(ctx); }

// Offsets a number by the count of existing objects. For example, with 10 existing objects, number
// 3 gives 13. A null context leaves the number unchanged.
long pdfw_written(const pdfw_context *ctx, int number)
{
    return static_cast<long>(number) + (ctx ? ctx->existing_count : 0);
}

int pdfw_current_object(const pdfw_context *ctx, int *object, int *generation)
{
    // Reports an object only while the context is live and its output exists; otherwise both
    // outputs are set to 0 and the result is 0.
    bool open = pdfw_live(ctx) && ctx->out;
    if (object)
        *object = open ? ctx->out->object : 0;
    if (generation)
        *generation = open ? ctx->out->generation : 0;
    return open ? 1 : 0;
}

void pdfw_set_current_object(pdfw_context *ctx, int object, int generation)
{
    if (!pdfw_live(ctx) || !ctx->out)
        return;
    ctx->out->object = object;
    ctx->out->generation = generation;
}

void pdfw_set_io_callbacks(pdfw_context *ctx, pdfw_write_fn write_fn, pdfw_read_fn read_fn, pdfw_seek_fn seek_fn,
                           pdfw_tell_fn tell_fn)
{
    if (!pdfw_live(ctx))
        return;
    ctx->write_cb = write_fn;
    ctx->read_cb = read_fn;
    ctx->seek_cb = seek_fn;
    ctx->tell_cb = tell_fn;
}

size_t pdfw_file_write(pdfw_context *ctx, const void *bytes, size_t count)
{
    if (!pdfw_live(ctx) || !ctx->stream)
        return 0;
    return pdfw_fwrite(bytes, count, ctx->stream);
}

size_t pdfw_file_read(pdfw_context *ctx, void *buffer, size_t count)
{
    if (!pdfw_live(ctx) || !ctx->stream)
        return 0;
    return fread(buffer, 1, count, ctx->stream);
}

int pdfw_file_seek(pdfw_context *ctx, int64_t offset, int whence)
{
    if (!pdfw_live(ctx) || !ctx->stream)
        return 0;
    // Whence 2 maps to SEEK_END, 1 to SEEK_CUR, and any other value to SEEK_SET.
    int w = whence == 2 ? SEEK_END : whence == 1 ? SEEK_CUR : SEEK_SET;
    return fseeko(ctx->stream, static_cast<off_t>(offset), w) == 0 ? 1 : 0;
}

int64_t pdfw_file_tell(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->stream)
        return 0;
    off_t pos = ftello(ctx->stream);
    // A failed ftello reads as position 0, the same value returned when there is no stream.
    return pos < 0 ? 0 : static_cast<int64_t>(pos);
}

void pdfw_set_report_hook(pdfw_context *ctx, pdfw_report_fn hook)
{
    if (pdfw_live(ctx))
        ctx->report_hook = hook;
}

// Messages go only to the report hook; without one, nothing is formatted. A null format sends an
// empty text, and the text is built in a 512-byte buffer.
void pdfw_report(pdfw_context *ctx, int kind, const char *format, ...)
{
    if (!pdfw_live(ctx) || !ctx->report_hook)
        return;
    char text[512];
    text[0] = 0;
    if (format) {
        va_list ap;
        va_start(ap, format);
        pdfw_vsprintf(ctx, text, sizeof text, format, ap);
        va_end(ap);
    }
    ctx->report_hook(ctx, kind, text);
}

int pdfw_current_scope(const pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return 0;
    return ctx->scope[ctx->scope_index];
}

int pdfw_check_scope(pdfw_context *ctx, int mask, const char *function)
{
    if (!pdfw_live(ctx))
        return 0;
    // Scopes are tested as bits, so a mask may admit several scopes at once.
    if ((pdfw_current_scope(ctx) & mask) != 0)
        return 1;
    pdfw_report(ctx, PDFW_REPORT_SCOPE, "%s", function ? function : "");
    return 0;
}

void pdfw_push_scope(pdfw_context *ctx, int scope)
{
    if (!pdfw_live(ctx))
        return;
    // The stack has four slots, indexes 0 to 3, the same depth that pdfw_enter_path checks before
    // it pushes the path scope.
    if (ctx->scope_index >= 3) {
        pdfw_report(ctx, PDFW_REPORT_INTERNAL, "scope stack full");
        return;
    }
    ctx->scope[++ctx->scope_index] = scope;
}

void pdfw_pop_scope(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    if (ctx->scope_index <= 0) {
        pdfw_report(ctx, PDFW_REPORT_INTERNAL, "scope stack empty");
        return;
    }
    // The vacated slot is reset to 0 while the index drops by one.
    ctx->scope[ctx->scope_index--] = 0;
}

// Replaces the top scope in place; the depth is left unchanged.
void pdfw_set_scope(pdfw_context *ctx, int scope)
{
    if (pdfw_live(ctx))
        ctx->scope[ctx->scope_index] = scope;
}

}  // extern "C"

// The output is freed first, then the security record is wiped and the magic cleared. The free
// callback is copied out before the block that holds it is handed to that same callback.
void pdfw_release_context(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_free_output(ctx);
    pdfw_secure_zero(&ctx->security, sizeof ctx->security);
    ctx->magic = 0;
    pdfw_free_fn free_fn = ctx->free_fn;
    free_fn(ctx, ctx);
}

const pdfw_crypt_stage *pdfw_crypt_stage_of(const pdfw_context *ctx)
{
    return pdfw_live(ctx) && ctx->crypt_stage ? ctx->crypt_stage(ctx) : nullptr;
}

void *pdfw_alloc(pdfw_context *ctx, size_t size)
{
    // No liveness check is made here, so the context must be valid. A zero size becomes one, and a
    // failure is reported as well as returned as null.
    void *block = ctx->alloc(ctx, size ? size : 1, " ");
    if (!block)
        pdfw_report(ctx, PDFW_REPORT_MEMORY, "out of memory");
    return block;
}

void *pdfw_unzeroed_block(pdfw_context *ctx, size_t size)
{
    if (size == 0)
        size = 1;
    // The default allocator zero-fills, which faults in every page of a large
    // block; blocks of this kind are written before they are read, so they
    // come from malloc, which pdfw_default_free and realloc also serve.
    if (ctx->alloc == pdfw_default_alloc)
        return malloc(size);
    // A custom allocator receives the request unchanged; whether its block is zeroed is up to that
    // allocator.
    return ctx->alloc(ctx, size, " ");
}

void *pdfw_alloc_unzeroed(pdfw_context *ctx, size_t size)
{
    void *block = pdfw_unzeroed_block(ctx, size);
    if (!block)
        pdfw_report(ctx, PDFW_REPORT_MEMORY, "out of memory");
    return block;
}

void *pdfw_zalloc(pdfw_context *ctx, size_t size)
{
    // Goes through calloc_fn, which creation sets to pdfw_default_calloc, so the block comes back
    // zeroed whichever allocator is installed.
    void *block = ctx->calloc_fn(ctx, size, " ");
    if (!block)
        pdfw_report(ctx, PDFW_REPORT_MEMORY, "out of memory");
    return block;
}

void *pdfw_realloc(pdfw_context *ctx, void *block, size_t size)
{
    void *grown = ctx->realloc_fn(ctx, block, size ? size : 1, " ");
    if (!grown)
        pdfw_report(ctx, PDFW_REPORT_MEMORY, "out of memory");
    return grown;
}

void pdfw_free(pdfw_context *ctx, void *block)
{
    if (block)
        ctx->free_fn(ctx, block);
}

char *pdfw_copy_text(pdfw_context *ctx, const char *text, size_t length)
{
    // One extra byte is reserved for the terminator. Exactly length bytes are copied, so the text
    // need not be terminated within that range.
    char *copy = static_cast<char *>(pdfw_alloc(ctx, length + 1));
    if (!copy)
        return nullptr;
    memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

char *pdfw_copy_text(pdfw_context *ctx, const char *text) { return pdfw_copy_text(ctx, text, strlen(text)); }

void *pdfw_grow_array(pdfw_context *ctx, void *block, size_t old_count, size_t new_count, size_t size)
{
    // Refuses counts whose byte size would overflow size_t. For example, with 16-byte elements any
    // new_count above SIZE_MAX / 16 is refused. A count of 0 passes and becomes a one-byte
    // request.
    if (new_count != 0 && size > SIZE_MAX / new_count) {
        pdfw_report(ctx, PDFW_REPORT_MEMORY, "table too large");
        return nullptr;
    }
    unsigned char *grown = static_cast<unsigned char *>(block ? pdfw_realloc(ctx, block, new_count * size)
                                                              : pdfw_alloc(ctx, new_count * size));
    // Only the added tail is zeroed. For example, growing from 4 to 6 elements of 8 bytes clears
    // bytes 32 to 47; shrinking clears nothing.
    if (grown && new_count > old_count)
        memset(grown + old_count * size, 0, (new_count - old_count) * size);
    return grown;
}

namespace {
// A single hook for the whole process, shared by every context that writes through pdfw_fwrite.
pdfw_file_write_hook file_write_hook = nullptr;
}

void pdfw_set_file_write_hook(pdfw_file_write_hook hook) { file_write_hook = hook; }

size_t pdfw_fwrite(const void *bytes, size_t count, FILE *stream)
{
    if (!stream)
        return 0;
    // When set, the hook replaces fwrite completely, and its return value is passed back as the
    // byte count.
    if (file_write_hook)
        return file_write_hook(bytes, count, stream);
    return fwrite(bytes, 1, count, stream);
}
