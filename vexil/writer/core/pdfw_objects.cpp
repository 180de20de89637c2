// The objects of a document on the writer's ground floor: the object table
// and object numbers, stream bodies, the page's content streams, growable
// texts, the version mark in the header, and the
// release of the context's document tables.  Every module stands on these.

#include <stdio.h>
#include <string.h>

#include "pdfw_document.h"

namespace {

// Frees each page text and then the array, and zeroes the count and capacity so nothing still
// counts the released entries.
void free_page_texts(pdfw_context *ctx)
{
    for (int i = 0; i < ctx->page_text_count; ++i)
        pdfw_free(ctx, ctx->page_texts[i].text);
    pdfw_free(ctx, ctx->page_texts);
    ctx->page_texts = nullptr;
    ctx->page_text_count = ctx->page_text_capacity = 0;
}

}  // namespace

// Every freed pointer is set to null and its capacity or count to zero, so the context keeps no
// reference to released memory.
void pdfw_release_tables(pdfw_context *ctx)
{
    free_page_texts(ctx);
    pdfw_free(ctx, ctx->offsets);
    pdfw_free(ctx, ctx->generations);
    ctx->offsets = nullptr;
    ctx->generations = nullptr;
    ctx->object_capacity = 0;
    pdfw_free(ctx, ctx->streams);
    pdfw_free(ctx, ctx->stream_flags);
    ctx->streams = nullptr;
    ctx->stream_flags = nullptr;
    ctx->stream_capacity = ctx->stream_count = 0;
    pdfw_free(ctx, ctx->pages);
    ctx->pages = nullptr;
    ctx->page_capacity = 0;
    pdfw_free(ctx, ctx->leaves);
    ctx->leaves = nullptr;
    ctx->leaf_capacity = 0;
    pdfw_free(ctx, ctx->uri_base);
    ctx->uri_base = nullptr;
    pdfw_free(ctx, ctx->existing_catalog);
    ctx->existing_catalog = nullptr;
    pdfw_free(ctx, ctx->existing_pages_text);
    ctx->existing_pages_text = nullptr;
    pdfw_free(ctx, ctx->existing_offsets);
    pdfw_free(ctx, ctx->existing_generations);
    ctx->existing_offsets = nullptr;
    ctx->existing_generations = nullptr;
    ctx->existing_capacity = 0;
    pdfw_free(ctx, ctx->replacement_catalog);
    ctx->replacement_catalog = nullptr;
    ctx->replacement_catalog_length = 0;
    // The digest is overwritten with pdfw_secure_zero before it is freed, so its bytes are not
    // left in released memory.
    if (ctx->digest) {
        pdfw_secure_zero(ctx->digest, sizeof *ctx->digest);
        pdfw_free(ctx, ctx->digest);
        ctx->digest = nullptr;
    }
}

namespace {

// Ends the open content stream as it stands: a text object is closed with
// ET, a path is left to the caller.
void close_content_stream(pdfw_context *ctx)
{
    if (pdfw_get_content_state(ctx) == PDFW_CONTENT_TEXT)
        pdfw_end_text(ctx);
    // The state is closed first because pdfw_begin_content_stream refuses to open the next stream
    // while any other state is set.
    pdfw_set_content_state(ctx, PDFW_CONTENT_CLOSED);
    int64_t length = pdfw_end_stream_body(ctx, ctx->stream_start);
    pdfw_puts(ctx, "endobj ");
    // A non-negative stream_length_at marks the direct form: the number is inserted into the
    // stream's own dictionary after /Length, so length 1234 turns /Length>> into /Length 1234>>.
    // The insertion needs those bytes to still be in the buffer.
    if (ctx->stream_length_at >= 0) {
        char value[32];
        int n = snprintf(value, sizeof value, " %lld", static_cast<long long>(length));
        if (n <= 0 || !pdfw_insert_output(ctx, ctx->stream_length_at, value, static_cast<size_t>(n)))
            pdfw_report(ctx, PDFW_REPORT_INTERNAL, "stream dictionary no longer held");
        ctx->stream_length_at = -1;
    } else if (pdfw_begin_object(ctx, ctx->length_object)) {
        pdfw_printf(ctx, "%ld endobj ", static_cast<long>(length));
    }
}

}  // namespace

// ---- growable texts ------------------------------------------------------

void pdfw_text_init(pdfw_text *t, pdfw_context *ctx)
{
    t->ctx = ctx;
    t->data = nullptr;
    t->length = t->capacity = 0;
    t->failed = 0;
}

void pdfw_text_free(pdfw_text *t)
{
    pdfw_free(t->ctx, t->data);
    t->data = nullptr;
    t->length = t->capacity = 0;
}

// Appends count bytes and keeps the data zero-terminated. Failure is sticky: every later append
// does nothing and pdfw_text_release returns null.
void pdfw_text_append(pdfw_text *t, const char *bytes, size_t count)
{
    if (t->failed)
        return;
    // The +1 leaves room for the terminator. Capacity starts at 256 and doubles until it fits, so
    // length 250 plus 300 bytes needs 551 and 256 grows to 512, then 1024.
    if (t->length + count + 1 > t->capacity) {
        size_t capacity = t->capacity ? t->capacity : 256;
        while (capacity < t->length + count + 1) {
            // Doubling stops before the size would overflow.
            if (capacity > SIZE_MAX / 2) {
                t->failed = 1;
                return;
            }
            capacity *= 2;
        }
        // When growth fails, the old block stays in place and only the failed flag is set.
        char *grown =
            static_cast<char *>(t->data ? pdfw_realloc(t->ctx, t->data, capacity) : pdfw_alloc(t->ctx, capacity));
        if (!grown) {
            t->failed = 1;
            return;
        }
        t->data = grown;
        t->capacity = capacity;
    }
    memcpy(t->data + t->length, bytes, count);
    t->length += count;
    t->data[t->length] = 0;
}

void pdfw_text_puts(pdfw_text *t, const char *text) { pdfw_text_append(t, text, strlen(text)); }

// Formats into a 1024-byte stack area first. A longer result is formatted again, from the copied
// argument list, into a block of its length plus one, so a 1500-byte result takes 1501 bytes. A
// negative length appends nothing.
void pdfw_text_printf(pdfw_text *t, const char *format, ...)
{
    char area[1024];
    va_list ap;
    va_start(ap, format);
    va_list again;
    va_copy(again, ap);
    int length = pdfw_vsprintf(t->ctx, area, sizeof area, format, ap);
    va_end(ap);
    if (length >= 0 && static_cast<size_t>(length) < sizeof area) {
        pdfw_text_append(t, area, static_cast<size_t>(length));
    } else if (length > 0) {
        char *big = static_cast<char *>(pdfw_alloc(t->ctx, static_cast<size_t>(length) + 1));
        if (big) {
            pdfw_vsprintf(t->ctx, big, static_cast<size_t>(length) + 1, format, again);
            pdfw_text_append(t, big, static_cast<size_t>(length));
            pdfw_free(t->ctx, big);
        } else {
            t->failed = 1;
        }
    }
    va_end(again);
}

// Hands the data to the caller, who owns it from then on, and leaves the text empty. A failed text
// is freed and yields null with length 0; an empty text yields an allocated empty string.
char *pdfw_text_release(pdfw_text *t, size_t *length)
{
    if (t->failed) {
        pdfw_text_free(t);
        if (length)
            *length = 0;
        return nullptr;
    }
    if (!t->data)
        pdfw_text_append(t, "", 0);
    char *data = t->data;
    if (t->capacity > t->length + 1) {
        // Kept texts (deferred page dictionaries) hold only what they need.
        char *fitted = static_cast<char *>(t->ctx->realloc_fn(t->ctx, data, t->length + 1, " "));
        // If shrinking fails, the larger block is returned unchanged.
        if (fitted)
            data = fitted;
    }
    if (length)
        *length = t->length;
    t->data = nullptr;
    t->length = t->capacity = 0;
    return data;
}

// Closes any open content stream and returns the state it was in, for pdfw_resume_content_stream
// to restore.
pdfw_content_state pdfw_suspend_content_stream(pdfw_context *ctx)
{
    pdfw_content_state state = pdfw_get_content_state(ctx);
    if (state != PDFW_CONTENT_CLOSED)
        close_content_stream(ctx);
    return state;
}

// Opens a new content stream and restores the path state only when the new stream did open. A text
// object is not reopened, since closing it wrote ET.
void pdfw_resume_content_stream(pdfw_context *ctx, pdfw_content_state state)
{
    pdfw_begin_content_stream(ctx);
    if (state == PDFW_CONTENT_PATH && pdfw_get_content_state(ctx) == PDFW_CONTENT_PAGE)
        pdfw_set_content_state(ctx, PDFW_CONTENT_PATH);
}

// The version is written as 1x, with 17 meaning 1.7. It only rises, and values above 18 are
// ignored.
void pdfw_raise_version(pdfw_context *ctx, int version)
{
    if (!pdfw_live(ctx) || version > 18 || ctx->version >= version)
        return;
    ctx->version = version;
    // The header is marked now while it is still in the output buffer
    // (nothing handed to the write callback yet); an output that can seek
    // has its header written again at close with the version then.
    pdfw_output *out = ctx->out;
    // The header is patched only while nothing has been flushed and the buffer holds the whole
    // header starting with %PDF-1.; byte 7 is the digit after the dot.
    if (out && out->buffer.flushed == 0 && out->buffer.start &&
        out->buffer.pos >= out->buffer.start + PDFW_HEADER_LENGTH && memcmp(out->buffer.start, "%PDF-1.", 7) == 0)
        out->buffer.start[7] = static_cast<unsigned char>('0' + version % 10);
    else if (!ctx->seek_cb)
        pdfw_report(ctx, PDFW_REPORT_WARNING, "header already written: version 1.%d not marked", version % 10);
}

extern "C" {

// Numbers are issued densely after highest_object. The new entry's offset is -1 (not yet written),
// and a return of 0 means failure. The limit counts existing_count too.
int pdfw_alloc_object_number(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->offsets)
        return 0;
    int number = ctx->highest_object + 1;
    if (number + ctx->existing_count > PDFW_MAX_OBJECTS) {
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "too many objects");
        return 0;
    }
    // When full, both tables double and the new offset slots are set to -1.
    if (number >= ctx->object_capacity) {
        size_t old = static_cast<size_t>(ctx->object_capacity);
        int64_t *offsets = static_cast<int64_t *>(pdfw_grow_array(ctx, ctx->offsets, old, old * 2, sizeof(int64_t)));
        if (!offsets)
            return 0;
        ctx->offsets = offsets;
        int *generations = static_cast<int *>(pdfw_grow_array(ctx, ctx->generations, old, old * 2, sizeof(int)));
        if (!generations)
            return 0;
        ctx->generations = generations;
        for (size_t i = old; i < old * 2; ++i)
            ctx->offsets[i] = -1;
        ctx->object_capacity = static_cast<int>(old * 2);
    }
    ctx->highest_object = number;
    ctx->offsets[number] = -1;
    ctx->generations[number] = 0;
    return number;
}

// A number of 0 allocates a new object; otherwise only numbers already allocated are accepted. The
// offset comes from pdfw_begin_line, and the header shows the number as written.
int pdfw_begin_object(pdfw_context *ctx, int number)
{
    if (!pdfw_live(ctx) || !ctx->offsets)
        return 0;
    if (number == 0)
        number = pdfw_alloc_object_number(ctx);
    if (number <= 0 || number > ctx->highest_object)
        return 0;
    ctx->offsets[number] = pdfw_begin_line(ctx);
    pdfw_printf(ctx, "%ld 0 obj ", static_cast<long>(pdfw_written(ctx, number)));
    return number;
}

// Returns the offset where the body starts, which pdfw_end_stream_body subtracts to get the
// length.
int64_t pdfw_begin_stream_body(pdfw_context *ctx, int object, int generation)
{
    if (!pdfw_live(ctx))
        return 0;
    // CR LF after the keyword: a body beginning with a line feed survives.
    pdfw_puts(ctx, " stream\r\n");
    pdfw_begin_compression(ctx, object, generation);
    return pdfw_tell(ctx);
}

int64_t pdfw_end_stream_body(pdfw_context *ctx, int64_t start)
{
    if (!pdfw_live(ctx))
        return 0;
    // Compression ends before measuring, so bytes that deflate held back are counted.
    pdfw_end_compression(ctx);
    int64_t length = pdfw_tell(ctx) - start;
    pdfw_puts(ctx, "\rendstream ");
    return length;
}

// Opens a content stream only while none is open. Its number is stored at stream_count, which
// rises only after the body has begun.
void pdfw_begin_content_stream(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->offsets || !ctx->streams || pdfw_get_content_state(ctx) != PDFW_CONTENT_CLOSED)
        return;
    if (ctx->stream_count >= ctx->stream_capacity) {
        size_t old = static_cast<size_t>(ctx->stream_capacity);
        int *streams = static_cast<int *>(pdfw_grow_array(ctx, ctx->streams, old, old * 2, sizeof(int)));
        if (!streams)
            return;
        ctx->streams = streams;
        unsigned char *flags = static_cast<unsigned char *>(pdfw_grow_array(ctx, ctx->stream_flags, old, old * 2, 1));
        if (!flags)
            return;
        ctx->stream_flags = flags;
        ctx->stream_capacity = static_cast<int>(old * 2);
    }
    int number = pdfw_begin_object(ctx, 0);
    if (number == 0)
        return;
    ctx->streams[ctx->stream_count] = number;
    ctx->stream_flags[ctx->stream_count] = 0;
    pdfw_set_content_state(ctx, PDFW_CONTENT_PAGE);
    ctx->stream_length_at = -1;
    if (ctx->stream_length_direct && !(ctx->flush_flags & (PDFW_FLUSH_WHEN_FULL | PDFW_FLUSH_LARGE))) {
        // The whole stream stays in memory until it ends (nothing flushes
        // the buffer on the way): its length goes into its own dictionary.
        ctx->length_object = 0;
        pdfw_puts(ctx, "<<");
        if (ctx->compression != 0)
            pdfw_puts(ctx, "/Filter /FlateDecode ");
        pdfw_puts(ctx, "/Length");
        // The offset just after /Length and before >>, where close_content_stream inserts the
        // number.
        ctx->stream_length_at = pdfw_tell(ctx);
        pdfw_puts(ctx, ">>");
    } else {
        pdfw_puts(ctx, " <<");
        // The length object is allocated right after the stream, as number + 1, and is written by
        // close_content_stream.
        ctx->length_object = pdfw_alloc_object_number(ctx);
        pdfw_printf(ctx, "/Length %ld 0 R ", static_cast<long>(pdfw_written(ctx, ctx->length_object)));
        if (ctx->compression != 0)
            pdfw_puts(ctx, "/Filter /FlateDecode ");
        pdfw_puts(ctx, ">> ");
    }
    ctx->stream_start = pdfw_begin_stream_body(ctx, number, 0);
    ctx->stream_count++;
}

void pdfw_end_content_stream(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || pdfw_get_content_state(ctx) == PDFW_CONTENT_CLOSED)
        return;
    // The document layer may move a stream before the page's others: a path
    // never continues into the next stream from here.
    pdfw_end_unfinished_path(ctx);
    close_content_stream(ctx);
}

// Takes back the newest content stream when nothing was drawn into it: returns 1 when dropped and
// 0 when the stream stays.
int pdfw_drop_empty_content_stream(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || pdfw_get_content_state(ctx) != PDFW_CONTENT_PAGE || ctx->stream_count <= 0 || !ctx->out)
        return 0;
    if (!pdfw_stream_body_empty(ctx))
        return 0;
    // Only the newest objects can be taken back: their numbers are reused.
    int number = ctx->streams[ctx->stream_count - 1];
    int highest = ctx->length_object > 0 ? ctx->length_object : number;
    // The stream must be the newest object, or, with an indirect length, number and number + 1
    // must be the two newest. For example, stream 12 with length 13 and highest 13 is dropped,
    // leaving highest at 11.
    if (highest != ctx->highest_object || (ctx->length_object > 0 && ctx->length_object != number + 1))
        return 0;
    int64_t start = ctx->offsets[number];
    // Bytes before buffer.flushed have already gone to the write callback and cannot be cut.
    if (start < ctx->out->buffer.flushed)
        return 0;
    pdfw_end_discarded_body(ctx);
    if (!pdfw_cut_output(ctx, start)) {
        pdfw_report(ctx, PDFW_REPORT_INTERNAL, "empty stream no longer held");
        return 0;
    }
    ctx->offsets[number] = -1;
    if (ctx->length_object > 0)
        ctx->offsets[ctx->length_object] = -1;
    ctx->highest_object = number - 1;
    ctx->length_object = 0;
    ctx->stream_length_at = -1;
    pdfw_set_content_state(ctx, PDFW_CONTENT_CLOSED);
    ctx->stream_count--;
    return 1;
}

}  // extern "C"
