// writer_holders.h - the writer's objects as the document layer holds them.
//
// A writer context and the blocks from its allocator (texts the writer
// hands over, texts built for it) are released by the holder that owns
// them, once, on every path: WriterContextPtr destroys a context still held
// (one never handed on to be finished), WriterBlock frees a block through
// the context that made it.  Internal to vexil.
#ifndef VEXIL_WRITER_HOLDERS_H
#define VEXIL_WRITER_HOLDERS_H

#include <memory>

struct pdfw_context;

namespace vexil {

struct WriterContextDeleter {
    void operator()(pdfw_context *ctx) const;
};
using WriterContextPtr = std::unique_ptr<pdfw_context, WriterContextDeleter>;

// Frees through the context whose allocator made the block.
struct WriterBlockFree {
    pdfw_context *ctx = nullptr;
    void operator()(void *block) const;
};
template <typename T> using WriterBlock = std::unique_ptr<T, WriterBlockFree>;

// Holds block (null: nothing) from ctx's allocator.
template <typename T> WriterBlock<T> holdBlock(pdfw_context *ctx, T *block)
{
    return WriterBlock<T>(block, WriterBlockFree {ctx});
}

}  // namespace vexil

#endif
