#include "platform/graphics/bmp/PixelMemory.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace bmp {
namespace {

// A fresh 4 KiB page costs far more on its first touch than the copy of its bytes, and a picture is
// written whole right after it is allocated, so large ones ask for 2 MiB pages over the part of them
// that spans whole ones. Plain malloc still does the allocating: up to its mapping threshold (32 MiB)
// it keeps a freed picture's memory for the next one, which then costs no page faults at all.
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
constexpr std::size_t kHugePagesFrom = std::size_t{4} << 20;

void advise_huge_pages(void* p, std::size_t bytes) {
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (start + kHugePageBytes - 1) & ~std::uintptr_t{kHugePageBytes - 1};
    const std::uintptr_t last = (start + bytes) & ~std::uintptr_t{kHugePageBytes - 1};
    // Advice only: where the system has no huge pages it fails and the pages stay small.
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

PixelBuffer allocate_pixels(std::uint64_t words, bool zeroed) {
    const auto bytes = static_cast<std::size_t>(words * 4);
    void* p = zeroed ? std::calloc(static_cast<std::size_t>(words), 4) : std::malloc(bytes);
    if (p == nullptr) throw std::bad_alloc();
    if (bytes >= kHugePagesFrom) advise_huge_pages(p, bytes);
    return PixelBuffer(static_cast<std::uint32_t*>(p));
}

}  // namespace bmp
