// The tail of an incremental update: positioning the output after the
// existing file, the existing catalog written again with a new page tree,
// the update's cross-reference section with its trailer, and the merge of a
// page's procedure sets into existing resources.

#include <string.h>

#include "pdfw_document.h"
#include "pdfw_scanner.h"

namespace {

constexpr int64_t kMaxEntryOffset = 9999999999LL;  // ten digits

// One 20-byte cross-reference entry.
void write_entry(pdfw_context *ctx, int64_t offset, int generation, char kind)
{
    if (offset > kMaxEntryOffset || offset < 0) {
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "offset %lld does not fit a cross-reference entry",
                    static_cast<long long>(offset));
        offset = 0;
        generation = 0;
        kind = 'f';
    }
    if (generation < 0 || generation > 65535)
        generation = 0;
    char entry[24];
    char *t = pdfw_format_integer(entry, offset, 10, '0', 10);
    *t++ = ' ';
    t = pdfw_format_integer(t, generation, 5, '0', 10);
    *t++ = ' ';
    *t++ = kind;
    *t++ = '\r';
    *t++ = '\r';
    pdfw_write(ctx, entry, static_cast<size_t>(t - entry));
}

int update_root(const pdfw_context *ctx) { return ctx->existing_root > 0 ? ctx->existing_root : ctx->catalog_object; }
int update_info(const pdfw_context *ctx) { return ctx->info_object > 0 ? ctx->info_object : ctx->existing_info; }

// The generation to write for a number: the registered one for an existing
// object, 0 for a new one.
int generation_of(const pdfw_context *ctx, int number)
{
    return number > 0 && number <= ctx->existing_count ? pdfw_existing_generation(ctx, number) : 0;
}

// Names of the page's procedure sets, /PDF first.
int needed_procsets(const pdfw_context *ctx, const char *names[5])
{
    static const char *const bits[] = {"/ImageB", "/ImageC", "/ImageI", "/Text"};
    int n = 0;
    names[n++] = "/PDF";
    for (int bit = 0; bit < 4; ++bit)
        if (ctx->procset & (1 << bit))
            names[n++] = bits[bit];
    return n;
}

// Is name (with its "/") one of the names in [p, end)?
bool has_name(const char *p, const char *end, const char *name)
{
    size_t length = strlen(name);
    const char *c = p;
    while (c < end) {
        const char *hit = pdfw_search_text(c, end, name, length, false);
        if (!hit)
            return false;
        // Names compare exactly; the search itself ignores case.
        if (memcmp(hit, name, length) == 0)
            return true;
        c = hit + length;
    }
    return false;
}

// Replaces *text by head + middle + tail pieces.
bool rebuild(pdfw_context *ctx, char **text, size_t head, const char *middle, size_t skip)
{
    pdfw_text t;
    pdfw_text_init(&t, ctx);
    size_t length = strlen(*text);
    pdfw_text_append(&t, *text, head);
    pdfw_text_puts(&t, middle);
    if (head + skip < length)
        pdfw_text_append(&t, *text + head + skip, length - head - skip);
    char *result = pdfw_text_release(&t, nullptr);
    if (!result)
        return false;
    pdfw_free(ctx, *text);
    *text = result;
    return true;
}

// A single procedure-set name at offset name_at of *text becomes an array
// with the missing names.
int name_to_array(pdfw_context *ctx, char **text, size_t name_at)
{
    const char *t = *text;
    const char *name_end = name_at + 1 + t;
    while (pdfw_is_regular(static_cast<unsigned char>(*name_end)))
        ++name_end;
    size_t name_length = static_cast<size_t>(name_end - (t + name_at));
    const char *names[5];
    int count = needed_procsets(ctx, names);
    pdfw_text middle;
    pdfw_text_init(&middle, ctx);
    pdfw_text_puts(&middle, "[");
    pdfw_text_append(&middle, t + name_at, name_length);
    for (int i = 0; i < count; ++i)
        if (strlen(names[i]) != name_length || memcmp(names[i], t + name_at, name_length) != 0)
            pdfw_text_puts(&middle, names[i]);
    pdfw_text_puts(&middle, " ] ");
    char *inserted = pdfw_text_release(&middle, nullptr);
    bool done = inserted && rebuild(ctx, text, name_at, inserted, name_length);
    pdfw_free(ctx, inserted);
    return done ? 1 : 0;
}

}  // namespace

extern "C" {

int64_t pdfw_begin_append(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->out)
        return -1;
    if (!ctx->seek_cb || !ctx->tell_cb || !ctx->seek_cb(ctx, 0, 2)) {
        pdfw_report(ctx, PDFW_REPORT_FILE, "cannot position the existing file at its end");
        return -1;
    }
    int64_t length = ctx->tell_cb(ctx);
    unsigned char last = '\n';
    if (length > 0 && ctx->read_cb && ctx->seek_cb(ctx, length - 1, 0)) {
        if (ctx->read_cb(ctx, &last, 1) != 1)
            last = '\n';
    }
    ctx->seek_cb(ctx, 0, 2);
    ctx->existing_length = length;
    if (ctx->out->buffer.pos != ctx->out->buffer.start)
        pdfw_report(ctx, PDFW_REPORT_INTERNAL, "output pending before appending");
    ctx->out->buffer.flushed = length;
    // Nothing is queued here: an update that changes nothing writes nothing.
    // The first appended object begins on a line of its own (pdfw_begin_line).
    ctx->out->buffer.last_byte = length > 0 ? last : -1;
    return length;
}

void pdfw_write_catalog_with_pages(pdfw_context *ctx, int root)
{
    if (!pdfw_live(ctx))
        return;
    const char *text = ctx->existing_catalog;
    if (!text) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "no existing catalog to write");
        return;
    }
    const char *end = text + strlen(text);
    const char *from = text;  // written so far up to here

    // "N G obj": the object keeps the generation it has in the existing file.
    int64_t number = 0, generation = 0;
    const char *p = text;
    while (p < end && pdfw_is_white(static_cast<unsigned char>(*p)))
        ++p;
    const char *q = pdfw_parse_decimal(p, end, PDFW_MAX_OBJECT_NUMBER, &number);
    if (q) {
        while (q < end && pdfw_is_white(static_cast<unsigned char>(*q)))
            ++q;
        const char *g = pdfw_parse_decimal(q, end, 65535, &generation);
        int registered = generation_of(ctx, static_cast<int>(number));
        if (g && registered != generation) {
            pdfw_write(ctx, from, static_cast<size_t>(q - from));
            pdfw_printf(ctx, "%d", registered);
            from = g;
        }
    }

    if (root <= 0) {
        pdfw_write(ctx, from, static_cast<size_t>(end - from));
        return;
    }
    const char *key = pdfw_search_key(from, end, "/Pages", 6, 1);
    if (key) {
        const char *value = key + 6;
        const char *after = pdfw_skip_value(value, end);
        if (!after) {
            // Unreadable value: up to the next key, or the dictionary's end.
            after = pdfw_search_text(value, end, "/", 1, false);
            if (!after)
                after = pdfw_search_text(value, end, ">>", 2, false);
            if (!after)
                after = end;
        }
        while (after < end && pdfw_is_white(static_cast<unsigned char>(*after)))
            ++after;
        pdfw_write(ctx, from, static_cast<size_t>(value - from));
        pdfw_printf(ctx, " %d 0 R ", root);
        pdfw_write(ctx, after, static_cast<size_t>(end - after));
        return;
    }
    // A catalog without /Pages gets one as its first entry.
    const char *open = pdfw_search_text(from, end, "<<", 2, false);
    if (!open) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "existing catalog without a dictionary");
        pdfw_write(ctx, from, static_cast<size_t>(end - from));
        return;
    }
    pdfw_write(ctx, from, static_cast<size_t>(open + 2 - from));
    pdfw_printf(ctx, "/Pages %d 0 R ", root);
    pdfw_write(ctx, open + 2, static_cast<size_t>(end - open - 2));
}

void pdfw_write_update_xref(pdfw_context *ctx, int64_t info_offset, int64_t catalog_offset)
{
    if (!pdfw_live(ctx) || !ctx->offsets)
        return;
    const int count = ctx->existing_count;
    const int info = update_info(ctx);
    const int root = update_root(ctx);

    pdfw_puts(ctx, "xref\r");
    pdfw_puts(ctx, "0 1\r");
    pdfw_puts(ctx, "0000000000 65535 f\r\r");

    // A new Info object (no Info in the existing file) is listed with the
    // other new objects; a number is never listed twice in one section.
    bool info_listed = false;
    if (info_offset != 0 && info > 0 && info <= count) {
        pdfw_printf(ctx, "%d %d\r", info, 1);
        write_entry(ctx, info_offset, generation_of(ctx, info), 'n');
        info_listed = true;
    }
    bool root_listed = false;
    if (catalog_offset != 0 && root > 0 && !(info_listed && root == info)) {
        pdfw_printf(ctx, "%d %d\r", root, 1);
        write_entry(ctx, catalog_offset, generation_of(ctx, root), 'n');
        root_listed = true;
    }
    for (int i = 0; i < ctx->modified_count; ++i) {
        int number = ctx->modified_objects[i];
        if (number <= 0 || number > count || (info_listed && number == info) || (root_listed && number == root))
            continue;
        int64_t offset = -1;
        int generation = 0;
        int kind = pdfw_existing_entry(ctx, number, &offset, &generation);
        if (kind != PDFW_ENTRY_OFFSET || offset < 0) {
            pdfw_report(ctx, PDFW_REPORT_INTERNAL, "modified object %d has no offset", number);
            continue;
        }
        pdfw_printf(ctx, "%d %d\r", number, 1);
        write_entry(ctx, offset, generation, 'n');
    }
    pdfw_printf(ctx, "%d %d\r", count + 1, ctx->highest_object);
    for (int n = 1; n <= ctx->highest_object; ++n) {
        // A number allocated but never written is a free entry.
        if (ctx->offsets[n] > 0)
            write_entry(ctx, ctx->offsets[n], 0, 'n');
        else
            write_entry(ctx, 0, 0, 'f');
    }

    pdfw_puts(ctx, "trailer");
    pdfw_puts(ctx, " <<");
    pdfw_printf(ctx, "/Size %d ", ctx->highest_object + count + 1);
    if (info > 0)
        pdfw_printf(ctx, "/Info %d %d R ", info, generation_of(ctx, info));
    if (root > 0)
        pdfw_printf(ctx, "/Root %d %d R ", root, generation_of(ctx, root));
    if (ctx->previous_xref != 0)
        pdfw_printf(ctx, "/Prev %lld ", static_cast<long long>(ctx->previous_xref));
    int encrypt = ctx->security.encrypt_object;
    if (encrypt != 0)
        pdfw_printf(ctx, "/Encrypt %d %d R ", encrypt, generation_of(ctx, encrypt));
    // The identifier is repeated exactly as the existing file has it: the
    // keys of an encrypted file depend on its first element.
    if (ctx->existing_id[0]) {
        pdfw_puts(ctx, "/ID [<");
        pdfw_write_hex(ctx, ctx->existing_id[0], ctx->existing_id_length[0]);
        pdfw_puts(ctx, "><");
        pdfw_write_hex(ctx, ctx->existing_id[1], ctx->existing_id_length[1]);
        pdfw_puts(ctx, ">] ");
    }
    pdfw_puts(ctx, ">> ");
}

int pdfw_merge_procset_array(pdfw_context *ctx, char **text, size_t position)
{
    if (!pdfw_live(ctx) || !text || !*text)
        return 0;
    const char *t = *text;
    size_t length = strlen(t);
    if (position > length)
        return 0;
    const char *end = t + length;
    const char *open = pdfw_search_text(t + position, end, "[", 1, false);
    const char *close = nullptr;
    if (!open || !pdfw_find_closing_bracket(open, "[", "]", &close)) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "procedure-set array without its \"]\"");
        return 0;
    }
    const char *bracket = close - 1;
    const char *names[5];
    int count = needed_procsets(ctx, names);
    pdfw_text missing;
    pdfw_text_init(&missing, ctx);
    for (int i = 0; i < count; ++i)
        if (!has_name(open + 1, bracket, names[i]))
            pdfw_text_puts(&missing, names[i]);
    if (missing.length == 0 && !missing.failed) {
        pdfw_text_free(&missing);
        return 0;
    }
    char *inserted = pdfw_text_release(&missing, nullptr);
    bool done = inserted && rebuild(ctx, text, static_cast<size_t>(bracket - t), inserted, 0);
    pdfw_free(ctx, inserted);
    return done ? 1 : 0;
}

int pdfw_merge_procset(pdfw_context *ctx, char **text)
{
    if (!pdfw_live(ctx) || !text || !*text)
        return 0;
    const char *t = *text;
    const char *end = t + strlen(t);
    const char *key = t;
    if (!pdfw_find_key(&key, "/ProcSet")) {
        const char *open = pdfw_search_text(t, end, "<<", 2, false);
        if (!open) {
            pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "resources text without a dictionary");
            return 0;
        }
        const char *names[5];
        int count = needed_procsets(ctx, names);
        pdfw_text entry;
        pdfw_text_init(&entry, ctx);
        pdfw_text_puts(&entry, "/ProcSet[/PDF ");
        for (int i = 1; i < count; ++i)
            pdfw_text_puts(&entry, names[i]);
        pdfw_text_puts(&entry, "] ");
        char *inserted = pdfw_text_release(&entry, nullptr);
        bool done = inserted && rebuild(ctx, text, static_cast<size_t>(open + 2 - t), inserted, 0);
        pdfw_free(ctx, inserted);
        return done ? 1 : 0;
    }

    const char *value = key + 8;
    while (value < end && pdfw_is_white(static_cast<unsigned char>(*value)))
        ++value;
    if (*value == '[')
        return pdfw_merge_procset_array(ctx, text, static_cast<size_t>(value - t));
    if (*value == '/')
        return name_to_array(ctx, text, static_cast<size_t>(value - t));
    if (!(*value >= '0' && *value <= '9')) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "unexpected /ProcSet value");
        return 0;
    }

    // A reference: the existing array object is written anew with the
    // missing names; the dictionary text stays as it is.
    char *object = nullptr;
    if (!pdfw_extract_dict_value(ctx, key, &object, "/ProcSet"))
        return 0;
    const char *o = object;
    const char *object_end = o + strlen(o);
    while (o < object_end && pdfw_is_white(static_cast<unsigned char>(*o)))
        ++o;
    int64_t number = 0;
    const char *body = o;
    bool changed = false;
    bool ok =
        pdfw_parse_decimal(o, object_end, PDFW_MAX_OBJECT_NUMBER, &number) != nullptr && pdfw_find_text(&body, "obj");
    if (ok) {
        body += 3;
        while (body < object_end && pdfw_is_white(static_cast<unsigned char>(*body)))
            ++body;
        size_t at = static_cast<size_t>(body - object);
        if (*body == '[')
            changed = pdfw_merge_procset_array(ctx, &object, at) != 0;
        else if (*body == '/')
            changed = name_to_array(ctx, &object, at) != 0;
        else
            ok = false;
    }
    if (!ok) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "procedure-set object is not an array");
        pdfw_free(ctx, object);
        return 0;
    }
    if (!changed) {
        // The array (as first found, or as this update already wrote it for
        // an earlier page) names everything: a shared array is written once.
        pdfw_free(ctx, object);
        return 0;
    }
    int done = 0;
    if (pdfw_register_existing_object(ctx, static_cast<int>(number), pdfw_begin_line(ctx), 0, PDFW_REGISTER_REWRITE)) {
        pdfw_write(ctx, object, strlen(object));
        pdfw_puts(ctx, " ");
        done = 1;
    }
    pdfw_free(ctx, object);
    return done;
}

}  // extern "C"
