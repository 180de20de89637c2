// The existing-file scanner: searches over object texts that step over
// strings, comments and stream bodies, bracket matching, value extraction,
// and the scan buffer that reads an existing file through the context's
// callbacks.

#include <string.h>

#include "pdfw_scanner.h"

namespace {

// ASCII-only case folding; every byte outside A–Z is returned unchanged.
inline unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// Compares exactly n bytes and ignores zero bytes, so callers must ensure both ranges hold n
// bytes.
inline bool same_text(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// A literal string at p ("("): the position after its balancing ")", or
// null when it does not end before end.
const char *skip_literal(const char *p, const char *end)
{
    // Depth counts nested parentheses and a backslash skips the byte after it: "(a(b)c)" reaches
    // depth 1, 2, 1, 0 and returns just after the last ")", while "(a\)b)" closes only at the
    // final ")". A trailing lone backslash gives null.
    long depth = 0;
    while (p < end) {
        char c = *p;
        if (c == '\\') {
            if (end - p < 2)
                return nullptr;
            p += 2;
            continue;
        }
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0)
                return p + 1;
        }
        ++p;
    }
    return nullptr;
}

// A hex string at p ("<" not followed by "<"): the position after its ">".
const char *skip_hex(const char *p, const char *end)
{
    // Returns null when no ">" follows before end.
    const void *close = memchr(p + 1, '>', static_cast<size_t>(end - p - 1));
    return close ? static_cast<const char *>(close) + 1 : nullptr;
}

// A comment at p ("%"): the position after its end of line (or end).
const char *skip_comment(const char *p, const char *end)
{
    // Only the first end-of-line byte is consumed, so the LF of a CR LF pair is left to be skipped
    // as whitespace.
    while (p < end && *p != '\r' && *p != '\n')
        ++p;
    return p < end ? p + 1 : end;
}

// The run of regular characters starting at p.
const char *run_end(const char *p, const char *end)
{
    // Returns p itself when the byte at p is not regular, which callers read as an empty run.
    while (p < end && pdfw_is_regular(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

inline bool run_is(const char *p, const char *q, const char *word)
{
    // The run must equal the word exactly, case included, unlike the case-folding matches.
    size_t n = strlen(word);
    return static_cast<size_t>(q - p) == n && memcmp(p, word, n) == 0;
}

// A stream body after the keyword "stream" (p just after it): the position
// of the "endstream" that ends it, or null.
const char *skip_stream_body(const char *p, const char *end)
{
    // The body may hold any bytes, so only the literal "endstream" ends it, and its position (not
    // the end of the keyword) is returned, leaving the keyword to be read as an ordinary run.
    static const char keyword[] = "endstream";
    const size_t n = sizeof keyword - 1;
    while (end - p >= static_cast<ptrdiff_t>(n)) {
        // Candidates are limited to places where the whole keyword fits: with 20 bytes left and a
        // 9-byte keyword, memchr looks at 12 positions.
        const void *hit = memchr(p, 'e', static_cast<size_t>(end - p) - n + 1);
        if (!hit)
            return nullptr;
        const char *h = static_cast<const char *>(hit);
        if (memcmp(h, keyword, n) == 0)
            return h;
        p = h + 1;
    }
    return nullptr;
}

// Does text match at p, with the boundary rules of the searches?
bool match_at(const char *p, const char *end, const char *text, size_t length, bool previous_regular)
{
    // The comparison folds case. The boundary rules refuse a match that starts with a regular
    // character right after a regular one, or that ends with a regular character right before
    // another, so a keyword is not found inside a longer word.
    if (static_cast<size_t>(end - p) < length || !same_text(p, text, length))
        return false;
    if (previous_regular && pdfw_is_regular(static_cast<unsigned char>(text[0])))
        return false;
    if (pdfw_is_regular(static_cast<unsigned char>(text[length - 1])) && p + length < end &&
        pdfw_is_regular(static_cast<unsigned char>(p[length])))
        return false;
    return true;
}

// Bracket matching over [text, end).
const char *closing_bracket(const char *text, const char *end, const char *opener, const char *closer)
{
    // Depth starts at 0, so the first opener makes it 1 and the answer is the position after the
    // closer met at depth 1: in "[1 [2] 3]" the first "]" only returns to depth 1, and the call
    // returns after the second. text is expected to start at the opener.
    size_t open_length = strlen(opener);
    size_t close_length = strlen(closer);
    if (open_length == 0 || close_length == 0)
        return nullptr;
    long depth = 0;
    const char *p = text;
    bool previous_regular = false;
    while (p < end) {
        unsigned char c = static_cast<unsigned char>(*p);
        // Opener and closer are tried before strings and comments, and case is folded.
        if (static_cast<size_t>(end - p) >= open_length && same_text(p, opener, open_length)) {
            ++depth;
            p += open_length;
            previous_regular = false;
            continue;
        }
        if (static_cast<size_t>(end - p) >= close_length && same_text(p, closer, close_length)) {
            if (depth == 1)
                return p + close_length;
            --depth;
            p += close_length;
            previous_regular = false;
            continue;
        }
        if (c == '(') {
            p = skip_literal(p, end);
            if (!p)
                return nullptr;
            previous_regular = false;
            continue;
        }
        if (c == '<') {
            // While "[" and "]" are matched, "<<" is stepped over whole so that its first "<" is
            // not taken for the start of a hex string.
            if (end - p >= 2 && p[1] == '<') {
                p += 2;  // a dictionary's opener while arrays are matched
            } else {
                p = skip_hex(p, end);
                if (!p)
                    return nullptr;
            }
            previous_regular = false;
            continue;
        }
        if (c == '>' && end - p >= 2 && p[1] == '>') {
            p += 2;  // a dictionary's closer while arrays are matched
            previous_regular = false;
            continue;
        }
        if (c == '%') {
            p = skip_comment(p, end);
            previous_regular = false;
            continue;
        }
        if (pdfw_is_regular(c) && !previous_regular) {
            const char *q = run_end(p, end);
            if (run_is(p, q, "stream")) {
                // Stream data is stepped over, so brackets inside a binary body are not counted.
                p = skip_stream_body(q, end);
                if (!p)
                    return nullptr;
                continue;
            }
            p = q;
            previous_regular = true;
            continue;
        }
        // Reached by whitespace and other delimiters, which reset the boundary state for the next
        // run.
        previous_regular = pdfw_is_regular(c);
        ++p;
    }
    return nullptr;
}

// Frames of the key search: dictionaries and arrays it is inside.
constexpr int kTrackedDepth = 64;
// Kinds stored per frame.
constexpr unsigned char kFrameDict = 1;
constexpr unsigned char kFrameArray = 2;

// Where a name stands among the containers a key search has entered: a
// dictionary's key or a value.  Only the innermost kTrackedDepth containers
// are known; a search that began inside one leaves it unseen.
struct ContainerTrack {
    // The kind of each entered container, innermost last.
    unsigned char frames[kTrackedDepth];
    // 1 when the dictionary's last name was a key still waiting for its value.
    unsigned char after_key[kTrackedDepth];
    long depth = 0;  // frames entered; only the innermost kTrackedDepth are known

    // Any value clears the wait: in "<< /A 1 /B /C >>", /A is a key (wait set), 1 clears it, /B is
    // a key again, and /C, met while waiting, is /B's value.
    void value_seen()
    {
        if (depth > 0 && depth <= kTrackedDepth && frames[depth - 1] == kFrameDict)
            after_key[depth - 1] = 0;
    }
    void push(unsigned char kind)
    {
        // A container opened inside a dictionary is itself the value of the pending key.
        value_seen();
        if (depth < kTrackedDepth) {
            frames[depth] = kind;
            after_key[depth] = 0;
        }
        ++depth;
    }
    void pop(unsigned char kind)
    {
        // The frame's kind must match, so a "]" met while a dictionary is innermost is ignored;
        // beyond the tracked depth closers are only counted.
        if (depth == 0)
            return;  // the search began inside this container
        if (depth <= kTrackedDepth && frames[depth - 1] != kind)
            return;  // a stray closer
        --depth;
        value_seen();
    }
    // Whether a name met now is a key; in a dictionary, the name after a
    // key is its value.
    bool name_is_key()
    {
        // Inside an array, or deeper than the tracked frames, no name counts as a key.
        if (depth == 0)
            return true;  // outside any container the position is not known
        if (depth > kTrackedDepth || frames[depth - 1] != kFrameDict)
            return false;
        bool is_key = !after_key[depth - 1];
        after_key[depth - 1] = is_key ? 1 : 0;
        return is_key;
    }
};

}  // namespace

const char *pdfw_search_text(const char *p, const char *end, const char *text, size_t length, bool stop_at_endobj)
{
    // Returns the start of the first match or null; the match test runs before the skips, so text
    // that begins with "(" or "%" can still be found.
    if (!p || !text || length == 0)
        return nullptr;
    bool previous_regular = false;
    while (p < end) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (match_at(p, end, text, length, previous_regular))
            return p;
        if (c == '(') {
            p = skip_literal(p, end);
            if (!p)
                return nullptr;
            previous_regular = false;
            continue;
        }
        if (c == '<') {
            if (end - p >= 2 && p[1] == '<') {
                // "<<" is stepped over whole so that it is not taken for a hex string.
                p += 2;
            } else {
                p = skip_hex(p, end);
                if (!p)
                    return nullptr;
            }
            previous_regular = false;
            continue;
        }
        if (c == '%') {
            p = skip_comment(p, end);
            previous_regular = false;
            continue;
        }
        if (pdfw_is_regular(c) && !previous_regular) {
            const char *q = run_end(p, end);
            // With stop_at_endobj the search ends at the end of the current object instead of
            // running into the next one.
            if (stop_at_endobj && run_is(p, q, "endobj"))
                return nullptr;
            if (run_is(p, q, "stream")) {
                p = skip_stream_body(q, end);
                if (!p)
                    return nullptr;
                previous_regular = false;
                continue;
            }
            // A match inside the run would have to begin with a regular
            // character after a regular one, which the boundary rule refuses.
            p = q;
            previous_regular = true;
            continue;
        }
        previous_regular = pdfw_is_regular(c);
        ++p;
    }
    return nullptr;
}

const char *pdfw_search_key(const char *p, const char *end, const char *key, size_t length, long only_depth)
{
    if (!p || !key || length == 0)
        return nullptr;
    // Only names get the key logic; any other text is searched as plain text that stops at
    // "endobj".
    if (key[0] != '/')
        return pdfw_search_text(p, end, key, length, true);

    // Depths are counted from where the search begins: for "<< /A << /B 1 >> /B 2 >>", key "/B"
    // with only_depth 1 skips the inner /B at depth 2 and returns the second; a negative
    // only_depth accepts any depth.
    ContainerTrack track;
    while (p < end) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (pdfw_is_white(c)) {
            ++p;
            continue;
        }
        switch (c) {
        case '%':
            p = skip_comment(p, end);
            continue;
        case '(':
            p = skip_literal(p, end);
            if (!p)
                return nullptr;
            // A literal string is a value for the pending key.
            track.value_seen();
            continue;
        case '<':
            if (end - p >= 2 && p[1] == '<') {
                track.push(kFrameDict);
                p += 2;
            } else {
                p = skip_hex(p, end);
                if (!p)
                    return nullptr;
                track.value_seen();
            }
            continue;
        case '>':
            if (end - p >= 2 && p[1] == '>') {
                track.pop(kFrameDict);
                p += 2;
            } else {
                // A lone ">" outside a hex string is stepped over.
                ++p;
            }
            continue;
        case '[':
            track.push(kFrameArray);
            ++p;
            continue;
        case ']':
            track.pop(kFrameArray);
            ++p;
            continue;
        case '/': {
            const char *q = run_end(p + 1, end);
            // name_is_key runs for every name, matching or not, so the key/value alternation stays
            // in step.
            bool is_key = track.name_is_key();
            // The whole name, "/" included, must have the key's length, so "/Type" is not found in
            // "/TypeX"; case is folded.
            if (is_key && (only_depth < 0 || track.depth == only_depth) && static_cast<size_t>(q - p) == length &&
                same_text(p, key, length))
                return p;
            p = q;
            continue;
        }
        default:
            break;
        }
        if (pdfw_is_regular(c)) {
            const char *q = run_end(p, end);
            if (run_is(p, q, "endobj"))
                return nullptr;
            if (run_is(p, q, "stream")) {
                p = skip_stream_body(q, end);
                if (!p)
                    return nullptr;
                continue;
            }
            // Numbers and keywords are values: in "/Parent 3 0 R /Kids", "3" ends /Parent's wait,
            // "0" and "R" change nothing, and /Kids is a key.
            track.value_seen();
            p = q;
            continue;
        }
        ++p;  // ")", "{", "}"
    }
    return nullptr;
}

const char *pdfw_parse_decimal(const char *p, const char *end, int64_t max, int64_t *value)
{
    // Digits only, with no sign; parsing stops at the first non-digit.
    if (!p || p >= end || !is_digit(static_cast<unsigned char>(*p)))
        return nullptr;
    int64_t v = 0;
    while (p < end && is_digit(static_cast<unsigned char>(*p))) {
        int d = *p - '0';
        // Refuses any value above max without overflowing: with max 100, "100" passes (10 > 10 is
        // false) while "101" fails (10 > 9); on failure *value is left untouched.
        if (v > (max - d) / 10)
            return nullptr;
        v = v * 10 + d;
        ++p;
    }
    *value = v;
    return p;
}

const char *pdfw_skip_value(const char *p, const char *end)
{
    // Leading whitespace and comments are not part of the value.
    while (p < end) {
        if (pdfw_is_white(static_cast<unsigned char>(*p)))
            ++p;
        else if (*p == '%')
            p = skip_comment(p, end);
        else
            break;
    }
    // Null when nothing but whitespace or comments remains.
    if (p >= end)
        return nullptr;
    unsigned char c = static_cast<unsigned char>(*p);
    // Dictionaries and arrays end after their matching closer, strings after their end, names
    // after their run.
    switch (c) {
    case '<':
        if (end - p >= 2 && p[1] == '<')
            return closing_bracket(p, end, "<<", ">>");
        return skip_hex(p, end);
    case '[':
        return closing_bracket(p, end, "[", "]");
    case '(':
        return skip_literal(p, end);
    case '/':
        // A "/" followed by no regular byte is a name of length zero.
        return run_end(p + 1, end);
    default:
        break;
    }
    // A delimiter such as ")" or ">" cannot start a value.
    if (!pdfw_is_regular(c))
        return nullptr;
    const char *q = run_end(p, end);
    // "N G R": a reference is one value.
    int64_t number = 0;
    // Only a run of digits can begin a reference: "12 0 R" returns after the "R", while "12 0 obj"
    // returns after "12".
    if (pdfw_parse_decimal(p, q, INT64_MAX, &number) == q) {
        const char *r = q;
        while (r < end && pdfw_is_white(static_cast<unsigned char>(*r)))
            ++r;
        const char *g = run_end(r, end);
        int64_t generation = 0;
        if (g > r && pdfw_parse_decimal(r, g, INT64_MAX, &generation) == g) {
            while (g < end && pdfw_is_white(static_cast<unsigned char>(*g)))
                ++g;
            const char *k = run_end(g, end);
            if (run_is(g, k, "R"))
                return k;
        }
    }
    return q;
}

size_t pdfw_read_existing_bytes(pdfw_context *ctx, int64_t position, unsigned char *target, size_t count)
{
    // position is in the coordinates of the existing file, which the output continues.
    if (!pdfw_live(ctx) || count == 0 || position < 0)
        return 0;
    const pdfw_output *out = ctx->out;
    // During an update the output continues the file: what lies beyond the
    // bytes handed to the file is still in the output buffer.
    bool appending = ctx->existing_length > 0 && out && out->buffer.flushed >= ctx->existing_length;
    int64_t file_end = appending ? out->buffer.flushed : INT64_MAX;
    size_t got = 0;
    // Example: with flushed 12000 and 500 pending bytes, reading 20 bytes at 11990 takes 10
    // through the callbacks and the next 10 from the buffer's start.
    if (position < file_end) {
        size_t want = count;
        if (static_cast<uint64_t>(file_end - position) < want)
            want = static_cast<size_t>(file_end - position);
        if (!ctx->read_cb || !ctx->seek_cb)
            return 0;
        // The read position is restored afterwards so that the writer's own position is not moved;
        // without tell_cb nothing is restored.
        int64_t saved = ctx->tell_cb ? ctx->tell_cb(ctx) : -1;
        if (ctx->seek_cb(ctx, position, 0)) {
            while (got < want) {
                size_t n = ctx->read_cb(ctx, target + got, want - got);
                // A read that gives nothing, or more than was asked for, ends the loop.
                if (n == 0 || n > want - got)
                    break;
                got += n;
            }
        }
        if (saved >= 0)
            ctx->seek_cb(ctx, saved, 0);
        // A short read from the file returns at once, so buffered bytes are never joined to the
        // file's across a gap.
        if (got < want)
            return got;
    }
    // A position at or past flushed skips the callback branch and is served entirely from the
    // buffer.
    if (appending && out->buffer.start && got < count) {
        int64_t from = position + static_cast<int64_t>(got) - out->buffer.flushed;
        int64_t pending = static_cast<int64_t>(out->buffer.pos - out->buffer.start);
        if (from >= 0 && from < pending) {
            size_t n = count - got;
            if (static_cast<uint64_t>(pending - from) < n)
                n = static_cast<size_t>(pending - from);
            memcpy(target + got, out->buffer.start + from, n);
            got += n;
        }
    }
    return got;
}

namespace {

// Makes room for total bytes and a terminating zero.
bool scan_reserve(pdfw_context *ctx, pdfw_scan_buffer *b, size_t total)
{
    // Sizes start at 64 and double until total plus a terminator fits: for total 200, 64 becomes
    // 128 then 256; near SIZE_MAX exactly total + 1 is taken.
    if (total >= SIZE_MAX - 1)
        return false;
    if (b->data && b->size >= total + 1)
        return true;
    size_t size = b->size ? b->size : 64;
    while (size < total + 1) {
        if (size > SIZE_MAX / 2) {
            size = total + 1;
            break;
        }
        size *= 2;
    }
    unsigned char *grown =
        static_cast<unsigned char *>(b->data ? pdfw_realloc(ctx, b->data, size) : pdfw_alloc(ctx, size));
    if (!grown)
        return false;
    b->data = grown;
    b->size = size;
    return true;
}

// Reads count more bytes after the valid ones (keep) or in place of them.
size_t scan_read(pdfw_context *ctx, pdfw_scan_buffer *b, size_t count, bool keep)
{
    // Without keep, the held bytes are dropped and the new ones replace them at the start.
    if (!keep) {
        b->valid = 0;
        b->cursor = 0;
    }
    // On failure the data is still terminated after the valid bytes and 0 is returned.
    if (b->valid > SIZE_MAX - 2 - count || !scan_reserve(ctx, b, b->valid + count)) {
        if (b->data)
            b->data[b->valid] = 0;
        return 0;
    }
    size_t n = pdfw_read_existing_bytes(ctx, b->position, b->data + b->valid, count);
    b->valid += n;
    b->position += static_cast<int64_t>(n);
    // The data stays zero-terminated after the valid bytes.
    b->data[b->valid] = 0;
    // at_end is set by any read that gives nothing, including one past the end of the file.
    b->at_end = n == 0;
    return n;
}

// The byte at the cursor, refilling when the cursor is past the valid bytes;
// -1 at the end of the file.
int scan_peek(pdfw_context *ctx, pdfw_scan_buffer *b)
{
    // A refill drops the bytes already passed and reads the next window from where the last read
    // stopped, restarting the cursor at 0.
    if (b->cursor >= b->valid && scan_read(ctx, b, b->fill, false) == 0)
        return -1;
    return b->data[b->cursor];
}

}  // namespace

extern "C" {

int pdfw_strnicmp(const char *a, const char *b, size_t n)
{
    // Stops at the first difference or at a shared zero byte; the result is the difference of the
    // folded bytes.
    for (size_t i = 0; i < n; ++i) {
        int x = lower(static_cast<unsigned char>(a[i]));
        int y = lower(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x - y;
        if (x == 0)
            return 0;
    }
    return 0;
}

// A SIZE_MAX bound means the comparison runs to the terminator.
int pdfw_stricmp(const char *a, const char *b) { return pdfw_strnicmp(a, b, SIZE_MAX); }

char *pdfw_ltoa(long value, char *target, int radix)
{
    if (!target)
        return target;
    if (radix < 2 || radix > 36) {
        target[0] = 0;
        return target;
    }
    // Digits are produced in reverse and written out backwards; target must hold up to 64 digits,
    // a sign and a terminator.
    char digits[66];
    int n = 0;
    bool negative = value < 0 && radix == 10;
    // Other radixes show the bits of the value, as the C runtime does.
    unsigned long magnitude = negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        unsigned d = static_cast<unsigned>(magnitude % static_cast<unsigned>(radix));
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        magnitude /= static_cast<unsigned>(radix);
    } while (magnitude != 0 && n < 64);
    char *t = target;
    if (negative)
        *t++ = '-';
    while (n > 0)
        *t++ = digits[--n];
    *t = 0;
    return target;
}

int pdfw_find_key(const char **cursor, const char *key)
{
    // Works on zero-terminated text; on success the cursor moves to the "/" of the key at any
    // depth, otherwise it is left as it was.
    if (!cursor || !*cursor || !key || !*key)
        return 0;
    const char *hit = pdfw_search_key(*cursor, *cursor + strlen(*cursor), key, strlen(key), -1);
    if (!hit)
        return 0;
    *cursor = hit;
    return 1;
}

int pdfw_find_text(const char **cursor, const char *text)
{
    if (!cursor || !*cursor || !text || !*text)
        return 0;
    // Unlike the key search, this one does not stop at "endobj".
    const char *hit = pdfw_search_text(*cursor, *cursor + strlen(*cursor), text, strlen(text), false);
    if (!hit)
        return 0;
    *cursor = hit;
    return 1;
}

void pdfw_skip_whitespace(const char **cursor)
{
    if (!cursor || !*cursor)
        return;
    const char *p = *cursor;
    // Tab, LF, FF, CR and space only; the zero terminator is not among them, so the scan stops
    // there.
    while (*p == 9 || *p == 10 || *p == 12 || *p == 13 || *p == 32)
        ++p;
    *cursor = p;
}

void pdfw_skip_to_delimiter(const char **cursor)
{
    if (!cursor || !*cursor)
        return;
    const char *p = *cursor;
    while (pdfw_is_regular(static_cast<unsigned char>(*p)))
        ++p;
    *cursor = p;
}

int pdfw_find_closing_bracket(const char *text, const char *opener, const char *closer, const char **end)
{
    if (!text || !opener || !closer)
        return 0;
    // text should start at the opener; *end receives the position after the matching closer.
    const char *q = closing_bracket(text, text + strlen(text), opener, closer);
    if (!q)
        return 0;
    if (end)
        *end = q;
    return 1;
}

void pdfw_scan_init(pdfw_scan_buffer *buffer, size_t fill)
{
    if (!buffer)
        return;
    memset(buffer, 0, sizeof *buffer);
    // A fill of 0 selects the default fill size.
    buffer->fill = fill ? fill : PDFW_SCAN_FILL;
    buffer->limit = PDFW_SCAN_LIMIT;
}

void pdfw_scan_free(pdfw_context *ctx, pdfw_scan_buffer *buffer)
{
    if (!buffer)
        return;
    // The data is freed only with a live context; fill and limit survive so that the buffer can be
    // used again.
    if (pdfw_live(ctx))
        pdfw_free(ctx, buffer->data);
    size_t fill = buffer->fill;
    size_t limit = buffer->limit;
    memset(buffer, 0, sizeof *buffer);
    buffer->fill = fill;
    buffer->limit = limit;
}

size_t pdfw_scan_seek(pdfw_context *ctx, pdfw_scan_buffer *buffer, int64_t offset)
{
    if (!pdfw_live(ctx) || !buffer || offset < 0)
        return 0;
    if (buffer->fill == 0)
        buffer->fill = PDFW_SCAN_FILL;
    buffer->position = offset;
    buffer->at_end = 0;
    // Drops the held bytes and reads a window from offset; 0 means nothing could be read there.
    return scan_read(ctx, buffer, buffer->fill, false);
}

size_t pdfw_scan_refill(pdfw_context *ctx, pdfw_scan_buffer *buffer)
{
    if (!pdfw_live(ctx) || !buffer)
        return 0;
    if (buffer->fill == 0)
        buffer->fill = PDFW_SCAN_FILL;
    return scan_read(ctx, buffer, buffer->fill, false);
}

int pdfw_scan_skip_whitespace(pdfw_context *ctx, pdfw_scan_buffer *buffer)
{
    if (!pdfw_live(ctx) || !buffer)
        return 0;
    // Refills as needed; returns 1 with the cursor on a non-white byte, 0 at the end of the file.
    for (;;) {
        int c = scan_peek(ctx, buffer);
        if (c < 0)
            return 0;
        if (!pdfw_is_white(static_cast<unsigned char>(c)))
            return 1;
        buffer->cursor++;
    }
}

int64_t pdfw_scan_integer(pdfw_context *ctx, pdfw_scan_buffer *buffer)
{
    if (!pdfw_live(ctx) || !buffer)
        return -1;
    int c;
    // Any non-digit byte, a minus sign included, is skipped before the number.
    while ((c = scan_peek(ctx, buffer)) >= 0 && !is_digit(static_cast<unsigned char>(c)))
        buffer->cursor++;
    if (c < 0)
        return -1;
    int64_t value = 0;
    bool overflow = false;
    while ((c = scan_peek(ctx, buffer)) >= 0 && is_digit(static_cast<unsigned char>(c))) {
        int d = c - '0';
        if (value > (INT64_MAX - d) / 10)
            overflow = true;
        else
            value = value * 10 + d;
        buffer->cursor++;
    }
    // A fractional part is consumed and dropped: "12.5" gives 12 with the cursor after the 5.
    if (c == '.') {
        buffer->cursor++;
        while ((c = scan_peek(ctx, buffer)) >= 0 && is_digit(static_cast<unsigned char>(c)))
            buffer->cursor++;
    }
    // An overflowing number is still consumed to its end before the report, so the cursor stays
    // past it; -1 is returned both here and at the end of the file.
    if (overflow) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "number too large in existing file");
        return -1;
    }
    return value;
}

int pdfw_seek_object(pdfw_context *ctx, pdfw_scan_buffer *buffer, int number)
{
    if (!pdfw_live(ctx) || !buffer)
        return 0;
    int64_t offset = -1;
    int generation = 0;
    int kind = pdfw_existing_entry(ctx, number, &offset, &generation);
    // Only entries with a file offset can be sought; free, compressed and unregistered ones are
    // reported.
    if (kind != PDFW_ENTRY_OFFSET || offset < 0) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "existing object %d has no file offset", number);
        return 0;
    }
    if (pdfw_scan_seek(ctx, buffer, offset) == 0) {
        pdfw_report(ctx, PDFW_REPORT_FILE, "cannot read existing object %d", number);
        return 0;
    }
    return 1;
}

char *pdfw_copy_object_text(pdfw_context *ctx, pdfw_scan_buffer *buffer, char *previous, size_t *length)
{
    if (length)
        *length = 0;
    if (!pdfw_live(ctx))
        return nullptr;
    // previous is freed first, so a caller can pass back the last copy it received.
    pdfw_free(ctx, previous);
    if (!buffer || !buffer->data || buffer->cursor > buffer->valid) {
        pdfw_report(ctx, PDFW_REPORT_FILE, "no object text to copy");
        return nullptr;
    }
    if (buffer->fill == 0)
        buffer->fill = PDFW_SCAN_FILL;
    for (;;) {
        const char *start = reinterpret_cast<const char *>(buffer->data + buffer->cursor);
        const char *end = reinterpret_cast<const char *>(buffer->data + buffer->valid);
        // Strings, comments and stream bodies are stepped over, so an "endobj" inside them does
        // not end the object.
        const char *hit = pdfw_search_text(start, end, "endobj", 6, false);
        if (hit) {
            size_t n = static_cast<size_t>(hit - start) + 6;
            // The copy is zero-filled with spare bytes past the text, so it is zero-terminated;
            // the length returned counts only the text through "endobj".
            char *copy = static_cast<char *>(pdfw_zalloc(ctx, n + 70));
            if (!copy)
                return nullptr;
            memcpy(copy, start, n);
            if (length)
                *length = n;
            return copy;
        }
        size_t held = buffer->valid - buffer->cursor;
        // At the end of the file, and with the limit reached, the search gives up with a report.
        if (buffer->at_end) {
            pdfw_report(ctx, PDFW_REPORT_FILE, "object text without endobj before the end of the file");
            return nullptr;
        }
        if (held >= buffer->limit) {
            pdfw_report(ctx, PDFW_REPORT_FILE, "object text longer than %ld bytes", static_cast<long>(buffer->limit));
            return nullptr;
        }
        // Keep the object's bytes and read more after them, doubling what
        // is held so that a long object is searched a few times only.
        if (buffer->cursor > 0) {
            memmove(buffer->data, buffer->data + buffer->cursor, held);
            buffer->valid = held;
            buffer->cursor = 0;
        }
        // Reading at least as much as is already held doubles it each round: with fill 4096, 4096
        // held bytes become 8192, then 16384, capped at the limit.
        size_t more = held > buffer->fill ? held : buffer->fill;
        if (more > buffer->limit - held)
            more = buffer->limit - held;
        // A read of nothing before the end of the file means the buffer could not grow; at the
        // end, the next round reports the missing "endobj".
        if (scan_read(ctx, buffer, more, true) == 0 && !buffer->at_end) {
            pdfw_report(ctx, PDFW_REPORT_MEMORY, "object text");
            return nullptr;
        }
    }
}

int pdfw_extract_dict_value(pdfw_context *ctx, const char *dict, char **target, const char *key)
{
    if (!pdfw_live(ctx) || !dict || !target || !key || !*key)
        return 0;
    const char *end = dict + strlen(dict);
    const char *p = dict;
    // The key is found wherever it stands as a dictionary key, at any depth; p then moves past the
    // key's name.
    if (!pdfw_find_key(&p, key))
        return 0;
    p += strlen(key);
    while (p < end && pdfw_is_white(static_cast<unsigned char>(*p)))
        ++p;
    const char *q = pdfw_skip_value(p, end);
    if (!q)
        return 0;

    // An indirect reference: the whole text of the existing object.
    const char *r = q;
    // Trailing whitespace is trimmed so that a closing "R" can be seen.
    while (r > p && pdfw_is_white(static_cast<unsigned char>(r[-1])))
        --r;
    int64_t number = 0;
    // pdfw_skip_value returns after an "R" only for a whole "N G R" reference, so a value that
    // starts with a digit and ends in "R" is one.
    bool reference = r > p + 1 && r[-1] == 'R' && (*p >= '0' && *p <= '9');
    // The object number is held to PDFW_MAX_OBJECT_NUMBER; a reference to a larger number is
    // refused with a report.
    const char *after = pdfw_parse_decimal(p, q, PDFW_MAX_OBJECT_NUMBER, &number);
    if (reference && !after) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "object number out of range after %s", key);
        return 0;
    }
    if (reference) {
        size_t length = 0;
        // A reference yields the referenced object's whole text, header through "endobj", rather
        // than the reference itself.
        char *text = pdfw_read_existing_object(ctx, static_cast<int>(number), &length);
        if (!text)
            return 0;
        pdfw_free(ctx, *target);
        *target = text;
        return 1;
    }

    size_t n = static_cast<size_t>(q - p);
    char *copy = static_cast<char *>(pdfw_zalloc(ctx, n + 1));
    if (!copy)
        return 0;
    memcpy(copy, p, n);
    // *target is freed and replaced only on success; on failure it keeps its old value.
    pdfw_free(ctx, *target);
    *target = copy;
    return 1;
}

}  // extern "C"
