// The output's crypt stage (pdfw_output.h): the security handler's cipher
// for the open stream body, working in place on the bytes the stages above
// have put in the buffer, and the strings of an encrypted document, which
// pass the same cipher.

#include <string.h>

#include "pdfw_internal.h"

void pdfw_crypt_open(pdfw_context *ctx, int object, int generation)
{
    pdfw_output *out = ctx->out;
    out->crypt.stage = pdfw_crypt_stage_of(ctx);
    if (!out->crypt.stage)
        return;
    out->object = object;
    out->generation = generation;
    if (out->crypt.stage->begin_body)
        out->crypt.stage->begin_body(ctx, object, generation);
}

void pdfw_crypt_produced(pdfw_context *ctx, unsigned char *from)
{
    pdfw_output *out = ctx->out;
    const pdfw_crypt_stage *stage = out->crypt.stage;
    if (stage && stage->body_bytes && out->buffer.pos > from)
        stage->body_bytes(ctx, from, static_cast<size_t>(out->buffer.pos - from));
}

bool pdfw_crypt_write(pdfw_context *ctx, const void *bytes, size_t count)
{
    if (!pdfw_buffer_reserve(ctx, count))
        return false;
    pdfw_output_buffer &b = ctx->out->buffer;
    unsigned char *from = b.pos;
    memcpy(from, bytes, count);
    b.pos += count;
    pdfw_crypt_produced(ctx, from);
    return true;
}

namespace {

// A stage that encrypts a body whole: replaces the body [body_start, pos)
// of the open stream by its cipher text (for AES the initialisation vector
// and the padded cipher text).
void encrypt_whole_body(pdfw_context *ctx)
{
    pdfw_output *out = ctx->out;
    int64_t offset = out->body_start - out->buffer.flushed;
    if (offset < 0 || offset > static_cast<int64_t>(pdfw_buffer_pending(out))) {
        pdfw_report(ctx, PDFW_REPORT_INTERNAL, "stream body no longer buffered");
        return;
    }
    size_t body_offset = static_cast<size_t>(offset);
    size_t length = pdfw_buffer_pending(out) - body_offset;
    if (length > static_cast<size_t>(INT32_MAX) - 64) {
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "stream body too large to encrypt");
        out->failed = 1;
        return;
    }
    if (!pdfw_buffer_reserve(ctx, 32))
        return;
    // Reserving may move the buffer: take the body's address only now.
    size_t count = length;
    if (!out->crypt.stage->finish(ctx, out->object, out->generation, out->buffer.start + body_offset, &count)) {
        out->failed = 1;
        return;
    }
    if (count >= length && count <= length + 32)
        out->buffer.pos += count - length;
}

}  // namespace

void pdfw_crypt_finish(pdfw_context *ctx)
{
    pdfw_output *out = ctx->out;
    if (out->crypt.stage && !out->crypt.stage->body_bytes)
        encrypt_whole_body(ctx);
    out->crypt.stage = nullptr;
}

void pdfw_crypt_reset(pdfw_context *ctx) { ctx->out->crypt.stage = nullptr; }

void pdfw_crypt_free(pdfw_context *ctx)
{
    ctx->out->crypt.stage = nullptr;
    pdfw_secure_zero(&ctx->out->crypt.rc4, sizeof ctx->out->crypt.rc4);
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

extern "C" {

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

}  // extern "C"
