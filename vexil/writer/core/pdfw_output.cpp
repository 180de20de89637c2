// The output layer: one growable buffer per context, handed to the write
// callback in blocks; an optional Flate stage for stream bodies; the
// encryption stage (pdfw_crypt_stage) through which every string and stream
// body of an encrypted document passes.

#include <stdlib.h>
#include <string.h>

#include "pdfw_internal.h"

namespace {

constexpr size_t kInitialBuffer = 65536;
constexpr size_t kLargePending = 0x500000;

size_t pending(const pdfw_output *out) { return static_cast<size_t>(out->pos - out->start); }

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

// States of the stream stage.
constexpr int kStreamNone = 0;
constexpr int kStreamDeflate = 1;
constexpr int kStreamPlainEncrypted = 2;  // level 0 with encryption: encrypted, not compressed
// A Flate body that is still held (see kHeldBody): the deflate state is
// readied only when the body outgrows the hold or ends, so a stream that
// stays empty and is taken back never pays for the reset, which clears
// deflate's tables.
constexpr int kStreamDeflateHeld = 3;
// A Flate body of up to this many bytes is held until it ends. When it
// repeats the small body before it byte for byte (a stamp drawn alike on
// every page), that body's Flate stream is written again: deflate makes the
// same stream from the same bytes at the same level. Otherwise the body is
// compressed at its end, in one call.
constexpr size_t kHeldBody = 4096;

// Ends a deflate state kept between streams.
void release_deflate(pdfw_output *out)
{
    if (out->deflate_level != 0)
        deflateEnd(&out->zs);
    out->deflate_level = 0;
}

// Makes room for n more bytes; false when the buffer cannot grow.
bool reserve(pdfw_context *ctx, size_t n)
{
    pdfw_output *out = ctx->out;
    if (!out->start) {
        pdfw_reset_output(ctx);
        if (!out->start)
            return false;
    }
    while (static_cast<size_t>(out->end - out->pos) < n) {
        if (ctx->flush_flags & PDFW_FLUSH_WHEN_FULL) {
            pdfw_flush(ctx);
            if (static_cast<size_t>(out->end - out->pos) >= n)
                break;
        }
        if ((ctx->flush_flags & PDFW_FLUSH_LARGE) && pending(out) > kLargePending) {
            pdfw_flush(ctx);
            if (static_cast<size_t>(out->end - out->pos) >= n)
                break;
        }
        size_t size = static_cast<size_t>(out->end - out->start);
        size_t used = pending(out);
        if (size > SIZE_MAX / 2) {
            pdfw_report(ctx, PDFW_REPORT_MEMORY, "output buffer too large");
            out->failed = 1;
            return false;
        }
        size_t grown_size = size * 2;
        while (grown_size - used < n && grown_size <= SIZE_MAX / 2)
            grown_size *= 2;
        unsigned char *grown = static_cast<unsigned char *>(pdfw_realloc(ctx, out->start, grown_size));
        if (!grown) {
            out->failed = 1;
            return false;
        }
        if (out->compressing == kStreamDeflate) {
            // deflate's output pointer points into the buffer: move it along.
            out->zs.next_out = grown + (out->zs.next_out - out->start);
        }
        out->start = grown;
        out->pos = grown + used;
        out->end = grown + grown_size;
    }
    return true;
}

void put_bytes(pdfw_context *ctx, const void *bytes, size_t count)
{
    if (count == 0 || !reserve(ctx, count))
        return;
    memcpy(ctx->out->pos, bytes, count);
    ctx->out->pos += count;
}

// Hands the bytes just produced between from and the write position to a
// stage that encrypts a body as it is produced.
void stage_bytes(pdfw_context *ctx, unsigned char *from)
{
    pdfw_output *out = ctx->out;
    if (out->crypt && out->crypt->body_bytes && out->pos > from)
        out->crypt->body_bytes(ctx, from, static_cast<size_t>(out->pos - from));
}

// A stage that encrypts a body whole: replaces the body [body_start, pos)
// of the open stream by its cipher text (for AES the initialisation vector
// and the padded cipher text).
void finish_body(pdfw_context *ctx)
{
    pdfw_output *out = ctx->out;
    int64_t offset = out->body_start - out->flushed;
    if (offset < 0 || offset > static_cast<int64_t>(pending(out))) {
        pdfw_report(ctx, PDFW_REPORT_INTERNAL, "stream body no longer buffered");
        return;
    }
    size_t body_offset = static_cast<size_t>(offset);
    size_t length = pending(out) - body_offset;
    if (length > static_cast<size_t>(INT32_MAX) - 64) {
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "stream body too large to encrypt");
        out->failed = 1;
        return;
    }
    if (!reserve(ctx, 32))
        return;
    // Reserving may move the buffer: take the body's address only now.
    size_t count = length;
    if (!out->crypt->finish(ctx, out->object, out->generation, out->start + body_offset, &count)) {
        out->failed = 1;
        return;
    }
    if (count >= length && count <= length + 32)
        out->pos += count - length;
}

// Opens the encryption stage for a stream body of the object (as written):
// the security handler's stage, or none.
void open_stage(pdfw_context *ctx, int object, int generation)
{
    pdfw_output *out = ctx->out;
    out->crypt = pdfw_crypt_stage_of(ctx);
    if (!out->crypt)
        return;
    out->object = object;
    out->generation = generation;
    if (out->crypt->begin_body)
        out->crypt->begin_body(ctx, object, generation);
}

// The formatter of strings, handing its text to put(bytes, count) in parts:
// the output itself or a caller's sink.

// A literal string with its delimiters; the escapes run in blocks so that
// long strings are copied in parts.
template <class Put> void format_literal(const unsigned char *bytes, size_t count, Put put)
{
    put("(", 1);
    size_t run = 0;
    for (size_t i = 0; i < count; ++i) {
        const char *escape = nullptr;
        switch (bytes[i]) {
        case '\n':
            escape = "\\n";
            break;
        case '\r':
            escape = "\\r";
            break;
        case '(':
            escape = "\\(";
            break;
        case ')':
            escape = "\\)";
            break;
        case '\\':
            escape = "\\\\";
            break;
        default:
            break;
        }
        if (escape) {
            put(bytes + run, i - run);
            put(escape, 2);
            run = i + 1;
        }
    }
    put(bytes + run, count - run);
    put(")", 1);
}

// Hexadecimal digits alone, upper-case unless lower is set.
template <class Put> void format_hex_digits(const unsigned char *bytes, size_t count, bool lower, Put put)
{
    const char *digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
    char chunk[512];
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        chunk[used++] = digits[bytes[i] >> 4];
        chunk[used++] = digits[bytes[i] & 15];
        if (used == sizeof chunk) {
            put(chunk, used);
            used = 0;
        }
    }
    put(chunk, used);
}

// A string in form, as written in clear or (encrypted) as the stage left it.
template <class Put>
void format_string(const unsigned char *bytes, size_t count, pdfw_string_form form, bool encrypted, Put put)
{
    bool literal =
        form == PDFW_STRING_LITERAL || (!encrypted && (form == PDFW_STRING_TEXT || form == PDFW_STRING_VALUE));
    if (form == PDFW_STRING_BYTES) {
        put(bytes, count);
    } else if (literal) {
        format_literal(bytes, count, put);
    } else {
        put("<", 1);
        format_hex_digits(bytes, count, form == PDFW_STRING_HEX_LOWER || form == PDFW_STRING_VALUE, put);
        put(">", 1);
    }
}

}  // namespace

extern "C" {

void pdfw_create_output(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || ctx->out)
        return;
    ctx->out = static_cast<pdfw_output *>(pdfw_zalloc(ctx, sizeof(pdfw_output)));
}

void pdfw_reset_output(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->out)
        return;
    pdfw_output *out = ctx->out;
    release_deflate(out);
    pdfw_free(ctx, out->start);
    out->start = out->pos = out->end = nullptr;
    out->start = static_cast<unsigned char *>(pdfw_alloc_unzeroed(ctx, kInitialBuffer));
    if (out->start) {
        out->pos = out->start;
        out->end = out->start + kInitialBuffer;
    }
    out->flushed = 0;
    out->last_byte = -1;
    out->compressing = kStreamNone;
    out->crypt = nullptr;
    out->failed = 0;
    out->body_start = 0;
    out->held_count = 0;
    out->repeat_level = 0;
    memset(&out->zs, 0, sizeof out->zs);
    out->zs.zalloc = zlib_alloc;
    out->zs.zfree = zlib_free;
    out->zs.opaque = ctx;
}

void pdfw_free_output(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->out)
        return;
    pdfw_output *out = ctx->out;
    release_deflate(out);
    pdfw_secure_zero(&out->rc4, sizeof out->rc4);
    pdfw_free(ctx, out->held);
    pdfw_free(ctx, out->repeat_in);
    pdfw_free(ctx, out->repeat_out);
    pdfw_free(ctx, out->start);
    pdfw_free(ctx, out);
    ctx->out = nullptr;
}

void pdfw_reserve_output(pdfw_context *ctx, size_t count)
{
    if (pdfw_live(ctx) && ctx->out)
        reserve(ctx, count);
}

void pdfw_flush(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->out || !ctx->write_cb)
        return;
    pdfw_output *out = ctx->out;
    if (out->compressing != kStreamNone || !out->start)
        return;
    size_t count = pending(out);
    if (count == 0)
        return;
    if (!out->failed) {
        size_t written = ctx->write_cb(ctx, out->start, count);
        if (written != count) {
            out->failed = 1;
            pdfw_report(ctx, PDFW_REPORT_FILE, "short write: %ld of %ld bytes", static_cast<long>(written),
                        static_cast<long>(count));
        }
    }
    // After a failed write the rest of the document is dropped; offsets stay
    // consistent so that no later computation goes astray.
    out->last_byte = out->start[count - 1];
    out->flushed += static_cast<int64_t>(count);
    out->pos = out->start;
}

int64_t pdfw_tell(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->out)
        return 0;
    return ctx->out->flushed + static_cast<int64_t>(pending(ctx->out));
}

int pdfw_output_pending(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->out)
        return 0;
    return !ctx->write_cb && ctx->out->start && ctx->out->pos > ctx->out->start;
}

int pdfw_output_failed(const pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return 1;
    return ctx->out ? ctx->out->failed : 1;
}

const unsigned char *pdfw_output_data(const pdfw_context *ctx, size_t *count)
{
    if (count)
        *count = 0;
    if (!pdfw_live(ctx) || !ctx->out || !ctx->out->start)
        return nullptr;
    if (count)
        *count = pending(ctx->out);
    return ctx->out->start;
}

namespace {

// Readies the deflate state for the open Flate body. One state serves every
// stream of the document at one level: resetting it costs little, making it
// anew a quarter megabyte. A state that cannot be made leaves the body
// unfiltered (reported).
void start_deflate(pdfw_context *ctx)
{
    pdfw_output *out = ctx->out;
    if (out->deflate_level != out->pending_level)
        release_deflate(out);
    if (out->deflate_level != 0) {
        if (deflateReset(&out->zs) != Z_OK)
            release_deflate(out);
    }
    if (out->deflate_level == 0) {
        memset(&out->zs, 0, sizeof out->zs);
        out->zs.zalloc = zlib_alloc;
        out->zs.zfree = zlib_free;
        out->zs.opaque = ctx;
        if (deflateInit(&out->zs, out->pending_level) != Z_OK) {
            pdfw_report(ctx, PDFW_REPORT_INTERNAL, "deflateInit failed");
            out->compressing = out->crypt ? kStreamPlainEncrypted : kStreamNone;
            return;
        }
        out->deflate_level = out->pending_level;
    }
    out->zs.avail_in = 0;
    out->compressing = kStreamDeflate;
}

// Through deflate.  zlib counts in uInt: feed large inputs in slices.
void deflate_bytes(pdfw_context *ctx, const void *bytes, size_t count)
{
    pdfw_output *out = ctx->out;
    const unsigned char *in = static_cast<const unsigned char *>(bytes);
    while (count > 0) {
        uInt slice = count > 0x40000000u ? 0x40000000u : static_cast<uInt>(count);
        out->zs.next_in = const_cast<Bytef *>(in);
        out->zs.avail_in = slice;
        out->zs.avail_out = 0;
        while (out->zs.avail_in > 0) {
            if (out->zs.avail_out == 0) {
                size_t room = out->zs.avail_in / 4 + 16;
                if (!reserve(ctx, room))
                    return;
                out->zs.next_out = out->pos;
                size_t avail = static_cast<size_t>(out->end - out->pos);
                out->zs.avail_out = avail > 0x40000000u ? 0x40000000u : static_cast<uInt>(avail);
            }
            unsigned char *from = out->pos;
            if (deflate(&out->zs, Z_NO_FLUSH) != Z_OK) {
                pdfw_report(ctx, PDFW_REPORT_INTERNAL, "deflate failed");
                out->failed = 1;
                return;
            }
            out->pos = out->zs.next_out;
            stage_bytes(ctx, from);
        }
        in += slice;
        count -= slice;
    }
}

// Adds bytes to the held body; false when they do not fit (or no room for
// holding can be had: the body then goes through deflate as it comes).
bool hold_bytes(pdfw_context *ctx, const void *bytes, size_t count)
{
    pdfw_output *out = ctx->out;
    if (count > kHeldBody - out->held_count)
        return false;
    if (!out->held) {
        out->held = static_cast<unsigned char *>(pdfw_unzeroed_block(ctx, kHeldBody));
        if (!out->held)
            return false;
    }
    memcpy(out->held + out->held_count, bytes, count);
    out->held_count += count;
    return true;
}

// The body outgrew the hold: deflate takes what was held, and the rest as
// it comes (or, when no deflate state can be made, the output as it is).
void release_held(pdfw_context *ctx)
{
    pdfw_output *out = ctx->out;
    start_deflate(ctx);
    size_t count = out->held_count;
    out->held_count = 0;
    if (count > 0)
        pdfw_write(ctx, out->held, count);
}

// Keeps a small body and its Flate stream for the next body to repeat.
void keep_repeat(pdfw_context *ctx, const unsigned char *stream, size_t stream_count)
{
    pdfw_output *out = ctx->out;
    out->repeat_level = 0;
    if (!out->repeat_in)
        out->repeat_in = static_cast<unsigned char *>(pdfw_unzeroed_block(ctx, kHeldBody));
    if (!out->repeat_out)
        out->repeat_out = static_cast<unsigned char *>(pdfw_unzeroed_block(ctx, compressBound(kHeldBody)));
    if (!out->repeat_in || !out->repeat_out || stream_count > compressBound(kHeldBody))
        return;
    if (out->held_count > 0)
        memcpy(out->repeat_in, out->held, out->held_count);
    out->repeat_in_count = out->held_count;
    memcpy(out->repeat_out, stream, stream_count);
    out->repeat_out_count = stream_count;
    out->repeat_level = out->pending_level;
}

// Ends a body that stayed within the hold: its Flate stream is the last
// small body's when the bytes repeat it, else deflate's, made in one call.
void end_held_body(pdfw_context *ctx)
{
    pdfw_output *out = ctx->out;
    size_t count = out->held_count;
    if (out->repeat_level == out->pending_level && out->repeat_in_count == count &&
        (count == 0 || memcmp(out->repeat_in, out->held, count) == 0)) {
        out->held_count = 0;
        if (!reserve(ctx, out->repeat_out_count))
            return;
        unsigned char *from = out->pos;
        memcpy(from, out->repeat_out, out->repeat_out_count);
        out->pos += out->repeat_out_count;
        stage_bytes(ctx, from);
        return;
    }
    start_deflate(ctx);
    if (out->compressing != kStreamDeflate) {
        out->held_count = 0;  // no deflate state: the bytes as they are
        if (count > 0)
            pdfw_write(ctx, out->held, count);
        return;
    }
    size_t bound = compressBound(static_cast<uLong>(count));
    if (!reserve(ctx, bound)) {
        out->held_count = 0;
        return;
    }
    unsigned char *from = out->pos;
    out->zs.next_in = out->held;
    out->zs.avail_in = static_cast<uInt>(count);
    out->zs.next_out = from;
    out->zs.avail_out = static_cast<uInt>(bound);
    if (deflate(&out->zs, Z_FINISH) != Z_STREAM_END) {
        pdfw_report(ctx, PDFW_REPORT_INTERNAL, "deflate failed at stream end");
        out->failed = 1;
        out->held_count = 0;
        return;
    }
    out->pos = out->zs.next_out;
    keep_repeat(ctx, from, static_cast<size_t>(out->pos - from));
    out->held_count = 0;
    stage_bytes(ctx, from);
}

}  // namespace

int pdfw_write(pdfw_context *ctx, const void *bytes, size_t count)
{
    if (!pdfw_live(ctx) || !ctx->out || (count && !bytes))
        return 0;
    pdfw_output *out = ctx->out;
    if (out->compressing == kStreamDeflateHeld) {
        if (count == 0 || hold_bytes(ctx, bytes, count))
            return static_cast<int>(count);
        release_held(ctx);
    }
    if (out->compressing == kStreamNone) {
        put_bytes(ctx, bytes, count);
        return static_cast<int>(count);
    }
    if (out->compressing == kStreamPlainEncrypted) {
        if (!reserve(ctx, count))
            return 0;
        unsigned char *from = out->pos;
        memcpy(from, bytes, count);
        out->pos += count;
        stage_bytes(ctx, from);
        return static_cast<int>(count);
    }

    deflate_bytes(ctx, bytes, count);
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

void pdfw_begin_compression(pdfw_context *ctx, int object, int generation)
{
    if (!pdfw_live(ctx) || !ctx->out)
        return;
    pdfw_output *out = ctx->out;
    if (out->compressing != kStreamNone)
        pdfw_end_compression(ctx);
    open_stage(ctx, object + ctx->existing_count, generation);
    out->body_start = pdfw_tell(ctx);
    if (ctx->compression == 0) {
        // Not compressed; still encrypted when the document is.
        out->compressing = out->crypt ? kStreamPlainEncrypted : kStreamNone;
        return;
    }
    out->compressing = kStreamDeflateHeld;
    out->pending_level = ctx->compression;
    out->held_count = 0;
}

void pdfw_end_compression(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->out)
        return;
    pdfw_output *out = ctx->out;
    if (out->compressing == kStreamNone)
        return;
    if (out->compressing == kStreamDeflateHeld) {
        end_held_body(ctx);  // an empty body, too, is a whole Flate stream
    } else if (out->compressing == kStreamDeflate) {
        out->zs.next_in = nullptr;
        out->zs.avail_in = 0;
        for (;;) {
            if (!reserve(ctx, 128))
                break;
            out->zs.next_out = out->pos;
            size_t avail = static_cast<size_t>(out->end - out->pos);
            out->zs.avail_out = avail > 0x40000000u ? 0x40000000u : static_cast<uInt>(avail);
            unsigned char *from = out->pos;
            int rc = deflate(&out->zs, Z_FINISH);
            out->pos = out->zs.next_out;
            stage_bytes(ctx, from);
            if (rc == Z_STREAM_END)
                break;
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                pdfw_report(ctx, PDFW_REPORT_INTERNAL, "deflate failed at stream end");
                out->failed = 1;
                break;
            }
        }
        // The state is kept for the next stream (released with the output).
    }
    if (out->crypt && !out->crypt->body_bytes)
        finish_body(ctx);
    out->crypt = nullptr;
    out->compressing = kStreamNone;
}

void pdfw_write_encrypted_hex_len(pdfw_context *ctx, int object, int generation, const unsigned char *bytes,
                                  size_t count)
{
    if (!pdfw_live(ctx))
        return;
    auto hex = [](void *data, const unsigned char *result, size_t length) {
        pdfw_write_hex(static_cast<pdfw_context *>(data), result, length);
    };
    if (!pdfw_crypt_stage_of(ctx))
        pdfw_write_hex(ctx, bytes, count);
    else
        pdfw_encrypt_string(ctx, object + ctx->existing_count, generation, bytes, count, hex, ctx);
}

void pdfw_write_encrypted_hex(pdfw_context *ctx, int object, int generation, const char *text)
{
    if (!text)
        text = "";
    pdfw_write_encrypted_hex_len(ctx, object, generation, reinterpret_cast<const unsigned char *>(text), strlen(text));
}

size_t pdfw_utf16_size(const char *text)
{
    if (!text)
        return 0;
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    size_t n = 2;  // the byte-order mark
    while (t[n] != 0 || t[n + 1] != 0)
        n += 2;
    return n;
}

// A text given without its length is a zero-terminated byte string, even
// when it begins FE FF: nothing past its first zero belongs to the caller.
size_t pdfw_text_size(const char *text) { return text ? strlen(text) + 1 : 0; }

char *pdfw_strdup(pdfw_context *ctx, const char *text)
{
    if (!pdfw_live(ctx) || !text)
        return nullptr;
    size_t size = pdfw_text_size(text);
    char *copy = static_cast<char *>(pdfw_alloc(ctx, size + 1));
    if (!copy)
        return nullptr;
    memcpy(copy, text, size);
    copy[size] = 0;
    return copy;
}

void pdfw_write_literal_string(pdfw_context *ctx, const void *bytes, size_t count)
{
    if (!pdfw_live(ctx))
        return;
    format_literal(static_cast<const unsigned char *>(bytes), count,
                   [ctx](const void *part, size_t length) { pdfw_write(ctx, part, length); });
}

void pdfw_write_text_string(pdfw_context *ctx, const char *text)
{
    if (!text)
        text = "";
    pdfw_write_literal_string(ctx, text, strlen(text));
}

void pdfw_write_text_string_len(pdfw_context *ctx, const void *bytes, size_t count)
{
    pdfw_write_literal_string(ctx, bytes, count);
}

const char *pdfw_getenv(const char *name) { return name ? getenv(name) : nullptr; }

}  // extern "C"

void pdfw_write_hex(pdfw_context *ctx, const unsigned char *bytes, size_t count, bool lower)
{
    format_hex_digits(bytes, count, lower, [ctx](const void *part, size_t length) { pdfw_write(ctx, part, length); });
}

int pdfw_encrypt_string(pdfw_context *ctx, int object, int generation, const void *bytes, size_t count,
                        pdfw_bytes_sink sink, void *data)
{
    if (!pdfw_live(ctx) || !ctx->out || !sink || (count && !bytes))
        return 0;
    const pdfw_crypt_stage *stage = pdfw_crypt_stage_of(ctx);
    if (!stage) {
        pdfw_report(ctx, PDFW_REPORT_INTERNAL, "string to encrypt in a document that is not encrypted");
        return 0;
    }
    if (object <= 0) {
        pdfw_report(ctx, PDFW_REPORT_INTERNAL, "string to encrypt outside any object");
        return 0;
    }
    if (count > static_cast<size_t>(INT32_MAX) - 64) {
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "string too large to encrypt");
        return 0;
    }
    // A stage may add up to 32 bytes (AES: the initialisation vector and at
    // most one block of padding).
    size_t capacity = count + 32;
    unsigned char *buffer = static_cast<unsigned char *>(pdfw_alloc(ctx, capacity));
    if (!buffer)
        return 0;
    if (count)
        memcpy(buffer, bytes, count);
    ctx->out->object = object;
    ctx->out->generation = generation;
    size_t result = count;
    int done = stage->finish(ctx, object, generation, buffer, &result) && result <= capacity;
    if (done)
        sink(data, buffer, result);
    pdfw_secure_zero(buffer, capacity);
    pdfw_free(ctx, buffer);
    return done;
}

int pdfw_format_string(pdfw_context *ctx, int object, int generation, const void *bytes, size_t count,
                       pdfw_string_form form, pdfw_bytes_sink sink, void *data)
{
    if (!pdfw_live(ctx) || !sink || (count && !bytes))
        return -1;
    auto put = [sink, data](const void *part, size_t length) {
        sink(data, static_cast<const unsigned char *>(part), length);
    };
    if (!ctx->out || !pdfw_crypt_stage_of(ctx)) {
        format_string(static_cast<const unsigned char *>(bytes), count, form, false, put);
        return 0;
    }
    struct Target {
        pdfw_string_form form;
        pdfw_bytes_sink sink;
        void *data;
    } target = {form, sink, data};
    auto encrypted = [](void *data, const unsigned char *result, size_t length) {
        const Target *t = static_cast<const Target *>(data);
        format_string(result, length, t->form, true, [t](const void *part, size_t n) {
            t->sink(t->data, static_cast<const unsigned char *>(part), n);
        });
    };
    if (pdfw_encrypt_string(ctx, object, generation, bytes, count, encrypted, &target))
        return 1;
    // The string can be neither left out nor written in clear: the document
    // being written is lost (the failure is sticky, as a failed write is).
    ctx->out->failed = 1;
    return -1;
}

int pdfw_write_string(pdfw_context *ctx, int object, int generation, const void *bytes, size_t count,
                      pdfw_string_form form)
{
    if (!pdfw_live(ctx) || !ctx->out)
        return -1;
    auto write = [](void *data, const unsigned char *part, size_t length) {
        pdfw_write(static_cast<pdfw_context *>(data), part, length);
    };
    return pdfw_format_string(ctx, object, generation, bytes, count, form, write, ctx);
}

int pdfw_string_value(pdfw_context *ctx, const void *bytes, size_t count, pdfw_string_form form, pdfw_bytes_sink sink,
                      void *data)
{
    int object = 0, generation = 0;
    pdfw_current_object(ctx, &object, &generation);
    return pdfw_format_string(ctx, object, generation, bytes, count, form, sink, data);
}

int pdfw_insert_output(pdfw_context *ctx, int64_t offset, const void *bytes, size_t count)
{
    if (!pdfw_live(ctx) || !ctx->out || ctx->out->compressing != kStreamNone || (count && !bytes))
        return 0;
    pdfw_output *out = ctx->out;
    int64_t at = offset - out->flushed;
    if (at < 0 || at > static_cast<int64_t>(pending(out)) || !out->start)
        return 0;
    int64_t flushed = out->flushed;
    if (!reserve(ctx, count) || out->flushed != flushed)
        return 0;  // a flush on the way handed the place on
    size_t held = pending(out);
    unsigned char *where = out->start + at;
    memmove(where + count, where, held - static_cast<size_t>(at));
    memcpy(where, bytes, count);
    out->pos += count;
    return 1;
}

int pdfw_stream_body_empty(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->out)
        return 0;
    const pdfw_output *out = ctx->out;
    if (out->compressing == kStreamDeflateHeld)
        return out->held_count == 0;
    if (out->compressing == kStreamDeflate)
        return out->zs.total_in == 0;
    return pdfw_tell(ctx) == out->body_start;
}

void pdfw_end_discarded_body(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->out)
        return;
    pdfw_output *out = ctx->out;
    if (out->compressing == kStreamDeflateHeld) {
        out->held_count = 0;
        out->compressing = out->crypt ? kStreamPlainEncrypted : kStreamNone;
    }
    pdfw_end_compression(ctx);
}

int pdfw_cut_output(pdfw_context *ctx, int64_t offset)
{
    if (!pdfw_live(ctx) || !ctx->out || ctx->out->compressing != kStreamNone || !ctx->out->start)
        return 0;
    pdfw_output *out = ctx->out;
    int64_t at = offset - out->flushed;
    if (at < 0 || at > static_cast<int64_t>(pending(out)))
        return 0;
    out->pos = out->start + at;
    return 1;
}

int64_t pdfw_begin_line(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->out)
        return 0;
    pdfw_output *out = ctx->out;
    // Only updates: readers that repair a damaged file find objects by
    // their headers at the start of a line.
    if (ctx->existing_length > 0 && out->compressing == kStreamNone) {
        int last = out->pos > out->start ? out->pos[-1] : out->last_byte;
        if (last != '\n' && last != '\r')
            put_bytes(ctx, "\n", 1);
    }
    return pdfw_tell(ctx);
}
