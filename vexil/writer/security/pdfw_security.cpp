// Standard security handler: set-up of a document's encryption (O, U and the
// file key by the algorithms of ISO 32000-1, 7.6.3, revisions 2 to 4), the
// Encrypt dictionary, the per-object keys, and the output's encryption
// stages (RC4 and AES-128) through which strings and stream bodies pass.

#include <new>
#include <string.h>
#include <time.h>

#include "pdfw_crypto.h"
#include "pdfw_document.h"
#include "pdfw_info.h"
#include "pdfw_security_internal.h"

namespace {

// The password padding string (ISO 32000-1, 7.6.3.3, algorithm 2, step a).
const unsigned char kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                    0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                    0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Key length in bytes as used by the algorithms: 5..16, 16 when unset.
int key_bytes(const pdfw_security_state &s) { return s.key_length >= 5 && s.key_length <= 16 ? s.key_length : 16; }

// Bytes of a stored password: up to the first zero, at most 32.
size_t stored_length(const unsigned char password[32])
{
    size_t n = 0;
    while (n < 32 && password[n] != 0)
        ++n;
    return n;
}

// The first min(length, 32) bytes, then the padding string up to 32 bytes.
void pad_password(const unsigned char *password, size_t length, unsigned char out[32])
{
    if (length > 32)
        length = 32;
    if (length)
        memcpy(out, password, length);
    memcpy(out + length, kPadding, 32 - length);
}

void md5_of(const unsigned char *bytes, unsigned length, unsigned char digest[16])
{
    pdfw_md5_state md5;
    pdfw_md5_init(&md5);
    pdfw_md5_update(&md5, bytes, length);
    pdfw_md5_final(digest, &md5);
}

// Revisions 3 and 4: 50 more MD5 rounds, each over the first n bytes of
// the previous digest.
void rehash_50(unsigned char digest[16], int n)
{
    for (int i = 0; i < 50; ++i)
        md5_of(digest, static_cast<unsigned>(n), digest);
}

// RC4 over length bytes in place with an n-byte key.
void rc4_with(const unsigned char *key, int n, unsigned char *bytes, unsigned length)
{
    pdfw_rc4_state rc4;
    pdfw_rc4_init(&rc4, n, key);
    pdfw_rc4_process(&rc4, length, bytes, bytes);
    pdfw_secure_zero(&rc4, sizeof rc4);
}

// Revisions 3 and 4: 19 more RC4 passes, pass i with every key byte XOR i.
void rc4_19_passes(const unsigned char *key, int n, unsigned char *bytes, unsigned length)
{
    unsigned char pass_key[16];
    for (int i = 1; i <= 19; ++i) {
        for (int j = 0; j < n; ++j)
            pass_key[j] = static_cast<unsigned char>(key[j] ^ i);
        rc4_with(pass_key, n, bytes, length);
    }
    pdfw_secure_zero(pass_key, sizeof pass_key);
}

// No object of the document has been written yet.
bool nothing_written(const pdfw_context *ctx)
{
    for (int n = 1; n <= ctx->highest_object; ++n)
        if (ctx->offsets[n] > 0)
            return false;
    return true;
}

// MD5 of the file key, the object number's low three bytes and the
// generation's low two bytes (little-endian), with "sAlT" for AES.
void object_key_digest(const pdfw_context *ctx, int object, int generation, bool aes, unsigned char digest[16])
{
    const pdfw_security_state &s = ctx->security;
    int key_length = s.key_length > 0 && s.key_length <= 16 ? s.key_length : 16;
    unsigned char extra[9] = {static_cast<unsigned char>(object & 0xFF),
                              static_cast<unsigned char>((object >> 8) & 0xFF),
                              static_cast<unsigned char>((object >> 16) & 0xFF),
                              static_cast<unsigned char>(generation & 0xFF),
                              static_cast<unsigned char>((generation >> 8) & 0xFF),
                              's',
                              'A',
                              'l',
                              'T'};
    pdfw_md5_state md5;
    pdfw_md5_init(&md5);
    pdfw_md5_update(&md5, s.file_key, static_cast<unsigned>(key_length));
    pdfw_md5_update(&md5, extra, aes ? 9u : 5u);
    pdfw_md5_final(digest, &md5);
}

// Length of an object's RC4 key: the file key's length plus 5, at most 16.
int object_key_length(const pdfw_context *ctx)
{
    int n = ctx->security.key_length + 5;
    if (n > 16)
        n = 16;
    if (n < 1)
        n = 16;
    return n;
}

}  // namespace

extern "C" {

void pdfw_init_object_rc4(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->out)
        return;
    unsigned char digest[16];
    object_key_digest(ctx, ctx->out->object, ctx->out->generation, false, digest);
    pdfw_rc4_init(&ctx->out->crypt.rc4, object_key_length(ctx), digest);
    pdfw_secure_zero(digest, sizeof digest);
}

void pdfw_rc4_crypt(pdfw_context *ctx, const unsigned char *in, int length, unsigned char *out)
{
    if (!pdfw_live(ctx) || !ctx->out || length <= 0)
        return;
    pdfw_rc4_process(&ctx->out->crypt.rc4, static_cast<unsigned>(length), in, out);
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
    for (int i = PDFW_INFO_KEYWORDS; i <= PDFW_INFO_AUTHOR; ++i) {
        const unsigned char *bytes = nullptr;
        size_t count = 0;
        pdfw_info_value_bytes(ctx->info[i], &bytes, &count);  // counted UTF-16BE or byte string
        while (bytes && count > 0) {
            unsigned slice = count > 0x10000000u ? 0x10000000u : static_cast<unsigned>(count);
            pdfw_md5_update(&md5, bytes, slice);
            bytes += slice;
            count -= slice;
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

void pdfw_set_encryption(pdfw_context *ctx, int mode, int permissions, int key_length, const char *owner,
                         const char *user)
{
    if (!pdfw_live(ctx))
        return;
    if (mode == PDFW_ENCRYPT_NONE) {
        pdfw_clear_security(ctx);
        return;
    }
    // The keys depend on the file identifier made here, which a document
    // reset clears: the set-up belongs to an open document, before any
    // object that would have to be encrypted.
    if (!pdfw_check_scope(ctx, PDFW_SCOPE_DOCUMENT, "pdfw_set_encryption") || !ctx->offsets)
        return;
    if (!nothing_written(ctx)) {
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "encryption must be set up before the first object is written");
        return;
    }

    pdfw_security_state &s = ctx->security;
    int n = key_length == 5 ? 5 : 16;
    if (mode == PDFW_ENCRYPT_AES)
        n = 16;
    if (key_length != n)
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "key length %d bytes, %d used", key_length, n);

    // Encryption also stays on at compression level 0: the output layer
    // then stores stream bodies encrypted without compressing them.
    s.mode = mode;
    s.key_length = n;
    s.revision = 0;
    s.permissions = static_cast<int32_t>((static_cast<uint32_t>(permissions) & 0xFFFFFFFCu) | 0xFFFFF0C0u);
    memset(s.owner_password, 0, sizeof s.owner_password);
    memset(s.user_password, 0, sizeof s.user_password);
    if (owner)
        memcpy(s.owner_password, owner, strnlen(owner, 32));
    if (user)
        memcpy(s.user_password, user, strnlen(user, 32));
    // AES (the AESV2 crypt filter) needs version 1.6 of the file format.
    if (mode == PDFW_ENCRYPT_AES && ctx->existing_count == 0)
        pdfw_raise_version(ctx, 16);

    pdfw_make_document_id(ctx);
    pdfw_compute_owner_key(ctx);
    if (pdfw_security_revision(ctx) == 2)
        pdfw_compute_user_key_r2(ctx);
    else
        pdfw_compute_user_key_r3(ctx);
}

void pdfw_compute_owner_key(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_security_state &s = ctx->security;
    int n = key_bytes(s);
    bool r3 = pdfw_security_revision(ctx) >= 3;

    unsigned char padded[32];
    size_t owner_length = stored_length(s.owner_password);
    if (owner_length)
        pad_password(s.owner_password, owner_length, padded);
    else
        pad_password(s.user_password, stored_length(s.user_password), padded);
    unsigned char digest[16];
    md5_of(padded, 32, digest);
    if (r3)
        rehash_50(digest, n);

    unsigned char result[32];
    pad_password(s.user_password, stored_length(s.user_password), result);
    rc4_with(digest, n, result, 32);
    if (r3)
        rc4_19_passes(digest, n, result, 32);
    memcpy(s.O, result, 32);

    pdfw_secure_zero(padded, sizeof padded);
    pdfw_secure_zero(digest, sizeof digest);
    pdfw_secure_zero(result, sizeof result);
}

void pdfw_compute_file_key(pdfw_context *ctx, const char *user)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_security_state &s = ctx->security;
    int n = key_bytes(s);

    unsigned char padded[32];
    if (user)
        pad_password(reinterpret_cast<const unsigned char *>(user), strnlen(user, 32), padded);
    else
        pad_password(s.user_password, stored_length(s.user_password), padded);
    uint32_t p = static_cast<uint32_t>(s.permissions);
    unsigned char p_bytes[4] = {static_cast<unsigned char>(p & 0xFF), static_cast<unsigned char>((p >> 8) & 0xFF),
                                static_cast<unsigned char>((p >> 16) & 0xFF),
                                static_cast<unsigned char>((p >> 24) & 0xFF)};

    pdfw_md5_state md5;
    pdfw_md5_init(&md5);
    pdfw_md5_update(&md5, padded, 32);
    pdfw_md5_update(&md5, s.O, 32);
    pdfw_md5_update(&md5, p_bytes, 4);
    pdfw_md5_update(&md5, s.id, 16);
    unsigned char digest[16];
    pdfw_md5_final(digest, &md5);
    if (pdfw_security_revision(ctx) >= 3)
        rehash_50(digest, n);

    memset(s.file_key, 0, sizeof s.file_key);
    memcpy(s.file_key, digest, static_cast<size_t>(n));
    pdfw_secure_zero(padded, sizeof padded);
    pdfw_secure_zero(digest, sizeof digest);
}

void pdfw_compute_user_key_r2(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_security_state &s = ctx->security;
    pdfw_compute_file_key(ctx, nullptr);
    memcpy(s.U, kPadding, 32);
    rc4_with(s.file_key, key_bytes(s), s.U, 32);
}

void pdfw_compute_user_key_r3(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_security_state &s = ctx->security;
    int n = key_bytes(s);
    pdfw_compute_file_key(ctx, nullptr);

    pdfw_md5_state md5;
    pdfw_md5_init(&md5);
    pdfw_md5_update(&md5, kPadding, 32);
    pdfw_md5_update(&md5, s.id, 16);
    unsigned char digest[16];
    pdfw_md5_final(digest, &md5);
    rc4_with(s.file_key, n, digest, 16);
    rc4_19_passes(s.file_key, n, digest, 16);
    memset(s.U, 0, sizeof s.U);
    memcpy(s.U, digest, 16);
    pdfw_secure_zero(digest, sizeof digest);
}

}  // extern "C"

namespace {

// Allocates and begins the Encrypt object; false when nothing is to be written.
bool begin_encrypt_object(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->offsets || ctx->security.mode == PDFW_ENCRYPT_NONE)
        return false;
    int number = pdfw_alloc_object_number(ctx);
    if (number <= 0)
        return false;
    ctx->security.encrypt_object = number;
    pdfw_begin_object(ctx, number);
    return true;
}

// "/P", O and U, and the end of the object: the same in every mode.
void write_encrypt_tail(pdfw_context *ctx)
{
    const pdfw_security_state &s = ctx->security;
    pdfw_printf(ctx, "/P %d ", static_cast<int>(s.permissions));
    pdfw_puts(ctx, "/O<");
    pdfw_write_hex(ctx, s.O, 32);
    pdfw_puts(ctx, "> ");
    pdfw_puts(ctx, "/U<");
    pdfw_write_hex(ctx, s.U, 32);
    pdfw_puts(ctx, "> ");
    pdfw_puts(ctx, ">> ");
    pdfw_puts(ctx, "endobj ");
}

void security_final_objects(pdfw_context *ctx)
{
    if (ctx->security.mode != PDFW_ENCRYPT_NONE)
        pdfw_write_encrypt_dict(ctx);
}

void security_free_tables(pdfw_context *ctx)
{
    pdfw_clear_security(ctx);
    if (ctx->out)
        pdfw_secure_zero(&ctx->out->crypt.rc4, sizeof ctx->out->crypt.rc4);  // the last object's key stream state
}

}  // namespace

extern "C" {

void pdfw_write_encrypt_dict(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    if (ctx->security.mode == PDFW_ENCRYPT_AES) {
        pdfw_write_aes_encrypt_dict(ctx);
        return;
    }
    if (!begin_encrypt_object(ctx))
        return;
    pdfw_puts(ctx, " <<");
    pdfw_puts(ctx, "/Filter /Standard ");
    pdfw_puts(ctx, "/V 2 ");
    pdfw_printf(ctx, "/Length %d ", key_bytes(ctx->security) * 8);
    pdfw_printf(ctx, "/R %d ", pdfw_security_revision(ctx));
    write_encrypt_tail(ctx);
}

void pdfw_write_aes_encrypt_dict(pdfw_context *ctx)
{
    if (!begin_encrypt_object(ctx))
        return;
    pdfw_puts(ctx, " <<");
    pdfw_puts(ctx,
              "/Filter/Standard/Length 128/R 4/V 4/CF<</StdCF<</Length 16/AuthEvent/DocOpen/CFM/AESV2>>>>"
              "/StrF/StdCF/StmF/StdCF ");
    write_encrypt_tail(ctx);
}

}  // extern "C"

int pdfw_security_revision(const pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return 0;
    const pdfw_security_state &s = ctx->security;
    bool aes = s.mode == PDFW_ENCRYPT_AES;
    int n = key_bytes(s);
    if ((s.revision == 2 && !aes && n == 5) || (s.revision == 3 && !aes) || (s.revision == 4 && aes))
        return s.revision;
    if (aes)
        return 4;
    return n == 5 ? 2 : 3;
}

void pdfw_set_security_revision(pdfw_context *ctx, int revision)
{
    if (!pdfw_live(ctx) || ctx->security.mode == PDFW_ENCRYPT_NONE)
        return;
    // The keys change with the revision: objects already encrypted under
    // the old ones would no longer open.
    if (ctx->offsets && !nothing_written(ctx)) {
        pdfw_report(ctx, PDFW_REPORT_LIMIT,
                    "security handler revision %d: objects are already written; revision %d kept", revision,
                    pdfw_security_revision(ctx));
        return;
    }
    const bool aes = ctx->security.mode == PDFW_ENCRYPT_AES;
    const int n = key_bytes(ctx->security);
    const char *why = nullptr;
    if (revision == 2 && aes)
        why = "AES needs revision 4";
    else if (revision == 2 && n != 5)
        why = "revision 2 takes 40-bit keys only";
    else if (revision == 3 && aes)
        why = "AES needs revision 4";
    else if (revision == 4 && !aes)
        why = "revision 4 is made with AES only";
    ctx->security.revision = why ? 0 : revision;
    if (why)
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "security handler revision %d: %s; revision %d used", revision, why,
                    pdfw_security_revision(ctx));
    pdfw_compute_owner_key(ctx);
    if (pdfw_security_revision(ctx) == 2)
        pdfw_compute_user_key_r2(ctx);
    else
        pdfw_compute_user_key_r3(ctx);
}

void pdfw_clear_security(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_secure_zero(&ctx->security, sizeof ctx->security);
    ctx->security.mode = PDFW_ENCRYPT_NONE;
    ctx->security.permissions = -4;
}

namespace {

// The RC4 stage: a body is encrypted as it is produced with the object's
// key stream, kept in the output record; a string with a key stream of its own.
void rc4_begin_body(pdfw_context *ctx, int object, int generation)
{
    ctx->out->object = object;
    ctx->out->generation = generation;
    pdfw_init_object_rc4(ctx);
}

void rc4_body_bytes(pdfw_context *ctx, unsigned char *bytes, size_t count)
{
    // The output hands over what one write or one deflate step produced.
    while (count > 0) {
        int slice = count > 0x40000000u ? 0x40000000 : static_cast<int>(count);
        pdfw_rc4_crypt(ctx, bytes, slice, bytes);
        bytes += slice;
        count -= static_cast<size_t>(slice);
    }
}

int rc4_finish(pdfw_context *ctx, int object, int generation, unsigned char *buffer, size_t *count)
{
    if (*count > static_cast<size_t>(INT32_MAX))
        return 0;
    unsigned char digest[16];
    object_key_digest(ctx, object, generation, false, digest);
    pdfw_rc4_state rc4;
    pdfw_rc4_init(&rc4, object_key_length(ctx), digest);
    pdfw_rc4_process(&rc4, static_cast<unsigned>(*count), buffer, buffer);
    pdfw_secure_zero(&rc4, sizeof rc4);
    pdfw_secure_zero(digest, sizeof digest);
    return 1;
}

// The AES stage: a body is encrypted whole at its end; the result is the
// initialisation vector and the padded cipher text (up to 32 bytes more).
int aes_finish(pdfw_context *ctx, int object, int generation, unsigned char *buffer, size_t *count)
{
    if (*count > static_cast<size_t>(INT32_MAX) - 64)
        return 0;
    unsigned char *scratch = static_cast<unsigned char *>(pdfw_alloc(ctx, *count + 32));
    if (!scratch)
        return 0;
    int growth = 0;
    pdfw_aes_encrypt(ctx, static_cast<int>(*count), scratch, buffer, object, generation, &growth);
    pdfw_secure_zero(scratch, *count + 32);
    pdfw_free(ctx, scratch);
    *count += static_cast<size_t>(growth);
    return 1;
}

const pdfw_crypt_stage kRc4Stage = {"RC4", rc4_begin_body, rc4_body_bytes, rc4_finish};
const pdfw_crypt_stage kAesStage = {"AES", nullptr, nullptr, aes_finish};

// The stage of the handler by its mode: null while the document is not
// encrypted.  The output asks for it through the context (crypt_stage),
// installed when a document is reset.
const pdfw_crypt_stage *security_stage(const pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || ctx->security.mode == PDFW_ENCRYPT_NONE)
        return nullptr;
    return ctx->security.mode == PDFW_ENCRYPT_AES ? &kAesStage : &kRc4Stage;
}

void security_reset(pdfw_context *ctx) { ctx->crypt_stage = security_stage; }

}  // namespace

const pdfw_module pdfw_security_module = {"security",
                                          security_reset,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          security_final_objects,
                                          security_free_tables};
