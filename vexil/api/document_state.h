// document_state.h - what the document layer keeps beside a writer context.
//
// The stamps and page items are laid out against a frame of the page being
// written (StampLayout), and pages copied from other documents get their
// new object numbers through one number map per source (CopyState,
// pdf_copy.h).  Both belong to the document layer: a DocumentState holds
// them, made on the first use of a context and attached to it through the
// writer's seam, which releases it when the context ends.  Internal to vexil.
#ifndef VEXIL_DOCUMENT_STATE_H
#define VEXIL_DOCUMENT_STATE_H

#include "api/pdf_copy.h"

#include <string>

struct pdfw_context;
struct pdfw_page_frame;

namespace vexil {

// The frame that stamps and page items are laid out against: the page's box
// in whole points (for an existing page its crop box, or media box; the page
// items widen it for a text file), the number of the existing page being
// edited (0 while none is), and the default encoding of standard fonts drawn
// by stamps (empty: "host").
struct StampLayout {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int pageNumber = 0;
    std::string encoding;
};

struct DocumentState {
    StampLayout layout;
    CopyState copies;
};

// The document layer's state of ctx, made and attached on first use; null
// for a dead context (or when memory runs out).
DocumentState *documentState(pdfw_context *ctx);
// The state attached to ctx, without making one (null: none yet).
DocumentState *attachedDocumentState(pdfw_context *ctx);
// Its layout; for a dead context (or when memory runs out) a blank frame
// that nothing keeps.
StampLayout &stampLayout(pdfw_context *ctx);

// A new page of the given size in points (pdfw_begin_page), and the frame
// laid out against it: its size in whole points, from the origin (a page
// the writer refused leaves the frame as it was).
void beginLayoutPage(pdfw_context *ctx, float width, float height, int insertBefore);
// The edit of an existing page (pdfw_begin_page_edit), and the frame laid
// out against it: its box in whole points (nothing unbounded or undefined
// reaches it: 0 instead) and its page number.  1 when the edit began.
int beginLayoutPageEdit(pdfw_context *ctx, const pdfw_page_frame *frame);

}  // namespace vexil

#endif
