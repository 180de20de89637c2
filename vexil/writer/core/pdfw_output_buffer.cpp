// The output's last stage: one growable buffer per context, handed to the
// write callback in blocks (pdfw_output.h).  Also the changes the writer
// makes to output still held here: an insertion, a cut, a line start.

#include <string.h>

#include "pdfw_internal.h"

namespace {

constexpr size_t kInitialBuffer = 65536;
constexpr size_t kLargePending = 0x500000;

size_t room(const pdfw_output_buffer &b) { return static_cast<size_t>(b.end - b.pos); }

}  // namespace

size_t pdfw_buffer_pending(const pdfw_output *out) { return static_cast<size_t>(out->buffer.pos - out->buffer.start); }

// Ensures at least count free bytes after pos and returns false only when the buffer cannot be
// made or grown, setting failed on a growth failure. It may flush or reallocate, so any pointer
// into the buffer taken before the call can be stale afterwards; offsets from start survive a
// reallocation but not a flush.
bool pdfw_buffer_reserve(pdfw_context *ctx, size_t count)
{
    pdfw_output *out = ctx->out;
    pdfw_output_buffer &b = out->buffer;
    // A context whose buffer was freed or never made gets a fresh one here; if that allocation
    // fails too, start stays null.
    if (!b.start) {
        pdfw_reset_output(ctx);
        if (!b.start)
            return false;
    }
    // A flush leaves the room unchanged when nothing is pending or the entry is not
    // PDFW_ENTER_BUFFER, so the loop goes on to grow.
    while (room(b) < count) {
        if (ctx->flush_flags & PDFW_FLUSH_WHEN_FULL) {
            pdfw_flush(ctx);
            if (room(b) >= count)
                break;
        }
        // With PDFW_FLUSH_LARGE, held output above kLargePending is handed on rather than doubling
        // an already large buffer.
        if ((ctx->flush_flags & PDFW_FLUSH_LARGE) && pdfw_buffer_pending(out) > kLargePending) {
            pdfw_flush(ctx);
            if (room(b) >= count)
                break;
        }
        size_t size = static_cast<size_t>(b.end - b.start);
        size_t used = pdfw_buffer_pending(out);
        // Doubling past SIZE_MAX / 2 would wrap around, so growth stops here with an error.
        if (size > SIZE_MAX / 2) {
            pdfw_report(ctx, PDFW_REPORT_MEMORY, "output buffer too large");
            out->failed = 1;
            return false;
        }
        // Doubles until the new room covers count: size 65536, used 60000, count 200000 gives
        // 131072 (room 71072, too small), then 262144 (room 202144).
        size_t grown_size = size * 2;
        while (grown_size - used < count && grown_size <= SIZE_MAX / 2)
            grown_size *= 2;
        unsigned char *grown = static_cast<unsigned char *>(pdfw_realloc(ctx, b.start, grown_size));
        if (!grown) {
            out->failed = 1;
            return false;
        }
        b.start = grown;
        // pos is rebuilt from the saved used count because realloc may move the block.
        b.pos = grown + used;
        b.end = grown + grown_size;
    }
    return true;
}

void pdfw_buffer_write(pdfw_context *ctx, const void *bytes, size_t count)
{
    // A zero count returns before reserving, so it never allocates.
    if (count == 0 || !pdfw_buffer_reserve(ctx, count))
        return;
    memcpy(ctx->out->buffer.pos, bytes, count);
    ctx->out->buffer.pos += count;
}

// Drops the old buffer and starts the offset count again at zero; last_byte -1 stands for no byte
// written yet.
void pdfw_buffer_reset(pdfw_context *ctx)
{
    pdfw_output_buffer &b = ctx->out->buffer;
    pdfw_free(ctx, b.start);
    b.start = b.pos = b.end = nullptr;
    b.start = static_cast<unsigned char *>(pdfw_alloc_unzeroed(ctx, kInitialBuffer));
    if (b.start) {
        b.pos = b.start;
        b.end = b.start + kInitialBuffer;
    }
    b.flushed = 0;
    b.last_byte = -1;
}

void pdfw_buffer_free(pdfw_context *ctx)
{
    pdfw_free(ctx, ctx->out->buffer.start);
    ctx->out->buffer.start = ctx->out->buffer.pos = ctx->out->buffer.end = nullptr;
}

extern "C" {

void pdfw_reserve_output(pdfw_context *ctx, size_t count)
{
    if (pdfw_live(ctx) && ctx->out)
        pdfw_buffer_reserve(ctx, count);
}

// Does nothing unless the entry is PDFW_ENTER_BUFFER, a callback is set and bytes are held. Once
// output has failed, the callback is skipped but the bytes are still counted and dropped.
void pdfw_flush(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->out || !ctx->write_cb)
        return;
    pdfw_output *out = ctx->out;
    pdfw_output_buffer &b = out->buffer;
    if (out->entry != PDFW_ENTER_BUFFER || !b.start)
        return;
    size_t count = pdfw_buffer_pending(out);
    if (count == 0)
        return;
    if (!out->failed) {
        size_t written = ctx->write_cb(ctx, b.start, count);
        if (written != count) {
            out->failed = 1;
            pdfw_report(ctx, PDFW_REPORT_FILE, "short write: %ld of %ld bytes", static_cast<long>(written),
                        static_cast<long>(count));
        }
    }
    // After a failed write the rest of the document is dropped; offsets stay
    // consistent so that no later computation goes astray.
    b.last_byte = b.start[count - 1];
    // Because flushed grows by exactly what pos gives back, pdfw_tell returns the same value
    // before and after a flush.
    b.flushed += static_cast<int64_t>(count);
    b.pos = b.start;
}

// Absolute offset of the next byte: flushed 131072 with 500 bytes held gives 131572.
int64_t pdfw_tell(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->out)
        return 0;
    return ctx->out->buffer.flushed + static_cast<int64_t>(pdfw_buffer_pending(ctx->out));
}

int pdfw_output_pending(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->out)
        return 0;
    // Nonzero only when there is no write callback, that is when output collects in memory for
    // pdfw_output_data.
    return !ctx->write_cb && ctx->out->buffer.start && ctx->out->buffer.pos > ctx->out->buffer.start;
}

int pdfw_output_failed(const pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return 1;
    return ctx->out ? ctx->out->failed : 1;
}

const unsigned char *pdfw_output_data(const pdfw_context *ctx, size_t *count)
{
    // Zeroed first so callers see a count of 0 whenever nullptr is returned.
    if (count)
        *count = 0;
    if (!pdfw_live(ctx) || !ctx->out || !ctx->out->buffer.start)
        return nullptr;
    if (count)
        *count = pdfw_buffer_pending(ctx->out);
    return ctx->out->buffer.start;
}

}  // extern "C"

void pdfw_output_incomplete(pdfw_context *ctx)
{
    if (pdfw_live(ctx) && ctx->out)
        ctx->out->failed = 1;
}

// offset is absolute and must fall within the held bytes, ends included: with flushed 1000 and 300
// held, 1000 to 1300 are accepted. Returns 1 on success, 0 if nothing was inserted.
int pdfw_insert_output(pdfw_context *ctx, int64_t offset, const void *bytes, size_t count)
{
    if (!pdfw_live(ctx) || !ctx->out || ctx->out->entry != PDFW_ENTER_BUFFER || (count && !bytes))
        return 0;
    pdfw_output *out = ctx->out;
    pdfw_output_buffer &b = out->buffer;
    int64_t at = offset - b.flushed;
    if (at < 0 || at > static_cast<int64_t>(pdfw_buffer_pending(out)) || !b.start)
        return 0;
    int64_t flushed = b.flushed;
    // A growth keeps the offset from start valid, but a flush moves the place out of reach, so the
    // flushed count is compared before and after.
    if (!pdfw_buffer_reserve(ctx, count) || b.flushed != flushed)
        return 0;  // a flush on the way handed the place on
    size_t held = pdfw_buffer_pending(out);
    unsigned char *where = b.start + at;
    // Moves the held tail right by count to open the gap at where.
    memmove(where + count, where, held - static_cast<size_t>(at));
    memcpy(where, bytes, count);
    b.pos += count;
    return 1;
}

int pdfw_cut_output(pdfw_context *ctx, int64_t offset)
{
    if (!pdfw_live(ctx) || !ctx->out || ctx->out->entry != PDFW_ENTER_BUFFER || !ctx->out->buffer.start)
        return 0;
    pdfw_output *out = ctx->out;
    int64_t at = offset - out->buffer.flushed;
    if (at < 0 || at > static_cast<int64_t>(pdfw_buffer_pending(out)))
        return 0;
    // Only held bytes can be dropped; output at or before flushed has already been handed on.
    out->buffer.pos = out->buffer.start + at;
    return 1;
}

int64_t pdfw_begin_line(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->out)
        return 0;
    pdfw_output *out = ctx->out;
    // Only updates: readers that repair a damaged file find objects by
    // their headers at the start of a line.
    if (ctx->existing_length > 0 && out->entry == PDFW_ENTER_BUFFER) {
        const pdfw_output_buffer &b = out->buffer;
        // With nothing held, the last flushed byte decides; -1 at the very start is no line end,
        // so a newline is written.
        int last = b.pos > b.start ? b.pos[-1] : b.last_byte;
        if (last != '\n' && last != '\r')
            pdfw_buffer_write(ctx, "\n", 1);
    }
    return pdfw_tell(ctx);
}
