// The output pipeline (pdfw_output.h): where the writer's bytes enter, the
// order of the stages they pass, and the stream bodies that open and close
// the stages.  The stages themselves are in pdfw_output_<stage>.cpp.

#include <string.h>

#include "pdfw_internal.h"

namespace {

// The entry of an open body that passes neither hold nor flate.
pdfw_output_entry after_flate(const pdfw_output *out)
{
    // pdfw_crypt_open sets the crypt stage at the body's start; when the stage is null, the body's
    // bytes go to the buffer in clear.
    return out->crypt.stage ? PDFW_ENTER_CRYPT : PDFW_ENTER_BUFFER;
}

}  // namespace

bool pdfw_output_enter_flate(pdfw_context *ctx)
{
    pdfw_output *out = ctx->out;
    // A body whose deflate state cannot be made stays unfiltered (reported).
    out->entry = pdfw_flate_start(ctx, out->level) ? PDFW_ENTER_FLATE : after_flate(out);
    return out->entry == PDFW_ENTER_FLATE;
}

extern "C" {

// Makes the context's output record once; a context that already has one keeps it.
void pdfw_create_output(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || ctx->out)
        return;
    ctx->out = static_cast<pdfw_output *>(pdfw_zalloc(ctx, sizeof(pdfw_output)));
}

// Readies the output for a new document: the entry returns to the buffer, the sticky failed flag
// is cleared, and each stage is reset.
void pdfw_reset_output(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->out)
        return;
    pdfw_output *out = ctx->out;
    out->entry = PDFW_ENTER_BUFFER;
    out->failed = 0;
    out->body_start = 0;
    pdfw_buffer_reset(ctx);
    pdfw_crypt_reset(ctx);
    pdfw_flate_reset(ctx);
    pdfw_hold_reset(ctx);
    pdfw_repeat_reset(ctx);
}

void pdfw_free_output(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->out)
        return;
    pdfw_flate_free(ctx);
    pdfw_crypt_free(ctx);
    pdfw_hold_free(ctx);
    pdfw_repeat_free(ctx);
    pdfw_buffer_free(ctx);
    pdfw_free(ctx, ctx->out);
    ctx->out = nullptr;
}

// A null bytes pointer is accepted only with a zero count. When the hold refuses bytes, what it
// holds is spilled on to flate, and the switch then routes them by the entry as it stands after
// the spill.
int pdfw_write(pdfw_context *ctx, const void *bytes, size_t count)
{
    if (!pdfw_live(ctx) || !ctx->out || (count && !bytes))
        return 0;
    pdfw_output *out = ctx->out;
    if (out->entry == PDFW_ENTER_HOLD) {
        if (count == 0 || pdfw_hold_write(ctx, bytes, count))
            return static_cast<int>(count);
        pdfw_hold_spill(ctx);
    }
    switch (out->entry) {
    case PDFW_ENTER_BUFFER:
        pdfw_buffer_write(ctx, bytes, count);
        return static_cast<int>(count);
    case PDFW_ENTER_CRYPT:
        return pdfw_crypt_write(ctx, bytes, count) ? static_cast<int>(count) : 0;
    case PDFW_ENTER_FLATE:
    case PDFW_ENTER_HOLD:
        break;
    }
    pdfw_flate_write(ctx, bytes, count);
    return 0;
}

void pdfw_puts(pdfw_context *ctx, const char *text)
{
    if (text)
        pdfw_write(ctx, text, strlen(text));
}

void pdfw_putc(pdfw_context *ctx, int byte)
{
    unsigned char b = static_cast<unsigned char>(byte);
    pdfw_write(ctx, &b, 1);
}

// Formats into a 1024-byte stack area. A longer result is formatted again, from the copied
// argument list, into a block of its full length plus one. A negative length or a failed
// allocation writes nothing.
void pdfw_printf(pdfw_context *ctx, const char *format, ...)
{
    if (!pdfw_live(ctx) || !format)
        return;
    char area[1024];
    va_list ap;
    va_start(ap, format);
    va_list again;
    va_copy(again, ap);
    int length = pdfw_vsprintf(ctx, area, sizeof area, format, ap);
    va_end(ap);
    if (length >= 0 && static_cast<size_t>(length) < sizeof area) {
        pdfw_write(ctx, area, static_cast<size_t>(length));
    } else if (length > 0) {
        // Longer than one formatting area: format once more at full size.
        char *big = static_cast<char *>(pdfw_alloc(ctx, static_cast<size_t>(length) + 1));
        if (big) {
            pdfw_vsprintf(ctx, big, static_cast<size_t>(length) + 1, format, again);
            pdfw_write(ctx, big, static_cast<size_t>(length));
            pdfw_free(ctx, big);
        }
    }
    va_end(again);
}

// Ends any body still open, then gives the crypt stage the object number offset by existing_count.
// body_start records where the body begins for pdfw_stream_body_empty. A compressed body enters
// the hold, and its deflate state is made only later.
void pdfw_begin_compression(pdfw_context *ctx, int object, int generation)
{
    if (!pdfw_live(ctx) || !ctx->out)
        return;
    pdfw_output *out = ctx->out;
    if (out->entry != PDFW_ENTER_BUFFER)
        pdfw_end_compression(ctx);
    pdfw_crypt_open(ctx, object + ctx->existing_count, generation);
    out->body_start = pdfw_tell(ctx);
    if (ctx->compression == 0) {
        // Not compressed; still encrypted when the document is.
        out->entry = after_flate(out);
        return;
    }
    out->entry = PDFW_ENTER_HOLD;
    out->level = ctx->compression;
    pdfw_hold_reset(ctx);
}

void pdfw_end_compression(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->out)
        return;
    pdfw_output *out = ctx->out;
    if (out->entry == PDFW_ENTER_BUFFER)
        return;
    // Each stage from the body's entry down finishes and passes the rest on.
    if (out->entry == PDFW_ENTER_HOLD)
        pdfw_hold_finish(ctx);
    else if (out->entry == PDFW_ENTER_FLATE)
        pdfw_flate_finish(ctx);
    // Crypt finishes after the hold or flate has passed on its last bytes, since a stage that
    // encrypts a body whole needs all of it.
    pdfw_crypt_finish(ctx);
    out->entry = PDFW_ENTER_BUFFER;
}

}  // extern "C"

// Tests emptiness by the entry: a held body by the hold's count, a flate body by the input deflate
// has taken, and any other by whether the output has moved since body_start.
int pdfw_stream_body_empty(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->out)
        return 0;
    const pdfw_output *out = ctx->out;
    if (out->entry == PDFW_ENTER_HOLD)
        return out->hold.count == 0;
    if (out->entry == PDFW_ENTER_FLATE)
        return pdfw_flate_taken(out) == 0;
    return pdfw_tell(ctx) == out->body_start;
}

// Drops a held body without compressing it. Moving the entry past the hold keeps
// pdfw_end_compression from finishing the hold, so only crypt is finished.
void pdfw_end_discarded_body(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->out)
        return;
    pdfw_output *out = ctx->out;
    if (out->entry == PDFW_ENTER_HOLD) {
        pdfw_hold_discard(ctx);
        out->entry = after_flate(out);
    }
    pdfw_end_compression(ctx);
}
