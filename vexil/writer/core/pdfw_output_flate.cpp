// The output's flate stage (pdfw_output.h): a stream body compressed with
// zlib's deflate straight into the buffer, each part passed on to the crypt
// stage as it is made.

#include <string.h>

#include "pdfw_internal.h"

namespace {

// zlib counts in uInt: larger inputs and rooms go in slices.
constexpr size_t kSlice = 0x40000000u;

// Refuses a product that would overflow size_t; the Z_NULL result reaches the caller as a zlib
// memory error.
voidpf zlib_alloc(voidpf opaque, uInt items, uInt size)
{
    pdfw_context *ctx = static_cast<pdfw_context *>(opaque);
    if (size != 0 && items > SIZE_MAX / size)
        return Z_NULL;
    void *block = pdfw_unzeroed_block(ctx, static_cast<size_t>(items) * size);
    return block ? block : Z_NULL;
}

void zlib_free(voidpf opaque, voidpf block)
{
    pdfw_context *ctx = static_cast<pdfw_context *>(opaque);
    if (block)
        ctx->free_fn(ctx, block);
}

void clear_state(pdfw_context *ctx)
{
    // Zeroing the whole z_stream before installing the allocators is what deflateInit expects; ctx
    // reaches both hooks as opaque.
    z_stream &zs = ctx->out->flate.zs;
    memset(&zs, 0, sizeof zs);
    zs.zalloc = zlib_alloc;
    zs.zfree = zlib_free;
    zs.opaque = ctx;
}

// Ends the deflate state kept between bodies.
void end_state(pdfw_flate_stage &flate)
{
    // A level of 0 marks that no deflate state is live, so deflateEnd runs only on an initialised
    // stream.
    if (flate.level != 0)
        deflateEnd(&flate.zs);
    flate.level = 0;
}

// Deflate's output goes to the room left in the buffer.
void take_room(pdfw_output *out)
{
    out->flate.zs.next_out = out->buffer.pos;
    size_t avail = static_cast<size_t>(out->buffer.end - out->buffer.pos);
    // avail_out is a uInt, so the room offered to deflate is capped at kSlice even when the buffer
    // holds more.
    out->flate.zs.avail_out = avail > kSlice ? static_cast<uInt>(kSlice) : static_cast<uInt>(avail);
}

}  // namespace

// A state at the same level is reused through deflateReset; a different level, say 6 then 9, ends
// the old state and initialises a new one. Returns false only when deflateInit fails.
bool pdfw_flate_start(pdfw_context *ctx, int level)
{
    pdfw_flate_stage &flate = ctx->out->flate;
    if (flate.level != level)
        end_state(flate);
    if (flate.level != 0) {
        // If the reset fails, the state is ended and rebuilt below as if none had existed.
        if (deflateReset(&flate.zs) != Z_OK)
            end_state(flate);
    }
    if (flate.level == 0) {
        clear_state(ctx);
        if (deflateInit(&flate.zs, level) != Z_OK) {
            pdfw_report(ctx, PDFW_REPORT_INTERNAL, "deflateInit failed");
            return false;
        }
        flate.level = level;
    }
    flate.zs.avail_in = 0;
    return true;
}

void pdfw_flate_write(pdfw_context *ctx, const void *bytes, size_t count)
{
    pdfw_output *out = ctx->out;
    z_stream &zs = out->flate.zs;
    const unsigned char *in = static_cast<const unsigned char *>(bytes);
    while (count > 0) {
        uInt slice = count > kSlice ? static_cast<uInt>(kSlice) : static_cast<uInt>(count);
        zs.next_in = const_cast<Bytef *>(in);
        zs.avail_in = slice;
        // Zero room forces a reservation before the first deflate call of each slice.
        zs.avail_out = 0;
        while (zs.avail_in > 0) {
            if (zs.avail_out == 0) {
                // Asks for about a quarter of the input still waiting plus 16 (1000 bytes waiting
                // reserve 266); the reservation may move the buffer, so take_room then reads pos
                // afresh.
                if (!pdfw_buffer_reserve(ctx, zs.avail_in / 4 + 16))
                    return;
                take_room(out);
            }
            // from marks where this call's output begins, so the crypt stage sees each new byte
            // exactly once.
            unsigned char *from = out->buffer.pos;
            if (deflate(&zs, Z_NO_FLUSH) != Z_OK) {
                pdfw_report(ctx, PDFW_REPORT_INTERNAL, "deflate failed");
                out->failed = 1;
                return;
            }
            out->buffer.pos = zs.next_out;
            pdfw_crypt_produced(ctx, from);
        }
        in += slice;
        count -= slice;
    }
}

void pdfw_flate_finish(pdfw_context *ctx)
{
    pdfw_output *out = ctx->out;
    z_stream &zs = out->flate.zs;
    zs.next_in = nullptr;
    zs.avail_in = 0;
    for (;;) {
        // Each round asks for at least 128 bytes of room; Z_BUF_ERROR only means deflate had no
        // room to progress, so the loop reserves again.
        if (!pdfw_buffer_reserve(ctx, 128))
            break;
        take_room(out);
        unsigned char *from = out->buffer.pos;
        int rc = deflate(&zs, Z_FINISH);
        out->buffer.pos = zs.next_out;
        pdfw_crypt_produced(ctx, from);
        if (rc == Z_STREAM_END)
            break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            pdfw_report(ctx, PDFW_REPORT_INTERNAL, "deflate failed at stream end");
            out->failed = 1;
            break;
        }
    }
    // The state is kept for the next body (ended with the output).
}

// Compresses a whole held body in one Z_FINISH call into compressBound bytes, enough for deflate
// to finish in one pass. The shared z_stream must have been started first; on success stream
// points at the result inside the buffer.
bool pdfw_flate_whole(pdfw_context *ctx, const unsigned char *bytes, size_t count, unsigned char **stream,
                      size_t *stream_count)
{
    pdfw_output *out = ctx->out;
    z_stream &zs = out->flate.zs;
    size_t bound = compressBound(static_cast<uLong>(count));
    if (!pdfw_buffer_reserve(ctx, bound))
        return false;
    unsigned char *from = out->buffer.pos;
    zs.next_in = const_cast<Bytef *>(bytes);
    zs.avail_in = static_cast<uInt>(count);
    zs.next_out = from;
    zs.avail_out = static_cast<uInt>(bound);
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) {
        pdfw_report(ctx, PDFW_REPORT_INTERNAL, "deflate failed at stream end");
        out->failed = 1;
        return false;
    }
    out->buffer.pos = zs.next_out;
    *stream = from;
    *stream_count = static_cast<size_t>(out->buffer.pos - from);
    return true;
}

// total_in counts the input taken since the state was last initialised or reset.
uLong pdfw_flate_taken(const pdfw_output *out) { return out->flate.zs.total_in; }

void pdfw_flate_reset(pdfw_context *ctx)
{
    end_state(ctx->out->flate);
    clear_state(ctx);
}

void pdfw_flate_free(pdfw_context *ctx) { end_state(ctx->out->flate); }
