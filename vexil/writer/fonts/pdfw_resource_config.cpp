// PDF name bodies, the resource configuration (categories, the resource
// file) and encoding files.

#include "pdfw_metrics.h"

#include <limits.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>

#include "pdfw_internal.h"
#include "platform/system/hex_digit.h"

using platform::system::HexDigitValue;

namespace {

// Bytes outside the printable range 33 to 126, the PDF delimiters and '#' itself must be written
// as "#" and two hex digits; a space (32), for example, becomes "#20".
bool name_needs_escape(unsigned char c) { return c < 33 || c > 126 || strchr("()<>[]{}/%#", c) != nullptr; }

// The four accepted categories.
const char *const kCategories[] = {"FontOutline", "FontAFM", "FontPFM", "Encoding"};

// The comparison is exact and case-sensitive, so "fontafm" is not accepted.
bool accepted_category(const char *name)
{
    for (const char *c : kCategories)
        if (strcmp(c, name) == 0)
            return true;
    return false;
}

// Searches the configuration; *category_found tells whether the category
// exists.
const char *search(pdfw_context *ctx, const char *category, const char *key, bool *category_found)
{
    *category_found = false;
    // Only the first category with a matching name is searched; pdfw_add_resource keeps one
    // category per name, so later ones do not occur through it.
    for (pdfw_resource_category *c = ctx->resource_categories; c; c = c->next) {
        if (strcmp(c->name, category) != 0)
            continue;
        *category_found = true;
        for (pdfw_resource_entry *e = c->entries; e; e = e->next)
            if (strcmp(e->key, key) == 0)
                return e->value;
        return nullptr;
    }
    return nullptr;
}

// Reads one physical line: up to PDFW_RESOURCE_LINE_MAX bytes are kept, the
// rest of a longer line is dropped; the line end is not kept.  False at the
// end of the file with nothing read.
bool read_physical_line(FILE *file, char (&line)[PDFW_RESOURCE_LINE_MAX + 1])
{
    // Bytes past the limit are still consumed, so the next call starts on the next line. An empty
    // line (just a newline) gives true with an empty text, and a last line without a newline is
    // still returned; false comes only when the very first read hits the end.
    size_t n = 0;
    int c = getc(file);
    if (c == EOF) {
        line[0] = 0;
        return false;
    }
    for (; c != EOF && c != '\n'; c = getc(file))
        if (n < PDFW_RESOURCE_LINE_MAX)
            line[n++] = static_cast<char>(c);
    line[n] = 0;
    return true;
}

// A growing text of a logical line.
struct LineText {
    // Heap buffer that the caller owns once it is returned; null with capacity 0 until the first
    // append.
    char *data = nullptr;
    size_t length = 0;
    size_t capacity = 0;
};

bool append(pdfw_context *ctx, LineText &text, const char *part, size_t length)
{
    // The capacity starts at 256 and doubles, with one byte kept for the terminator: at length
    // 250, appending 10 needs 261, so the buffer grows to 512. On a failed grow, text is left as
    // it was.
    if (text.length + length + 1 > text.capacity) {
        size_t wanted = text.capacity ? text.capacity : 256;
        while (wanted < text.length + length + 1)
            wanted *= 2;
        char *grown = static_cast<char *>(pdfw_realloc(ctx, text.data, wanted));
        if (!grown)
            return false;
        text.data = grown;
        text.capacity = wanted;
    }
    memcpy(text.data + text.length, part, length);
    text.length += length;
    text.data[text.length] = 0;
    return true;
}

// Position of the first "=" not preceded by a backslash, or null.
char *entry_split(char *line)
{
    // In "a\=b=c" the split is at the second '='. The backslash stays in the key text.
    for (char *p = line; *p; ++p)
        if (*p == '=' && (p == line || p[-1] != '\\'))
            return p;
    return nullptr;
}

// Reads a number as "%x" (hex) or "%d" (decimal, optional sign) would, with
// the value clamped to the long range of 32 bits; false when no digit.
bool scan_number(const char *&p, bool hex, long *value)
{
    // Blanks are skipped as scanf does, and p moves only on success. A "0x" prefix is consumed
    // only when a hex digit follows it, so "0xZ" reads as the single digit 0.
    const char *q = p;
    bool negative = false;
    while (*q == ' ' || *q == '\t' || *q == '\r' || *q == '\n' || *q == '\f' || *q == '\v')
        ++q;
    if (*q == '+' || *q == '-') {
        negative = *q == '-';
        ++q;
    }
    if (hex && q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) {
        const char *r = q + 2;
        if (HexDigitValue(*r) >= 0)
            q = r;
    }
    long long v = 0;
    int digits = 0;
    for (;; ++q) {
        const int d = hex ? HexDigitValue(*q) : (*q >= '0' && *q <= '9' ? *q - '0' : -1);
        if (d < 0)
            break;
        ++digits;
        // Once v reaches 2^40, later digits are consumed but ignored, which keeps the long long
        // from overflowing. The result is then clamped, so "99999999999" gives 2147483647.
        if (v < (1LL << 40))
            v = v * (hex ? 16 : 10) + d;
    }
    if (!digits)
        return false;
    if (v > INT32_MAX)
        v = INT32_MAX;
    *value = static_cast<long>(negative ? -v : v);
    p = q;
    return true;
}

// Literal text in a scan, after blanks when skip_blanks (as a blank before it
// in a scanf format); false when it does not match.
bool scan_literal(const char *&p, const char *literal, bool skip_blanks)
{
    // p moves past the literal only on a match; on failure it is unchanged.
    const char *q = p;
    while (skip_blanks && (*q == ' ' || *q == '\t' || *q == '\r' || *q == '\n' || *q == '\f' || *q == '\v'))
        ++q;
    size_t n = strlen(literal);
    if (strncmp(q, literal, n) != 0)
        return false;
    p = q + n;
    return true;
}

// The code after the first value of an encoding line: "0x%x" or "%d".
bool scan_code(const char *p, long *code)
{
    // The hex form is tried first, then decimal from the original position. Text after the number
    // is not checked.
    const char *q = p;
    if (scan_literal(q, "0x", true) && scan_number(q, true, code))
        return true;
    q = p;
    return scan_number(q, false, code);
}

// Unicode form: "0x%x 0x%x" or "0x%x %d".
bool scan_unicode_line(const char *line, long *value, long *code)
{
    // The "0x" must be at the very start of the line, with no blanks before it.
    const char *p = line;
    if (!scan_literal(p, "0x", false) || !scan_number(p, true, value))
        return false;
    return scan_code(p, code);
}

// Glyph-name form: "%s 0x%x" or "%s %d" with a name of at most
// PDFW_ENCODING_GLYPH_MAX bytes.
bool scan_glyph_line(const char *line, char (&name)[PDFW_ENCODING_GLYPH_MAX + 1], long *code)
{
    // The name is the first word of the line. A name longer than the limit is rejected rather than
    // cut short, and the buffer is written only when the name fits.
    const char *p = line;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || *p == '\v')
        ++p;
    size_t n = 0;
    while (p[n] && !(p[n] == ' ' || p[n] == '\t' || p[n] == '\r' || p[n] == '\n' || p[n] == '\f' || p[n] == '\v'))
        ++n;
    if (n == 0 || n > PDFW_ENCODING_GLYPH_MAX)
        return false;
    memcpy(name, p, n);
    name[n] = 0;
    return scan_code(p + n, code);
}

// Accepts a partly built encoding: each field may still be null, and a null encoding is ignored.
void free_loaded_encoding(pdfw_context *ctx, pdfw_encoding *e)
{
    if (!e)
        return;
    pdfw_free(ctx, const_cast<char *>(e->name));
    pdfw_free(ctx, const_cast<uint16_t *>(e->unicode));
    for (const char *glyph : e->glyph_names)
        pdfw_free(ctx, const_cast<char *>(glyph));
    pdfw_free(ctx, e);
}

// Replaces the glyph name of a code; false when out of memory.
bool set_glyph(pdfw_context *ctx, pdfw_encoding *e, long code, const char *glyph)
{
    // The copy is made before the old name is freed, so a failed copy leaves the old name in
    // place. A null glyph clears the slot. The caller must keep code within 0..255.
    char *copy = nullptr;
    if (glyph) {
        copy = pdfw_copy_text(ctx, glyph);
        if (!copy)
            return false;
    }
    pdfw_free(ctx, const_cast<char *>(e->glyph_names[code]));
    e->glyph_names[code] = copy;
    return true;
}

// Reads the categories and entries after the header of the resource file.
void read_resource_body(pdfw_context *ctx, FILE *file)
{
    // A line starting with '/' becomes the prefix for the categories after it. Any other line
    // names a category, whose entries run until a line starting with '.'. "key=value" stores the
    // value under the prefix; with a prefix "/fonts", "Times=t.pfb" stores "fonts/t.pfb".
    // "key==value" stores the value without the prefix. Lines without '=' are skipped.
    char *prefix = nullptr;
    char *line;
    while ((line = pdfw_read_resource_line(ctx, file)) != nullptr) {
        if (line[0] == '/') {
            pdfw_free(ctx, prefix);
            prefix = line;
            continue;
        }
        char *category = line;
        char *entry;
        while ((entry = pdfw_read_resource_line(ctx, file)) != nullptr) {
            if (entry[0] == '.') {
                pdfw_free(ctx, entry);
                break;
            }
            char *split = entry_split(entry);
            if (split) {
                *split = 0;
                const char *value = split + 1;
                if (*value == '=')
                    pdfw_add_resource(ctx, category, entry, value + 1, nullptr);
                else
                    pdfw_add_resource(ctx, category, entry, value, prefix);
            }
            pdfw_free(ctx, entry);
        }
        pdfw_free(ctx, category);
        // entry is null when the inner loop ran out of lines, so no further category can follow.
        if (!entry)
            break;  // the end of the file, also inside a category
    }
    pdfw_free(ctx, prefix);
}

}  // namespace

extern "C" {

// Writes only the body of a name, without a leading '/'. Output is gathered in a 384-byte chunk,
// which is flushed when fewer than 3 bytes are left, the size of one escape; '/' is written as
// "#2F".
void pdfw_write_name(pdfw_context *ctx, const void *bytes, size_t length)
{
    if (!pdfw_live(ctx) || !bytes)
        return;
    static const char digits[] = "0123456789ABCDEF";
    const unsigned char *in = static_cast<const unsigned char *>(bytes);
    char chunk[384];
    size_t used = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = in[i];
        if (used + 3 > sizeof chunk) {
            pdfw_write(ctx, chunk, used);
            used = 0;
        }
        if (name_needs_escape(c)) {
            chunk[used++] = '#';
            chunk[used++] = digits[c >> 4];
            chunk[used++] = digits[c & 15];
        } else {
            chunk[used++] = static_cast<char>(c);
        }
    }
    if (used)
        pdfw_write(ctx, chunk, used);
}

// ---- Resource configuration -----------------------------------------------------

void pdfw_add_resource(pdfw_context *ctx, const char *category, const char *key, const char *value, const char *prefix)
{
    // Entries in categories other than the four accepted ones are dropped silently, as are entries
    // whose allocation fails.
    if (!pdfw_live(ctx) || !category || !key || !value || !accepted_category(category))
        return;

    // A leading '/' and then a leading "./" are removed from the prefix; "/./fonts" gives "fonts".
    // Without a prefix, a "./" is removed from the value instead.
    const char *prefix_text = "";
    if (prefix) {
        prefix_text = prefix[0] == '/' ? prefix + 1 : prefix;
        if (strncmp(prefix_text, "./", 2) == 0)
            prefix_text += 2;
    } else if (strncmp(value, "./", 2) == 0) {
        value += 2;
    }

    size_t prefix_length = strlen(prefix_text), value_length = strlen(value);
    // The prefix, a '/' and the value: "fonts" (5) and "a.pfb" (5) make 11 bytes.
    size_t total = prefix_length ? prefix_length + 1 + value_length : value_length;
    char *stored = static_cast<char *>(pdfw_alloc(ctx, total + 1));
    char *key_copy = pdfw_copy_text(ctx, key);
    pdfw_resource_entry *entry = static_cast<pdfw_resource_entry *>(pdfw_zalloc(ctx, sizeof(pdfw_resource_entry)));
    if (!stored || !key_copy || !entry) {
        pdfw_free(ctx, stored);
        pdfw_free(ctx, key_copy);
        pdfw_free(ctx, entry);
        return;
    }
    if (prefix_length) {
        memcpy(stored, prefix_text, prefix_length);
        stored[prefix_length] = '/';
        memcpy(stored + prefix_length + 1, value, value_length);
    } else {
        memcpy(stored, value, value_length);
    }
    stored[total] = 0;
    entry->key = key_copy;
    entry->value = stored;

    // Ends at the category with this name, or at the null link at the end of the list, where a new
    // category is attached.
    pdfw_resource_category **slot = &ctx->resource_categories;
    while (*slot && strcmp((*slot)->name, category) != 0)
        slot = &(*slot)->next;
    if (!*slot) {
        pdfw_resource_category *made =
            static_cast<pdfw_resource_category *>(pdfw_zalloc(ctx, sizeof(pdfw_resource_category)));
        char *name = made ? pdfw_copy_text(ctx, category) : nullptr;
        if (!made || !name) {
            pdfw_free(ctx, made);
            pdfw_free(ctx, entry->key);
            pdfw_free(ctx, entry->value);
            pdfw_free(ctx, entry);
            return;
        }
        made->name = name;
        *slot = made;
    }
    // Entries are appended, so with a duplicate key the earlier entry is found first by search.
    pdfw_resource_entry **tail = &(*slot)->entries;
    while (*tail)
        tail = &(*tail)->next;
    *tail = entry;
}

// Returns a pointer into the stored configuration; it stays valid until pdfw_free_resources. The
// file is read lazily, at most once per context, and only when read_file is set.
const char *pdfw_find_resource(pdfw_context *ctx, const char *category, const char *key, int read_file)
{
    if (!pdfw_live(ctx) || !category || !key)
        return nullptr;
    // With no entries at all, the file is read before the first search. If entries were added by
    // hand, it is read only once a search fails to find the category.
    if (read_file && !ctx->resource_categories && !ctx->resource_file_read)
        pdfw_read_resource_file(ctx);

    bool category_found = false;
    const char *value = search(ctx, category, key, &category_found);
    if (value)
        return value;
    // A known category that lacks the key gives null without a warning once the file has been
    // read.
    if (category_found && ctx->resource_file_read)
        return nullptr;
    if (!read_file)
        return nullptr;
    if (!ctx->resource_file_read) {
        pdfw_read_resource_file(ctx);
        value = search(ctx, category, key, &category_found);
        if (value || category_found)
            return value;
    }
    // Reached only when the category is still unknown after the file was read.
    if (ctx->font_warnings)
        pdfw_report(ctx, PDFW_REPORT_INTERNAL, "no resource category %s for %s", category, key);
    return nullptr;
}

// A null path clears the setting. If the copy fails, the old path is kept. The flag that says the
// file was read is not reset.
void pdfw_set_resource_file(pdfw_context *ctx, const char *path)
{
    if (!pdfw_live(ctx))
        return;
    char *copy = nullptr;
    if (path) {
        copy = pdfw_copy_text(ctx, path);
        if (!copy)
            return;
    }
    pdfw_free(ctx, ctx->resource_file);
    ctx->resource_file = copy;
}

void pdfw_read_resource_file(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    // Set before any check, so a missing or unopenable file is not tried again by
    // pdfw_find_resource.
    ctx->resource_file_read = 1;
    const char *name = ctx->resource_file;
    // An empty path counts as unset, and the environment variable is used instead.
    if (!name || !*name)
        name = pdfw_getenv(PDFW_RESOURCE_FILE_VARIABLE);
    if (!name || !*name)
        return;
    FILE *file = pdfw_open_regular_file(name, "r");
    if (!file) {
        if (ctx->font_warnings)
            pdfw_report(ctx, PDFW_REPORT_FILE, "cannot open resource file %s", name);
        return;
    }
    char line[PDFW_RESOURCE_LINE_MAX + 1];
    bool header_ended = false;
    // Every line up to and including the first line starting with '.' is a header and is skipped.
    // Raw physical lines are used here, so comments and continuations do not apply. Without such a
    // line nothing is read.
    while (read_physical_line(file, line)) {
        if (line[0] == '.') {
            header_ended = true;
            break;
        }
    }
    if (header_ended)
        read_resource_body(ctx, file);
    fclose(file);
}

// Frees every category, its entries and the path. The read flag stays set, so a later
// pdfw_find_resource does not read the file again.
void pdfw_free_resources(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    for (pdfw_resource_category *c = ctx->resource_categories; c;) {
        pdfw_resource_category *next_category = c->next;
        for (pdfw_resource_entry *e = c->entries; e;) {
            pdfw_resource_entry *next = e->next;
            pdfw_free(ctx, e->key);
            pdfw_free(ctx, e->value);
            pdfw_free(ctx, e);
            e = next;
        }
        pdfw_free(ctx, c->name);
        pdfw_free(ctx, c);
        c = next_category;
    }
    ctx->resource_categories = nullptr;
    pdfw_free(ctx, ctx->resource_file);
    ctx->resource_file = nullptr;
}

// ---- Encoding files -----------------------------------------------------------

int pdfw_load_encoding_file(pdfw_context *ctx, const char *file_name, const char *encoding_name)
{
    // On success the slot index is returned, which is always at least PDFW_BUILTIN_ENCODING_COUNT.
    // The slots below that count are never filled here.
    const int kFailed = -3;
    if (!pdfw_live(ctx) || !file_name || !encoding_name)
        return kFailed;
    int slot = PDFW_BUILTIN_ENCODING_COUNT;
    while (slot < PDFW_ENCODING_SLOTS && ctx->encodings[slot])
        ++slot;
    if (slot >= PDFW_ENCODING_SLOTS) {
        pdfw_report(ctx, PDFW_REPORT_INTERNAL, "no room for encoding %s", encoding_name);
        return kFailed;
    }

    pdfw_encoding *encoding = static_cast<pdfw_encoding *>(pdfw_zalloc(ctx, sizeof(pdfw_encoding)));
    if (!encoding)
        return kFailed;
    encoding->name = pdfw_copy_text(ctx, encoding_name);
    if (!encoding->name) {
        free_loaded_encoding(ctx, encoding);
        return kFailed;
    }

    FILE *file = pdfw_open_regular_file(file_name, "r");
    if (!file) {
        if (ctx->font_warnings)
            pdfw_report(ctx, PDFW_REPORT_FILE, "cannot open encoding file %s", file_name);
        free_loaded_encoding(ctx, encoding);
        return kFailed;
    }

    // The first non-empty line decides the form for the whole file: a line starting with "0x" and
    // hex digits selects the Unicode table, and anything else selects glyph names.
    enum { kUndecided, kUnicodeForm, kGlyphForm } form = kUndecided;
    int number = 0;
    bool failed = false;
    char *line;
    while (!failed && (line = pdfw_read_resource_line(ctx, file)) != nullptr) {
        ++number;
        if (line[0] == 0 || line[0] == '\r') {
            pdfw_free(ctx, line);
            continue;
        }
        if (form == kUndecided) {
            const char *p = line;
            long probe = 0;
            if (scan_literal(p, "0x", false) && scan_number(p, true, &probe)) {
                form = kUnicodeForm;
                encoding->unicode = static_cast<uint16_t *>(pdfw_zalloc(ctx, 256 * sizeof(uint16_t)));
                if (!encoding->unicode)
                    failed = true;
            } else {
                form = kGlyphForm;
            }
        }
        long value = 0, code = -1;
        char glyph[PDFW_ENCODING_GLYPH_MAX + 1];
        bool fits = false;
        if (failed) {
            // out of memory, reported by the allocator
        } else if (form == kUnicodeForm) {
            // A code outside 0..255 makes the line fail, and the whole load fails with it. A value
            // of 0 leaves the code without a glyph name. A later line for the same code replaces
            // the earlier one.
            fits = scan_unicode_line(line, &value, &code) && code >= 0 && code <= 255;
            if (fits) {
                const char *found = nullptr;
                if (value != 0) {
                    found = pdfw_unicode_to_glyph_name(ctx, static_cast<int>(value));
                    if (!found)
                        pdfw_report(ctx, PDFW_REPORT_WARNING, "no glyph name for U+%X in encoding file %s",
                                    static_cast<int>(value), file_name);
                }
                // Only the low 16 bits of the value are kept in the table.
                const_cast<uint16_t *>(encoding->unicode)[code] = static_cast<uint16_t>(value & 0xFFFF);
                if (!set_glyph(ctx, encoding, code, found))
                    failed = true;
            }
        } else {
            fits = scan_glyph_line(line, glyph, &code) && code >= 0 && code <= 255;
            if (fits && !set_glyph(ctx, encoding, code, glyph))
                failed = true;
        }
        pdfw_free(ctx, line);
        // Any line that does not parse ends the load, whether or not the warning is printed.
        if (!failed && !fits) {
            if (ctx->font_warnings)
                pdfw_report(ctx, PDFW_REPORT_FILE, "error in line %d of encoding file %s", number, file_name);
            failed = true;
        }
    }
    fclose(file);
    if (failed) {
        free_loaded_encoding(ctx, encoding);
        return kFailed;
    }
    // Stored only on success; the context owns the encoding from here.
    ctx->encodings[slot] = encoding;
    return slot;
}

}  // extern "C"

// ---- Files ----------------------------------------------------------------------

FILE *pdfw_open_regular_file(const char *path, const char *mode)
{
    if (!path || !mode)
        return nullptr;
    // fstat on the opened descriptor checks again, because the path may name a different file by
    // the time fopen runs.
    struct stat info;
    // Checked before opening too: opening a pipe would wait for a writer.
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    FILE *file = fopen(path, mode);
    if (!file)
        return nullptr;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        fclose(file);
        return nullptr;
    }
    return file;
}

// ---- Logical lines ------------------------------------------------------------

void pdfw_strip_resource_comment(char *line)
{
    // A '%' not preceded by a backslash starts a comment, and the backslash is kept. Trailing
    // blanks, tabs, CR and LF are then removed: "a=b \% c % note  " becomes "a=b \% c".
    if (!line)
        return;
    for (char *p = line; *p; ++p) {
        if (*p == '%' && (p == line || p[-1] != '\\')) {
            *p = 0;
            break;
        }
    }
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t' || line[n - 1] == '\r' || line[n - 1] == '\n'))
        --n;
    line[n] = 0;
}

// Returns heap text that the caller frees with pdfw_free, or null at the end of the file or when
// out of memory. Physical lines that are empty after stripping are skipped.
char *pdfw_read_resource_line(pdfw_context *ctx, FILE *file)
{
    if (!pdfw_live(ctx) || !file)
        return nullptr;
    char physical[PDFW_RESOURCE_LINE_MAX + 1];
    for (;;) {
        if (!read_physical_line(file, physical))
            return nullptr;
        pdfw_strip_resource_comment(physical);
        if (physical[0])
            break;
    }
    LineText text;
    if (!append(ctx, text, physical, strlen(physical)))
        return nullptr;
    // A trailing backslash, left after comment stripping, joins the next line with no space in
    // between: "Times=ti\" and "mes.pfb" give "Times=times.pfb". The join stops at the end of the
    // file or at an empty line, which is consumed.
    while (text.length > 0 && text.data[text.length - 1] == '\\') {
        text.data[--text.length] = 0;
        if (!read_physical_line(file, physical))
            break;
        pdfw_strip_resource_comment(physical);
        if (!physical[0])
            break;
        if (!append(ctx, text, physical, strlen(physical))) {
            pdfw_free(ctx, text.data);
            return nullptr;
        }
    }
    return text.data;
}
