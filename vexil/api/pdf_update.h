// pdf_update.h - an opened PDF changed in place by an incremental update.
//
// The reader (PdfReader) parses the file; a writer context appends new and
// rewritten objects, a cross-reference section and a trailer to the same
// file through the reader's stdio stream, which the writer never closes.
// The context's `update` field is the update's changed flag: set by every
// page edit; the tail is written at finishUpdate only when it is set.
#ifndef VEXIL_PDF_UPDATE_H
#define VEXIL_PDF_UPDATE_H

#include <stddef.h>

#include "api/writer_holders.h"

class Object;
struct pdfw_context;

namespace vexil {

class PdfReader;

// Sets up the writer of the update; null when the context cannot be made or
// the file's encryption cannot be continued (AES-256 has no writer mode).
// Open mode 1 (catalog only) gives a bare context that writes nothing.
WriterContextPtr openForUpdate(PdfReader *reader, int *progress, int openMode);
// The information string of key converted to the text encoding (Latin1), in
// a block from the writer's allocator; null when missing or not a string.
// Text that encoding cannot express stays UTF-16BE (FE FF first, ended by a
// zero code unit): *utf16Length then receives its byte count (else 0).
char *readInfoString(pdfw_context *writer, Object *infoDict, const char *key, size_t *utf16Length = nullptr);
// Bracket the drawing of items onto existing page pageNumber (1-based).
void beginPageEdit(PdfReader *reader, pdfw_context *writer, int pageNumber);
void endPageEdit(PdfReader *reader, pdfw_context *writer, int pageNumber);
// An item that runs on to new pages ends the edit of the existing page it
// began on here (that page is written with what was drawn on it so far);
// 1 when an edit was ended, 0 when none is in progress.
int endPageEditEarly(pdfw_context *writer);
// Fonts, colour spaces, page tree, Info, catalog, cross-references, trailer.
void writeUpdateTail(pdfw_context *writer, PdfReader *reader);
// Writes the tail when the update changed something, hands all output to
// the writer's stream (syncing it where it is a file's; a stream that holds
// the update apart, api/update_file.h, is placed and synced later) and ends
// the context (the file stays open for the reader).  The update is complete
// or absent: when any write fails, when the reading library had to rebuild
// the file's cross-references, or when `abandon` is set, what was written
// is cut off again (or dropped whole) and 0 returned.
// An update that changed nothing writes nothing.  1 otherwise.
int finishUpdate(WriterContextPtr writer, PdfReader *reader, bool abandon = false);

}  // namespace vexil

#endif
