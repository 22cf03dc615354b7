#include "platform/system/PageBlocks.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define KEYBLEND_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEYBLEND_ADDRESS_SANITIZER 1
#endif
#endif

namespace sys {

#if defined(KEYBLEND_ADDRESS_SANITIZER)

PageBlock fresh_block(std::size_t capacity) {
    void* p = std::calloc(capacity, 1);
    if (p == nullptr) throw std::bad_alloc();
    return {static_cast<char*>(p), capacity};
}

void drop_block(const PageBlock& block) noexcept {
    ASAN_UNPOISON_MEMORY_REGION(block.start, block.capacity);
    std::free(block.start);
}

// A smaller picture takes the whole block (its tail is marked unusable); a larger one a fresh block.
FittedBlock fit_block(const PageBlock& block, std::size_t capacity) {
    if (capacity <= block.capacity) return {block, block.capacity};
    drop_block(block);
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
    return {start, capacity};
}

void drop_block(const PageBlock& block) noexcept { ::munmap(block.start, block.capacity); }

// Cut down, the block gives its tail back; grown, its pages move to the front of a fresh block.
FittedBlock fit_block(const PageBlock& block, std::size_t capacity) {
    if (capacity <= block.capacity) {
        if (capacity < block.capacity) ::munmap(block.start + capacity, block.capacity - capacity);
        return {{block.start, capacity}, capacity};
    }
    const PageBlock grown = fresh_block(capacity);
    if (::mremap(block.start, block.capacity, block.capacity, MREMAP_MAYMOVE | MREMAP_FIXED, grown.start) ==
        MAP_FAILED) {
        drop_block(block);
        return {grown, 0};
    }
    return {grown, block.capacity};
}

#endif

}  // namespace sys
