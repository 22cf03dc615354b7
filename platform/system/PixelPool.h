#pragma once
// The pictures' memory. A person clicks again and again on pictures of the same sizes, and the first
// touch of fresh memory costs more than writing a picture into it, so the large blocks a click frees
// are kept aside and handed to the next click's pictures. They are given back to the system once they
// have waited a few seconds for a picture, so an idle program holds no more than before its first click.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace sys {

// Hands a picture's memory back: a large block is kept for the next picture, a small one is freed.
struct PixelDeleter {
    std::size_t block_bytes = 0;  // the size of the large block the picture lies in; 0 for a small one
    void operator()(std::uint32_t* pixels) const noexcept;
};
using PixelBuffer = std::unique_ptr<std::uint32_t[], PixelDeleter>;

// Memory for `words` pixel words, all zero when `zeroed`; throws std::bad_alloc when there is none.
PixelBuffer allocate_pixels(std::uint64_t words, bool zeroed);

// Pictures up to this size are left to malloc, which keeps small freed blocks by itself. Anything
// larger takes whole 2 MiB pages: a first touch of fresh memory a 4 KiB page at a time costs several
// times the writing of the picture into it (a 3.7 MB overlay took longer than the 8.3 MB background it
// was laid over), and a block wastes at most half its size from here on.
inline constexpr std::size_t kSmallPictureBytes = std::size_t{1} << 20;
// How long a kept block waits for a picture before it goes back to the system.
inline constexpr std::chrono::seconds kKeptFor{3};

// The bytes of the blocks kept now.
std::size_t kept_pixel_bytes();
// Gives the blocks kept at or before `kept_until` (every block by default) back to the system now, as
// waiting kKeptFor would.
void release_kept_pixels(
    std::chrono::steady_clock::time_point kept_until = std::chrono::steady_clock::time_point::max());

}  // namespace sys
