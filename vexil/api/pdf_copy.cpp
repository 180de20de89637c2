// pdf_copy.cpp - pages and document parts of opened PDFs copied into a created one.
//
// Every copied object gets a new number through one number map per source
// file, so an object shared by several pages of one source (a font, an
// image) is written once.  Objects are numbered when first reached and their
// texts completed after their references, so the copy list holds referenced
// objects before the objects referring to them, and the page last.
//
// Stream data of an encrypted source are decrypted with its key (strings
// come decrypted from the reading library); strings and stream data are
// encrypted again for an encrypting output.
#include "api/pdf_copy.h"

#include "api/pdf_document.h"
#include "api/pdf_serialize.h"
#include "api/document_state.h"
#include "reader/pdf_reader.h"

#include "pdfw_document_seam.h"

#include <Catalog.h>
#include <Object.h>
#include <Page.h>
#include <Stream.h>
#include <PDFDoc.h>
#include <XRef.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vexil {

namespace {

const int kMapStart = 10240;
const int kMaxDepth = 200;  // deeper object trees are hostile: their rest is not followed

// The number maps of the documents copied into writer (its document
// layer's state, made on first use); null for a dead context.
CopyState *copyState(pdfw_context *writer)
{
    DocumentState *kept = documentState(writer);
    return kept ? &kept->copies : nullptr;
}

// As copyState, without making one: null when nothing was copied.
const CopyState *copyStateIfAny(pdfw_context *writer)
{
    DocumentState *kept = attachedDocumentState(writer);
    return kept ? &kept->copies : nullptr;
}

enum { COPY_NODE_OBJECT = 10, COPY_NODE_STREAM = 11, COPY_NODE_PAGE = 12 };

struct CopyNode {
    int kind;
    std::string text;
    // A page: where the number of its /Parent reference goes in the text
    // ("0 0 R" there until the page's leaf is known).
    size_t parentAt = std::string::npos;
};

const char kParentPlaceholder[] = "0 0 R";

struct CopyRun {
    PdfReader *reader;
    pdfw_context *writer;
    std::vector<CopyNode> list;
    int pageNumber;  // the object number of the page being copied
    int pageIndex;  // its page number in the source (1-based)
    bool haveCatalog;
    CopyNode catalog;
    int parts[7];  // options 301..307: Outlines, Threads and beads, AcroForm and widgets, Metadata,
                   // ViewerPreferences, StructTreeRoot, other annotations
    int annotationFilter;  // 0 all annotations, 1 all but widgets, 2 widgets only
    // The page's attributes held by its ancestors only (key, value as stored).
    std::vector<std::pair<const char *, Object>> inherited;
};

// The attributes a page takes from its page tree when it does not hold them.
const char *const kInheritedKeys[] = {"Resources", "MediaBox", "CropBox", "Rotate"};
const int kMaxTreeLevels = 64;  // a deeper or looping tree is hostile

// The inner page-tree node a /Parent value names, or null when it names none
// (missing, null, not a dictionary, or a dictionary of another kind such as
// a font).  Nodes named by reference come from the reader's cache: every page
// of a flat tree names the same node, and fetching it again would parse all
// its kids once per page.
const Dict *pageTreeParent(PdfReader *reader, const Object &raw)
{
    const Object *node = nullptr;
    if (raw.isRef())
        node = &reader->pageTreeNode(raw.getRef());
    else if (raw.isDict())
        node = &raw;
    if (!node || !node->isDict())
        return nullptr;
    const Dict *dict = node->getDict();
    if (dict->is("Pages"))
        return dict;
    const Object &kids = dict->lookupNF("Kids");
    return kids.isArray() || kids.isRef() ? dict : nullptr;
}

// The value of `key` held by the nearest ancestor of the page, unresolved;
// the null object when none.
Object inheritedValue(PdfReader *reader, const Dict *page, const char *key)
{
    const Dict *parent = pageTreeParent(reader, page->lookupNF("Parent"));
    for (int level = 0; level < kMaxTreeLevels && parent; ++level) {
        const Object &raw = parent->lookupNF(key);
        if (!raw.isNull())
            return raw.copy();
        parent = pageTreeParent(reader, parent->lookupNF("Parent"));
    }
    return Object(objNull);
}

Object boxArray(XRef *xref, const PDFRectangle *box)
{
    Object array(new Array(xref));
    for (double v : {box->x1, box->y1, box->x2, box->y2})
        array.arrayAdd(Object(v));
    return array;
}

// What the reader's page takes from the tree it was found in, for a page
// whose /Parent names no page-tree node: the reader found the page by
// walking the tree from its root, and shows it with that tree's attributes.
Object readerPageAttribute(PdfReader *reader, int pageIndex, const char *key)
{
    Catalog *catalog = reader->getCatalog();
    Page *page =
        catalog && pageIndex >= 1 && pageIndex <= reader->getNumPages() ? catalog->getPage(pageIndex) : nullptr;
    if (!page)
        return Object(objNull);
    if (strcmp(key, "Resources") == 0) {
        Object *resources = page->getResourceDictObject();
        return resources && resources->isDict() ? resources->copy() : Object(objNull);
    }
    if (strcmp(key, "MediaBox") == 0)
        return boxArray(reader->getXRef(), page->getMediaBox());
    if (strcmp(key, "CropBox") == 0)
        return page->isCropped() ? boxArray(reader->getXRef(), page->getCropBox()) : Object(objNull);
    if (strcmp(key, "Rotate") == 0)
        return page->getRotate() != 0 ? Object(page->getRotate()) : Object(objNull);
    return Object(objNull);
}

bool isWidget(const Object &raw, XRef *xref)
{
    Object value = raw.isRef() && xref ? xref->fetch(raw.getRef()) : raw.copy();
    if (!value.isDict())
        return false;
    Object subtype = value.dictLookup("Subtype");
    return subtype.isName("Widget");
}

int renumberReference(pdfw_context *writer, void *, int number, int generation)
{
    int existed = 0;
    return mapObjectNumber(writer, number, generation, &existed);
}

int getStreamLength(Object *stream)
{
    if (!stream || !stream->isStream())
        return 0;
    Dict *dict = stream->streamGetDict();
    Object length = dict->lookup("Length");
    if (length.isInt())
        return length.getInt();
    const Object &raw = dict->lookupNF("Length");
    if (raw.isInt())
        return raw.getInt();
    if (length.isDict() && length.dictGetLength() > 0) {
        Object first = length.dictGetVal(0);
        if (first.isInt())
            return first.getInt();
    }
    return 0;
}

// The stream's data as the writer writes it in its current object
// (encrypted under the object's key when the document is encrypted).
// Emptied when the writer refused it: the writer has then failed the output,
// and the data is never written in clear.
void encryptStreamData(pdfw_context *writer, std::string &data)
{
    std::string written;
    auto append = [](void *target, const unsigned char *part, size_t length) {
        static_cast<std::string *>(target)->append(reinterpret_cast<const char *>(part), length);
    };
    int result = pdfw_string_value(writer, data.data(), data.size(), PDFW_STRING_BYTES, append, &written);
    if (result > 0)
        data.swap(written);
    else if (result < 0)
        data.clear();  // never in clear: the writer has failed the output
}

// The data of a stream of an encrypted source, decrypted: read from the
// decrypting stage of the reading library's filter chain (below the
// decoding filters).  AES output shorter than the stored length (vector and
// padding removed) is filled up with blanks.  0 when the chain has no such stage.
int decryptSourceData(Object *object, std::string &data, size_t length)
{
    Stream *stage = object->isStream() ? object->getStream() : nullptr;
    while (stage && stage->getKind() != strCrypt)
        stage = stage->getNextStream();
    if (!stage)
        return 0;
    std::string plain;
    plain.reserve(length);
    stage->reset();
    int c;
    while (plain.size() < length && (c = stage->getChar()) != EOF)
        plain.push_back(static_cast<char>(c));
    stage->close();
    if (plain.size() < length)
        plain.append(length - plain.size(), ' ');
    data.swap(plain);
    return 1;
}

// The stream's data as stored in the source file (never past its end).
void copyStreamData(CopyRun &run, Object *object, int number, std::string &text)
{
    int length = getStreamLength(object);
    FILE *file = run.reader->getStream();
    XRef *xref = run.reader->getXRef();
    if (length <= 0 || !file || !xref || number <= 0 || number >= xref->getNumObjects())
        return;
    XRefEntry *entry = xref->getEntry(number, false);
    if (!entry || entry->type != xrefEntryUncompressed)
        return;
    long saved = ftell(file);
    if (fseek(file, static_cast<long>(entry->offset), SEEK_SET) == 0) {
        // Find the keyword within the object's first 64 KiB.
        std::string head(65536, '\0');
        size_t got = fread(&head[0], 1, head.size(), file);
        head.resize(got);
        size_t at = head.find("stream");
        if (at != std::string::npos) {
            size_t start = at + 6;
            if (start < head.size() && head[start] == '\r')
                ++start;
            if (start < head.size() && head[start] == '\n')
                ++start;
            // A /Length beyond the end of the file takes what is there.
            long long available = 0;
            if (fseek(file, 0, SEEK_END) == 0)
                available = static_cast<long long>(ftell(file)) - (entry->offset + static_cast<long long>(start));
            if (available < 0)
                available = 0;
            std::string data(static_cast<size_t>(std::min<long long>(length, available)), '\0');
            if (fseek(file, static_cast<long>(entry->offset + static_cast<long long>(start)), SEEK_SET) == 0) {
                size_t read = fread(&data[0], 1, data.size(), file);
                data.resize(read);
                if (run.reader->isEncrypted())
                    decryptSourceData(object, data, data.size());
                encryptStreamData(run.writer, data);
                text += data;
            }
        }
    }
    if (saved >= 0)
        fseek(file, saved, SEEK_SET);
}

// The page dictionary as its copy's text: every reference renumbered, the
// attributes it inherited written into it (a copied page leaves its tree),
// and /Parent with a placeholder for its leaf, whose place is kept in parentAt.
// The page's own /Parent value (which may name anything) is never copied.
void appendPageDictionary(CopyRun &run, Dict *dict, TextBuffer *buffer, size_t *parentAt)
{
    appendText(run.writer, buffer, "<< ", 3);
    for (int i = 0; i < dict->getLength(); ++i) {
        const char *key = dict->getKey(i);
        if (strcmp(key, "Parent") == 0) {
            if (*parentAt == std::string::npos) {
                appendText(run.writer, buffer, "/Parent ");
                *parentAt = buffer->length;
                appendText(run.writer, buffer, kParentPlaceholder);
                appendText(run.writer, buffer, " ", 1);
            }
            continue;
        }
        appendText(run.writer, buffer, "/", 1);
        writeEscapedName(run.writer, key, buffer);
        Object copy = dict->getValNF(i).copy();
        serializeObject(run.reader, run.writer, &copy, buffer, 1, 0);
    }
    for (auto &entry : run.inherited) {
        appendText(run.writer, buffer, "/", 1);
        writeEscapedName(run.writer, entry.first, buffer);
        serializeObject(run.reader, run.writer, &entry.second, buffer, 1, 0);
    }
    if (*parentAt == std::string::npos) {
        appendText(run.writer, buffer, "/Parent ");
        *parentAt = buffer->length;
        appendText(run.writer, buffer, kParentPlaceholder);
        appendText(run.writer, buffer, " ", 1);
    }
    appendText(run.writer, buffer, ">> ", 3);
}

// kind: 0 an object, -3 the catalog.  page: the object is the page being copied.
void copyObject(CopyRun &run, Object *object, int number, int generation, int kind, int lengthIndex, bool page)
{
    int existed = 0;
    int newNumber = mapObjectNumber(run.writer, number, generation, &existed);
    TextBuffer buffer;
    if (!initTextBuffer(run.writer, &buffer, TEXT_BUFFER_STEP))
        return;
    char head[64];
    snprintf(head, sizeof head, "%d %d obj ", newNumber, generation);
    appendText(run.writer, &buffer, head);
    // Strings and stream data are encrypted with the key of the object as written.
    int savedObject = 0, savedGeneration = 0;
    pdfw_current_object(run.writer, &savedObject, &savedGeneration);
    pdfw_set_current_object(run.writer, static_cast<int>(pdfw_written(run.writer, newNumber)), generation);
    setSerializeRenumber(renumberReference, nullptr);
    page = page && object->isDict();
    size_t parentAt = std::string::npos;
    if (page)
        appendPageDictionary(run, object->getDict(), &buffer, &parentAt);
    else
        serializeObject(run.reader, run.writer, object, &buffer, kind + 1, lengthIndex);
    std::string text(buffer.data, buffer.length);
    freeTextBuffer(run.writer, &buffer);
    setSerializeRenumber(nullptr, nullptr);
    CopyNode node;
    if (object->isStream()) {
        // CR LF as the writer's own streams: a lone CR is not a valid end of the keyword's line.
        text += " stream\r\n";
        copyStreamData(run, object, number, text);
        text += "\rendstream endobj ";
        node.kind = COPY_NODE_STREAM;
    } else {
        text += "endobj ";
        node.kind = page ? COPY_NODE_PAGE : COPY_NODE_OBJECT;
        node.parentAt = parentAt;
    }
    pdfw_set_current_object(run.writer, savedObject, savedGeneration);
    node.text = std::move(text);
    if (kind == -3) {
        run.catalog = std::move(node);
        run.haveCatalog = true;
    } else {
        run.list.push_back(std::move(node));
    }
}

// 1 for a catalog entry of a document part that the options do not copy.
bool unselectedPart(const CopyRun &run, const char *key)
{
    static const char *const parts[] = {"Outlines", "Threads",           "AcroForm",
                                        "Metadata", "ViewerPreferences", "StructTreeRoot"};
    for (int k = 0; k < 6; ++k)
        if (strcmp(key, parts[k]) == 0 && !run.parts[k])
            return true;
    return false;
}

// Follows one value: a reference is fetched and followed as an object of its own.
void followValue(CopyRun &run, const Object &raw, int depth, bool catalog, int lengthIndex = 0);

void copyTree(CopyRun &run, Object *object, int number, int generation, bool viaReference, int depth, bool catalog,
              int lengthIndex = 0)
{
    if (depth > kMaxDepth)
        return;
    if (viaReference) {
        if (run.reader->isPageObject(number) && (catalog || number != run.pageNumber))
            return;
        int existed = 0;
        if (mapObjectNumber(run.writer, number, generation, &existed) < 0)
            return;  // no such object in the source: references to it are written as null
        if (existed && depth > 0)
            return;
    }
    if (object->isArray()) {
        int filter = depth + 1 == 2 && !catalog ? run.annotationFilter : 0;
        for (int i = 0; i < object->arrayGetLength(); ++i) {
            const Object &raw = object->arrayGetNF(i);
            if (filter && isWidget(raw, run.reader->getXRef()) != (filter == 2))
                continue;
            followValue(run, raw, depth + 1, catalog);
        }
        if (depth + 1 == 2 && !catalog)
            run.annotationFilter = 0;
    } else if (object->isDict() || object->isStream()) {
        Dict *dict = object->isDict() ? object->getDict() : object->streamGetDict();
        bool aes = object->isStream() && pdfw_encryption_mode(run.writer) == PDFW_ENCRYPT_AES;
        for (int i = 0; i < dict->getLength(); ++i) {
            const char *key = dict->getKey(i);
            const Object &raw = dict->getValNF(i);
            // AES output grows stream data: a direct /Length is raised in the
            // stream's own text, a referenced one in the integer object.
            if (aes && strcmp(key, "Length") == 0) {
                if (raw.isRef())
                    followValue(run, raw, depth + 1, catalog, -1);
                else
                    lengthIndex = i + 1;
                continue;
            }
            if (depth == 0 && !catalog && object->isDict()) {
                // The page's place in the new file's tree is the writer's:
                // its /Parent (whatever it names) is not followed.
                if (strcmp(key, "Parent") == 0)
                    continue;
                if (strcmp(key, "B") == 0 && !run.parts[1])
                    continue;
                if (strcmp(key, "Annots") == 0) {
                    int widgets = run.parts[2], others = run.parts[6];
                    if (!widgets && !others)
                        continue;
                    run.annotationFilter = others && !widgets ? 1 : (widgets && !others ? 2 : 0);
                }
            }
            if (depth == 0 && catalog) {
                if (strcmp(key, "Pages") == 0 || unselectedPart(run, key))
                    continue;
            }
            followValue(run, raw, depth + 1, catalog);
        }
        if (depth == 0 && !catalog && object->isDict()) {
            run.inherited.clear();
            for (const char *key : kInheritedKeys) {
                if (!dict->lookupNF(key).isNull())
                    continue;
                // Up the /Parent chain when it leads through page-tree
                // nodes; else what the reader's page shows.
                Object value = pageTreeParent(run.reader, dict->lookupNF("Parent"))
                    ? inheritedValue(run.reader, dict, key)
                    : readerPageAttribute(run.reader, run.pageIndex, key);
                if (value.isNull())
                    continue;
                followValue(run, value, 1, false);
                run.inherited.emplace_back(key, std::move(value));
            }
        }
    }
    if (viaReference) {
        int kind = depth == 0 && catalog ? -3 : 0;
        bool page = depth == 0 && !catalog;
        if (depth == 0 && catalog && object->isDict()) {
            // The parts that are not copied are left out of the catalog: no
            // reference in it names an object the copy does not hold.
            Object kept(new Dict(run.reader->getXRef()));
            Dict *dict = object->getDict();
            for (int i = 0; i < dict->getLength(); ++i)
                if (!unselectedPart(run, dict->getKey(i)))
                    kept.dictAdd(dict->getKey(i), dict->getValNF(i).copy());
            copyObject(run, &kept, number, generation, kind, lengthIndex, false);
        } else {
            copyObject(run, object, number, generation, kind, lengthIndex, page);
        }
    }
}

void followValue(CopyRun &run, const Object &raw, int depth, bool catalog, int lengthIndex)
{
    if (raw.isRef()) {
        Ref ref = raw.getRef();
        XRef *xref = run.reader->getXRef();
        Object value = xref ? xref->fetch(ref) : Object(objNull);
        copyTree(run, &value, ref.num, ref.gen, true, depth, catalog, lengthIndex);
    } else if (raw.isArray() || raw.isDict()) {
        Object copy = raw.copy();
        copyTree(run, &copy, 0, 0, false, depth, catalog);
    }
}

// Writes the list; the number of pages it listed in the new file.
int writeCopiedObjects(pdfw_context *writer, std::vector<CopyNode> &list)
{
    int pages = 0;
    for (CopyNode &node : list) {
        int number = 0, generation = 0;
        if (sscanf(node.text.c_str(), "%d %d", &number, &generation) != 2 ||
            !pdfw_place_object(writer, number, generation, pdfw_tell(writer)))
            continue;
        if (node.kind == COPY_NODE_PAGE) {
            int leaf = pdfw_list_page(writer, number);
            if (leaf < 0 || node.parentAt == std::string::npos)
                continue;
            char parent[48];
            snprintf(parent, sizeof parent, "%d 0 R", leaf);
            node.text.replace(node.parentAt, sizeof kParentPlaceholder - 1, parent);
            ++pages;
        }
        pdfw_write(writer, node.text.data(), node.text.size());
    }
    list.clear();
    return pages;
}

// The string entry as the writer's information writer takes it, or null.
char *readRawInfoString(pdfw_context *writer, Dict *info, const char *key)
{
    Object value = info->lookup(key);
    if (!value.isString())
        return nullptr;
    const GooString *s = value.getString();
    size_t length = static_cast<size_t>(s->getLength());
    char *copy = static_cast<char *>(pdfw_zalloc(writer, length + 10));
    if (!copy)
        return nullptr;
    const char *bytes = s->c_str();
    if (memchr(bytes, 0, length)) {
        uint32_t n = static_cast<uint32_t>(length);
        for (int i = 0; i < 4; ++i)
            copy[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
        memcpy(copy + 4, bytes, length);
    } else {
        memcpy(copy, bytes, length);
    }
    return copy;
}

}  // namespace

int registerSourceDocument(pdfw_context *writer, const char *fileName, int alwaysNew)
{
    CopyState *copies = copyState(writer);
    if (!copies)
        return 0;
    CopyState &state = *copies;
    std::string name = fileName ? fileName : "";
    if (alwaysNew != 1) {
        for (size_t i = 1; i < state.sources.size(); ++i)
            if (state.sources[i].fileName == name)
                return static_cast<int>(i);
    }
    SourceEntry entry;
    entry.fileName = name;
    entry.map.assign(kMapStart, -1);
    state.sources.push_back(std::move(entry));
    return static_cast<int>(state.sources.size() - 1);
}

void setCurrentSource(pdfw_context *writer, int index)
{
    if (CopyState *copies = copyState(writer))
        copies->current = index;
}

void setSourceObjectLimit(pdfw_context *writer, int index, int limit)
{
    CopyState *copies = copyState(writer);
    if (!copies)
        return;
    CopyState &state = *copies;
    if (index > 0 && index < static_cast<int>(state.sources.size()))
        state.sources[static_cast<size_t>(index)].limit = limit > 0 ? limit : 0;
}

int mapObjectNumber(pdfw_context *writer, int number, int generation, int *existed)
{
    (void)generation;
    if (existed)
        *existed = 0;
    CopyState *copies = copyState(writer);
    if (!copies)
        return 0;
    CopyState &state = *copies;
    if (state.current <= 0 || state.current >= static_cast<int>(state.sources.size()) || number < 0)
        return 0;
    SourceEntry &source = state.sources[static_cast<size_t>(state.current)];
    // The map never grows beyond the source's own objects, whatever number a
    // reference names: an object outside them is null and needs no slot.
    if (number == 0 || (source.limit > 0 && number >= source.limit))
        return -1;
    std::vector<int> &map = source.map;
    if (number >= static_cast<int>(map.size())) {
        size_t capacity = map.size() > 0 ? map.size() : static_cast<size_t>(kMapStart);
        size_t grown = capacity * (static_cast<size_t>(number) / capacity + 1);
        if (source.limit > 0 && grown > static_cast<size_t>(source.limit))
            grown = static_cast<size_t>(source.limit);
        map.resize(grown, -1);
    }
    int &slot = map[static_cast<size_t>(number)];
    if (slot >= 0) {
        if (existed)
            *existed = 1;
        return slot;
    }
    slot = pdfw_alloc_object_number(writer);
    return slot;
}

void forgetCopySources(pdfw_context *writer)
{
    if (DocumentState *kept = attachedDocumentState(writer))
        kept->copies = CopyState();
}

void fixCopySource(pdfw_context *writer, const char *fileName)
{
    int index = registerSourceDocument(writer, fileName, 1);
    if (CopyState *copies = index > 0 ? copyState(writer) : nullptr) {
        copies->current = index;
        copies->sourceFixed = 1;
    }
}

int isSourceFixed(pdfw_context *writer)
{
    const CopyState *copies = copyStateIfAny(writer);
    return copies ? copies->sourceFixed : 0;
}

int currentSourceIndex(pdfw_context *writer)
{
    const CopyState *copies = copyStateIfAny(writer);
    return copies ? copies->current : 0;
}

void writeUncopiedObjects(pdfw_context *writer)
{
    const CopyState *copies = copyStateIfAny(writer);
    if (!copies)
        return;
    // Numbers given to references whose objects were never copied (pages not
    // taken, a part left out) are written as the null object they stand for.
    // The copied catalog is written by the writer's close.
    int catalog = 0;
    if (const char *replacement = pdfw_replacement_catalog(writer))
        sscanf(replacement, "%d", &catalog);
    for (const SourceEntry &entry : copies->sources)
        for (int number : entry.map)
            if (number > 0 && number <= pdfw_highest_object(writer) && pdfw_object_offset(writer, number) <= 0 &&
                pdfw_written(writer, number) != catalog) {
                pdfw_place_object(writer, number, 0, pdfw_tell(writer));
                char text[64];
                int length = snprintf(text, sizeof text, "%ld 0 obj null endobj ", pdfw_written(writer, number));
                pdfw_write(writer, text, static_cast<size_t>(length));
            }
}

int PdfDocument::importPage(PdfPage *page)
{
    if (!page || !page->sourceDocument || !writer || mode != PDF_DOCUMENT_CREATED)
        return 0;
    PdfReader *source = page->sourceDocument->getReader();
    if (!source || !source->getDoc() || !source->getXRef())
        return 0;
    int versionCode = static_cast<int>(source->getPDFVersion() * 10 + 0.5);
    if (versionCode > pdfw_version(writer.get()))
        pdfw_set_version(writer.get(), versionCode);
    if (!isSourceFixed(writer.get()))
        setCurrentSource(writer.get(), registerSourceDocument(writer.get(), source->getFileName(), 0));
    setSourceObjectLimit(writer.get(), currentSourceIndex(writer.get()), source->getXRef()->getNumObjects());
    const Ref *ref = source->getDoc()->getCatalog()->getPageRef(page->sourcePage);
    if (!ref)
        return 0;
    CopyRun run {source, writer.get(), {}, ref->num, page->sourcePage, false, {}, {0}, 0, {}};
    for (int k = 0; k < 7; ++k)
        run.parts[k] = copyParts[k];
    Object object = source->getXRef()->fetch(*ref);
    if (!object.isDict())
        return 0;
    copyTree(run, &object, ref->num, ref->gen, true, 0, false);
    // The page arrived when the new file lists it among its pages.
    return writeCopiedObjects(writer.get(), run.list) == 1 ? 1 : 0;
}

int PdfDocument::copyDocumentParts(PdfDocument *sourceDocument)
{
    if (!sourceDocument || !writer)
        return 0;
    PdfReader *source = sourceDocument->getReader();
    if (!source || !source->getXRef())
        return 0;
    XRef *xref = source->getXRef();
    if (!isSourceFixed(writer.get()))
        setCurrentSource(writer.get(), registerSourceDocument(writer.get(), source->getFileName(), 0));
    setSourceObjectLimit(writer.get(), currentSourceIndex(writer.get()), xref->getNumObjects());
    Object *trailer = xref->getTrailerDict();
    if (trailer && trailer->isDict()) {
        const Object &root = trailer->dictLookupNF("Root");
        if (root.isRef()) {
            CopyRun run {source, writer.get(), {}, 0, 0, false, {}, {0}, 0, {}};
            for (int k = 0; k < 7; ++k)
                run.parts[k] = copyParts[k];
            Object catalog = xref->fetch(root.getRef());
            if (catalog.isDict()) {
                copyTree(run, &catalog, root.getRefNum(), root.getRefGen(), true, 0, true);
                writeCopiedObjects(writer.get(), run.list);
                if (run.haveCatalog) {
                    // The writer's close puts its own /Pages into this text and writes it.
                    const std::string &text = run.catalog.text;
                    pdfw_set_replacement_catalog(writer.get(), text.data(), text.size());
                }
            }
        }
        Object info = trailer->dictLookup("Info");
        if (info.isDict()) {
            // Keywords, Subject, Title, Creator, Author, Producer: the writer's slots.
            static const char *const keys[6] = {"Keywords", "Subject", "Title", "Creator", "Author", "Producer"};
            // Then the creation and modification dates and /Trapped.
            static const char *const more[3] = {"CreationDate", "ModDate", "Trapped"};
            for (int slot = 0; slot < 9; ++slot)
                if (!pdfw_info_text(writer.get(), slot))
                    pdfw_adopt_info_text(
                        writer.get(), slot,
                        readRawInfoString(writer.get(), info.getDict(), slot < 6 ? keys[slot] : more[slot - 6]));
        }
    }
    return 1;
}

}  // namespace vexil
