// pdf_copy.h - number maps of the page and document-part copies.
#ifndef VEXIL_API_PDF_COPY_H
#define VEXIL_API_PDF_COPY_H

#include <string>
#include <vector>

struct pdfw_context;

namespace vexil {

// One source document's number map.
struct SourceEntry {
    std::string fileName;
    std::vector<int> map;  // slot n: the new number of source object n, -1 unmapped
    int limit = 0;  // the source's cross-reference size (0: not known yet)
};

// The number maps of the documents copied into one writer context (kept in
// its DocumentState, document_state.h).
struct CopyState {
    std::vector<SourceEntry> sources = std::vector<SourceEntry>(1);  // entry 0 unused
    int current = 0;
    int sourceFixed = 0;  // 1: page imports keep the current source as set
};

// The entry of fileName (an equal name shares one map unless alwaysNew is 1); entries count from 1.
int registerSourceDocument(pdfw_context *writer, const char *fileName, int alwaysNew);
// Makes entry `index` the source whose number map is in use.
void setCurrentSource(pdfw_context *writer, int index);
// The source's objects are numbered 1..limit-1 (its cross-reference size):
// a number outside them names no object (the null object) and takes no slot.
void setSourceObjectLimit(pdfw_context *writer, int index, int limit);
// The new number of source object `number` (allocated when unmapped; *existed 1 when it was mapped);
// -1 for a number outside the current source's objects, which is copied as null.
int mapObjectNumber(pdfw_context *writer, int number, int generation, int *existed);
// A new entry for fileName (never shared) becomes the current source and stays so for later imports.
void fixCopySource(pdfw_context *writer, const char *fileName);
// 1 after fixCopySource.
int isSourceFixed(pdfw_context *writer);
// The index of the entry in use, 0 when none.
int currentSourceIndex(pdfw_context *writer);
// Writes the null object for every number given to a reference whose object was not copied.
void writeUncopiedObjects(pdfw_context *writer);
// Drops the writer's source entries (its document is closed).
void forgetCopySources(pdfw_context *writer);

}  // namespace vexil

#endif
