// Where a page's content stream stands: the one setter of the context's
// content state, the check that a general operator may be written now, and
// the end of a path that was never painted.

#include "pdfw_content_state.h"

#include "pdfw_document.h"
#include "pdfw_graphics.h"

pdfw_content_state pdfw_get_content_state(const pdfw_context *ctx)
{
    return pdfw_live(ctx) ? ctx->content_state : PDFW_CONTENT_CLOSED;
}

void pdfw_set_content_state(pdfw_context *ctx, pdfw_content_state state)
{
    if (!pdfw_live(ctx))
        return;
    switch (state) {
    case PDFW_CONTENT_CLOSED:
    case PDFW_CONTENT_PAGE:
    case PDFW_CONTENT_PATH:
    case PDFW_CONTENT_TEXT:
        ctx->content_state = state;
        return;
    }
    pdfw_report(ctx, PDFW_REPORT_INTERNAL, "content state %d", static_cast<int>(state));
}

int pdfw_content_stream_open(const pdfw_context *ctx)
{
    return pdfw_get_content_state(ctx) != PDFW_CONTENT_CLOSED;
}

int pdfw_content_writable(pdfw_context *ctx, const char *what)
{
    switch (pdfw_get_content_state(ctx)) {
    case PDFW_CONTENT_PAGE:
    case PDFW_CONTENT_TEXT:
        return 1;
    case PDFW_CONTENT_PATH:
        // Between a path's construction and its painting operator a reader
        // takes q, cm or a colour as an error or applies it to the path
        // already built: the operator is refused, as text operators are.
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "%s inside a path", what ? what : "operator");
        return 0;
    case PDFW_CONTENT_CLOSED:
        break;
    }
    return 0;
}

void pdfw_end_unfinished_path(pdfw_context *ctx)
{
    if (pdfw_get_content_state(ctx) != PDFW_CONTENT_PATH)
        return;
    pdfw_report(ctx, PDFW_REPORT_LIMIT, "path ended without painting");
    pdfw_puts(ctx, "n ");
    pdfw_leave_path(ctx);
}
