// Document information (the Info dictionary with its texts, custom keys and
// dates) and the document-wide page transition and display duration.

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "pdfw_scanner.h"
#include "pdfw_modules.h"
#include "pdfw_info_internal.h"

namespace {

// Counted UTF-16BE values are limited so that their count always holds a
// zero byte; a stored byte string never has one among its first four bytes
// unless it is shorter than four bytes, and then it is padded with zeros.
constexpr size_t kCountedLimit = size_t(1) << 24;
constexpr size_t kStoredMinimum = 6;

// Bytes of a text string without its terminator (dates and other texts
// taken without their length are byte strings).
size_t text_length(const char *text) { return pdfw_text_size(text) - 1; }

// Unicode values of the PDFDocEncoding bytes that differ from Latin-1.
uint16_t pdfdoc_unicode(unsigned char b)
{
    static const uint16_t low[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
    static const uint16_t high[33] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039,
                                      0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A,
                                      0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160, 0x0178, 0x017D, 0x0131,
                                      0x0142, 0x0153, 0x0161, 0x017E, 0x009F, 0x20AC};
    if (b >= 0x18 && b <= 0x1F)
        return low[b - 0x18];
    if (b >= 0x80 && b <= 0xA0)
        return high[b - 0x80];
    return b;
}

}  // namespace

// A stored copy of a text string: UTF-16BE in its counted form (a 32-bit
// byte count, the bytes FE FF first, two zero bytes), a byte string as it
// is (at least kStoredMinimum bytes, zero-filled).  Text given with its
// length is UTF-16BE when it begins FE FF (an odd last byte and zero code
// units are dropped); a byte string ends at its first zero.  A byte string
// that begins FE FF would be taken for UTF-16BE by every reader: its
// characters are stored as UTF-16BE instead.
char *pdfw_store_text(pdfw_context *ctx, const void *text, size_t count, int counted)
{
    const unsigned char *t = static_cast<const unsigned char *>(text);
    bool feff = count >= 2 && t[0] == 0xFE && t[1] == 0xFF;
    if (!counted || !feff) {
        const void *zero = memchr(t, 0, count);
        if (zero)
            count = static_cast<size_t>(static_cast<const unsigned char *>(zero) - t);
    }
    if (!feff) {
        char *copy = static_cast<char *>(pdfw_zalloc(ctx, count + 1 < kStoredMinimum ? kStoredMinimum : count + 1));
        if (copy && count)
            memcpy(copy, t, count);
        return copy;
    }
    size_t units = counted ? count / 2 - 1 : count;  // after the byte-order mark
    if (units >= kCountedLimit / 2 - 1) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "text too long");
        return nullptr;
    }
    unsigned char *copy = static_cast<unsigned char *>(pdfw_zalloc(ctx, 4 + 2 + 2 * units + 2));
    if (!copy)
        return nullptr;
    unsigned char *out = copy + 4;
    *out++ = 0xFE;
    *out++ = 0xFF;
    for (size_t i = 0; i < units; ++i) {
        uint16_t u = counted ? static_cast<uint16_t>(t[2 + 2 * i] << 8 | t[3 + 2 * i]) : pdfdoc_unicode(t[i]);
        if (u == 0)
            continue;
        *out++ = static_cast<unsigned char>(u >> 8);
        *out++ = static_cast<unsigned char>(u & 0xFF);
    }
    uint32_t n = static_cast<uint32_t>(out - (copy + 4));
    memcpy(copy, &n, 4);
    return reinterpret_cast<char *>(copy);
}

namespace {

void replace_text(pdfw_context *ctx, char **field, char *text)
{
    pdfw_free(ctx, *field);
    *field = text;
}

bool document_open(pdfw_context *ctx, const char *function)
{
    pdfw_check_scope(ctx, PDFW_SCOPE_DOCUMENT | PDFW_SCOPE_PAGE | PDFW_SCOPE_PATH, function);
    return ctx->offsets != nullptr;  // texts set outside a document would be dropped at its reset
}

bool encrypting(const pdfw_context *ctx) { return ctx->security.mode != PDFW_ENCRYPT_NONE; }

// The body of a PDF name: bytes outside 33..126 and the delimiters
// "()<>[]{}/%#" as "#" and two upper-case hexadecimal digits.
void write_name_body(pdfw_context *ctx, const unsigned char *bytes, size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < count; ++i) {
        unsigned char c = bytes[i];
        if (c < 33 || c > 126 || strchr("()<>[]{}/%#", c)) {
            char escape[3] = {'#', digits[c >> 4], digits[c & 15]};
            pdfw_write(ctx, escape, 3);
        } else {
            pdfw_write(ctx, &c, 1);
        }
    }
}

void write_custom_key(pdfw_context *ctx, const pdfw_info_key *item)
{
    pdfw_puts(ctx, "/");
    write_name_body(ctx, reinterpret_cast<const unsigned char *>(item->key), strlen(item->key));
    pdfw_puts(ctx, " ");
    const unsigned char *bytes = nullptr;
    size_t length = 0;
    pdfw_info_value_bytes(item->value, &bytes, &length);
    bool utf16 = bytes != reinterpret_cast<const unsigned char *>(item->value);
    bool in_clear = !encrypting(ctx);
    if (strcmp(item->key, "Trapped") == 0) {
        pdfw_puts(ctx, "/");
        write_name_body(ctx, bytes, length);
    } else {
        // Strings of an encrypted document are encrypted, custom values included.
        pdfw_write_string(ctx, ctx->info_written, 0, bytes, length, PDFW_STRING_TEXT);
    }
    pdfw_puts(ctx, "\r");
    // The identifier of a file in clear digests its information texts, each
    // with its terminator.
    if (in_clear)
        pdfw_digest_update(ctx, bytes, length + (utf16 ? 2 : 1));
}

// Everything after the object header, up to "endobj ".
void write_info_body(pdfw_context *ctx)
{
    pdfw_puts(ctx, " <<");
    pdfw_write_info_entry(ctx, "/Title ", ctx->info[PDFW_INFO_TITLE]);
    pdfw_write_info_entry(ctx, "/Author ", ctx->info[PDFW_INFO_AUTHOR]);
    pdfw_write_info_entry(ctx, "/Subject ", ctx->info[PDFW_INFO_SUBJECT]);
    pdfw_write_info_entry(ctx, "/Keywords ", ctx->info[PDFW_INFO_KEYWORDS]);
    pdfw_write_info_entry(ctx, "/Creator ", ctx->info[PDFW_INFO_CREATOR]);
    if (ctx->info[PDFW_INFO_PRODUCER]) {
        pdfw_write_info_entry(ctx, "/Producer ", ctx->info[PDFW_INFO_PRODUCER]);
    } else {
        static const char producer[] = PDFW_DEFAULT_PRODUCER "\0\0\0\0\0";  // readable as a stored value
        pdfw_write_info_entry(ctx, "/Producer ", producer);
    }
    for (const pdfw_info_key *item = ctx->custom_info; item; item = item->next)
        write_custom_key(ctx, item);
    pdfw_write_info_date(ctx, ctx->creation_date, 0);
    pdfw_write_info_date(ctx, nullptr, 1);
    pdfw_puts(ctx, ">> ");
    pdfw_puts(ctx, "endobj ");
}

// Seconds east of UTC of a local time, from the broken-down local and UTC
// forms of the same instant.
long civil_seconds(const struct tm &t)
{
    // Days from 1970-01-01 of a proleptic Gregorian date.
    long y = t.tm_year + 1900L - (t.tm_mon < 2 ? 1 : 0);
    long m = t.tm_mon + 1;
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + t.tm_mday - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long days = era * 146097 + doe - 719468;
    return days * 86400 + t.tm_hour * 3600L + t.tm_min * 60L + t.tm_sec;
}

void reset_module(pdfw_context *ctx)
{
    pdfw_reset_info(ctx);
    pdfw_reset_transition(ctx);
}

// A custom key's value, given with its length (counted) or as a
// zero-terminated byte string.
void set_custom(pdfw_context *ctx, const char *key, const void *value, size_t count, int counted)
{
    if (!pdfw_live(ctx))
        return;
    static const char *const reserved[] = {"Title",   "Author",   "Subject",      "Keywords",
                                           "Creator", "Producer", "CreationDate", "ModDate"};
    if (!key || !*key || !value) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "information key");
        return;
    }
    for (const char *name : reserved)
        if (strcmp(key, name) == 0) {
            pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "%s", key);  // one entry per key
            return;
        }
    if (!document_open(ctx, "pdfw_set_info_custom"))
        return;
    char *copy = pdfw_store_text(ctx, value, count, counted);
    if (!copy)
        return;
    pdfw_info_key **link = &ctx->custom_info;
    for (; *link; link = &(*link)->next)
        if (strcmp((*link)->key, key) == 0) {
            replace_text(ctx, &(*link)->value, copy);
            return;
        }
    pdfw_info_key *item = static_cast<pdfw_info_key *>(pdfw_zalloc(ctx, sizeof(pdfw_info_key)));
    char *key_copy = pdfw_strdup(ctx, key);
    if (!item || !key_copy) {
        pdfw_free(ctx, item);
        pdfw_free(ctx, key_copy);
        pdfw_free(ctx, copy);
        return;
    }
    item->key = key_copy;
    item->value = copy;
    *link = item;
}

}  // namespace

const pdfw_module pdfw_info_module = {
    "info",
    reset_module,  // reset
    nullptr,  // page_begin
    nullptr,  // page_end
    nullptr,  // page_entries (the core writes /Dur and /Trans)
    nullptr,  // page_objects
    nullptr,  // page_resources
    nullptr,  // page_done
    pdfw_write_info,  // close_objects
    nullptr,  // catalog_entries
    nullptr,  // after_catalog
    nullptr,  // final_objects
    pdfw_free_info,  // free_tables
};

extern "C" {

void pdfw_format_info_date(char *target)
{
    time_t now = time(nullptr);
    struct tm local;
    memset(&local, 0, sizeof local);
    long offset = 0;
#if defined(_WIN32)
    struct tm utc;
    _tzset();
    localtime_s(&local, &now);
    gmtime_s(&utc, &now);
    offset = civil_seconds(local) - civil_seconds(utc);
#else
    tzset();
    localtime_r(&now, &local);
#  if defined(__GLIBC__) || defined(__APPLE__) || defined(__FreeBSD__) || defined(__NetBSD__) ||                       \
      defined(__OpenBSD__) || defined(__linux__)
    offset = local.tm_gmtoff;
    (void)civil_seconds;
#  else
    struct tm utc;
    gmtime_r(&now, &utc);
    offset = civil_seconds(local) - civil_seconds(utc);
#  endif
#endif
    int length = snprintf(target, 32, "D:%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                          local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    if (length < 0 || length > 24)
        length = 24;  // a year beyond 9999 is cut, the zone still fits
    char *zone = target + length;
    if (offset > 86399 || offset < -86399)
        offset = 0;
    long minutes = (offset < 0 ? -offset : offset) / 60;
    if (minutes == 0)
        snprintf(zone, 8, "Z");
    else
        snprintf(zone, 8, "%c%02ld'%02ld'", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

void pdfw_set_info(pdfw_context *ctx, int which, const char *text)
{
    if (!pdfw_live(ctx))
        return;
    if (which < 0 || which > 5) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "%d information text", which);
        return;
    }
    if (!document_open(ctx, "pdfw_set_info"))
        return;
    char *copy = nullptr;
    if (text && !(copy = pdfw_store_text(ctx, text, strlen(text), 0)))
        return;
    replace_text(ctx, &ctx->info[which], copy);
}

void pdfw_set_info_len(pdfw_context *ctx, int which, const void *text, size_t count)
{
    if (!pdfw_live(ctx))
        return;
    if (which < 0 || which > 5) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "%d information text", which);
        return;
    }
    if (!document_open(ctx, "pdfw_set_info_len"))
        return;
    char *copy = nullptr;
    if (text && !(copy = pdfw_store_text(ctx, text, count, 1)))
        return;
    replace_text(ctx, &ctx->info[which], copy);
}

void pdfw_set_info_custom(pdfw_context *ctx, const char *key, const char *value)
{
    set_custom(ctx, key, value, value ? strlen(value) : 0, 0);
}

void pdfw_set_info_custom_len(pdfw_context *ctx, const char *key, const void *value, size_t count)
{
    set_custom(ctx, key, value, count, 1);
}

void pdfw_set_info_date(pdfw_context *ctx, int which, const char *text)
{
    if (!pdfw_live(ctx))
        return;
    if (which != 0 && which != 1) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "%d date", which);
        return;
    }
    if (!document_open(ctx, "pdfw_set_info_date"))
        return;
    char *copy = text ? pdfw_strdup(ctx, text) : nullptr;
    if (text && !copy)
        return;
    replace_text(ctx, which == 0 ? &ctx->creation_date : &ctx->mod_date, copy);
}

void pdfw_set_info_trapped(pdfw_context *ctx, const char *text)
{
    if (!pdfw_live(ctx) || !document_open(ctx, "pdfw_set_info_trapped"))
        return;
    char *copy = text ? pdfw_strdup(ctx, text) : nullptr;
    if (text && !copy)
        return;
    replace_text(ctx, &ctx->trapped, copy);
}

void pdfw_reset_info(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    // Texts left over from an earlier document were freed at its close; any
    // still held are released here rather than dropped.
    pdfw_free_info(ctx);
    ctx->info_object = 0;
    ctx->info_written = 0;
}

void pdfw_free_info(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    for (char *&text : ctx->info)
        replace_text(ctx, &text, nullptr);
    replace_text(ctx, &ctx->creation_date, nullptr);
    replace_text(ctx, &ctx->mod_date, nullptr);
    replace_text(ctx, &ctx->trapped, nullptr);
    pdfw_info_key *item = ctx->custom_info;
    while (item) {
        pdfw_info_key *next = item->next;
        pdfw_free(ctx, item->key);
        pdfw_free(ctx, item->value);
        pdfw_free(ctx, item);
        item = next;
    }
    ctx->custom_info = nullptr;
}

void pdfw_write_info(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->offsets)
        return;
    int number = pdfw_begin_object(ctx, ctx->info_object);
    if (number == 0 && ctx->info_object != 0)
        number = pdfw_begin_object(ctx, 0);
    if (number == 0)
        return;
    ctx->info_object = number;
    ctx->info_written = number + ctx->existing_count;
    write_info_body(ctx);
}

void pdfw_write_info_update(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->offsets)
        return;
    if (ctx->existing_info > 0) {
        // The prior Info object is written anew under its own generation.
        pdfw_printf(ctx, "%ld %d obj ", static_cast<long>(ctx->existing_info),
                    pdfw_existing_generation(ctx, ctx->existing_info));
        ctx->info_object = ctx->existing_info;
    } else {
        int number = pdfw_begin_object(ctx, 0);
        if (number == 0)
            return;
        ctx->info_object = number + ctx->existing_count;
        ctx->existing_info = ctx->info_object;
    }
    ctx->info_written = ctx->info_object;
    write_info_body(ctx);
}

void pdfw_write_info_entry(pdfw_context *ctx, const char *key, const char *value)
{
    if (!pdfw_live(ctx) || !value)
        return;
    pdfw_puts(ctx, key ? key : "");
    const unsigned char *bytes = nullptr;
    size_t count = 0;
    // The identifier of a file in clear digests its information texts.
    if (pdfw_counted_info_value(value, &bytes, &count)) {
        if (pdfw_write_string(ctx, ctx->info_written, 0, bytes, count, PDFW_STRING_HEX_LOWER) == 0)
            pdfw_digest_update(ctx, bytes, count);
    } else {
        size_t length = strlen(value);
        if (pdfw_write_string(ctx, ctx->info_written, 0, value, length, PDFW_STRING_TEXT) == 0)
            pdfw_digest_update(ctx, value, length + 1);
    }
    pdfw_puts(ctx, " ");
}

void pdfw_write_info_date(pdfw_context *ctx, const char *text, int which)
{
    if (!pdfw_live(ctx))
        return;
    const char *key = which == 0 ? "/CreationDate" : "/ModDate";
    char now[32];
    if (!text) {
        pdfw_format_info_date(now);
        text = now;
    }
    pdfw_puts(ctx, key);
    pdfw_puts(ctx, " ");
    pdfw_write_string(ctx, ctx->info_written, 0, text, text_length(text), PDFW_STRING_TEXT);
    pdfw_puts(ctx, " ");
}

void pdfw_reset_transition(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    ctx->transition = 0;
    ctx->duration = 0;
}

void pdfw_set_duration(pdfw_context *ctx, float seconds)
{
    if (!pdfw_live(ctx))
        return;
    ctx->duration = seconds;
}

}  // extern "C"
