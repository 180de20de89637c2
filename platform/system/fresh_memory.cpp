// fresh_memory.cpp - zeroed blocks of memory from the system, on huge pages
// where it has them, the last few given back kept for the next of their
// size.
#include "fresh_memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__linux__)
#  include <sys/mman.h>
#endif

namespace platform::system {

namespace {

constexpr uintptr_t kHugePage = uintptr_t(2) << 20;

#if defined(__linux__)
#  define FRESH_MEMORY_MAPPED 1

// Blocks are mapped whole pages long, and whole huge pages long where the
// last huge page would be three quarters used or more: its small pages
// would each be a trip to the kernel (some hundreds for a block a little
// short of a huge page), for at most half a MiB saved.
size_t mapped_length(size_t bytes)
{
    const size_t page = 4096;
    if (bytes > SIZE_MAX - kHugePage)
        return 0;
    const size_t length = (bytes + page - 1) & ~(page - 1);
    const size_t tail = length & (kHugePage - 1);
    return tail >= kHugePage / 4 * 3 ? length - tail + kHugePage : length;
}

// A block of three quarters of a huge page and more starts on a huge
// page's start, so that its whole huge pages can be huge (a tail of less
// than three quarters is in small pages: in a huge page it would take up
// to 2 MiB more memory than the block needs).
void *map_block(size_t length)
{
    if (length < kHugePage / 4 * 3) {
        void *p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? nullptr : p;
    }
    // Mapped a huge page longer, then cut to start on a huge page.
    if (length > SIZE_MAX - kHugePage)
        return nullptr;
    void *p = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    const uintptr_t raw = reinterpret_cast<uintptr_t>(p);
    const uintptr_t start = (raw + kHugePage - 1) & ~(kHugePage - 1);
    if (start > raw)
        ::munmap(p, start - raw);
    if (raw + kHugePage > start)
        ::munmap(reinterpret_cast<void *>(start + length), raw + kHugePage - start);
    advise_huge_pages(reinterpret_cast<void *>(start), length);
    return reinterpret_cast<void *>(start);
}

// Blocks given back, kept for a block of the same length: an image decoded,
// reduced and let go page after page would otherwise be paged in afresh
// every time.  Taken again, a block is cleared, which costs far less than
// paging it in.  What is kept is bounded, and a request the cache cannot
// meet makes it give back its oldest blocks first.
class BlockCache {
public:
    void *take(size_t length)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = count_; i-- > 0;) {
            if (blocks_[i].length != length)
                continue;
            void *p = blocks_[i].data;
            remove(i);
            std::memset(p, 0, length);
            return p;
        }
        // What this block will hold is not kept besides.
        while (count_ > 0 && held_ + length > kHeldBytes) {
            ::munmap(blocks_[0].data, blocks_[0].length);
            remove(0);
        }
        return nullptr;
    }

    // Gives every block kept back to the system.
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        while (count_ > 0) {
            ::munmap(blocks_[0].data, blocks_[0].length);
            remove(0);
        }
    }

    void give(void *p, size_t length)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (length > kHeldBytes) {
            ::munmap(p, length);
            return;
        }
        while (count_ > 0 && (count_ == kBlocks || held_ + length > kHeldBytes)) {
            ::munmap(blocks_[0].data, blocks_[0].length);
            remove(0);
        }
        blocks_[count_++] = Block {p, length};
        held_ += length;
    }

private:
    static constexpr size_t kBlocks = 8;
    static constexpr size_t kHeldBytes = size_t(16) << 20;
    struct Block {
        void *data;
        size_t length;
    };
    void remove(size_t i)
    {
        held_ -= blocks_[i].length;
        for (size_t k = i + 1; k < count_; ++k)
            blocks_[k - 1] = blocks_[k];
        --count_;
    }
    std::mutex mutex_;
    Block blocks_[kBlocks] = {};
    size_t count_ = 0;
    size_t held_ = 0;
};

BlockCache &block_cache()
{
    // Never destroyed: blocks may be given back while the program ends.
    static BlockCache *cache = new BlockCache;
    return *cache;
}
#endif

}  // namespace

void advise_huge_pages(void *data, size_t bytes) noexcept
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const uintptr_t start = reinterpret_cast<uintptr_t>(data);
    if (data == nullptr || bytes > UINTPTR_MAX - start)
        return;
    const uintptr_t a = (start + kHugePage - 1) & ~(kHugePage - 1), b = (start + bytes) & ~(kHugePage - 1);
    if (a < b)
        ::madvise(reinterpret_cast<void *>(a), b - a, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void *take_fresh_memory(size_t bytes) noexcept
{
    if (bytes == 0)
        bytes = 1;
#if defined(FRESH_MEMORY_MAPPED)
    if (bytes >= kFreshBlockBytes) {
        const size_t length = mapped_length(bytes);
        if (length < bytes)
            return nullptr;
        try {
            if (void *p = block_cache().take(length))
                return p;
            if (void *p = map_block(length))
                return p;
            // Memory (or address space) short: not for blocks kept idle.
            block_cache().release();
        } catch (...) {  // the lock
        }
        return map_block(length);
    }
#endif
    return std::calloc(bytes, 1);
}

void give_fresh_memory(void *block, size_t bytes) noexcept
{
    if (block == nullptr)
        return;
#if defined(FRESH_MEMORY_MAPPED)
    if (bytes == 0)
        bytes = 1;
    if (bytes >= kFreshBlockBytes) {
        const size_t length = mapped_length(bytes);
        try {
            block_cache().give(block, length);
        } catch (...) {
            ::munmap(block, length);
        }
        return;
    }
#else
    (void)bytes;
#endif
    std::free(block);
}

}  // namespace platform::system
