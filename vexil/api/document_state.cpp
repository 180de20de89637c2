// document_state.cpp - the document layer's state beside a writer context.
#include "api/document_state.h"

#include "pdfw_document_seam.h"

#include <cmath>
#include <new>

namespace vexil {

namespace {

// This is the release callback handed to the writer's seam, which calls it when the context ends.
void releaseState(void *state) { delete static_cast<DocumentState *>(state); }

// Whole points of a box coordinate or extent; 0 for what is not finite or
// lies beyond any page.
int wholePoints(double v) { return std::isfinite(v) && std::fabs(v) < 1e9 ? static_cast<int>(v) : 0; }

}  // namespace

DocumentState *documentState(pdfw_context *ctx)
{
    if (!pdfw_is_live(ctx))
        return nullptr;
    // A state already attached is returned, so repeated calls on one context share it.
    if (void *state = pdfw_document_state(ctx))
        return static_cast<DocumentState *>(state);
    DocumentState *state = new (std::nothrow) DocumentState;
    if (!state) {
        pdfw_report(ctx, PDFW_REPORT_MEMORY, "document layer state");
        return nullptr;
    }
    pdfw_attach_document_state(ctx, state, releaseState);
    return state;
}

DocumentState *attachedDocumentState(pdfw_context *ctx)
{
    return static_cast<DocumentState *>(pdfw_document_state(ctx));
}

StampLayout &stampLayout(pdfw_context *ctx)
{
    if (DocumentState *state = documentState(ctx))
        return state->layout;
    // The blank frame is reset on every call, so whatever a caller writes into it is lost by the
    // next call on this thread.
    thread_local StampLayout blank;
    blank = StampLayout();
    return blank;
}

void beginLayoutPage(pdfw_context *ctx, float width, float height, int insertBefore)
{
    pdfw_begin_page(ctx, width, height, insertBefore);
    // A refused page is noticed by the scope not being the page scope.
    if (pdfw_current_scope(ctx) != PDFW_SCOPE_PAGE)
        return;  // refused: the frame stays that of the page before
    StampLayout &layout = stampLayout(ctx);
    // Sizes outside ±2e9 become 0 so that the conversion to int stays defined; for example, 595.5
    // becomes 595.
    layout.width = static_cast<int>(width > -2e9f && width < 2e9f ? width : 0);
    layout.height = static_cast<int>(height > -2e9f && height < 2e9f ? height : 0);
    layout.x = 0;
    layout.y = 0;
}

int beginLayoutPageEdit(pdfw_context *ctx, const pdfw_page_frame *frame)
{
    if (!pdfw_begin_page_edit(ctx, frame))
        return 0;
    StampLayout &layout = stampLayout(ctx);
    // The box may start away from the origin: x1 10 and x2 622 give x 10 and width 612.
    layout.x = wholePoints(frame->x1);
    layout.y = wholePoints(frame->y1);
    layout.width = wholePoints(frame->x2 - frame->x1);
    layout.height = wholePoints(frame->y2 - frame->y1);
    layout.pageNumber = frame->page_number;
    return 1;
}

}  // namespace vexil
