// pdf_serialize.h - parsed objects of the reading library written back as PDF text.
#ifndef VEXIL_PDF_SERIALIZE_H
#define VEXIL_PDF_SERIALIZE_H

#include <cstddef>

class Object;
class Dict;
struct pdfw_context;

namespace vexil {

class PdfReader;

// A growable text: the block is always 32 KiB larger than its capacity and
// the text stays zero-terminated.  Owned by the writer's allocator.
struct TextBuffer {
    char *data = nullptr;
    size_t capacity = 0;
    size_t length = 0;
};

enum { TEXT_BUFFER_STEP = 32768 };

// Sets the buffer up with the given capacity (32 KiB or 320 KiB); 1, or 0 when out of memory.
int initTextBuffer(pdfw_context *writer, TextBuffer *buffer, size_t capacity);
void freeTextBuffer(pdfw_context *writer, TextBuffer *buffer);
// Grows the block when length has reached capacity; 1, or 0 when out of memory.
int growTextBuffer(pdfw_context *writer, TextBuffer *buffer);
// Appends bytes (growing as needed); 1, or 0 when out of memory.
int appendText(pdfw_context *writer, TextBuffer *buffer, const char *bytes, size_t count);
int appendText(pdfw_context *writer, TextBuffer *buffer, const char *text);

// Renumbering of references for the modes that move objects into a new file
// (1, -2, k > 1).  Without one, references are renumbered through the number
// map of the writer's current source (registerSourceDocument), and kept when
// the writer has no source.
typedef int (*SerializeRenumberFn)(pdfw_context *writer, void *data, int number, int generation);
void setSerializeRenumber(SerializeRenumberFn fn, void *data);

// Appends the PDF text of object.  mode: 0 keep references; -1 also writes a
// dictionary value that refers to an array as that array; 1 renumber; -2
// renumber and leave out /Pages; k > 1 renumber except references to k-1.
// lengthIndex: the 1-based position of a stream dictionary's entry whose
// integer is raised for AES output; -1 raises the integer itself.
// Strings are encrypted with the key of the writer's current object
// (writer->out->object, generation) when the writer encrypts.
void serializeObject(PdfReader *reader, pdfw_context *writer, Object *object, TextBuffer *buffer, int mode,
                     int lengthIndex);
// Appends name bytes with every byte other than a letter or digit as #xx, then a blank.
void writeEscapedName(pdfw_context *writer, const char *name, TextBuffer *buffer);
// 1 when text contains "/MediaBox" or "/CropBox".
int hasPageBox(const char *text);
// CropBox of the dictionary, else its MediaBox; the null object when neither.
void findPageBox(Dict *dict, Object *result);
// Appends "/MediaBox [ ... ] " with the nearest box of the page or its ancestors.
void appendInheritedMediaBox(pdfw_context *writer, Dict *pageDict, TextBuffer *buffer);
// Appends the boxes that a page about to leave its page tree would lose: when
// it has neither box of its own, the box of appendInheritedMediaBox (and an
// inherited /CropBox above a nearer /MediaBox); when it has only one of them,
// the other as inherited from its ancestors, if any.  The displayed area
// stays as it was.  With a reader, the page's ancestors come from its
// page-tree cache.
void appendInheritedPageBoxes(pdfw_context *writer, Dict *pageDict, TextBuffer *buffer, PdfReader *reader);
// The real formatter of the serialiser: 12 decimals, trailing zeros dropped, one kept.
void formatSerializedReal(double value, char *target, size_t size);

}  // namespace vexil

#endif
