// The output's repeat stage (pdfw_output.h): the last small Flate body and
// its stream, written again for a body that repeats it byte for byte.

#include <string.h>

#include "pdfw_internal.h"

// Compares level, length and bytes with the kept body; on a match the kept stream is written and
// true is returned, so the caller deflates nothing. A repeat.level of 0 marks that no body is
// kept.
bool pdfw_repeat_write(pdfw_context *ctx, const unsigned char *body, size_t count, int level)
{
    pdfw_output *out = ctx->out;
    pdfw_repeat_stage &repeat = out->repeat;
    if (repeat.level != level || repeat.in_count != count || (count > 0 && memcmp(repeat.in, body, count) != 0))
        return false;
    // If room cannot be had, true is still returned: the body counts as handled and nothing is
    // written.
    if (!pdfw_buffer_reserve(ctx, repeat.out_count))
        return true;
    unsigned char *from = out->buffer.pos;
    memcpy(from, repeat.out, repeat.out_count);
    out->buffer.pos += repeat.out_count;
    pdfw_crypt_produced(ctx, from);
    return true;
}

void pdfw_repeat_keep(pdfw_context *ctx, const unsigned char *body, size_t count, const unsigned char *stream,
                      size_t stream_count, int level)
{
    pdfw_repeat_stage &repeat = ctx->out->repeat;
    // Cleared first so that if an allocation or size check fails below, no stale body can match
    // later.
    repeat.level = 0;
    if (!repeat.in)
        repeat.in = static_cast<unsigned char *>(pdfw_unzeroed_block(ctx, PDFW_HELD_BODY));
    if (!repeat.out)
        repeat.out = static_cast<unsigned char *>(pdfw_unzeroed_block(ctx, compressBound(PDFW_HELD_BODY)));
    // Both blocks hold at most PDFW_HELD_BODY input bytes and compressBound of that for the
    // stream; anything larger is not kept.
    if (!repeat.in || !repeat.out || count > PDFW_HELD_BODY || stream_count > compressBound(PDFW_HELD_BODY))
        return;
    if (count > 0)
        memcpy(repeat.in, body, count);
    repeat.in_count = count;
    memcpy(repeat.out, stream, stream_count);
    repeat.out_count = stream_count;
    repeat.level = level;
}

void pdfw_repeat_reset(pdfw_context *ctx) { ctx->out->repeat.level = 0; }

void pdfw_repeat_free(pdfw_context *ctx)
{
    pdfw_repeat_stage &repeat = ctx->out->repeat;
    pdfw_free(ctx, repeat.in);
    pdfw_free(ctx, repeat.out);
    repeat.in = repeat.out = nullptr;
    repeat.level = 0;
}
