#include "platform/system/PageBlocks.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "platform/system/AddressSanitizer.h"

namespace sys {

#if defined(KEYBLEND_ADDRESS_SANITIZER)

PageBlock fresh_block(std::size_t capacity) {
    void* p = std::calloc(capacity, 1);
    if (p == nullptr) throw std::bad_alloc();
    return PageBlock::adopt(static_cast<char*>(p), capacity);
}

void PageBlock::reset() noexcept {
    if (start_ == nullptr) return;
    ASAN_UNPOISON_MEMORY_REGION(start_, capacity_);
    std::free(release());
}

// A smaller picture takes the whole block (its tail is marked unusable); a larger one a fresh block.
FittedBlock fit_block(PageBlock block, std::size_t capacity) {
    if (capacity <= block.capacity()) {
        const std::size_t used = block.capacity();
        return {std::move(block), used};
    }
    block.reset();
    return {fresh_block(capacity), 0};
}

#else

// On a huge page boundary, with the advice to back it with huge pages: a fresh 4 KiB page costs far
// more on its first touch than the copy of its bytes.
PageBlock fresh_block(std::size_t capacity) {
    const std::size_t mapped = capacity + kHugePageBytes;
    void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    char* const base = static_cast<char*>(p);
    const auto address = reinterpret_cast<std::uintptr_t>(base);
    char* const start = base + ((kHugePageBytes - address % kHugePageBytes) % kHugePageBytes);
    char* const end = start + capacity;
    if (start > base) ::munmap(base, static_cast<std::size_t>(start - base));
    if (end < base + mapped) ::munmap(end, static_cast<std::size_t>((base + mapped) - end));
    // Advice only: where the system has no huge pages it fails and the pages stay small.
    ::madvise(start, capacity, MADV_HUGEPAGE);
    return PageBlock::adopt(start, capacity);
}

void PageBlock::reset() noexcept {
    if (start_ == nullptr) return;
    const std::size_t capacity = capacity_;
    ::munmap(release(), capacity);
}

// Cut down, the block gives its tail back; grown, its pages move to the front of a fresh block.
FittedBlock fit_block(PageBlock block, std::size_t capacity) {
    const std::size_t had = block.capacity();
    if (capacity <= had) {
        if (capacity < had) ::munmap(block.start() + capacity, had - capacity);
        return {PageBlock::adopt(block.release(), capacity), capacity};
    }
    PageBlock grown = fresh_block(capacity);
    if (::mremap(block.start(), had, had, MREMAP_MAYMOVE | MREMAP_FIXED, grown.start()) == MAP_FAILED) {
        return {std::move(grown), 0};  // `block` goes back as it is
    }
    block.release();  // its pages are the front of `grown` now
    return {std::move(grown), had};
}

#endif

}  // namespace sys
