// pdf_update.cpp - opening for update, page edits and the update's tail.
#include "api/pdf_update.h"

#include "api/pdf_page.h"
#include "api/pdf_serialize.h"
#include "reader/pdf_reader.h"

#include "api/document_state.h"
#include "pdfw_document_seam.h"

#include <Catalog.h>
#include <GlobalParams.h>
#include <Object.h>
#include <PDFDoc.h>
#include <PDFDocEncoding.h>
#include <Page.h>
#include <UnicodeMap.h>
#include <XRef.h>
#include <goo/GooString.h>

#if defined(_WIN32)
#  include <io.h>
#else
#  include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace vexil {

namespace {

// A page's object text starts with room for 320 KiB, a catalog with 32 KiB.
const size_t kPageTextCapacity = 10 * TEXT_BUFFER_STEP;
const size_t kCatalogTextCapacity = TEXT_BUFFER_STEP;

// Existing objects for the registry's readers: objects in object streams and
// objects of encrypted files come from the reading library, written back as
// text (strings encrypted again under the object's own key).  Streams are
// left to the raw-offset reader.
char *provideObjectText(pdfw_context *ctx, void *data, int number, int generation, size_t *length)
{
    PdfReader *reader = static_cast<PdfReader *>(data);
    XRef *xref = reader ? reader->getXRef() : nullptr;
    if (!xref || number <= 0 || number >= xref->getNumObjects())
        return nullptr;
    XRefEntry *entry = xref->getEntry(number, false);
    if (!entry || (entry->type != xrefEntryCompressed && !xref->isEncrypted()))
        return nullptr;
    int gen = entry->type == xrefEntryCompressed ? 0 : entry->gen;
    Object object = xref->fetch(number, gen);
    if (object.isNull() || object.isStream())
        return nullptr;
    (void)generation;
    TextBuffer text;
    if (!initTextBuffer(ctx, &text, kCatalogTextCapacity))
        return nullptr;
    char head[48];
    snprintf(head, sizeof head, "%d %d obj ", number, gen);
    appendText(ctx, &text, head);
    int savedObject = 0, savedGeneration = 0;
    pdfw_current_object(ctx, &savedObject, &savedGeneration);
    pdfw_set_current_object(ctx, number, gen);
    serializeObject(reader, ctx, &object, &text, 0, 0);
    pdfw_set_current_object(ctx, savedObject, savedGeneration);
    appendText(ctx, &text, "endobj");
    if (length)
        *length = text.length;
    return text.data;
}

void setCurrentObject(pdfw_context *ctx, int number, int generation)
{
    pdfw_set_current_object(ctx, number, generation);
}

bool takeSecurity(pdfw_context *ctx, PdfReader *reader)
{
    if (!reader->isEncrypted())
        return true;
    int algorithm = reader->getAlgorithm();
    if (algorithm != PDF_READER_CRYPT_RC4 && algorithm != PDF_READER_CRYPT_AES)
        return false;  // no writer mode continues AES-256: an update would corrupt the file
    unsigned char key[32];
    int keyLength = 0;
    if (!reader->getFileKey(key, &keyLength) || keyLength < 5 || keyLength > 16)
        return false;
    pdfw_continued_encryption s;
    pdfw_get_continued_encryption(ctx, &s);
    s.mode = algorithm == PDF_READER_CRYPT_AES ? PDFW_ENCRYPT_AES : PDFW_ENCRYPT_RC4;
    memset(s.file_key, 0, sizeof s.file_key);
    memcpy(s.file_key, key, static_cast<size_t>(keyLength));
    memset(key, 0, sizeof key);
    s.key_length = keyLength;
    s.permissions = reader->getPermissions();
    s.revision = reader->getEncRevision();
    const std::string &O = reader->getOwnerKey();
    const std::string &U = reader->getUserKey();
    memset(s.O, 0, sizeof s.O);
    memset(s.U, 0, sizeof s.U);
    memcpy(s.O, O.data(), std::min<size_t>(O.size(), 32));
    memcpy(s.U, U.data(), std::min<size_t>(U.size(), 32));
    const std::string &id = reader->getFirstId();
    memset(s.id, 0, sizeof s.id);
    memcpy(s.id, id.data(), std::min<size_t>(id.size(), 16));
    s.id_made = 1;
    Object *trailer = reader->getXRef()->getTrailerDict();
    const Object &encrypt = trailer->dictLookupNF("Encrypt");
    if (encrypt.isRef())
        s.encrypt_object = encrypt.getRefNum();
    pdfw_continue_encryption(ctx, &s);
    pdfw_secure_zero(&s, sizeof s);
    return true;
}

void appendRef(pdfw_context *ctx, TextBuffer *text, long number)
{
    char ref[40];
    snprintf(ref, sizeof ref, "%ld 0 R ", number);
    appendText(ctx, text, ref);
}

// The content sections of the edit with the given flag, as references.
void appendSections(pdfw_context *ctx, TextBuffer *text, int flag)
{
    for (int i = 0; i < pdfw_page_stream_count(ctx); ++i) {
        int background = 0;
        int stream = pdfw_page_stream(ctx, i, &background);
        if (background == flag)
            appendRef(ctx, text, pdfw_written(ctx, stream));
    }
}

// A reference that names no object any more (free in the newest table,
// beyond it, or of another generation): the reader takes it for null.
bool isDeadReference(PdfReader *reader, const Object &raw)
{
    if (!raw.isRef())
        return false;
    XRef *xref = reader->getXRef();
    Ref ref = raw.getRef();
    if (!xref || ref.num <= 0 || ref.num >= xref->getNumObjects())
        return true;
    XRefEntry *entry = xref->getEntry(ref.num, false);
    if (!entry || entry->type == xrefEntryFree)
        return true;
    // Fetching a content stream sets up its filters: look first.
    return !reader->surelyPresent(ref) && xref->fetch(ref).isNull();
}

// The prior /Contents value as the middle of the new array; references to
// objects that are gone are dropped rather than written into the array.
void appendPriorContents(PdfReader *reader, pdfw_context *ctx, Dict *page, TextBuffer *text)
{
    auto appendElements = [&](const Object &array) {
        for (int i = 0; i < array.arrayGetLength(); ++i) {
            Object element = array.arrayGetNF(i).copy();
            if (element.isRef() ? isDeadReference(reader, element) : !element.isStream())
                continue;
            serializeObject(reader, ctx, &element, text, 0, 0);
        }
    };
    const Object &raw = page->lookupNF("Contents");
    if (raw.isRef()) {
        if (isDeadReference(reader, raw))
            return;
        Object value = page->lookup("Contents");
        if (value.isArray()) {
            appendElements(value);
        } else {
            Object copy = raw.copy();
            serializeObject(reader, ctx, &copy, text, 0, 0);
        }
    } else if (raw.isArray()) {
        appendElements(raw);
    }
}

// The page's resources (its own, referenced or inherited) as one merged dictionary text.
char *pageResources(PdfReader *reader, pdfw_context *ctx, Dict *page, int pageNumber)
{
    TextBuffer text;
    if (!initTextBuffer(ctx, &text, kCatalogTextCapacity))
        return nullptr;
    Object resources = page->lookup("Resources");
    if (!resources.isDict()) {
        Page *attrs = reader->getCatalog()->getPage(pageNumber);
        Object *inherited = attrs ? attrs->getResourceDictObject() : nullptr;
        if (inherited && inherited->isDict())
            resources = inherited->copy();
    }
    if (resources.isDict())
        serializeObject(reader, ctx, &resources, &text, 0, 0);
    else
        appendText(ctx, &text, "<< >> ");
    char *merged = pdfw_strdup(ctx, text.data);
    freeTextBuffer(ctx, &text);
    if (merged)
        pdfw_merge_page_resources(ctx, &merged);
    return merged;
}

// The text with the number after its first /Parent key replaced.
std::string withParent(const char *text, size_t length, long parent)
{
    std::string result(text, length);
    const char *cursor = result.c_str();
    if (!pdfw_find_key(&cursor, "/Parent"))
        return result;
    cursor += 7;
    pdfw_skip_whitespace(&cursor);
    size_t start = static_cast<size_t>(cursor - result.c_str());
    size_t end = start;
    while (end < result.size() && result[end] >= '0' && result[end] <= '9')
        ++end;
    if (end == start)
        return result;
    result.replace(start, end - start, std::to_string(parent));
    return result;
}

// With new pages in the update, every page object names its leaf of the new
// tree: prior pages are written again with the new /Parent (those already
// rewritten by a page edit as well, since insertions move pages to other
// leaves), and the new pages' deferred dictionaries get their leaf.
// Entries a prior page inherited from its prior tree (box, resources,
// rotation), which a new parent without attributes would take away.
std::string inheritedEntries(PdfReader *reader, pdfw_context *ctx, int number, int pageIndex)
{
    if (!reader || pageIndex < 1)
        return std::string();
    Object pageObject = reader->getXRef()->fetch(number, 0);
    if (!pageObject.isDict())
        return std::string();
    Dict *page = pageObject.getDict();
    TextBuffer text;
    if (!initTextBuffer(ctx, &text, kCatalogTextCapacity))
        return std::string();
    setCurrentObject(ctx, number, 0);
    appendInheritedPageBoxes(ctx, page, &text, reader);
    Page *attrs = reader->getCatalog()->getPage(pageIndex);
    if (!page->hasKey("Resources") && attrs && attrs->getResourceDictObject()->isDict()) {
        appendText(ctx, &text, "/Resources ");
        Object resources = attrs->getResourceDictObject()->copy();
        serializeObject(reader, ctx, &resources, &text, 0, 0);
    }
    if (!page->hasKey("Rotate") && attrs && attrs->getRotate() != 0) {
        char value[32];
        snprintf(value, sizeof value, "/Rotate %d ", attrs->getRotate());
        appendText(ctx, &text, value);
    }
    std::string result(text.data, text.length);
    freeTextBuffer(ctx, &text);
    return result;
}

// Puts entries before the closing ">>" of an object text "N G obj << ... >> endobj".
void insertBeforeClose(std::string &text, const std::string &entries)
{
    if (entries.empty())
        return;
    size_t end = text.rfind("endobj");
    size_t close = text.rfind(">>", end == std::string::npos ? std::string::npos : end);
    if (close != std::string::npos)
        text.insert(close, " " + entries);
}

void writePageObjectsOfNewTree(pdfw_context *ctx, PdfReader *reader)
{
    std::vector<int> modified;
    for (int m = 0; m < pdfw_modified_count(ctx); ++m)
        modified.push_back(pdfw_modified_object(ctx, m));
    int count = reader && reader->getCatalog() ? reader->getCatalog()->getNumPages() : 0;
    for (int i = 1; i <= pdfw_page_count(ctx); ++i) {
        long leaf = pdfw_written(ctx, pdfw_page_leaf(ctx, i, 1));
        int k = pdfw_listed_page(ctx, i);
        if (k > 0) {
            size_t length = 0;
            const char *pageText = pdfw_page_dictionary_text(ctx, pdfw_written(ctx, k), &length);
            if (pageText) {
                std::string text = withParent(pageText, length, leaf);
                if (k <= pdfw_highest_object(ctx))
                    pdfw_place_object(ctx, k, -1, pdfw_begin_line(ctx));
                pdfw_write(ctx, text.data(), text.size());
            }
        } else {
            int number = static_cast<int>(pdfw_written(ctx, k));
            if (number <= 0)
                continue;
            size_t length = 0;
            WriterBlock<char> prior = holdBlock(ctx, pdfw_read_existing_object(ctx, number, &length));
            if (!prior)
                continue;  // a page that cannot be read is left as it was
            std::string text = withParent(prior.get(), length, leaf);
            prior.reset();
            if (std::find(modified.begin(), modified.end(), number) == modified.end()) {
                int pageIndex = 0;
                for (int p = 1; p <= count && !pageIndex; ++p) {
                    Ref *ref = reader->getCatalog()->getPageRef(p);
                    if (ref && ref->num == number)
                        pageIndex = p;
                }
                insertBeforeClose(text, inheritedEntries(reader, ctx, number, pageIndex));
            }
            if (pdfw_register_existing_object(ctx, number, pdfw_begin_line(ctx), 0, PDFW_REGISTER_REWRITE)) {
                pdfw_write(ctx, text.data(), text.size());
                pdfw_puts(ctx, " ");
            }
        }
    }
}

// A prior trailer whose /Encrypt is a direct dictionary: the update's
// trailer must name the same handler, so the dictionary becomes a new object
// (its strings stay as they are: they are never encrypted).
void writeDirectEncryptDictionary(pdfw_context *ctx, PdfReader *reader)
{
    if (!reader || pdfw_encryption_mode(ctx) == PDFW_ENCRYPT_NONE)
        return;
    pdfw_continued_encryption s;
    pdfw_get_continued_encryption(ctx, &s);
    int encryptObject = s.encrypt_object;
    pdfw_secure_zero(&s, sizeof s);
    if (encryptObject != 0)
        return;
    Object *trailer = reader->getXRef()->getTrailerDict();
    if (!trailer->isDict())
        return;
    const Object &raw = trailer->dictLookupNF("Encrypt");
    if (!raw.isDict())
        return;
    Object encrypt = raw.copy();
    TextBuffer text;
    if (!initTextBuffer(ctx, &text, kCatalogTextCapacity))
        return;
    // The dictionary's strings are written as they are: its handler is
    // held while it is serialized.
    pdfw_continued_encryption held;
    pdfw_get_continued_encryption(ctx, &held);
    pdfw_continued_encryption clear = held;
    clear.mode = PDFW_ENCRYPT_NONE;
    pdfw_continue_encryption(ctx, &clear);
    serializeObject(reader, ctx, &encrypt, &text, 0, 0);
    pdfw_continue_encryption(ctx, &held);
    int number = pdfw_begin_object(ctx, 0);
    if (number > 0) {
        pdfw_write(ctx, text.data, text.length);
        pdfw_puts(ctx, "endobj ");
        held.encrypt_object = static_cast<int>(pdfw_written(ctx, number));
        pdfw_continue_encryption(ctx, &held);
    }
    pdfw_secure_zero(&held, sizeof held);
    pdfw_secure_zero(&clear, sizeof clear);
    freeTextBuffer(ctx, &text);
}

}  // namespace

char *readInfoString(pdfw_context *writer, Object *infoDict, const char *key, size_t *utf16Length)
{
    if (utf16Length)
        *utf16Length = 0;
    if (!infoDict || !infoDict->isDict())
        return nullptr;
    Object value = infoDict->dictLookup(key);
    if (!value.isString())
        return nullptr;
    const GooString *s = value.getString();
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(s->c_str());
    size_t length = static_cast<size_t>(s->getLength());
    bool utf16 = length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    const UnicodeMap *map = globalParams ? globalParams->getTextEncoding() : nullptr;
    size_t size = 2 * length + 1;
    char *result = static_cast<char *>(pdfw_zalloc(writer, size + 8));
    if (!result)
        return nullptr;
    size_t used = 0;
    bool lost = false;
    auto put = [&](Unicode code) {
        char out[8];
        int n = map ? map->mapUnicode(code, out, sizeof out) : 0;
        if (n <= 0 && !map && code < 256) {
            out[0] = static_cast<char>(code);
            n = 1;
        }
        if (n <= 0) {
            lost = true;
            return;
        }
        for (int i = 0; i < n && used < size; ++i)
            result[used++] = out[i];
    };
    if (utf16) {
        for (size_t i = 2; i + 1 < length; i += 2)
            put(static_cast<Unicode>(bytes[i] << 8 | bytes[i + 1]));
    } else {
        for (size_t i = 0; i < length; ++i)
            put(pdfDocEncoding[bytes[i]]);
    }
    result[used < size ? used : size - 1] = 0;
    if (utf16 && lost) {
        // Text that the encoding cannot express stays UTF-16BE (a text
        // string the writer takes as it is), so rewriting Info loses nothing.
        pdfw_free(writer, result);
        size_t even = length & ~static_cast<size_t>(1);
        result = static_cast<char *>(pdfw_zalloc(writer, even + 2));
        if (!result)
            return nullptr;
        memcpy(result, bytes, even);
        // a zero code unit inside the text would end it early: drop it
        size_t w = 2;
        for (size_t i = 2; i + 1 < even; i += 2) {
            if (bytes[i] == 0 && bytes[i + 1] == 0)
                continue;
            result[w++] = static_cast<char>(bytes[i]);
            result[w++] = static_cast<char>(bytes[i + 1]);
        }
        result[w] = 0;
        result[w + 1] = 0;
        if (utf16Length)
            *utf16Length = w;
    }
    return result;
}

namespace {

// True when the object the trailer's /Info names is an information
// dictionary and nothing else, so that the update may write the new one
// under its number.  Anything else there (the catalog, a page or page-tree
// node, the encryption dictionary, a stream, a font, a resource dictionary,
// a missing object) would be overwritten by it: the update then writes the
// information dictionary as a new object and the trailer names that.  An
// information dictionary holds text strings (and /Trapped, a name or a
// boolean) and no /Type; one of another shape merely gets a new number.
bool ownInformationDictionary(PdfReader *reader, const Object &raw)
{
    XRef *xref = reader->getXRef();
    if (!raw.isRef() || !xref)
        return false;
    Ref ref = raw.getRef();
    if (ref.num <= 0 || ref.num >= xref->getNumObjects() || ref.num == xref->getRootNum() ||
        reader->isPageObject(ref.num))
        return false;
    Object *trailer = xref->getTrailerDict();
    if (trailer->isDict()) {
        const Object &encrypt = trailer->dictLookupNF("Encrypt");
        if (encrypt.isRef() && encrypt.getRefNum() == ref.num)
            return false;
    }
    Object catalog = xref->fetch(xref->getRootNum(), xref->getRootGen());
    if (catalog.isDict()) {
        const Object &pages = catalog.dictLookupNF("Pages");
        if (pages.isRef() && pages.getRefNum() == ref.num)
            return false;
    }
    Object value = xref->fetch(ref);
    if (!value.isDict())
        return false;
    static const char *const textKeys[] = {"Title",   "Author",   "Subject",      "Keywords",
                                           "Creator", "Producer", "CreationDate", "ModDate"};
    bool hasText = false;
    Dict *dict = value.getDict();
    for (int i = 0; i < dict->getLength(); ++i) {
        const char *key = dict->getKey(i);
        const Object &entry = dict->getValNF(i);
        if (strcmp(key, "Type") == 0)
            return false;
        if (entry.isString()) {
            for (const char *textKey : textKeys)
                hasText = hasText || strcmp(key, textKey) == 0;
        } else if (!entry.isName() && !entry.isBool() && !entry.isNull()) {
            return false;
        }
    }
    return hasText;
}

}  // namespace

namespace {

// Lets the writer of an update go without writing anything more: the
// existing file's stream is the reader's, and the tables are dropped.
void releaseUpdateWriter(WriterContextPtr writer)
{
    pdfw_context *ctx = writer.get();
    pdfw_set_output_stream(ctx, nullptr);
    pdfw_free_tables(ctx);
    pdfw_set_scope(ctx, PDFW_SCOPE_OBJECT);
}

}  // namespace

// The file's cross-reference entries, each as the writer's existing entry.
static void registerExistingEntries(pdfw_context *ctx, XRef *xref, int size, int *progress)
{
    for (int i = 0; i < size; ++i) {
        XRefEntry *entry = xref->getEntry(i, false);
        if (!entry)
            continue;
        switch (entry->type) {
        case xrefEntryUncompressed:
            pdfw_register_existing_entry(ctx, i, PDFW_ENTRY_OFFSET, entry->offset, entry->gen);
            break;
        case xrefEntryCompressed:
            pdfw_register_existing_entry(ctx, i, PDFW_ENTRY_COMPRESSED, entry->offset, 0);
            break;
        case xrefEntryFree:
            pdfw_register_existing_entry(ctx, i, PDFW_ENTRY_FREE, 0, entry->gen);
            break;
        default:
            break;
        }
        if (progress && i == size / 2)
            *progress = 18;
    }
}

// The two halves of the trailer's /ID (their first 16 bytes each, in
// idBytes), when both are strings.
static void takeFileId(Object *trailer, pdfw_existing_file *existing, unsigned char idBytes[2][16])
{
    Object id = trailer->isDict() ? trailer->dictLookup("ID") : Object(objNull);
    if (id.isArray() && id.arrayGetLength() >= 2) {
        Object first = id.arrayGet(0), second = id.arrayGet(1);
        if (first.isString() && second.isString()) {
            memcpy(idBytes[0], first.getString()->c_str(), std::min(16, first.getString()->getLength()));
            memcpy(idBytes[1], second.getString()->c_str(), std::min(16, second.getString()->getLength()));
            for (int i = 0; i < 2; ++i) {
                existing->id[i] = idBytes[i];
                existing->id_length[i] = sizeof idBytes[i];
            }
        }
    }
}

// The information texts and dates of the file's /Info dictionary, as the
// update's prior ones.
static void takeInformationTexts(pdfw_context *ctx, Object *trailer)
{
    Object info = trailer->dictLookup("Info");
    if (!info.isDict())
        return;
    static const struct {
        const char *key;
        int which;
    } texts[] = {{"Title", PDFW_INFO_TITLE},       {"Author", PDFW_INFO_AUTHOR},   {"Subject", PDFW_INFO_SUBJECT},
                 {"Keywords", PDFW_INFO_KEYWORDS}, {"Creator", PDFW_INFO_CREATOR}, {"Producer", PDFW_INFO_PRODUCER}};
    for (const auto &t : texts) {
        size_t utf16 = 0;
        WriterBlock<char> value = holdBlock(ctx, readInfoString(ctx, &info, t.key, &utf16));
        if (value && utf16)
            pdfw_set_info_len(ctx, t.which, value.get(), utf16);
        else if (value)
            pdfw_set_info(ctx, t.which, value.get());
    }
    static const char *const dates[] = {"CreationDate", "ModDate"};
    for (int d = 0; d < 2; ++d) {
        WriterBlock<char> value = holdBlock(ctx, readInfoString(ctx, &info, dates[d]));
        if (value)
            pdfw_set_info_date(ctx, d, value.get());
    }
    WriterBlock<char> trapped = holdBlock(ctx, readInfoString(ctx, &info, "Trapped"));
    if (trapped)
        pdfw_set_info_trapped(ctx, trapped.get());
}

// The catalog object's text ("n 0 obj <<...>> endobj "), which the
// writer's new catalog starts from; false when the catalog is not a
// dictionary or the text has no room.
static bool takeCatalogText(PdfReader *reader, pdfw_context *ctx, XRef *xref, TextBuffer *text)
{
    Object catalogObject = xref->fetch(xref->getRootNum(), xref->getRootGen());
    if (!catalogObject.isDict())
        return false;
    setCurrentObject(ctx, xref->getRootNum(), 0);
    if (!initTextBuffer(ctx, text, kCatalogTextCapacity))
        return false;
    char head[40];
    snprintf(head, sizeof head, "%d 0 obj ", xref->getRootNum());
    appendText(ctx, text, head);
    serializeObject(reader, ctx, &catalogObject, text, 0, 0);
    appendText(ctx, text, "endobj ");
    return true;
}

WriterContextPtr openForUpdate(PdfReader *reader, int *progress, int openMode)
{
    WriterContextPtr writer(pdfw_create_default());
    pdfw_context *ctx = writer.get();
    if (!ctx)
        return nullptr;
    pdfw_reset_document(ctx);
    if (openMode == 1 || !reader || !reader->isOk() || !reader->isForUpdate())
        return writer;

    XRef *xref = reader->getXRef();
    Catalog *catalog = reader->getCatalog();
    if (!takeSecurity(ctx, reader)) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "encryption of %s cannot be continued", reader->getFileName());
        releaseUpdateWriter(std::move(writer));
        return nullptr;
    }

    pdfw_set_output_stream(ctx, reader->getStream());
    pdfw_set_io_callbacks(ctx, pdfw_file_write, pdfw_file_read, pdfw_file_seek, pdfw_file_tell);
    if (pdfw_begin_append(ctx) < 0) {
        releaseUpdateWriter(std::move(writer));
        return nullptr;
    }

    // The writer's copy of the file's name, as the caller gave it (the stamp's
    // file-name macros read it).
    pdfw_set_output_name(ctx, reader->getFileName());

    if (progress)
        *progress = 17;
    int size = xref->getNumObjects();
    Object *trailer = xref->getTrailerDict();
    Object sizeEntry = trailer->isDict() ? trailer->dictLookup("Size") : Object(objNull);
    int highest = size - 1;
    if (sizeEntry.isInt() && sizeEntry.getInt() - 1 > highest && sizeEntry.getInt() <= PDFW_MAX_OBJECT_NUMBER)
        highest = sizeEntry.getInt() - 1;
    registerExistingEntries(ctx, xref, size, progress);
    pdfw_set_object_provider(ctx, provideObjectText, reader);

    // The existing file as the writer takes it over, once its pages are
    // known (below).
    pdfw_existing_file existing = {};
    existing.highest_object = highest;
    existing.catalog = xref->getRootNum();
    existing.previous_xref = reader->getLastXRefOffset();

    Object infoRef = trailer->isDict() ? trailer->dictLookupNF("Info").copy() : Object(objNull);
    if (ownInformationDictionary(reader, infoRef))
        existing.information = infoRef.getRefNum();

    unsigned char idBytes[2][16] = {{0}, {0}};
    takeFileId(trailer, &existing, idBytes);

    // The prior texts are those a reader shows, wherever /Info points.  A
    // reference past the table names nothing (and fetching it would make the
    // reading library rebuild the table of a sound file).
    if (infoRef.isDict() || (infoRef.isRef() && infoRef.getRefNum() > 0 && infoRef.getRefNum() < size))
        takeInformationTexts(ctx, trailer);

    TextBuffer catalogText;
    bool haveCatalogText = takeCatalogText(reader, ctx, xref, &catalogText);
    if (haveCatalogText)
        existing.catalog_text = catalogText.data;

    if (progress)
        *progress = 19;
    // The new page tree lists the pages that exist and counts them: a page
    // the reader cannot resolve (a tree whose /Count promises more pages than
    // its kids hold) is left out rather than written as a reference to
    // nothing.
    int count = catalog->getNumPages();
    std::vector<std::pair<int, int>> listable;  // page number, object number
    for (int n = 1; n <= count; ++n) {
        Ref *ref = catalog->getPageRef(n);
        if (ref && ref->num > 0 && ref->num < size)
            listable.emplace_back(n, ref->num);
    }
    existing.page_count = static_cast<int>(listable.size());
    pdfw_take_existing_file(ctx, &existing);
    if (haveCatalogText)
        freeTextBuffer(ctx, &catalogText);
    for (const auto &page : listable) {
        if (pdfw_list_page(ctx, page.second - static_cast<int>(pdfw_written(ctx, 0))) < 0) {
            pdfw_report(ctx, PDFW_REPORT_MEMORY, "page list of %s", reader->getFileName());
            releaseUpdateWriter(std::move(writer));
            return nullptr;
        }
        if (progress && page.first == count / 2)
            *progress = 20;
    }

    pdfw_set_update_pending(ctx, 0);
    return writer;
}

// True when a name among the page's fonts, images, colour spaces or patterns
// holds the writer's resource tag.
static bool resourceTagTaken(pdfw_context *ctx, Dict *resources)
{
    if (!resources)
        return false;
    for (const char *kind : {"Font", "XObject", "ColorSpace", "Pattern"}) {
        Object names = resources->lookup(kind);
        if (!names.isDict())
            continue;
        for (int i = 0; i < names.dictGetLength(); ++i)
            if (pdfw_resource_tag_in(ctx, names.dictGetKey(i)))
                return true;
    }
    return false;
}

void beginPageEdit(PdfReader *reader, pdfw_context *ctx, int n)
{
    if (!reader || !pdfw_is_live(ctx) || !reader->getCatalog())
        return;
    Page *page = reader->getCatalog()->getPage(n);
    if (!page)
        return;
    // A file and its update may get the same tag from the clock: the names
    // the edit adds to the page's resources must not repeat names it holds.
    for (int tries = 0; tries < 16 && resourceTagTaken(ctx, page->getResourceDict()); ++tries)
        if (!pdfw_change_resource_tag(ctx))
            break;
    const PDFRectangle *box = page->isCropped() ? page->getCropBox() : page->getMediaBox();
    pdfw_page_frame frame = {box->x1, box->y1, box->x2, box->y2, page->getRotate(), n};
    beginLayoutPageEdit(ctx, &frame);
}

// The page's place in the update's page list, which its leaf follows. That
// is n itself unless a page the reader could not resolve was left out of
// the list; only then is the list searched (once per page, a search from
// the start would make a long update quadratic).
static int listPosition(pdfw_context *ctx, int n, int number)
{
    if (n <= pdfw_page_count(ctx) && pdfw_written(ctx, pdfw_listed_page(ctx, n)) == number)
        return n;
    for (int p = 1; p <= pdfw_page_count(ctx); ++p)
        if (pdfw_written(ctx, pdfw_listed_page(ctx, p)) == number)
            return p;
    return n;
}

// The edited page's /Contents: the stamp's sections around the prior
// contents (when the page had any).
static void appendContents(PdfReader *reader, pdfw_context *ctx, Dict *page, TextBuffer *text, bool prior)
{
    appendText(ctx, text, "/Contents [");
    appendSections(ctx, text, 1);
    if (prior)
        appendPriorContents(reader, ctx, page, text);
    appendSections(ctx, text, 0);
    appendText(ctx, text, "] ");
}

// The edited page's /Resources, an empty dictionary when none were made.
static void appendResources(pdfw_context *ctx, TextBuffer *text, const char *resources)
{
    appendText(ctx, text, "/Resources ");
    appendText(ctx, text, resources ? resources : "<< >>");
    appendText(ctx, text, " ");
}

void endPageEdit(PdfReader *reader, pdfw_context *ctx, int n)
{
    if (!reader || !pdfw_is_live(ctx) || !reader->getCatalog())
        return;
    pdfw_end_page_edit_contents(ctx);

    Ref *ref = reader->getCatalog()->getPageRef(n);
    Object pageObject = ref && ref->num > 0 ? reader->getXRef()->fetch(*ref) : Object(objNull);
    if (!ref || ref->num < 1 || !pageObject.isDict()) {
        pdfw_page_edit_done(ctx);
        pdfw_set_scope(ctx, PDFW_SCOPE_DOCUMENT);
        stampLayout(ctx).pageNumber = 0;
        return;
    }
    int number = ref->num;
    Dict *page = pageObject.getDict();
    setCurrentObject(ctx, number, 0);

    WriterBlock<char> resources = holdBlock(ctx, pageResources(reader, ctx, page, n));

    TextBuffer text;
    if (!initTextBuffer(ctx, &text, kPageTextCapacity)) {
        pdfw_set_scope(ctx, PDFW_SCOPE_DOCUMENT);
        stampLayout(ctx).pageNumber = 0;
        return;
    }
    setCurrentObject(ctx, number, 0);
    char head[48];
    snprintf(head, sizeof head, "%d 0 obj ", number);
    appendText(ctx, &text, head);
    appendText(ctx, &text, "<< ");
    int leaf = pdfw_page_leaf(ctx, listPosition(ctx, n, number), 0);
    bool contentsDone = false, resourcesDone = false, parentDone = false;
    for (int i = 0; i < page->getLength(); ++i) {
        const char *key = page->getKey(i);
        if (strcmp(key, "Contents") == 0) {
            if (contentsDone)
                continue;
            appendContents(reader, ctx, page, &text, true);
            contentsDone = true;
        } else if (strcmp(key, "Resources") == 0) {
            if (resourcesDone)
                continue;
            appendResources(ctx, &text, resources.get());
            resourcesDone = true;
        } else if (strcmp(key, "Parent") == 0 && leaf > 0) {
            const Object &parent = page->getValNF(i);
            char value[48];
            snprintf(value, sizeof value, "/Parent %ld %d R ", pdfw_written(ctx, leaf),
                     parent.isRef() ? parent.getRefGen() : 0);
            appendText(ctx, &text, value);
            parentDone = true;
        } else {
            appendText(ctx, &text, "/");
            writeEscapedName(ctx, key, &text);
            const Object &raw = page->getValNF(i);
            Object copy = raw.copy();
            if (raw.isRef()) {
                Object value = page->getVal(i);
                if (value.isArray())
                    copy = std::move(value);
            }
            serializeObject(reader, ctx, &copy, &text, -1, 0);
        }
    }
    if (!contentsDone)
        appendContents(reader, ctx, page, &text, false);
    if (!resourcesDone)
        appendResources(ctx, &text, resources.get());
    if (!parentDone && leaf > 0) {
        char value[48];
        snprintf(value, sizeof value, "/Parent %ld 0 R ", pdfw_written(ctx, leaf));
        appendText(ctx, &text, value);
    }
    appendInheritedPageBoxes(ctx, page, &text, reader);
    // An inherited /Rotate would be lost with the prior parent: carry it over.
    if (!page->hasKey("Rotate") && pdfw_page_rotation(ctx) != 0) {
        char value[32];
        snprintf(value, sizeof value, "/Rotate %d ", pdfw_page_rotation(ctx));
        appendText(ctx, &text, value);
    }
    appendText(ctx, &text, ">> endobj ");
    resources.reset();

    char *pageText = pdfw_strdup(ctx, text.data);
    freeTextBuffer(ctx, &text);
    if (pageText) {
        pdfw_merge_imported_page_annots(ctx, &pageText);  // may put another block in its place
        WriterBlock<char> held = holdBlock(ctx, pageText);
        if (pdfw_register_existing_object(ctx, number, pdfw_begin_line(ctx), 0, PDFW_REGISTER_REWRITE))
            pdfw_write(ctx, held.get(), strlen(held.get()));
    }
    pdfw_write_annotations(ctx);
    pdfw_page_edit_done(ctx);
    pdfw_set_scope(ctx, PDFW_SCOPE_DOCUMENT);
    stampLayout(ctx).pageNumber = 0;
    pdfw_flush_if_asked(ctx);
}

int endPageEditEarly(pdfw_context *ctx)
{
    void *reader = pdfw_object_provider_data(ctx, provideObjectText);
    if (!pdfw_is_live(ctx) || stampLayout(ctx).pageNumber <= 0 || !reader || pdfw_current_scope(ctx) != PDFW_SCOPE_PAGE)
        return 0;
    endPageEdit(static_cast<PdfReader *>(reader), ctx, stampLayout(ctx).pageNumber);
    return 1;
}

void writeUpdateTail(pdfw_context *ctx, PdfReader *reader)
{
    (void)reader;
    pdfw_write_update_resources(ctx);
    int root = 0;
    if (pdfw_page_count(ctx) > 0)
        root = pdfw_write_page_tree(ctx, -1, 0, 1, pdfw_page_count(ctx));
    if (root > 0 && pdfw_page_text_count(ctx) > 0)
        writePageObjectsOfNewTree(ctx, reader);
    int64_t infoOffset = pdfw_begin_line(ctx);
    pdfw_write_info_update(ctx);
    int64_t catalogOffset = 0;
    if (root > 0) {
        catalogOffset = pdfw_begin_line(ctx);
        pdfw_write_catalog_with_pages(ctx, pdfw_written(ctx, root));
    }
    writeDirectEncryptDictionary(ctx, reader);
    pdfw_puts(ctx, "\r");
    int64_t xref = pdfw_tell(ctx);
    pdfw_write_update_xref(ctx, infoOffset, catalogOffset);
    pdfw_puts(ctx, "\rstartxref\r");
    pdfw_printf(ctx, "\r%lld\r", static_cast<long long>(xref));
    pdfw_puts(ctx, "%%EOF\r\n");
}

namespace {

// Cuts the file back to its length before the update and syncs it, so that
// a failed update leaves the prior bytes and nothing after them.
void cutBackUpdate(pdfw_context *ctx)
{
    FILE *file = pdfw_output_stream(ctx);
    int64_t length = pdfw_existing_length(ctx);
    if (!file || length <= 0 || fileno(file) < 0)
        return;  // a stream that holds the update apart drops it whole
    fflush(file);
    clearerr(file);
#if defined(_WIN32)
    _chsize_s(_fileno(file), length);
    _commit(_fileno(file));
#else
    if (ftruncate(fileno(file), static_cast<off_t>(length)) == 0)
        fsync(fileno(file));
#endif
}

}  // namespace

int finishUpdate(WriterContextPtr writer, PdfReader *reader, bool abandon)
{
    pdfw_context *ctx = writer.get();
    if (!pdfw_is_live(ctx))
        return 0;
    int result = 1;
    if (pdfw_output_stream(ctx)) {
        // A file whose cross-references had to be rebuilt while the pages
        // were read takes no update: other readers could not follow it.
        if (pdfw_update_pending(ctx) && reader && reader->wasReconstructed())
            abandon = true;
        if (pdfw_update_pending(ctx) && !abandon) {
            writeUpdateTail(ctx, reader);
            bool ok = pdfw_seek_output_end(ctx) != 0;
            if (ok)
                pdfw_flush(ctx);
            ok = ok && !pdfw_output_failed(ctx) && fflush(pdfw_output_stream(ctx)) == 0 &&
                !ferror(pdfw_output_stream(ctx));
#if !defined(_WIN32)
            // A stream on a file is synced here; one that holds the update
            // apart (api/update_file.h) is synced where it is placed.
            int fd = fileno(pdfw_output_stream(ctx));
            ok = ok && (fd < 0 || fsync(fd) == 0);
#endif
            if (!ok)
                abandon = true;
        }
        if (abandon && (pdfw_update_pending(ctx) || pdfw_tell(ctx) != pdfw_existing_length(ctx))) {
            // Complete or absent: whatever reached the file is cut off again.
            result = 0;
            cutBackUpdate(ctx);
        }
        // Nothing else is handed to the file: an update that changed
        // nothing writes nothing.
        pdfw_discard_pending(ctx);
    }
    // The stream belongs to the reader: the writer lets go of it unclosed.
    releaseUpdateWriter(std::move(writer));
    return result;
}

}  // namespace vexil
