/*
 * vexil PDF writer: what the writer offers the document layer (vexil/api)
 * beyond its public interface.  The document layer edits existing pages,
 * copies objects from other documents and lays out stamps; it does so
 * through these functions and the one record below, never through the
 * context record itself.  Not part of libpdfw's public interface.
 */
#ifndef PDFW_DOCUMENT_SEAM_H
#define PDFW_DOCUMENT_SEAM_H

#include "pdfw.h"

PDFW_EXTERN_C_BEGIN

/* ---- Object numbers ----------------------------------------------------- */

/* The number an object of this update carries in the file: the writer counts
   its own objects from 1, after the existing file's highest number. */
PDFW_API long pdfw_written(const pdfw_context *ctx, int number);

/* The output's current object: the object whose key encrypts the strings
   and streams written next.  pdfw_current_object returns 0 (and zeros) when
   no output is open. */
PDFW_API int pdfw_current_object(const pdfw_context *ctx, int *object, int *generation);
PDFW_API void pdfw_set_current_object(pdfw_context *ctx, int object, int generation);

/* The encryption mode of the strings and streams written next
   (PDFW_ENCRYPT_*): PDFW_ENCRYPT_NONE unless the document is encrypted and
   its output is open. */
PDFW_API int pdfw_string_encryption(const pdfw_context *ctx);

/* ---- Strings under an object's key ------------------------------------ */

/* Receives the bytes of an encrypted string. */
typedef void (*pdfw_bytes_sink)(void *data, const unsigned char *bytes, size_t count);

/* Encrypts count bytes with the document's handler (AES or RC4) under the key
   of the object numbered object (as written) and generation, and hands the
   result to sink.  The object becomes the output's current object.  The
   working copies are wiped before they are freed.  Returns 1 when sink
   received the bytes; 0 when the string is too large or memory runs out
   (reported). */
PDFW_API int pdfw_encrypt_string(pdfw_context *ctx, int object, int generation, const void *bytes, size_t count,
                                 pdfw_bytes_sink sink, void *data);

/* ---- The stamp's layout state ------------------------------------------- */

/* The frame that stamps and page items are laid out against: the page's box
   in whole points (for an existing page its crop box, or media box), the
   number of the existing page being edited (0 while none is), and the
   default encoding of standard fonts drawn by stamps. */
typedef struct pdfw_stamp_layout {
    int x;
    int y;
    int width;
    int height;
    int page_number;
    char encoding[64];
} pdfw_stamp_layout;

/* The context's layout record; null unless the context is live. */
PDFW_API pdfw_stamp_layout *pdfw_layout(pdfw_context *ctx);

/* ---- Existing pages ----------------------------------------------------- */

/* An existing page as the reader sees it. */
typedef struct pdfw_page_frame {
    double x1, y1, x2, y2;  /* its crop box (media box when it has none) */
    int rotation;           /* its /Rotate */
    int page_number;        /* its place in the existing document */
} pdfw_page_frame;

/* Begins the edit of an existing page: the page scope, the layout frame and
   size taken from the page, and the content streams framing the page's own
   contents ("q" before them, "Q" after them), then the stream that receives
   what is drawn.  Called in the document scope of an open document (a page
   still open is ended first).  Returns 1 when the edit began. */
PDFW_API int pdfw_begin_page_edit(pdfw_context *ctx, const pdfw_page_frame *frame);

/* When the page's open content stream has received nothing, takes it back
   (its bytes, its object numbers, its place in the page's list) and
   returns 1; otherwise leaves it open and returns 0. */
PDFW_API int pdfw_drop_empty_content_stream(pdfw_context *ctx);

PDFW_EXTERN_C_END

#endif
