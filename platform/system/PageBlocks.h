#pragma once
// Where large pictures' memory comes from: blocks of whole 2 MiB pages from the system, which can be
// cut down or grown keeping the pages they have. Under the address sanitizer they come from its
// allocator instead, so that its limits and its checks cover the pictures as they cover other memory.

#include <cstddef>
#include <utility>

namespace sys {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// `bytes` rounded up to whole huge pages.
inline std::size_t whole_pages(std::size_t bytes) {
    return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

// A block's one owner: the block goes back to the system when the owner lets go of it, so that no
// exception between taking a block and handing it on can lose it.
class PageBlock {
public:
    PageBlock() noexcept = default;
    // Owns the block of `capacity` bytes at `start`: one that fresh_block made, handed on by release().
    static PageBlock adopt(char* start, std::size_t capacity) noexcept { return PageBlock(start, capacity); }

    PageBlock(PageBlock&& other) noexcept
        : start_(std::exchange(other.start_, nullptr)), capacity_(std::exchange(other.capacity_, 0)) {}
    PageBlock& operator=(PageBlock&& other) noexcept {
        if (this != &other) {
            reset();
            start_ = std::exchange(other.start_, nullptr);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }
    ~PageBlock() { reset(); }

    char* start() const noexcept { return start_; }
    std::size_t capacity() const noexcept { return capacity_; }  // a multiple of kHugePageBytes
    explicit operator bool() const noexcept { return start_ != nullptr; }

    // Hands the block on to an owner that is not a PageBlock; this one is empty after.
    char* release() noexcept {
        capacity_ = 0;
        return std::exchange(start_, nullptr);
    }
    // Gives the block back to the system now.
    void reset() noexcept;

private:
    PageBlock(char* start, std::size_t capacity) noexcept : start_(start), capacity_(capacity) {}

    char* start_ = nullptr;
    std::size_t capacity_ = 0;
};

// A block of `capacity` zero bytes; throws std::bad_alloc when there is no memory for it.
PageBlock fresh_block(std::size_t capacity);

struct FittedBlock {
    PageBlock block;
    std::size_t used = 0;  // how many of its first bytes may still hold old pixels; the rest are zero
};
// A block of at least `capacity` bytes made from `block`, keeping as many of its pages as it can.
// When it throws, `block` has gone back to the system.
FittedBlock fit_block(PageBlock block, std::size_t capacity);

}  // namespace sys
