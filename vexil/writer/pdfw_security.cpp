// Standard security handler: per-object keys and the encryption of strings
// and stream bodies with RC4 or AES-128.

#include <new>
#include <string.h>
#include <time.h>

#include "pdfw_internal.h"

namespace {

// MD5 of the file key, the object number's low three bytes and the
// generation's low two bytes (little-endian), with "sAlT" for AES.
void object_key_digest(const pdfw_context *ctx, int object, int generation, bool aes, unsigned char digest[16])
{
    const pdfw_security_state &s = ctx->security;
    int key_length = s.key_length > 0 && s.key_length <= 16 ? s.key_length : 16;
    unsigned char extra[9] = {
        static_cast<unsigned char>(object & 0xFF),         static_cast<unsigned char>((object >> 8) & 0xFF),
        static_cast<unsigned char>((object >> 16) & 0xFF), static_cast<unsigned char>(generation & 0xFF),
        static_cast<unsigned char>((generation >> 8) & 0xFF), 's', 'A', 'l', 'T'};
    pdfw_md5_state md5;
    pdfw_md5_init(&md5);
    pdfw_md5_update(&md5, s.file_key, static_cast<unsigned>(key_length));
    pdfw_md5_update(&md5, extra, aes ? 9u : 5u);
    pdfw_md5_final(digest, &md5);
}

} // namespace

extern "C" {

void pdfw_init_object_rc4(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->out)
        return;
    unsigned char digest[16];
    object_key_digest(ctx, ctx->out->object, ctx->out->generation, false, digest);
    int n = ctx->security.key_length + 5;
    if (n > 16)
        n = 16;
    if (n < 1)
        n = 16;
    pdfw_rc4_init(&ctx->out->rc4, n, digest);
    pdfw_secure_zero(digest, sizeof digest);
}

void pdfw_rc4_crypt(pdfw_context *ctx, const unsigned char *in, int length, unsigned char *out)
{
    if (!pdfw_live(ctx) || !ctx->out || length <= 0)
        return;
    pdfw_rc4_process(&ctx->out->rc4, static_cast<unsigned>(length), in, out);
}

void pdfw_make_document_id(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    // The information texts (Keywords, Subject, Title, Creator, Author),
    // then fields that differ between documents and runs, and fresh random
    // bytes.  Never the raw context record: it holds the passwords.
    pdfw_md5_state md5;
    pdfw_md5_init(&md5);
    for (int i = 0; i < 5; ++i) {
        const char *text = ctx->info[i];
        if (text) {
            size_t size = pdfw_text_size(text);
            size_t bytes = size - (static_cast<unsigned char>(text[0]) == 0xFE && static_cast<unsigned char>(text[1]) == 0xFF ? 2 : 1);
            pdfw_md5_update(&md5, reinterpret_cast<const unsigned char *>(text), static_cast<unsigned>(bytes));
        }
    }
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct {
        int64_t seconds;
        int64_t nanoseconds;
        int64_t offset;
        int32_t highest;
        int32_t pages;
        int32_t mode;
        int32_t permissions;
        unsigned char random[16];
    } state;
    memset(&state, 0, sizeof state);
    state.seconds = static_cast<int64_t>(ts.tv_sec);
    state.nanoseconds = static_cast<int64_t>(ts.tv_nsec);
    state.offset = pdfw_tell(ctx);
    state.highest = ctx->highest_object;
    state.pages = ctx->page_count;
    state.mode = ctx->security.mode;
    state.permissions = ctx->security.permissions;
    pdfw_random_bytes(state.random, sizeof state.random);
    pdfw_md5_update(&md5, reinterpret_cast<const unsigned char *>(&state), sizeof state);
    pdfw_md5_final(ctx->security.id, &md5);
    ctx->security.id_made = 1;
}

int pdfw_make_aes_iv(unsigned char iv[16]) { return pdfw_random_bytes(iv, 16); }

void pdfw_aes_encrypt(pdfw_context *ctx, int length, unsigned char *scratch, unsigned char *buffer, int object,
                      int generation, int *growth)
{
    if (!pdfw_live(ctx) || length < 0 || !scratch || !buffer)
        return;
    unsigned char key[16];
    object_key_digest(ctx, object, generation, true, key);

    int padded = (length / 16 + 1) * 16;
    unsigned char iv[16];
    if (!pdfw_make_aes_iv(iv)) {
        pdfw_report(ctx, PDFW_REPORT_INTERNAL, "no random source for the initialisation vector");
        if (ctx->out)
            ctx->out->failed = 1;
    }
    memcpy(scratch, iv, 16);
    memcpy(scratch + 16, buffer, static_cast<size_t>(length));
    memset(scratch + 16 + length, padded - length, static_cast<size_t>(padded - length));

    AesCipher *cipher = new (std::nothrow) AesCipher();
    if (!cipher) {
        pdfw_report(ctx, PDFW_REPORT_MEMORY, "out of memory");
        return;
    }
    cipher->makeKey(key, iv, 16, 16);
    memcpy(buffer, iv, 16);
    cipher->encrypt(scratch + 16, buffer + 16, static_cast<unsigned>(padded), AesCipher::MODE_CBC);
    delete cipher;
    pdfw_secure_zero(key, sizeof key);
    if (growth)
        *growth += padded - length + 16;
}

} // extern "C"
