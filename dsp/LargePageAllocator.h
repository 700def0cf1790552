#pragma once
// An allocator for the large arrays of a long render (a batch's samples, the
// blocks handed to the writing thread): an array of 2 MiB or more is mapped
// on its own, aligned to 2 MiB and marked for the kernel's transparent huge
// pages (madvise, Linux), so that its first touch costs a page fault per
// 2 MiB instead of one per 4 KiB. Page faults are dear on the virtual
// machines this runs on: the 12 MB of a two-thread render's batches took
// about 3700 of them, some 9 % of its CPU time. Smaller arrays, and
// systems without madvise, take the ordinary allocator.
#include <cstddef>
#include <new>

#ifdef __linux__
#include <sys/mman.h>

#include <cstdint>
#endif

template <class T>
class TLargePageAllocator {
public:
    using value_type = T;
    TLargePageAllocator() noexcept = default;
    template <class U>
    TLargePageAllocator(const TLargePageAllocator<U>&) noexcept {}

    static constexpr size_t LargePage = size_t{2} << 20;  // bytes

    T* allocate(size_t n) {
        const size_t bytes = n * sizeof(T);
#ifdef __linux__
        if (bytes >= LargePage) {
            // Mapped with a large page's room to spare, the unaligned ends given back.
            const size_t whole = (bytes + LargePage - 1) / LargePage * LargePage;
            void* p = ::mmap(nullptr, whole + LargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) throw std::bad_alloc();
            const auto start = reinterpret_cast<uintptr_t>(p);
            const uintptr_t aligned = (start + LargePage - 1) / LargePage * LargePage;
            if (aligned > start) ::munmap(p, aligned - start);
            if (const uintptr_t end = start + whole + LargePage; end > aligned + whole)
                ::munmap(reinterpret_cast<void*>(aligned + whole), end - aligned - whole);
            (void)::madvise(reinterpret_cast<void*>(aligned), whole, MADV_HUGEPAGE);  // a hint: refused, small pages
            return reinterpret_cast<T*>(aligned);
        }
#endif
        return static_cast<T*>(::operator new (bytes, std::align_val_t{alignof(T)}));
    }
    void deallocate(T* p, size_t n) noexcept {
        const size_t bytes = n * sizeof(T);
#ifdef __linux__
        if (bytes >= LargePage) {
            ::munmap(p, (bytes + LargePage - 1) / LargePage * LargePage);
            return;
        }
#endif
        ::operator delete (p, std::align_val_t{alignof(T)});
    }
    template <class U>
    bool operator==(const TLargePageAllocator<U>&) const noexcept {
        return true;
    }
};
