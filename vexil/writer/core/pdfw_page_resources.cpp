// Resource dictionary walker: reads the text of a resource dictionary (or of
// an object holding one) token by token, skipping literal and hexadecimal
// strings, comments, names, nested dictionaries and arrays, so that a key is
// matched only at the top level and a dictionary's own closing ">>" is found.
// The merges build a new text; the given text is never changed.

#include <string.h>

#include <string>
#include <vector>

#include "pdfw_document.h"
#include "pdfw_graphics.h"
#include "platform/system/hex_digit.h"

using platform::system::HexDigitValue;

namespace {

constexpr size_t kNone = SIZE_MAX;
constexpr int kMaxDepth = 64;  // nesting allowed before a text is refused
constexpr long kMaxObjectNumber = 8388607;

struct Walker {
    const char *t;
    size_t n;
};

inline bool is_space(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

inline bool is_delimiter(unsigned char c)
{
    switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
        return true;
    default:
        return false;
    }
}

size_t skip_space(const Walker &w, size_t p)
{
    while (p < w.n) {
        unsigned char c = static_cast<unsigned char>(w.t[p]);
        if (is_space(c)) {
            ++p;
        } else if (c == '%') {
            while (p < w.n && w.t[p] != '\r' && w.t[p] != '\n')
                ++p;
        } else {
            break;
        }
    }
    return p;
}

size_t skip_regular(const Walker &w, size_t p)
{
    while (p < w.n && !is_space(static_cast<unsigned char>(w.t[p])) &&
           !is_delimiter(static_cast<unsigned char>(w.t[p])))
        ++p;
    return p;
}

bool at_pair(const Walker &w, size_t p, char c) { return p + 1 < w.n && w.t[p] == c && w.t[p + 1] == c; }

// Skips the object that begins at p; returns the position after it, or
// kNone when the text ends inside it or it is not an object.
size_t skip_object(const Walker &w, size_t p, int depth)
{
    if (p >= w.n || depth > kMaxDepth)
        return kNone;
    char c = w.t[p];
    switch (c) {
    case '(': {
        int level = 0;
        while (p < w.n) {
            char ch = w.t[p++];
            if (ch == '\\') {
                if (p < w.n)
                    ++p;
            } else if (ch == '(') {
                ++level;
            } else if (ch == ')') {
                if (--level == 0)
                    return p;
            }
        }
        return kNone;
    }
    case '<':
        if (at_pair(w, p, '<')) {
            p += 2;
            for (;;) {
                p = skip_space(w, p);
                if (p >= w.n)
                    return kNone;
                if (w.t[p] == '>')
                    return at_pair(w, p, '>') ? p + 2 : kNone;
                p = skip_object(w, p, depth + 1);
                if (p == kNone)
                    return kNone;
            }
        }
        for (++p; p < w.n && w.t[p] != '>'; ++p)
            if (HexDigitValue(static_cast<unsigned char>(w.t[p])) < 0 && !is_space(static_cast<unsigned char>(w.t[p])))
                return kNone;
        return p < w.n ? p + 1 : kNone;
    case '[':
    case '{': {
        char close = c == '[' ? ']' : '}';
        ++p;
        for (;;) {
            p = skip_space(w, p);
            if (p >= w.n)
                return kNone;
            if (w.t[p] == close)
                return p + 1;
            p = skip_object(w, p, depth + 1);
            if (p == kNone)
                return kNone;
        }
    }
    case '/':
        return skip_regular(w, p + 1);
    case ')':
    case '>':
    case ']':
    case '}':
    case '%':
        return kNone;
    default: {
        size_t end = skip_regular(w, p);
        return end > p ? end : kNone;
    }
    }
}

// A token of decimal digits only: its value (capped), or -1.
long unsigned_value(const Walker &w, size_t from, size_t to)
{
    if (to <= from)
        return -1;
    long v = 0;
    for (size_t i = from; i < to; ++i) {
        char c = w.t[i];
        if (c < '0' || c > '9')
            return -1;
        if (v <= kMaxObjectNumber)
            v = v * 10 + (c - '0');
    }
    return v;
}

// The byte that a "#xx" escape of a name at `i` (ending before `to`) stands
// for; -1 where none starts there.
int name_escape(const Walker &w, size_t i, size_t to)
{
    if (w.t[i] != '#' || i + 2 >= to)
        return -1;
    const int high = HexDigitValue(w.t[i + 1]), low = HexDigitValue(w.t[i + 2]);
    return high >= 0 && low >= 0 ? high * 16 + low : -1;
}

// The name token [from, to) (with its "/") equals key (without it); "#xx"
// escapes in the token are decoded.
bool name_equals(const Walker &w, size_t from, size_t to, const char *key)
{
    size_t i = from + 1;
    const char *k = key;
    while (i < to) {
        const int escaped = name_escape(w, i, to);
        const unsigned char c = static_cast<unsigned char>(escaped >= 0 ? escaped : w.t[i]);
        i += escaped >= 0 ? 3 : 1;
        if (*k == 0 || static_cast<unsigned char>(*k) != c)
            return false;
        ++k;
    }
    return *k == 0;
}

// The opening "<<" of the first dictionary of the text, after any leading
// regular tokens ("12 0 obj"); kNone when another kind of object comes first.
size_t find_dictionary(const Walker &w)
{
    size_t p = skip_space(w, 0);
    while (p < w.n) {
        if (at_pair(w, p, '<'))
            return p;
        if (is_delimiter(static_cast<unsigned char>(w.t[p])))
            return kNone;
        p = skip_space(w, skip_regular(w, p));
    }
    return kNone;
}

struct Entry {
    bool found = false;
    size_t value_start = 0;
    size_t value_end = 0;
    long reference = -1;  // object number when the value is "n g R"
};

// Walks the dictionary opening at open; returns the position of its own
// closing ">>", or kNone.  The first top-level entry whose key is key (when
// given) is described in found.
// Called for every top-level entry of a walked dictionary.
struct EntryVisitor {
    void (*visit)(void *data, const Walker &w, size_t key_start, size_t key_end, size_t value_start, size_t value_end);
    void *data;
};

size_t walk_dictionary(const Walker &w, size_t open, const char *key, Entry *found,
                       const EntryVisitor *visitor = nullptr)
{
    size_t p = open + 2;
    for (;;) {
        p = skip_space(w, p);
        if (p >= w.n)
            return kNone;
        if (w.t[p] == '>')
            return at_pair(w, p, '>') ? p : kNone;
        if (w.t[p] != '/')
            return kNone;  // a key must be a name
        size_t key_start = p;
        size_t key_end = skip_object(w, p, 1);
        p = skip_space(w, key_end);
        if (p >= w.n || w.t[p] == '>')
            return kNone;  // a key without a value
        size_t value_start = p;
        size_t value_end = skip_object(w, p, 1);
        if (value_end == kNone)
            return kNone;
        long reference = -1;
        long number = unsigned_value(w, value_start, value_end);
        if (number >= 0) {
            // "n g R": an indirect reference spans three tokens.
            size_t g0 = skip_space(w, value_end);
            size_t g1 = skip_regular(w, g0);
            if (unsigned_value(w, g0, g1) >= 0) {
                size_t r0 = skip_space(w, g1);
                size_t r1 = skip_regular(w, r0);
                if (r1 == r0 + 1 && w.t[r0] == 'R') {
                    value_end = r1;
                    reference = number;
                }
            }
        }
        if (visitor)
            visitor->visit(visitor->data, w, key_start, key_end, value_start, value_end);
        if (key && found && !found->found && name_equals(w, key_start, key_end, key)) {
            found->found = true;
            found->value_start = value_start;
            found->value_end = value_end;
            found->reference = reference;
        }
        p = value_end;
    }
}

// The end of the token that begins at p (a string or a name whole, "<<"
// and ">>" as one).
size_t token_end(const Walker &w, size_t p)
{
    const char c = w.t[p];
    if (at_pair(w, p, '<') || at_pair(w, p, '>'))
        return p + 2;
    if (c == '[' || c == ']' || c == '{' || c == '}')
        return p + 1;
    if (c == '(' || c == '<') {
        size_t end = skip_object(w, p, 1);
        return end == kNone ? w.n : end;
    }
    if (c == '/')
        return skip_regular(w, p + 1);
    size_t end = skip_regular(w, p);
    return end > p ? end : p + 1;
}

// The same tokens in [a0, a1) and [b0, b1), however they are spaced.
bool same_tokens(const Walker &a, size_t a0, size_t a1, const Walker &b, size_t b0, size_t b1)
{
    for (;;) {
        a0 = skip_space(a, a0);
        b0 = skip_space(b, b0);
        if (a0 >= a1 || b0 >= b1)
            return a0 >= a1 && b0 >= b1;
        size_t ae = token_end(a, a0), be = token_end(b, b0);
        if (ae > a1 || be > b1 || ae - a0 != be - b0 || memcmp(a.t + a0, b.t + b0, ae - a0) != 0)
            return false;
        a0 = ae;
        b0 = be;
    }
}

struct NewEntries {
    pdfw_context *ctx;
    Walker dictionary;
    size_t open;
    pdfw_text *out;
    int seen;  // entries offered
    int kept;  // entries not in the dictionary yet
};

// Appends an entry unless the dictionary holds its key with the same value.
void append_if_new(void *data, const Walker &w, size_t key_start, size_t key_end, size_t value_start, size_t value_end)
{
    NewEntries *fresh = static_cast<NewEntries *>(data);
    fresh->seen++;
    std::string key(w.t + key_start + 1, key_end - key_start - 1);
    Entry existing;
    walk_dictionary(fresh->dictionary, fresh->open, key.c_str(), &existing);
    if (existing.found &&
        same_tokens(fresh->dictionary, existing.value_start, existing.value_end, w, value_start, value_end))
        return;
    fresh->kept++;
    pdfw_text_puts(fresh->out, " ");
    pdfw_text_append(fresh->out, w.t + key_start, value_end - key_start);
    pdfw_text_puts(fresh->out, " ");
}

}  // namespace

int pdfw_rdict_merge(pdfw_context *ctx, const char *text, size_t length, const char *key, const char *entries,
                     size_t entries_length, pdfw_text *out, int *object)
{
    if (!pdfw_live(ctx) || !key || !out)
        return PDFW_MERGE_UNCHANGED;
    if (!text) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "no resource text");
        return PDFW_MERGE_UNCHANGED;
    }
    if (!entries)
        entries = "";
    Walker w {text, length};
    size_t open = find_dictionary(w);
    Entry entry;
    size_t close = open == kNone ? kNone : walk_dictionary(w, open, key, &entry);
    if (close == kNone) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "resource text without a complete dictionary");
        return PDFW_MERGE_UNCHANGED;
    }
    if (!entry.found) {
        size_t head = open + 2;
        pdfw_text_append(out, text, head);
        pdfw_text_puts(out, "/");
        pdfw_text_puts(out, key);
        pdfw_text_puts(out, " << ");
        pdfw_text_append(out, entries, entries_length);
        pdfw_text_puts(out, " >> ");
        pdfw_text_append(out, text + head, length - head);
        return out->failed ? PDFW_MERGE_UNCHANGED : PDFW_MERGE_TEXT;
    }
    if (at_pair(w, entry.value_start, '<')) {
        size_t at = entry.value_end - 2;  // the value's own closing ">>"
        pdfw_text_append(out, text, at);
        pdfw_text_append(out, entries, entries_length);
        pdfw_text_append(out, text + at, length - at);
        return out->failed ? PDFW_MERGE_UNCHANGED : PDFW_MERGE_TEXT;
    }
    if (entry.reference > 0 && entry.reference <= kMaxObjectNumber) {
        if (object)
            *object = static_cast<int>(entry.reference);
        return PDFW_MERGE_INDIRECT;
    }
    pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "/%s is neither a dictionary nor a reference", key);
    return PDFW_MERGE_UNCHANGED;
}

int pdfw_rdict_append(pdfw_context *ctx, const char *text, size_t length, const char *entries, size_t entries_length,
                      pdfw_text *out)
{
    if (!pdfw_live(ctx) || !out)
        return 0;
    if (!text) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "no dictionary text");
        return 0;
    }
    if (!entries)
        entries = "";
    Walker w {text, length};
    size_t open = find_dictionary(w);
    size_t close = open == kNone ? kNone : walk_dictionary(w, open, nullptr, nullptr);
    if (close == kNone) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "dictionary text without its closing \">>\"");
        return 0;
    }
    pdfw_text_append(out, text, close);
    // Entries the dictionary already holds with the same value are not
    // repeated: a dictionary shared by many pages stays as it is.
    pdfw_text wrapped;
    pdfw_text_init(&wrapped, ctx);
    pdfw_text_puts(&wrapped, "<<");
    pdfw_text_append(&wrapped, entries, entries_length);
    pdfw_text_puts(&wrapped, ">>");
    pdfw_text fresh_text;
    pdfw_text_init(&fresh_text, ctx);
    NewEntries fresh {ctx, Walker {text, length}, open, &fresh_text, 0, 0};
    EntryVisitor visitor {append_if_new, &fresh};
    Walker e {wrapped.data ? wrapped.data : "", wrapped.length};
    if (!wrapped.failed && !fresh_text.failed && walk_dictionary(e, 0, nullptr, nullptr, &visitor) != kNone &&
        fresh.kept < fresh.seen)
        pdfw_text_append(out, fresh_text.data ? fresh_text.data : "", fresh_text.length);
    else
        pdfw_text_append(out, entries, entries_length);  // all new (or not parsed): as they stand
    pdfw_text_free(&fresh_text);
    pdfw_text_free(&wrapped);
    pdfw_text_append(out, text + close, length - close);
    return out->failed ? 0 : 1;
}

// ---- merging a module's page resources ------------------------------------------

int pdfw_merge_page_resources(pdfw_context *ctx, const pdfw_page_resource_kind &kind, const char *resources,
                              size_t length, char **merged, size_t *merged_length, int *object)
{
    if (merged)
        *merged = nullptr;
    if (merged_length)
        *merged_length = 0;
    if (!pdfw_live(ctx) || !kind.any_used(ctx))
        return PDFW_MERGE_UNCHANGED;
    pdfw_text entries;
    pdfw_text_init(&entries, ctx);
    kind.used_entries(ctx, &entries);
    pdfw_text out;
    pdfw_text_init(&out, ctx);
    int number = 0;
    int result = entries.failed
        ? PDFW_MERGE_UNCHANGED
        : pdfw_rdict_merge(ctx, resources, length, kind.key, entries.data, entries.length, &out, &number);
    pdfw_text_free(&entries);
    if (result == PDFW_MERGE_TEXT) {
        size_t n = 0;
        char *text = pdfw_text_release(&out, &n);
        if (!text)
            return PDFW_MERGE_UNCHANGED;
        if (merged)
            *merged = text;
        else
            pdfw_free(ctx, text);
        if (merged_length)
            *merged_length = n;
        kind.clear_used(ctx);
        return PDFW_MERGE_TEXT;
    }
    pdfw_text_free(&out);
    if (result == PDFW_MERGE_INDIRECT) {
        if (object)
            *object = number;
        return PDFW_MERGE_INDIRECT;
    }
    kind.clear_used(ctx);  // the page is done with them, merged or not
    return PDFW_MERGE_UNCHANGED;
}

char *pdfw_append_page_resources(pdfw_context *ctx, const pdfw_page_resource_kind &kind, const char *dictionary,
                                 size_t length, size_t *merged_length)
{
    if (merged_length)
        *merged_length = 0;
    if (!pdfw_live(ctx))
        return nullptr;
    pdfw_text entries;
    pdfw_text_init(&entries, ctx);
    kind.used_entries(ctx, &entries);
    pdfw_text out;
    pdfw_text_init(&out, ctx);
    int ok = !entries.failed &&
        pdfw_rdict_append(ctx, dictionary, length, entries.data ? entries.data : "", entries.length, &out);
    pdfw_text_free(&entries);
    if (!ok) {
        pdfw_text_free(&out);
        return nullptr;
    }
    char *text = pdfw_text_release(&out, merged_length);
    if (text)
        kind.clear_used(ctx);
    return text;
}

// ---- resources composed by the caller for the page being written ----------------
//
// The caller's entries are held as one dictionary text ("<</Key value ...>>"),
// each key once: an entry added for a key already held is merged into it.
// When the page's resources are written, each of the writer's own entries
// takes the caller's entry of the same key into it; the rest follow.

namespace {

struct Item {
    size_t key_start, key_end, value_start, value_end;
};

void collect_item(void *data, const Walker &, size_t key_start, size_t key_end, size_t value_start, size_t value_end)
{
    static_cast<std::vector<Item> *>(data)->push_back(Item {key_start, key_end, value_start, value_end});
}

// The top-level entries of the dictionary that the text is; false when the
// text is anything else (or more than that dictionary).
bool dictionary_items(const Walker &w, std::vector<Item> *items)
{
    items->clear();
    size_t open = skip_space(w, 0);
    if (!at_pair(w, open, '<'))
        return false;
    EntryVisitor visitor {collect_item, items};
    size_t close = walk_dictionary(w, open, nullptr, nullptr, &visitor);
    return close != kNone && skip_space(w, close + 2) == w.n;
}

bool is_dictionary(const Walker &w, const Item &item) { return at_pair(w, item.value_start, '<'); }

// The name a key token spells, "#xx" escapes decoded.
std::string key_name(const Walker &w, size_t from, size_t to)
{
    std::string name;
    for (size_t i = from + 1; i < to; ++i) {
        const int escaped = name_escape(w, i, to);
        const unsigned char c = static_cast<unsigned char>(escaped >= 0 ? escaped : w.t[i]);
        if (escaped >= 0)
            i += 2;
        name += static_cast<char>(c);
    }
    return name;
}

const Item *find_item(const Walker &w, const std::vector<Item> &items, const std::string &name)
{
    for (const Item &item : items)
        if (key_name(w, item.key_start, item.key_end) == name)
            return &item;
    return nullptr;
}

void append_range(pdfw_text *out, const Walker &w, size_t from, size_t to)
{
    pdfw_text_append(out, w.t + from, to - from);
}

// A name held twice with different values: one of the two is lost to the
// page, so the document is reported and its output marked incomplete.
void clash(pdfw_context *ctx, const char *category, const std::string &name)
{
    if (category)
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "page resource /%s /%s given twice with different values", category,
                    name.c_str());
    else
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "page resource /%s given twice with different values", name.c_str());
    pdfw_output_incomplete(ctx);
}

// Appends to out the entries of the dictionary value `added` whose names
// `held` (a dictionary value too) lacks; a name both hold with different
// values is a clash.  Entries held with the same value are not repeated.
void append_new_names(pdfw_context *ctx, const char *category, const Walker &hw, const Item &held, const Walker &aw,
                      const Item &added, pdfw_text *out)
{
    std::vector<Item> own, more;
    Walker h {hw.t + held.value_start, held.value_end - held.value_start};
    Walker a {aw.t + added.value_start, added.value_end - added.value_start};
    dictionary_items(h, &own);
    dictionary_items(a, &more);
    for (const Item &m : more) {
        const std::string name = key_name(a, m.key_start, m.key_end);
        const Item *same = find_item(h, own, name);
        if (same && same_tokens(h, same->value_start, same->value_end, a, m.value_start, m.value_end))
            continue;
        if (same) {
            clash(ctx, category, name);
            continue;
        }
        pdfw_text_puts(out, " ");
        append_range(out, a, m.key_start, m.value_end);
    }
}

// The entries of a dictionary value, without its "<<" and ">>".
void append_inner(pdfw_text *out, const Walker &w, const Item &item)
{
    append_range(out, w, item.value_start + 2, item.value_end - 2);
}

}  // namespace

int pdfw_hold_page_resources(pdfw_context *ctx, const char *entries, size_t length)
{
    if (!pdfw_live(ctx) || !entries)
        return 0;
    pdfw_text added_text;
    pdfw_text_init(&added_text, ctx);
    pdfw_text_puts(&added_text, "<<");
    pdfw_text_append(&added_text, entries, length);
    pdfw_text_puts(&added_text, ">>");
    std::vector<Item> added, held;
    const Walker a {added_text.data ? added_text.data : "", added_text.length};
    if (added_text.failed || !dictionary_items(a, &added)) {
        pdfw_text_free(&added_text);
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "page resources that are not dictionary entries");
        pdfw_output_incomplete(ctx);
        return 0;
    }
    // Each entry in turn into the held text, which is made anew for each.
    int merged = 1;
    for (const Item &add : added) {
        const Walker h {ctx->page_extra_resources ? ctx->page_extra_resources : "<<>>",
                        ctx->page_extra_resources ? ctx->page_extra_length : 4};
        dictionary_items(h, &held);
        const std::string name = key_name(a, add.key_start, add.key_end);
        pdfw_text out;
        pdfw_text_init(&out, ctx);
        pdfw_text_puts(&out, "<<");
        bool found = false;
        for (const Item &item : held) {
            pdfw_text_puts(&out, " ");
            append_range(&out, h, item.key_start, item.key_end);
            pdfw_text_puts(&out, " ");
            if (found || key_name(h, item.key_start, item.key_end) != name) {
                append_range(&out, h, item.value_start, item.value_end);
                continue;
            }
            found = true;
            if (is_dictionary(h, item) && is_dictionary(a, add)) {
                pdfw_text_puts(&out, "<<");
                append_inner(&out, h, item);
                append_new_names(ctx, name.c_str(), h, item, a, add, &out);
                pdfw_text_puts(&out, ">>");
            } else {
                if (!same_tokens(h, item.value_start, item.value_end, a, add.value_start, add.value_end))
                    clash(ctx, nullptr, name);
                append_range(&out, h, item.value_start, item.value_end);
            }
        }
        if (!found) {
            pdfw_text_puts(&out, " ");
            append_range(&out, a, add.key_start, add.value_end);
        }
        pdfw_text_puts(&out, " >>");
        size_t n = 0;
        char *text = out.failed ? nullptr : pdfw_text_release(&out, &n);
        pdfw_text_free(&out);
        if (!text) {
            pdfw_report(ctx, PDFW_REPORT_MEMORY, "page resources");
            pdfw_output_incomplete(ctx);
            merged = 0;
            break;
        }
        pdfw_free(ctx, ctx->page_extra_resources);
        ctx->page_extra_resources = text;
        ctx->page_extra_length = n;
    }
    pdfw_text_free(&added_text);
    return merged;
}

void pdfw_write_page_resource(pdfw_context *ctx, const char *key, const char *head, const char *own, size_t own_length,
                              int dictionary)
{
    if (!pdfw_live(ctx))
        return;
    std::vector<Item> held;
    const Walker h {ctx->page_extra_resources ? ctx->page_extra_resources : "<<>>",
                    ctx->page_extra_resources ? ctx->page_extra_length : 4};
    const Item *given = dictionary_items(h, &held) ? find_item(h, held, key) : nullptr;
    if (!given) {
        if (own_length > 0) {
            pdfw_puts(ctx, head);
            pdfw_write(ctx, own, own_length);
            if (dictionary)
                pdfw_puts(ctx, ">> ");
        }
        return;
    }
    // The caller's entry is taken out of the held ones: written here.
    pdfw_text rest;
    pdfw_text_init(&rest, ctx);
    append_range(&rest, h, 0, given->key_start);
    append_range(&rest, h, given->value_end, h.n);
    const Walker o {own ? own : "", own ? own_length : 0};
    if (dictionary && is_dictionary(h, *given)) {
        // The writer's names and the caller's in one dictionary.
        pdfw_text wrapped;
        pdfw_text_init(&wrapped, ctx);
        pdfw_text_puts(&wrapped, "<<");
        pdfw_text_append(&wrapped, o.t, o.n);
        pdfw_text_puts(&wrapped, ">>");
        const Walker w {wrapped.data ? wrapped.data : "<<>>", wrapped.data ? wrapped.length : 4};
        const Item all {0, 0, 0, w.n};
        pdfw_text merged;
        pdfw_text_init(&merged, ctx);
        append_new_names(ctx, key, w, all, h, *given, &merged);
        pdfw_puts(ctx, head);
        pdfw_write(ctx, own, own_length);
        pdfw_write(ctx, merged.data ? merged.data : "", merged.length);
        pdfw_puts(ctx, " >> ");
        pdfw_text_free(&merged);
        pdfw_text_free(&wrapped);
    } else if (own_length == 0) {
        pdfw_puts(ctx, "/");
        pdfw_puts(ctx, key);
        pdfw_puts(ctx, " ");
        pdfw_write(ctx, h.t + given->value_start, given->value_end - given->value_start);
        pdfw_puts(ctx, " ");
    } else {
        const size_t at = skip_space(o, 0);
        if (dictionary || !same_tokens(o, at, o.n, h, given->value_start, given->value_end))
            clash(ctx, nullptr, key);
        pdfw_puts(ctx, head);
        pdfw_write(ctx, own, own_length);
        if (dictionary)
            pdfw_puts(ctx, ">> ");
    }
    size_t n = 0;
    char *text = rest.failed ? nullptr : pdfw_text_release(&rest, &n);
    pdfw_text_free(&rest);
    pdfw_free(ctx, ctx->page_extra_resources);
    ctx->page_extra_resources = text;
    ctx->page_extra_length = text ? n : 0;
}

void pdfw_write_page_kind_resources(pdfw_context *ctx, const pdfw_page_resource_kind &kind)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_text own;
    pdfw_text_init(&own, ctx);
    if (kind.any_used(ctx))
        kind.used_entries(ctx, &own);
    kind.clear_used(ctx);
    if (own.failed)
        pdfw_report(ctx, PDFW_REPORT_MEMORY, "page resources");
    pdfw_write_page_resource(ctx, kind.key, kind.head, own.data, own.failed ? 0 : own.length, 1);
    pdfw_text_free(&own);
}
