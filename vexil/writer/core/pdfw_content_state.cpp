// Where a page's content stream stands: the one setter of the context's
// content state, the check that a general operator may be written now, and
// the moves between the states that every floor makes: into and out of a
// path object, the end of a text object, the end of a path that was never
// painted.

#include "pdfw_content_state.h"

#include "pdfw_document.h"
#include "pdfw_graphics.h"

namespace {

constexpr int kScopeDepth = 4;

}  // namespace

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

int pdfw_content_stream_open(const pdfw_context *ctx) { return pdfw_get_content_state(ctx) != PDFW_CONTENT_CLOSED; }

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

void pdfw_enter_path(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || pdfw_current_scope(ctx) == PDFW_SCOPE_PATH)
        return;
    pdfw_end_text(ctx);
    pdfw_set_content_state(ctx, PDFW_CONTENT_PATH);
    if (ctx->scope_index + 1 >= kScopeDepth) {
        pdfw_report(ctx, PDFW_REPORT_INTERNAL, "scope stack full");
        return;
    }
    pdfw_push_scope(ctx, PDFW_SCOPE_PATH);
}

void pdfw_leave_path(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_set_content_state(ctx, PDFW_CONTENT_PAGE);
    // Only the path scope is popped: the page scope below it stays.
    if (pdfw_current_scope(ctx) == PDFW_SCOPE_PATH && ctx->scope_index > 0)
        pdfw_pop_scope(ctx);
    else
        pdfw_report(ctx, PDFW_REPORT_INTERNAL, "no path scope to leave");
    // The current point is dropped with the path.
    int level = ctx->save_level >= 0 && ctx->save_level < PDFW_SAVE_LEVELS ? ctx->save_level : 0;
    pdfw_gstate &g = ctx->gstate[level];
    g.x = 0;
    g.y = 0;
}

extern "C" {

void pdfw_end_text(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || pdfw_get_content_state(ctx) != PDFW_CONTENT_TEXT)
        return;
    pdfw_set_content_state(ctx, PDFW_CONTENT_PAGE);
    pdfw_puts(ctx, "ET ");
}

}  // extern "C"
