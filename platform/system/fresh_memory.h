// Large blocks of fresh memory for pixels: zeroed, taken from the system
// whole and given back whole, on huge pages where the system has them.
//
// A page bitmap or a decoded image of some megabytes is first touched a
// page at a time; in 4 KiB pages every first touch is a trip to the kernel,
// which costs more than the drawing on virtual machines.  The C library's
// heap is on huge pages only when asked before the program starts; these
// blocks are asked for each.
#ifndef PLATFORM_SYSTEM_FRESH_MEMORY_H
#define PLATFORM_SYSTEM_FRESH_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::system {

// `bytes` of zeroed memory; null when there is none.  A block smaller than
// kFreshBlockBytes comes from the heap (where a build that checks addresses
// watches it: decoders are tried on small images).
void *take_fresh_memory(size_t bytes) noexcept;
// Gives back a block of take_fresh_memory(bytes).
void give_fresh_memory(void *block, size_t bytes) noexcept;
// Asks that the whole huge pages within [data, data + bytes), memory not
// yet touched, be backed by huge pages where the system has them.
void advise_huge_pages(void *data, size_t bytes) noexcept;

constexpr size_t kFreshBlockBytes = size_t(1) << 20;

// An allocator of fresh memory for vectors of pixels.
template <class T> struct FreshAllocator {
    using value_type = T;
    FreshAllocator() = default;
    template <class U> FreshAllocator(const FreshAllocator<U> &) noexcept { }
    T *allocate(size_t n)
    {
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        void *p = take_fresh_memory(n * sizeof(T));
        if (p == nullptr)
            throw std::bad_alloc();
        return static_cast<T *>(p);
    }
    void deallocate(T *p, size_t n) noexcept { give_fresh_memory(p, n * sizeof(T)); }
    // New elements are left as the memory holds them: it is zero when
    // taken, so a vector's new pixels are zero without being written twice
    // (the first write to fresh memory is the costly one).  A vector grown
    // again within the memory it holds keeps the values it had there.
    template <class U> void construct(U *p) noexcept(std::is_nothrow_default_constructible<U>::value)
    {
        ::new (static_cast<void *>(p)) U;
    }
    template <class U, class... Args> void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
    template <class U> bool operator==(const FreshAllocator<U> &) const noexcept { return true; }
    template <class U> bool operator!=(const FreshAllocator<U> &) const noexcept { return false; }
};

// Premultiplied 32-bit pixel words in fresh memory.
using PixelWords = std::vector<uint32_t, FreshAllocator<uint32_t>>;

}  // namespace platform::system

#endif
