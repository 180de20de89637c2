// pdf_reader.h - the reading side of an opened PDF file.
//
// PdfReader wraps Poppler's PDFDoc with what the document operations need
// beyond the stock library:
//  - the file is opened for reading and writing by us (exactly the name
//    given; a regular file only) and Poppler reads it through a stream
//    over the same descriptor; the update writer appends to the same stdio
//    stream.  The reader is the only owner of the file and its destructor is
//    the only place that closes it;
//  - open mode 1 (catalog only): no page-object table is built;
//  - the page-object table (isPageObject);
//  - progress stages written through an optional int pointer;
//  - an optional replacement file name;
//  - the cross-reference-stream flag and the offset of the newest section;
//  - security accessors: file key, key length, algorithm, version, O, U and
//    the first /ID element;
//  - the library's error output is silenced;
//  - page-tree nodes fetched once (pageTreeNode).
// Every PdfReader holds a reference on Poppler's globalParams while alive.
#ifndef VEXIL_READER_PDF_READER_H
#define VEXIL_READER_PDF_READER_H

#include <Object.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

class PDFDoc;
class XRef;
class Catalog;
class GooFile;

namespace vexil {

class SourceState;

// Error codes as the reading library gives them.
enum { PDF_READER_ERR_OPEN_FILE = 1, PDF_READER_ERR_ENCRYPTED = 4 };

// Encryption algorithms (getAlgorithm).
enum { PDF_READER_CRYPT_NONE = 0, PDF_READER_CRYPT_RC4 = 1, PDF_READER_CRYPT_AES = 2, PDF_READER_CRYPT_AES256 = 3 };

class PdfReader {
public:
    // openMode 1: catalog only.  progress may be null; it stays with the reader.
    // forUpdate false opens the file for reading only (a read-only file opens).
    PdfReader(const char *fileName, const char *ownerPassword, const char *userPassword, void *gui, int openMode,
              int *progress, bool forUpdate = true);
    ~PdfReader();
    PdfReader(const PdfReader &) = delete;
    PdfReader &operator=(const PdfReader &) = delete;

    bool isOk() const;
    // True once reading was cut short: a read found the file ending before
    // the size it had when opened, or the reading ran past its time limit
    // (see source_stream.h; VEXIL_READ_SECONDS seconds of processor time for
    // the open, as much again per MiB of the file, a third of it per page).
    // Nothing more is read from the file then, and what was read is not the
    // document.  An open cut short fails.
    bool readCut() const;
    // The same time limit bounds all the work of a call over the reader:
    // true while within it and reading is not cut.  Cheap (the processor
    // time is read every few milliseconds), so it may be asked between any
    // two steps of drawing or writing.
    bool withinLimits() const;
    // Processor seconds left before the time limit (0 once reading is cut).
    double secondsLeft() const;
    // Cuts reading for the rest of the call: the caller reached a limit of
    // its own (its output's).  Nothing more is read, and readCut is true.
    void stopReading();
    // The data of mesh shadings reads as empty from now on: the caller draws
    // nothing (it extracts text), and Poppler would read a shading's data
    // whole before handing it to the drawing.
    void skipShadingData();
    // The data of mesh shadings is counted before Poppler reads it: the
    // caller draws them, and Poppler would read a shading's data whole, past
    // any check of the time.  One it could not read within the time left
    // (or some gigabyte of memory) cuts reading (see source_stream.h).
    void countShadingData();
    // True while the file is as it was when opened: the same size and
    // modification time, and reading not cut.  A result drawn from a file
    // changed under the reader is not one (a reader opened for update
    // changes its file itself).
    bool sourceUnchanged() const;
    // 0 when ok; PDF_READER_ERR_ENCRYPTED when no given password opens the file.
    int getErrorCode() const;

    PDFDoc *getDoc() const { return doc_.get(); }
    XRef *getXRef() const;
    Catalog *getCatalog() const;
    int getNumPages() const;
    // The object of an inner node of the page tree (a page's /Parent), fetched
    // the first time it is asked for and kept while the reader lives: every
    // page of a wide tree names the same parent, and each fetch would parse
    // its whole /Kids array again.  The null object when it cannot be read.
    const Object &pageTreeNode(Ref ref);
    // True when the object a reference names is surely there, seen without
    // parsing it: its entry is in use with the reference's generation, and
    // the file (read at once) holds "number generation obj" at the entry's
    // offset, followed by something other than null.  False only says that
    // this look cannot tell: fetching the object does.
    bool surelyPresent(Ref ref) const;
    double getPDFVersion() const;
    const char *getFileName() const { return fileName_.c_str(); }

    // The shared stdio stream (read-write, or read-only when not opened for
    // update); never closed by anyone but the reader.
    FILE *getStream() const { return file_.get(); }
    bool isForUpdate() const { return forUpdate_; }
    // True once the reading library had to rebuild the cross-reference table
    // (at open or later, when an entry turned out bad): the file is damaged
    // and an update appended to it could not be followed by other readers.
    bool wasReconstructed() const { return reconstructed_; }

    // 1 when number is the object number of a page (0 outside the table or in open mode 1).
    int isPageObject(int number) const;

    int *getProgress() const { return progress_; }
    void setProgress(int value) const
    {
        if (progress_)
            *progress_ = value;
    }

    void setReplacementFileName(const char *name);
    const char *getReplacementFileName() const { return hasReplacement_ ? replacement_.c_str() : nullptr; }

    // 1 when the cross-reference section read last (the oldest) was a stream.
    int isXRefStream() const;
    // Offset of the newest cross-reference section (the file's last startxref value), or -1.
    int64_t getLastXRefOffset() const { return lastXRef_; }

    // Security accessors; all empty for a document that is not encrypted.
    bool isEncrypted() const;
    // Copies the file key (up to 32 bytes) into buffer; 1, or 0 when there is none.
    int getFileKey(unsigned char *buffer, int *length) const;
    int getKeyLength() const;  // bytes
    int getAlgorithm() const;  // PDF_READER_CRYPT_...
    int getEncVersion() const;  // /V of the encryption dictionary
    int getEncRevision() const;  // /R
    int getPermissions() const;  // /P
    const std::string &getOwnerKey() const { return O_; }
    const std::string &getUserKey() const { return U_; }
    const std::string &getFirstId() const { return id0_; }

private:
    void readSecurity();
    void buildPageTable();
    void findLastXRef();
    bool openedWhole();

    std::string fileName_;
    struct StreamCloser {
        void operator()(FILE *file) const { fclose(file); }
    };
    std::unique_ptr<FILE, StreamCloser> file_;
    std::unique_ptr<GooFile> gooFile_;
    struct stat opened_ = {};  // the file's status when opened
    std::shared_ptr<SourceState> source_;  // shared with the streams over the file
    std::unique_ptr<char[]> contents_;  // the whole file, when it was read at once
    Goffset contentsLength_ = 0;
    std::unique_ptr<PDFDoc> doc_;
    std::map<std::pair<int, int>, Object> pageTreeNodes_;
    int openError_ = 0;
    int openMode_ = 0;
    bool forUpdate_ = true;
    bool reconstructed_ = false;
    int *progress_ = nullptr;
    bool globals_ = false;
    std::vector<unsigned char> pageObjects_;
    bool hasReplacement_ = false;
    std::string replacement_;
    int64_t lastXRef_ = -1;
    std::string O_, U_, id0_;
    int encVersion_ = 0, encRevision_ = 0, permissions_ = 0;
};

}  // namespace vexil

#endif
