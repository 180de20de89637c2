// pdf_document.cpp - PdfDocument: created and opened documents.
#include "api/pdf_document.h"

#include "api/output_file.h"
#include "api/pdf_copy.h"
#include "api/pdf_update.h"
#include "api/text_encoding.h"
#include "api/update_file.h"
#include "reader/pdf_reader.h"
#include "reader/reader_globals.h"

#include "api/document_state.h"
#include "pdfw_document_seam.h"
#include "platform/system/replace_file.h"

#include <Object.h>
#include <PDFDoc.h>
#include <XRef.h>
#include <Catalog.h>
#include <Page.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vexil {

namespace {

// A step per 1/k of the pages: at page i when i reaches the running threshold.
struct ProgressSteps {
    double step, next;
    ProgressSteps(int count, int k) : step(static_cast<double>(count) / k), next(static_cast<double>(count) / k) { }
    bool take(int i)
    {
        if (step <= 1)
            return true;
        if (i >= next) {
            next += step;
            return true;
        }
        return false;
    }
};

// 1 when the file ends with its end-of-file marker (a written file is whole).
int endsWithEofMarker(const std::string &path)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return 0;
    char tail[33] = {0};
    size_t got = 0;
    if (std::fseek(file, -32, SEEK_END) == 0 || std::fseek(file, 0, SEEK_SET) == 0)
        got = std::fread(tail, 1, 32, file);
    std::fclose(file);
    return std::string(tail, got).find("%%EOF") != std::string::npos;
}

}  // namespace

int roundToInt(double x) { return static_cast<int>(std::floor(x + 0.5)); }

PdfDocument::PdfDocument() : mode(PDF_DOCUMENT_CLOSED), openMode(0), progress(nullptr), copyParts {0, 0, 0, 0, 0, 0, 0}
{
    view.initDefault();
    acquireReaderGlobals();
}

PdfDocument::~PdfDocument()
{
    close();
    releaseReaderGlobals();
    view.clearItems();
}

int PdfDocument::create(const char *path, int versionCode)
{
    if (!path || !*path || mode != PDF_DOCUMENT_CLOSED)
        return 0;
    std::unique_ptr<OutputFile> file(new OutputFile());
    if (!file->open(path))
        return 0;
    // The writer writes and closes a stream of its own on the output file,
    // under the output's name (which feeds the document identifier); the
    // output file itself is synced and moved to its name, or dropped, by close().
    WriterContextPtr created(pdfw_create());
    pdfw_context *ctx = created.get();
    FILE *stream = file->duplicateStream();
    if (ctx && stream) {
        pdfw_set_version(ctx, versionCode);
        if (pdfw_open_file(ctx, nullptr) == 1) {
            pdfw_set_output_stream(ctx, stream);
            stream = nullptr;
            pdfw_set_output_name(ctx, path);
            pdfw_set_io_callbacks(ctx, pdfw_file_write, pdfw_file_read, pdfw_file_seek, pdfw_file_tell);
        } else {
            created.reset();
            ctx = nullptr;
        }
    }
    if (stream && stream != stdout)
        fclose(stream);
    if (!ctx)
        return 0;
    writer = std::move(created);
    output = std::move(file);
    resetLayoutDefaults(ctx, 0);
    mode = PDF_DOCUMENT_CREATED;
    return 1;
}

int PdfDocument::open(const char *path, const char *owner, const char *user, int *progressPointer, int openModeA)
{
    return openFile(path, owner, user, progressPointer, openModeA, true);
}

int PdfDocument::openForReading(const char *path, const char *owner, const char *user, int openModeA)
{
    return openFile(path, owner, user, nullptr, openModeA, false);
}

int PdfDocument::openFile(const char *path, const char *owner, const char *user, int *progressPointer, int openModeA,
                          bool forUpdate)
{
    openMode = openModeA;
    if (!path || !*path || mode != PDF_DOCUMENT_CLOSED)
        return 0;
    ownerPassword.assign(owner);
    userPassword.assign(user);
    progress = progressPointer;
    // An update holds the file from before it is read until its new bytes
    // are in place, so that two never interleave.
    std::unique_ptr<UpdateFile> locked;
    if (forUpdate && openMode != 1) {
        locked.reset(new UpdateFile);
        if (!locked->lock(path))
            return -1;
    }
    std::unique_ptr<PdfReader> r(
        new PdfReader(path, ownerPassword.get(), userPassword.get(), nullptr, openMode, progress, forUpdate));
    if (!r->isOk())
        return r->getErrorCode() == PDF_READER_ERR_ENCRYPTED ? -2 : -1;
    if (locked && !locked->isLockedFile(r->getStream()))
        return -1;  // the name was given another file between the lock and the opening
    // An update is appended after the newest cross-reference section: a file
    // whose table the reading library had to rebuild (or whose last
    // "startxref" names nothing) has no section an update could follow.
    if (forUpdate && (r->wasReconstructed() || r->getLastXRefOffset() < 0))
        return -1;
    // Catalog-only and read-only documents get a bare context that writes nothing.
    WriterContextPtr w = openForUpdate(r.get(), progress, forUpdate ? openMode : 1);
    if (!w)
        return -1;
    reader = std::move(r);
    writer = std::move(w);
    update = std::move(locked);
    updateFailed = false;
    mode = PDF_DOCUMENT_OPENED;
    resetLayoutDefaults(writer.get(), 0);
    pageSelection.clear();
    return 1;
}

int PdfDocument::close() { return finish(false); }

int PdfDocument::closeCopyOf(const PdfDocument &source) { return finish(false, &source); }

void PdfDocument::abandon() { finish(true); }

int PdfDocument::finish(bool abandonWork, const PdfDocument *copySource)
{
    int result = 1;
    if (mode == PDF_DOCUMENT_CREATED && writer) {
        writeUncopiedObjects(writer.get());
        forgetCopySources(writer.get());
        if (!abandonWork)
            pdfw_close_document(writer.get());
        bool failed = abandonWork || pdfw_output_failed(writer.get()) ||
            (copySource && !(copySource->reader && copySource->reader->sourceUnchanged()));
        writer.reset();
        if (output) {
            if (failed)
                output->abandon();
            else if (!output->commit())
                failed = true;
        }
        if (failed)
            result = 0;
    } else if (mode == PDF_DOCUMENT_OPENED) {
        // The update went into the update file's stream (held apart from
        // the file): finishUpdate completes it and ends the writer context.
        bool written = writer && pdfw_update_pending(writer.get()) && update && update->hasUpdate();
        if (updateFailed) {
            abandonWork = true;
            result = 0;
        }
        if (writer && !finishUpdate(std::move(writer), reader.get(), abandonWork))
            result = 0;
        if (temporaryDocument) {
            if (abandonWork)
                temporaryDocument->abandon();
            else if (!temporaryDocument->close())
                result = 0;
            temporaryDocument.reset();
        }
        std::string replacement;
        if (reader && reader->getReplacementFileName())
            replacement = reader->getReplacementFileName();
        // The update is placed (through a copy renamed over the file, or
        // appended in place) once it is whole and the file is still the one
        // read; otherwise the file keeps its bytes and the call fails.
        if (update && written && result == 1 && replacement.empty() && !update->commit())
            result = 0;
        if (update)
            update->abandon();
        reader.reset();  // closes the file
        if (!replacement.empty()) {
            // The same for a rewritten file.
            bool ok = result == 1 && !abandonWork && update && endsWithEofMarker(replacement) &&
                update->commitReplacement(replacement);
            if (!ok) {
                std::remove(replacement.c_str());
                result = 0;
            }
        }
        update.reset();  // the lock goes last
        if (progress)
            *progress = 99;
    }
    ownerPassword.clear();
    userPassword.clear();
    mode = PDF_DOCUMENT_CLOSED;
    openMode = 0;
    writer.reset();
    reader.reset();
    temporaryDocument.reset();
    update.reset();
    updateFailed = false;
    progress = nullptr;
    pageSelection.clear();
    output.reset();  // an output not completed is removed
    return result;
}

int PdfDocument::getPageCount() { return reader ? reader->getNumPages() : 0; }

bool displayedPageSize(PdfReader &reader, int n, int *width, int *height)
{
    *width = *height = 0;
    if (n < 1 || n > reader.getNumPages())
        return false;
    Page *page = reader.getCatalog()->getPage(n);
    if (!page)
        return false;
    const PDFRectangle *box = page->getCropBox();
    double w = box->x2 - box->x1, h = box->y2 - box->y1;
    auto clamp = [](double v) { return std::isfinite(v) && std::fabs(v) < 1e9 ? v : 0.0; };
    *width = roundToInt(clamp(w));
    *height = roundToInt(clamp(h));
    int rotate = page->getRotate();
    if (rotate == 90 || rotate == 270)
        std::swap(*width, *height);
    return true;
}

PdfPage *PdfDocument::pageView(int n)
{
    int width, height;
    if (!reader || !displayedPageSize(*reader, n, &width, &height))
        return nullptr;
    view.setGeometry(0, width, height, 0, 64, 64, 64, 64, 4);
    view.sourceDocument = this;
    view.sourcePage = n;
    return &view;
}

int PdfDocument::drawItems(PdfPage *page)
{
    if (!page)
        return 0;
    return drawPageItems(writer.get(), page);
}

void PdfDocument::editPage(int n, PdfPage *page)
{
    int pagesBefore = pdfw_page_count(writer.get());
    beginPageEdit(reader.get(), writer.get(), n);
    drawItems(page);
    // An item that ran on to new pages (a paginated text file) has ended the
    // edit of page n already; the last new page it began ends here.
    if (stampLayout(writer.get()).pageNumber != n && pdfw_page_count(writer.get()) > pagesBefore &&
        pdfw_current_scope(writer.get()) == PDFW_SCOPE_PAGE)
        pdfw_end_page(writer.get());
    else
        endPageEdit(reader.get(), writer.get(), n);
}

int PdfDocument::applyPage(PdfPage *page, int inPlace, int n)
{
    if (mode == PDF_DOCUMENT_CLOSED || !page)
        return 0;
    if (mode == PDF_DOCUMENT_CREATED) {
        if (page->sourceDocument)
            return importPage(page);
        beginLayoutPage(writer.get(), static_cast<float>(page->width(-1)), static_cast<float>(page->height(-1)), 0);
        drawItems(page);
        pdfw_end_page(writer.get());
        return 1;
    }
    if (!writer || !pdfw_output_stream(writer.get()))
        return 0;  // catalog-only documents change nothing
    if (inPlace == 1 && pageSelection.empty()) {
        if (n < 1 || n > getPageCount() || !beginWriting())
            return 0;
        editPage(n, page);
        pdfw_set_update_pending(writer.get(), 1);
        return 1;
    }
    if (inPlace == 1) {
        if (progress)
            *progress = 21;
        if (reader->isXRefStream())
            return rewriteDocument(page, REWRITE_SELECTED_PAGES) <= 0 ? 0 : 1;
        if (!beginWriting())
            return 0;
        int count = getPageCount();
        ProgressSteps steps(count, 59);
        for (int i = 1; i <= count && i <= static_cast<int>(pageSelection.size()); ++i) {
            if (pageSelection[static_cast<size_t>(i - 1)])
                editPage(i, page);
            if (progress && steps.take(i))
                ++*progress;
        }
        pdfw_set_update_pending(writer.get(), 1);
        return 1;
    }
    if (!reader->isXRefStream()) {
        if (!beginWriting())
            return 0;
        beginLayoutPage(writer.get(), static_cast<float>(page->width(-1)), static_cast<float>(page->height(-1)), n);
        drawItems(page);
        pdfw_end_page(writer.get());
        pdfw_set_update_pending(writer.get(), 1);
        return 1;
    }
    if (temporaryDocument && temporaryDocument->getWriter()) {
        // Later insertions go to the rewritten copy.
        pdfw_context *copy = temporaryDocument->getWriter();
        beginLayoutPage(copy, static_cast<float>(page->width(-1)), static_cast<float>(page->height(-1)), n);
        temporaryDocument->drawItems(page);
        pdfw_end_page(copy);
        pdfw_set_update_pending(copy, 1);
        return 1;
    }
    int result = rewriteDocument(page, n);
    return result <= 0 ? result : 1;
}

bool PdfDocument::beginWriting()
{
    if (updateFailed)
        return false;
    if (!update)
        return true;  // no update file: nothing is written
    FILE *stream = update->updateStream(reader->getLastXRefOffset());
    if (!stream) {
        // The file changed since it was read, or no room for the update can
        // be had: the update fails and the file keeps its bytes.
        pdfw_report(writer.get(), PDFW_REPORT_FILE, "%s cannot be updated", reader->getFileName());
        updateFailed = true;
        return false;
    }
    pdfw_set_output_stream(writer.get(), stream);
    return true;
}

namespace {

// A new file beside `path`, created exclusively under a name nobody can
// predict; the empty string when it cannot be made.
std::string makeTemporaryBeside(const std::string &path)
{
    std::string name;
    int fd = platform::system::CreateTemporaryBeside(path, ".tmp", &name);
    if (fd < 0)
        return std::string();
    ::close(fd);
    return name;
}

}  // namespace

int PdfDocument::rewriteDocument(PdfPage *page, int position)
{
    if (!reader || !page)
        return -1;
    // No writer mode continues AES-256: a rewrite would drop the encryption.
    if (getEncryptionKind() == 4) {
        pdfw_report(writer.get(), PDFW_REPORT_LIMIT, "rewrite of an AES-256 document not available");
        return -1;
    }
    // Beside the file itself (a symbolic link's target), which it replaces.
    std::string temporary = makeTemporaryBeside(update ? update->target() : std::string(reader->getFileName()));
    if (temporary.empty()) {
        pdfw_report(writer.get(), PDFW_REPORT_FILE, "no temporary file beside %s", reader->getFileName());
        return -1;
    }
    int count = getPageCount();
    {
        // Every page and the document parts copied into the temporary file,
        // with this document's encryption.
        PdfDocument copy;
        int made = copy.create(temporary.c_str(), 14);
        if (made < 1) {
            std::remove(temporary.c_str());
            return made;
        }
        copy.setOption(177, reinterpret_cast<intptr_t>(this), 0, nullptr, nullptr);
        for (int code = 301; code <= 307; ++code)
            copy.setOption(code, 1, 0, nullptr, nullptr);
        ProgressSteps steps(count, 28);
        bool copied = true;
        for (int i = 1; i <= count && copied; ++i) {
            copied = copy.applyPage(pageView(i), -1, -1) == 1;
            if (progress && steps.take(i))
                ++*progress;
        }
        copied = copied && copy.copyDocumentParts(this) == 1;
        if (progress)
            *progress = 51;
        copy.close();
        if (!copied) {
            std::remove(temporary.c_str());
            return -1;
        }
    }
    if (progress)
        *progress = 52;
    std::unique_ptr<PdfDocument> updated(new PdfDocument);
    int opened = updated->open(temporary.c_str(), ownerPassword.get(), userPassword.get(), nullptr, 0);
    if (opened < 1 || updated->getPageCount() != count || !updated->getWriter() ||
        !pdfw_output_stream(updated->getWriter())) {
        updated.reset();
        std::remove(temporary.c_str());
        return opened < 1 ? opened : -1;
    }
    if (progress)
        *progress = 53;
    if (position == REWRITE_SELECTED_PAGES) {
        ProgressSteps steps(count, 27);
        for (int i = 1; i <= count && i <= static_cast<int>(pageSelection.size()); ++i) {
            if (pageSelection[static_cast<size_t>(i - 1)])
                updated->editPage(i, page);
            if (progress && steps.take(i))
                ++*progress;
        }
        pdfw_set_update_pending(updated->getWriter(), 1);
        updated->close();
        updated.reset();
        if (!endsWithEofMarker(temporary)) {
            std::remove(temporary.c_str());
            return -1;
        }
    } else {
        beginLayoutPage(updated->getWriter(), static_cast<float>(page->width(-1)), static_cast<float>(page->height(-1)),
                        position);
        updated->drawItems(page);
        pdfw_end_page(updated->getWriter());
        pdfw_set_update_pending(updated->getWriter(), 1);
        if (temporaryDocument)
            temporaryDocument->close();
        temporaryDocument = std::move(updated);
    }
    // An earlier rewrite's file is replaced by this one.
    const char *earlier = reader->getReplacementFileName();
    if (earlier && temporary != earlier)
        std::remove(earlier);
    reader->setReplacementFileName(temporary.c_str());
    return 1;
}

int PdfDocument::setInfo(const char *title, const char *author, const char *subject, const char *keywords,
                         const char *creator, const char *producer)
{
    if (!writer)
        return 0;
    const struct {
        const char *text;
        int which;
    } texts[] = {{title, PDFW_INFO_TITLE},       {author, PDFW_INFO_AUTHOR},   {subject, PDFW_INFO_SUBJECT},
                 {keywords, PDFW_INFO_KEYWORDS}, {creator, PDFW_INFO_CREATOR}, {producer, PDFW_INFO_PRODUCER}};
    // The caller's text becomes a PDF text string of its own making, handed
    // over with its length, so no caller bytes are ever taken for UTF-16BE.
    for (const auto &t : texts)
        if (t.text) {
            std::string text = encodePdfTextString(decodeCallerText(t.text));
            pdfw_set_info_len(writer.get(), t.which, text.data(), text.size());
        }
    return 1;
}

int PdfDocument::getEncryptionKind()
{
    if (!writer || !reader || !reader->isEncrypted())
        return 0;
    switch (reader->getAlgorithm()) {
    case PDF_READER_CRYPT_RC4:
        return reader->getEncVersion() == 1 ? 1 : 2;
    case PDF_READER_CRYPT_AES:
        return 3;
    case PDF_READER_CRYPT_AES256:
        return 4;
    default:
        return 0;
    }
}

// The keys of the source's encryption a copy continues: the file key, its
// length (as /Length gives it), the /O and /U entries, the first file
// identifier and the permissions.
static void takeSourceKeys(PdfReader *reader, pdfw_continued_encryption *s)
{
    unsigned char key[32];
    int length = 0;
    if (reader->getFileKey(key, &length) && length <= 16) {
        memset(s->file_key, 0, sizeof s->file_key);
        memcpy(s->file_key, key, static_cast<size_t>(length));
        s->key_length = length;
    }
    memset(key, 0, sizeof key);
    Object *trailer = reader->getXRef()->getTrailerDict();
    Object encrypt = trailer->dictLookup("Encrypt");
    if (encrypt.isDict()) {
        Object bits = encrypt.dictLookup("Length");
        if (bits.isInt() && bits.getInt() / 8 >= 5 && bits.getInt() / 8 <= 16)
            s->key_length = bits.getInt() / 8;
        const std::string &O = reader->getOwnerKey();
        const std::string &U = reader->getUserKey();
        memcpy(s->O, O.data(), std::min<size_t>(O.size(), 32));
        memcpy(s->U, U.data(), std::min<size_t>(U.size(), 32));
        const std::string &id = reader->getFirstId();
        memset(s->id, 0, sizeof s->id);
        memcpy(s->id, id.data(), std::min<size_t>(id.size(), 16));
        s->id_made = 1;
        s->permissions = reader->getPermissions();
    }
}

// The permission bits of the copy's permission flags: 1 printing, 2 copying
// text and graphics, 4 changing, annotating, filling forms and assembling.
static int permissionsOf(int flags)
{
    int permissions = 0;
    if (flags & 1) {
        addPermissionBit(&permissions, 3);
        addPermissionBit(&permissions, 12);
    }
    if (flags & 2) {
        addPermissionBit(&permissions, 5);
        addPermissionBit(&permissions, 10);
    }
    if (flags & 4) {
        addPermissionBit(&permissions, 4);
        addPermissionBit(&permissions, 6);
        addPermissionBit(&permissions, 9);
        addPermissionBit(&permissions, 11);
    }
    return permissions;
}

int PdfDocument::setOption(int code, intptr_t number1, int number2, const char *text1, const char *text2)
{
    if (!writer)
        return 0;
    switch (code) {
    case 177: {
        PdfDocument *source = reinterpret_cast<PdfDocument *>(number1);
        if (!source || !source->reader)
            return 1;
        pdfw_continued_encryption s;
        pdfw_get_continued_encryption(writer.get(), &s);
        int m = s.mode;
        if (number2 != 0 || m == 0)
            m = source->getEncryptionKind();
        if (m == 4)
            m = 0;  // no writer mode continues AES-256: the copy is written unencrypted
        s.mode = m == 3 ? PDFW_ENCRYPT_AES : m;
        if (m != 0) {
            takeSourceKeys(source->reader.get(), &s);
        }
        pdfw_continue_encryption(writer.get(), &s);
        pdfw_secure_zero(&s, sizeof s);
        return 1;
    }
    case 301:
    case 302:
    case 303:
    case 304:
    case 305:
    case 306:
    case 307:
        copyParts[code - 301] = number1 != 0;
        return 1;
    case 311:
        if (text1 && *text1)
            fixCopySource(writer.get(), text1);
        return 1;
    case 312:
        if (mode == PDF_DOCUMENT_OPENED && text1) {
            int count = getPageCount();
            pageSelection.assign(text1, text1 + count);
        }
        return 1;
    case 313: {
        if (number1 == 0 && number2 == 0 && !text1 && !text2) {
            pdfw_set_encryption(writer.get(), PDFW_ENCRYPT_NONE, 64, 16, nullptr, nullptr);
            return 1;
        }
        int m = PDFW_ENCRYPT_RC4, keyLength = 16;
        if (number1 == 1 || number1 == 5 || number1 == 40)
            keyLength = 5;
        else if (number1 == 3)
            m = PDFW_ENCRYPT_AES;
        int permissions = permissionsOf(number2);
        char owner[33] = {0}, user[33] = {0};
        if (text1)
            strncpy(owner, text1, 32);
        if (text2)
            strncpy(user, text2, 32);
        pdfw_set_encryption(writer.get(), m, permissions, keyLength, owner, user);
        memset(owner, 0, sizeof owner);
        memset(user, 0, sizeof user);
        return 1;
    }
    default:
        return 0;
    }
}

}  // namespace vexil
