#pragma once
// Where large pictures' memory comes from: blocks of whole 2 MiB pages from the system, which can be
// cut down or grown keeping the pages they have. Under the address sanitizer they come from its
// allocator instead, so that its limits and its checks cover the pictures as they cover other memory.

#include <cstddef>

namespace sys {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

struct PageBlock {
    char* start = nullptr;
    std::size_t capacity = 0;  // a multiple of kHugePageBytes
};

// `bytes` rounded up to whole huge pages.
inline std::size_t whole_pages(std::size_t bytes) {
    return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

// A block of `capacity` zero bytes; throws std::bad_alloc when there is no memory for it.
PageBlock fresh_block(std::size_t capacity);

// Gives the block back to the system.
void drop_block(const PageBlock& block) noexcept;

struct FittedBlock {
    PageBlock block;
    std::size_t used = 0;  // how many of its first bytes may still hold old pixels; the rest are zero
};
// A block of at least `capacity` bytes made from `block`, keeping as many of its pages as it can.
FittedBlock fit_block(const PageBlock& block, std::size_t capacity);

}  // namespace sys
