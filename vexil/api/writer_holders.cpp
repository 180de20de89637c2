// writer_holders.cpp - the releases of the document layer's writer holders.
#include "api/writer_holders.h"

#include "pdfw_document_seam.h"

namespace vexil {

void WriterContextDeleter::operator()(pdfw_context *ctx) const { pdfw_destroy(ctx); }

void WriterBlockFree::operator()(void *block) const { pdfw_free(ctx, block); }

}  // namespace vexil
