// An allocator for arrays of hundreds of megabytes (the token table in memory): on Linux such a
// block is mapped on its own and asked to be backed by huge pages, since touching it for the first
// time page by page costs more than reading it (about 3 ms per megabyte on a virtual machine).
// Smaller blocks, and other systems, take the usual heap.
#pragma once

#include <cstddef>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

template <class T> class LargeAllocator
{
public:
    using value_type = T;

    LargeAllocator() = default;
    template <class U> LargeAllocator(const LargeAllocator<U> &) {}

    T *allocate(std::size_t n)
    {
        const std::size_t bytes = n * sizeof(T);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (bytes >= kMappedBytes) {
            void *block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (block == MAP_FAILED)
                throw std::bad_alloc();
            madvise(block, bytes, MADV_HUGEPAGE); // a hint: without it the block still works
            return static_cast<T *>(block);
        }
#endif
        return static_cast<T *>(::operator new(bytes));
    }

    void deallocate(T *p, std::size_t n)
    {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (n * sizeof(T) >= kMappedBytes) {
            munmap(p, n * sizeof(T));
            return;
        }
#endif
        ::operator delete(p);
    }

    template <class U> bool operator==(const LargeAllocator<U> &) const
    {
        return true;
    }
    template <class U> bool operator!=(const LargeAllocator<U> &) const
    {
        return false;
    }

private:
    static constexpr std::size_t kMappedBytes = std::size_t(32) << 20;
};
