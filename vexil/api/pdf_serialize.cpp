// pdf_serialize.cpp - parsed objects written back as PDF text.
#include "api/pdf_serialize.h"

#include "api/pdf_copy.h"
#include "reader/pdf_reader.h"

#include "pdfw_document_seam.h"

#include <Object.h>
#include <goo/GooString.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

namespace vexil {

namespace {

SerializeRenumberFn g_renumber = nullptr;
void *g_renumber_data = nullptr;

const char kHex[] = "0123456789abcdef";

// A reference's new number: through the installed renumbering, else through
// the number map of the writer's current source; kept when there is neither.
int renumber(pdfw_context *writer, int number, int generation)
{
    if (g_renumber)
        return g_renumber(writer, g_renumber_data, number, generation);
    if (currentSourceIndex(writer) > 0) {
        int existed = 0;
        int mapped = mapObjectNumber(writer, number, generation, &existed);
        if (mapped != 0)
            return mapped;  // -1: no such object in the source, written as null
    }
    return number;
}

// A string value as the writer writes it in its current object: under the
// object's key (as hex) when the document is encrypted; in clear as a
// literal, or as hex when it holds a NUL byte.  Nothing at all when the
// writer refused it.
void appendString(pdfw_context *writer, TextBuffer *buffer, const GooString *s)
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(s->c_str());
    size_t count = static_cast<size_t>(s->getLength());
    struct Target {
        pdfw_context *writer;
        TextBuffer *buffer;
    } target = {writer, buffer};
    auto append = [](void *data, const unsigned char *part, size_t length) {
        const Target *t = static_cast<const Target *>(data);
        appendText(t->writer, t->buffer, reinterpret_cast<const char *>(part), length);
    };
    pdfw_string_form form = memchr(bytes, 0, count) != nullptr ? PDFW_STRING_HEX_LOWER : PDFW_STRING_VALUE;
    if (pdfw_string_value(writer, bytes, count, form, append, &target) >= 0)
        appendText(writer, buffer, " ", 1);
}

void appendInteger(pdfw_context *writer, TextBuffer *buffer, long long value)
{
    char text[32];
    snprintf(text, sizeof text, "%lld ", value);
    appendText(writer, buffer, text);
}

void serialize(PdfReader *reader, pdfw_context *writer, Object *object, TextBuffer *buffer, int mode, int lengthIndex,
               int depth, std::set<int> *resolving);

void serializeDict(PdfReader *reader, pdfw_context *writer, Dict *dict, TextBuffer *buffer, int mode, int lengthIndex,
                   int depth, std::set<int> *resolving)
{
    appendText(writer, buffer, "<< ", 3);
    int n = dict->getLength();
    for (int i = 0; i < n; ++i) {
        const char *key = dict->getKey(i);
        if (mode == -2 && strcmp(key, "Pages") == 0)
            continue;
        appendText(writer, buffer, "/", 1);
        writeEscapedName(writer, key, buffer);
        const Object &raw = dict->getValNF(i);
        int index = lengthIndex == i + 1 ? -1 : lengthIndex;
        if (mode == -1 && raw.isRef() && resolving->count(raw.getRefNum()) == 0) {
            Object value = dict->getVal(i);
            if (value.isArray()) {
                resolving->insert(raw.getRefNum());
                serialize(reader, writer, &value, buffer, mode, index, depth + 1, resolving);
                resolving->erase(raw.getRefNum());
                continue;
            }
        }
        Object copy = raw.copy();
        serialize(reader, writer, &copy, buffer, mode, index, depth + 1, resolving);
    }
    appendText(writer, buffer, ">> ", 3);
}

void serialize(PdfReader *reader, pdfw_context *writer, Object *object, TextBuffer *buffer, int mode, int lengthIndex,
               int depth, std::set<int> *resolving)
{
    if (!object)
        return;
    if (depth > 200) {  // a parsed object this deep is hostile: write null for the rest
        appendText(writer, buffer, "null ");
        return;
    }
    switch (object->getType()) {
    case objBool:
        appendText(writer, buffer, object->getBool() ? "true " : "false ");
        break;
    case objInt: {
        long long v = object->getInt();
        if (lengthIndex == -1)
            v = (v / 16 + 2) * 16;
        appendInteger(writer, buffer, v);
        break;
    }
    case objInt64: {
        long long v = object->getInt64();
        if (lengthIndex == -1)
            v = (v / 16 + 2) * 16;
        appendInteger(writer, buffer, v);
        break;
    }
    case objReal: {
        char text[64];
        formatSerializedReal(object->getReal(), text, sizeof text);
        appendText(writer, buffer, text);
        appendText(writer, buffer, " ", 1);
        break;
    }
    case objString:
    case objHexString:
        appendString(writer, buffer, object->getString());
        break;
    case objName:
        appendText(writer, buffer, "/", 1);
        writeEscapedName(writer, object->getName(), buffer);
        break;
    case objNull:
        appendText(writer, buffer, "null ");
        break;
    case objArray: {
        appendText(writer, buffer, "[ ", 2);
        int n = object->arrayGetLength();
        for (int i = 0; i < n; ++i) {
            Object element = object->arrayGetNF(i).copy();
            serialize(reader, writer, &element, buffer, mode, lengthIndex, depth + 1, resolving);
        }
        appendText(writer, buffer, "] ", 2);
        break;
    }
    case objDict:
        serializeDict(reader, writer, object->getDict(), buffer, mode, lengthIndex, depth, resolving);
        break;
    case objStream:
        serializeDict(reader, writer, object->streamGetDict(), buffer, mode, lengthIndex, depth, resolving);
        break;
    case objRef: {
        int number = object->getRefNum();
        int generation = object->getRefGen();
        if (mode == 1 || mode == -2 || (mode > 1 && number != mode - 1)) {
            number = renumber(writer, number, generation);
            if (number < 0) {  // names no object of the source
                appendText(writer, buffer, "null ");
                break;
            }
        }
        char text[48];
        snprintf(text, sizeof text, "%d %d R ", number, generation);
        appendText(writer, buffer, text);
        break;
    }
    default:
        break;
    }
}

}  // namespace

int initTextBuffer(pdfw_context *writer, TextBuffer *buffer, size_t capacity)
{
    buffer->data = static_cast<char *>(pdfw_alloc_unzeroed(writer, capacity + TEXT_BUFFER_STEP));
    if (!buffer->data) {
        buffer->capacity = buffer->length = 0;
        return 0;
    }
    buffer->capacity = capacity;
    buffer->length = 0;
    buffer->data[0] = 0;
    return 1;
}

void freeTextBuffer(pdfw_context *writer, TextBuffer *buffer)
{
    if (buffer->data)
        pdfw_free(writer, buffer->data);
    buffer->data = nullptr;
    buffer->capacity = buffer->length = 0;
}

int growTextBuffer(pdfw_context *writer, TextBuffer *buffer)
{
    if (buffer->data && buffer->length < buffer->capacity)
        return 1;
    size_t capacity = (buffer->length / TEXT_BUFFER_STEP + 1) * TEXT_BUFFER_STEP;
    char *grown = static_cast<char *>(pdfw_realloc(writer, buffer->data, capacity + TEXT_BUFFER_STEP));
    if (!grown)
        return 0;
    if (!buffer->data)
        grown[0] = 0;
    buffer->data = grown;
    buffer->capacity = capacity;
    return 1;
}

int appendText(pdfw_context *writer, TextBuffer *buffer, const char *bytes, size_t count)
{
    // The block always has TEXT_BUFFER_STEP bytes beyond the capacity; a
    // longer piece is taken in steps so that it always fits.
    while (count > 0) {
        if (!growTextBuffer(writer, buffer))
            return 0;
        size_t room = buffer->capacity + TEXT_BUFFER_STEP - 1 - buffer->length;
        size_t piece = count < room ? count : room;
        memcpy(buffer->data + buffer->length, bytes, piece);
        buffer->length += piece;
        buffer->data[buffer->length] = 0;
        bytes += piece;
        count -= piece;
    }
    return growTextBuffer(writer, buffer);
}

int appendText(pdfw_context *writer, TextBuffer *buffer, const char *text)
{
    return appendText(writer, buffer, text, strlen(text));
}

void setSerializeRenumber(SerializeRenumberFn fn, void *data)
{
    g_renumber = fn;
    g_renumber_data = data;
}

void serializeObject(PdfReader *reader, pdfw_context *writer, Object *object, TextBuffer *buffer, int mode,
                     int lengthIndex)
{
    if (!pdfw_is_live(writer) || !buffer || !object)
        return;
    if (!buffer->data && !growTextBuffer(writer, buffer))
        return;
    std::set<int> resolving;
    serialize(reader, writer, object, buffer, mode, lengthIndex, 0, &resolving);
}

void writeEscapedName(pdfw_context *writer, const char *name, TextBuffer *buffer)
{
    if (name) {
        char esc[3] = {'#', 0, 0};
        for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; ++p) {
            if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')) {
                appendText(writer, buffer, reinterpret_cast<const char *>(p), 1);
            } else {
                esc[1] = kHex[*p >> 4];
                esc[2] = kHex[*p & 15];
                appendText(writer, buffer, esc, 3);
            }
        }
    }
    appendText(writer, buffer, " ", 1);
}

void formatSerializedReal(double value, char *target, size_t size)
{
    if (!std::isfinite(value))
        value = 0;
    // The sign is taken apart from the digits: a negative zero would
    // otherwise print its own "-" where the digits are expected.
    bool negative = std::signbit(value);
    double magnitude = std::fabs(value);
    char digits[64];
    snprintf(digits, sizeof digits, "%.12f", magnitude);
    // Locale-independent: the fraction follows the first non-digit.
    char *dot = digits;
    while (*dot >= '0' && *dot <= '9')
        ++dot;
    char *fraction = *dot ? dot + 1 : dot;
    size_t n = strlen(fraction);
    while (n > 1 && fraction[n - 1] == '0')
        fraction[--n] = 0;
    *dot = 0;
    bool zero = strspn(digits, "0") == strlen(digits) && strspn(fraction, "0") == strlen(fraction);
    if (zero) {
        // Zero, of either sign or rounded from a tiny value, is plain "0".
        snprintf(target, size, "0");
        return;
    }
    snprintf(target, size, "%s%s.%s", negative ? "-" : "", *digits ? digits : "0", *fraction ? fraction : "0");
}

int hasPageBox(const char *text) { return text && (strstr(text, "/MediaBox") || strstr(text, "/CropBox")) ? 1 : 0; }

void findPageBox(Dict *dict, Object *result)
{
    *result = Object(objNull);
    if (!dict)
        return;
    Object box = dict->lookup("CropBox");
    if (box.isNull())
        box = dict->lookup("MediaBox");
    *result = std::move(box);
}

namespace {

constexpr int kMaxPageTreeLevels = 64;

// A page dictionary and its ancestors up the /Parent chain, each fetched
// once: a page's boxes are looked up several times, and in a wide tree every
// fetch of a parent parses its whole /Kids array again.
class PageAncestors {
public:
    // With a reader, a parent named by reference comes from its page-tree
    // cache (PdfReader::pageTreeNode).
    PageAncestors(Dict *pageDict, PdfReader *reader)
    {
        Dict *dict = pageDict;
        for (int level = 0; dict && level < kMaxPageTreeLevels; ++level) {
            levels_[count_++] = dict;
            const Object &raw = dict->lookupNF("Parent");
            if (reader && raw.isRef()) {
                const Object &parent = reader->pageTreeNode(raw.getRef());
                dict = parent.isDict() ? parent.getDict() : nullptr;
                continue;
            }
            Object parent = dict->lookup("Parent");
            if (!parent.isDict())
                break;
            holders_[level] = std::move(parent);  // keeps the ancestor alive
            dict = holders_[level].getDict();
        }
    }
    int count() const { return count_; }
    Dict *at(int level) const { return levels_[level]; }

private:
    Object holders_[kMaxPageTreeLevels];
    Dict *levels_[kMaxPageTreeLevels] = {};
    int count_ = 0;
};

// The box array of one key at the nearest level from the page up, with that
// level's depth (0 the page itself); -1 when no level has one.
int nearestBox(const PageAncestors &chain, const char *key, Object *result)
{
    for (int level = 0; level < chain.count(); ++level) {
        Object box = chain.at(level)->lookup(key);
        if (box.isArray()) {
            *result = std::move(box);
            return level;
        }
    }
    return -1;
}

void appendBoxArray(pdfw_context *writer, TextBuffer *buffer, const char *key, const Object &box)
{
    appendText(writer, buffer, key);
    appendText(writer, buffer, " [ ");
    for (int i = 0; i < box.arrayGetLength(); ++i) {
        Object e = box.arrayGet(i);
        char text[64];
        if (e.isInt()) {
            snprintf(text, sizeof text, "%d ", e.getInt());
            appendText(writer, buffer, text);
        } else if (e.isReal()) {
            formatSerializedReal(e.getReal(), text, sizeof text);
            appendText(writer, buffer, text);
            appendText(writer, buffer, " ");
        }
    }
    appendText(writer, buffer, "] ");
}

// The nearest level's crop box, else its media box, as "/MediaBox"; a level
// whose box is not an array passes the question up.
void appendNearestMediaBox(pdfw_context *writer, const PageAncestors &chain, TextBuffer *buffer)
{
    for (int level = 0; level < chain.count(); ++level) {
        Object box;
        findPageBox(chain.at(level), &box);
        if (box.isArray()) {
            appendBoxArray(writer, buffer, "/MediaBox", box);
            return;
        }
    }
}

}  // namespace

void appendInheritedPageBoxes(pdfw_context *writer, Dict *pageDict, TextBuffer *buffer, PdfReader *reader)
{
    if (!pageDict)
        return;
    bool ownMedia = pageDict->hasKey("MediaBox"), ownCrop = pageDict->hasKey("CropBox");
    if (ownMedia && ownCrop)
        return;
    PageAncestors chain(pageDict, reader);
    Object media, crop;
    int mediaLevel = nearestBox(chain, "MediaBox", &media);
    int cropLevel = nearestBox(chain, "CropBox", &crop);
    if (!ownMedia && !ownCrop) {
        appendNearestMediaBox(writer, chain, buffer);
        // That box was the nearer level's media box: a crop box further up
        // still decides what is displayed.
        if (cropLevel > mediaLevel && mediaLevel >= 0)
            appendBoxArray(writer, buffer, "/CropBox", crop);
        return;
    }
    if (!ownCrop && cropLevel > 0)
        appendBoxArray(writer, buffer, "/CropBox", crop);
    if (!ownMedia && mediaLevel > 0)
        appendBoxArray(writer, buffer, "/MediaBox", media);
}

void appendInheritedMediaBox(pdfw_context *writer, Dict *pageDict, TextBuffer *buffer)
{
    if (!pageDict)
        return;
    appendNearestMediaBox(writer, PageAncestors(pageDict, nullptr), buffer);
}

}  // namespace vexil
