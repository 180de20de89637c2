// pdf_document.h - one PDF file being worked on.
//
// A PdfDocument is closed, created (a new PDF written by the writer) or
// opened (an existing PDF read by PdfReader and changed by an incremental
// update, placed at close through a copy that replaces the file or appended
// to the file itself, so the file is either as it was or completely
// updated; api/update_file.h).  Internal to vexil.
#ifndef VEXIL_PDF_DOCUMENT_H
#define VEXIL_PDF_DOCUMENT_H

#include "api/pdf_page.h"
#include "api/secret_string.h"
#include "api/writer_holders.h"

#include <memory>
#include <vector>

struct pdfw_context;

namespace vexil {

class OutputFile;
class PdfReader;
class UpdateFile;

enum { PDF_DOCUMENT_CLOSED = 0, PDF_DOCUMENT_CREATED = 1, PDF_DOCUMENT_OPENED = 2 };
enum { REWRITE_SELECTED_PAGES = -888 };

// floor(x + 0.5)
int roundToInt(double x);

// Page pageNumber of the reader's document as displayed: its crop box's size
// rounded to whole points, exchanged when its /Rotate is 90 or 270.  false
// (with 0 x 0) when the document has no such page.
bool displayedPageSize(PdfReader &reader, int pageNumber, int *width, int *height);

class PdfDocument {
public:
    PdfDocument();
    ~PdfDocument();
    PdfDocument(const PdfDocument &) = delete;
    PdfDocument &operator=(const PdfDocument &) = delete;

    // 1 created; 0 for no path, a document not closed or an output that cannot be made.
    // The file is written under a temporary name beside `path` and takes
    // that name only when close() completed it.
    int create(const char *path, int versionCode);
    // 1 opened; 0 no path or not closed; -2 encrypted and no password opens it; -1 any other failure
    // (among them a file not writable, one held by another update for longer than the wait, and a
    // damaged file whose cross-references had to be rebuilt).
    int open(const char *path, const char *ownerPassword, const char *userPassword, int *progress, int openMode);
    // As open, for callers that only read: the file is opened read-only and
    // nothing is ever written to it (read-only files, damaged files whose
    // cross-references were rebuilt and AES-256 files open).
    int openForReading(const char *path, const char *ownerPassword, const char *userPassword, int openMode);
    // 1 when everything was written (or nothing needed writing); 0 when a
    // write failed: a created file is then removed, an updated file keeps
    // its prior bytes (also when it changed or was replaced meanwhile).
    int close();
    // close() for a created document whose pages were copied from source:
    // the new file is dropped (0) when source's file changed while it was
    // read, checked once everything is written and before the file takes
    // its name.
    int closeCopyOf(const PdfDocument &source);
    // Closes without completing anything: a created file is removed, an
    // opened file keeps its prior bytes.
    void abandon();
    int getPageCount();
    // The document's own page view of page pageNumber (overwritten by the next call), or null.
    PdfPage *pageView(int pageNumber);
    int applyPage(PdfPage *page, int inPlace, int pageNumber);
    int drawItems(PdfPage *page);
    int setInfo(const char *title, const char *author, const char *subject, const char *keywords, const char *creator,
                const char *producer);
    // 0 none, 1 RC4 /V 1, 2 RC4 later versions, 3 AES-128, 4 AES-256.
    int getEncryptionKind();
    int setOption(int code, intptr_t number1, int number2, const char *text1, const char *text2);
    // Created documents: page `view` of its source document copied in as the next page; 1 written, 0 refused.
    int importPage(PdfPage *view);
    // Created documents: the source's catalog entries and document information; 1, or 0 without source or writer.
    int copyDocumentParts(PdfDocument *source);

    PdfReader *getReader() const { return reader.get(); }
    pdfw_context *getWriter() const { return writer.get(); }
    int getMode() const { return mode; }
    int *getProgress() const { return progress; }

    PdfPage view;
    int32_t mode;
    int32_t openMode;

private:
    int openFile(const char *path, const char *ownerPassword, const char *userPassword, int *progress, int openMode,
                 bool forUpdate);
    int finish(bool abandonWork, const PdfDocument *copySource = nullptr);
    int rewriteDocument(PdfPage *page, int position);
    void editPage(int n, PdfPage *page);
    // Before the update's first write: the writer is given the update
    // file's stream, which close() places.  False when the update cannot go on.
    bool beginWriting();
    // finish() closes the writer first, then the rewritten copy and the
    // reader (whose file a rewrite replaces after it), then lets the output
    // go; members are destroyed in that order too (the reverse of theirs).
    // The file an update changes, locked from its opening until close()
    // moved the updated copy into place (or dropped it).
    std::unique_ptr<UpdateFile> update;
    bool updateFailed = false;
    std::unique_ptr<OutputFile> output;
    std::unique_ptr<PdfReader> reader;
    std::unique_ptr<PdfDocument> temporaryDocument;  // a rewritten copy taking later insertions
    WriterContextPtr writer;
    SecretString ownerPassword;
    SecretString userPassword;
    int *progress;
    std::vector<unsigned char> pageSelection;
    int copyParts[7];
};

}  // namespace vexil

#endif
