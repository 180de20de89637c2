// The output's hold stage (pdfw_output.h): a small Flate body kept until it
// ends, then passed on whole: to the repeat stage when it repeats the last
// small body, else to flate in one call.

#include <string.h>

#include "pdfw_internal.h"

bool pdfw_hold_write(pdfw_context *ctx, const void *bytes, size_t count)
{
    pdfw_hold_stage &hold = ctx->out->hold;
    if (count > PDFW_HELD_BODY - hold.count)
        return false;
    if (!hold.bytes) {
        hold.bytes = static_cast<unsigned char *>(pdfw_unzeroed_block(ctx, PDFW_HELD_BODY));
        if (!hold.bytes)
            return false;
    }
    memcpy(hold.bytes + hold.count, bytes, count);
    hold.count += count;
    return true;
}

void pdfw_hold_spill(pdfw_context *ctx)
{
    pdfw_hold_stage &hold = ctx->out->hold;
    pdfw_output_enter_flate(ctx);
    size_t count = hold.count;
    hold.count = 0;
    if (count > 0)
        pdfw_write(ctx, hold.bytes, count);
}

void pdfw_hold_finish(pdfw_context *ctx)
{
    pdfw_output *out = ctx->out;
    pdfw_hold_stage &hold = out->hold;
    size_t count = hold.count;
    hold.count = 0;
    if (pdfw_repeat_write(ctx, hold.bytes, count, out->level))
        return;
    if (!pdfw_output_enter_flate(ctx)) {
        if (count > 0)
            pdfw_write(ctx, hold.bytes, count);  // no deflate state: the bytes as they are
        return;
    }
    // An empty body, too, is a whole Flate stream.
    unsigned char *stream = nullptr;
    size_t stream_count = 0;
    if (!pdfw_flate_whole(ctx, hold.bytes, count, &stream, &stream_count))
        return;
    pdfw_repeat_keep(ctx, hold.bytes, count, stream, stream_count, out->level);
    pdfw_crypt_produced(ctx, stream);
}

void pdfw_hold_discard(pdfw_context *ctx) { ctx->out->hold.count = 0; }

void pdfw_hold_reset(pdfw_context *ctx) { ctx->out->hold.count = 0; }

void pdfw_hold_free(pdfw_context *ctx)
{
    pdfw_free(ctx, ctx->out->hold.bytes);
    ctx->out->hold.bytes = nullptr;
    ctx->out->hold.count = 0;
}
