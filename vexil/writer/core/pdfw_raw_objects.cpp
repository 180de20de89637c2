// Objects composed by the caller (pdfw_objects.h): plain objects, stream
// objects and the bytes of a page's content, written through the output's
// stages (Flate, encryption) like the writer's own.

#include <string.h>

#include "pdfw_document.h"
#include "pdfw_objects.h"

namespace {

// Whether the object can take the number: 0 (a new one), or one that
// pdfw_alloc_object_number handed out and no object took yet.  A number
// refused leaves the document without the object its references expect:
// reported, and the output marked incomplete.
bool number_free(pdfw_context *ctx, const char *function, int number)
{
    if (number == 0)
        return true;
    if (number < 0 || number > ctx->highest_object) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "%s: object number %d was not allocated", function, number);
    } else if (ctx->offsets[number] > 0) {
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "%s: object %d is already written", function, number);
    } else {
        return true;
    }
    pdfw_output_incomplete(ctx);
    return false;
}

// Whether an object can be written now under the number; an open page's
// content stream is ended first (the page goes on in a new one).
bool ready_for_object(pdfw_context *ctx, const char *function, int number, pdfw_content_state *suspended)
{
    *suspended = PDFW_CONTENT_CLOSED;
    if (!pdfw_live(ctx))
        return false;
    if (!ctx->offsets || !ctx->out || pdfw_current_scope(ctx) == PDFW_SCOPE_OBJECT) {
        pdfw_report(ctx, PDFW_REPORT_SCOPE, "%s: no document open", function);
        return false;
    }
    if (!number_free(ctx, function, number))
        return false;
    *suspended = pdfw_suspend_content_stream(ctx);
    return true;
}

void resume(pdfw_context *ctx, pdfw_content_state suspended)
{
    if (suspended != PDFW_CONTENT_CLOSED)
        pdfw_resume_content_stream(ctx, suspended);
}

}  // namespace

extern "C" {

int pdfw_write_object(pdfw_context *ctx, int number, const char *text, size_t length)
{
    pdfw_content_state suspended;
    if (!ready_for_object(ctx, "pdfw_write_object", number, &suspended))
        return 0;
    number = pdfw_begin_object(ctx, number);
    if (number != 0) {
        if (text && length > 0)
            pdfw_write(ctx, text, length);
        pdfw_puts(ctx, " endobj ");
    }
    resume(ctx, suspended);
    return number;
}

int pdfw_write_stream_object(pdfw_context *ctx, int number, const char *entries, size_t entries_length,
                             const void *data, size_t count, int compress)
{
    pdfw_content_state suspended;
    if (!ready_for_object(ctx, "pdfw_write_stream_object", number, &suspended))
        return 0;
    number = pdfw_begin_object(ctx, number);
    int length_object = number != 0 ? pdfw_alloc_object_number(ctx) : 0;
    if (length_object == 0) {
        resume(ctx, suspended);
        return 0;
    }
    pdfw_puts(ctx, "<<");
    if (entries && entries_length > 0)
        pdfw_write(ctx, entries, entries_length);
    pdfw_printf(ctx, "/Length %ld 0 R ", static_cast<long>(pdfw_written(ctx, length_object)));
    const int level = ctx->compression;
    if (compress) {
        pdfw_puts(ctx, "/Filter /FlateDecode ");
        ctx->compression = level > 0 ? level : 6;
    } else {
        ctx->compression = 0;  // still encrypted when the document is
    }
    pdfw_puts(ctx, ">>");
    int64_t start = pdfw_begin_stream_body(ctx, number, 0);
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    while (count > 0) {
        // The output takes at most an int's worth at a time.
        size_t slice = count > 0x10000000u ? 0x10000000u : count;
        pdfw_write(ctx, bytes, slice);
        bytes += slice;
        count -= slice;
    }
    int64_t length = pdfw_end_stream_body(ctx, start);
    ctx->compression = level;
    pdfw_puts(ctx, "endobj ");
    if (pdfw_begin_object(ctx, length_object))
        pdfw_printf(ctx, "%lld endobj ", static_cast<long long>(length));
    resume(ctx, suspended);
    return number;
}

void pdfw_write_page_content(pdfw_context *ctx, const void *bytes, size_t count)
{
    if (!pdfw_live(ctx))
        return;
    const pdfw_content_state state = pdfw_get_content_state(ctx);
    if (state != PDFW_CONTENT_PAGE) {
        pdfw_report(ctx, PDFW_REPORT_SCOPE, "pdfw_write_page_content: %s",
                    state == PDFW_CONTENT_CLOSED ? "no page open" : "a path or text object is open");
        return;
    }
    const unsigned char *b = static_cast<const unsigned char *>(bytes);
    while (count > 0) {
        size_t slice = count > 0x10000000u ? 0x10000000u : count;
        pdfw_write(ctx, b, slice);
        b += slice;
        count -= slice;
    }
}

}  // extern "C"
