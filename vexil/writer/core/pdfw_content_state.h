/*
 * vexil PDF writer: where a page's content stream stands, and which
 * operators may be written there.
 *
 * A content stream is a sequence of graphics objects.  Between them (the
 * page description level) the general operators go: q, Q, cm, colours, line
 * styles, images.  A path object runs from its first m or re to the painting
 * operator that ends it (S, B, B*, n); only path construction and painting
 * go inside it.  A text object runs from BT to ET; colours, line styles and
 * text operators go inside it.  Outside a content stream nothing is written.
 *
 * The context's content_state holds one of these states and changes only
 * through pdfw_set_content_state.  Declared apart from the context record so
 * that the document layer can use it alone.
 */
#ifndef PDFW_CONTENT_STATE_H
#define PDFW_CONTENT_STATE_H

#ifdef __cplusplus

struct pdfw_context;

enum pdfw_content_state {
    PDFW_CONTENT_CLOSED = 0, /* no content stream open */
    PDFW_CONTENT_PAGE = 1, /* a stream open at the page description level */
    PDFW_CONTENT_PATH = 2, /* a path object under construction */
    PDFW_CONTENT_TEXT = 3 /* a text object (BT ... ET) */
};

/* The state now, and the only way to change it. */
pdfw_content_state pdfw_get_content_state(const pdfw_context *ctx);
void pdfw_set_content_state(pdfw_context *ctx, pdfw_content_state state);

/* 1 while a content stream is open (in any state but CLOSED). */
int pdfw_content_stream_open(const pdfw_context *ctx);

/* 1 when a general operator (q, Q, cm, a colour, a line style, an image)
   may be written now: a stream is open and no path is under construction.
   Inside a path the call is reported (what names the operator, "... inside
   a path", as text operators are) and 0 returned; outside a stream 0 is
   returned silently. */
int pdfw_content_writable(pdfw_context *ctx, const char *what);

/* A path under construction is ended with "n" (it paints nothing), and the
   fact reported: used where its stream, page or update ends. */
void pdfw_end_unfinished_path(pdfw_context *ctx);

#endif /* __cplusplus */

/* Into and out of a path: the scope pushed above the page and popped, the
   content state moved. */
void pdfw_enter_path(pdfw_context *ctx);
void pdfw_leave_path(pdfw_context *ctx);

#endif
