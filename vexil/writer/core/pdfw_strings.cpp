// The writer's strings: the literal and hexadecimal forms of PDF strings,
// written to the output (through its crypt stage when the document is
// encrypted) or handed to a caller's sink, and the copies and sizes of
// texts.

#include <stdlib.h>
#include <string.h>

#include "pdfw_internal.h"

namespace {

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
    // The text with its zero, and one zero more: a copy read as UTF-16 ends
    // too.
    return pdfw_copy_text(ctx, text, pdfw_text_size(text));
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
    pdfw_output_incomplete(ctx);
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
